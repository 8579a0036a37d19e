// One slapd for the layer's tests: 1000 entries for paging, a referral to a
// loopback port that counts connections, and search limits in its log.
#include <gtest/gtest.h>

#include "tests/platform/WldapTesting.h"
#include "tests/support/Listener.h"

namespace bctest {
namespace {

LoopbackListener& Referred()
{
    static LoopbackListener listener;
    return listener;
}

}  // namespace

int ReferredPort()
{
    return Referred().Port();
}

int ReferredConnections()
{
    return Referred().Accepted();
}

}  // namespace bctest

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    bctest::SlapdOptions options;
    options.BulkEntries = 1000;
    options.LogLevel = "stats,args";
    options.ExtraLdif = bctest::ReferralLdif(bctest::ReferredPort());
    ::testing::AddGlobalTestEnvironment(new bctest::SlapdEnvironment(options));
    return RUN_ALL_TESTS();
}

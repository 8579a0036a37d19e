// One slapd for the layer's tests: 1000 entries for paging, a referral to a
// loopback port that counts connections, and search limits in its log.
#include "tests/platform/WldapTesting.h"
#include "tests/support/Listener.h"
#include "tests/support/SlapdMain.h"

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

SlapdOptions TestSlapdOptions()
{
    SlapdOptions options;
    options.BulkEntries = 1000;
    options.LogLevel = "stats,args";
    options.ExtraLdif = ReferralLdif(ReferredPort());
    return options;
}

}  // namespace bctest

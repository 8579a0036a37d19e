// main() of every test program with one slapd for all its tests.
#include <gtest/gtest.h>

#include "tests/support/SlapdMain.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new bctest::SlapdEnvironment(bctest::TestSlapdOptions()));
    return RUN_ALL_TESTS();
}

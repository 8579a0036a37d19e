/*
 * Runs the tests around one shared Samba directory, which GoogleTest owns.
 */
#include <gtest/gtest.h>

#include "SambaFixture.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new bce2e::SambaFixture);
    return RUN_ALL_TESTS();
}

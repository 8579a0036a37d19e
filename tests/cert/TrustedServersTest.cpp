// The servers whose certificate the person chose to always trust.
#include <sys/stat.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/cert/TestPki.h"
#include "tests/support/ScopedEnv.h"
#include "ui/TrustedServers.h"

namespace {

using bctest::ScopedEnv;
using certtest::TempDir;

// Both are 64 hex digits, the length of a SHA-256 digest, so a failed lookup with kOther comes
// from its value and not from its form.
const std::string kDigest(64, 'a');
const std::string kOther(64, 'b');

TEST(TrustedServers, RememberedPairIsTrustedForThatNameAndCertificateOnly)
{
    TempDir dir;
    // Created after dir, so it is destroyed first, while the folder it names still exists.
    ScopedEnv config("XDG_CONFIG_HOME", dir.Path());
    EXPECT_FALSE(trust::IsTrustedServer("dc1.example.com", kDigest)) << "no file yet";
    ASSERT_TRUE(trust::RememberTrustedServer("dc1.example.com", kDigest));
    ASSERT_TRUE(trust::RememberTrustedServer("dc1.example.com", kDigest));
    EXPECT_EQ(trust::LoadTrustedServers().size(), 1U) << "a pair is kept once";
    EXPECT_TRUE(trust::IsTrustedServer("DC1.Example.com", std::string(64, 'A'))) << "case of name and digest";
    EXPECT_FALSE(trust::IsTrustedServer("dc2.example.com", kDigest));
    EXPECT_FALSE(trust::IsTrustedServer("dc1.example.com", kOther));

    struct stat st {};
    ASSERT_EQ(::stat(trust::TrustedServersPath().c_str(), &st), 0);
    // The mask drops the file type bits; what is left must be read and write for the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600U);

    ASSERT_TRUE(trust::ForgetTrustedServer("dc1.example.com", kDigest));
    EXPECT_FALSE(trust::IsTrustedServer("dc1.example.com", kDigest));
}

TEST(TrustedServers, MalformedLinesAreSkippedAndBadPairsRefused)
{
    TempDir dir;
    ScopedEnv config("XDG_CONFIG_HOME", dir.Path());
    ASSERT_TRUE(trust::RememberTrustedServer("good", kDigest));
    {
        std::ofstream out(trust::TrustedServersPath(), std::ios::app);
        // Four bad lines follow the good one: a digest that is too short, a third field, an empty
        // line and a control character in the name.
        out << "short 1234\n" << "three fields " << kOther << "\n" << "\n" << "bad\x01name " << kOther << "\n";
    }
    ASSERT_EQ(trust::LoadTrustedServers().size(), 1U);
    // A space would split the name into two fields when the list is read back.
    EXPECT_FALSE(trust::RememberTrustedServer("a b", kDigest));
    EXPECT_FALSE(trust::RememberTrustedServer("host", "zz"));
}

}  // namespace

// The versions --version prints are read from the loaded libraries. Built and run
// on the same machine, they must equal the versions of the headers compiled here.
#include <gtest/gtest.h>

#include <ldap.h>
#include <openssl/opensslv.h>
#include <unicode/uvernum.h>

#include <string>

#include "platform/crypt/CryptVersion.h"
#include "platform/text/TextVersion.h"
#include "platform/wldap/WldapVersion.h"

namespace {

TEST(LibraryVersion, EachLayerReportsTheLibraryItRunsOn)
{
    const std::string ldap = std::string(LDAP_VENDOR_NAME) + " " + std::to_string(LDAP_VENDOR_VERSION_MAJOR) + "." +
                             std::to_string(LDAP_VENDOR_VERSION_MINOR) + "." +
                             std::to_string(LDAP_VENDOR_VERSION_PATCH);
    EXPECT_EQ(wldap::LibraryVersion(), ldap);
    EXPECT_EQ(crypt32::LibraryVersion(), OPENSSL_VERSION_STR);
    EXPECT_EQ(kernel::TextLibraryVersion(), U_ICU_VERSION);
}

}  // namespace

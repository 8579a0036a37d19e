#pragma once
// A session pointed at the test program's slapd.
#include <gtest/gtest.h>

#include <string>

#include "ldap/LDAPClasses.h"
#include "tests/support/Slapd.h"

namespace bctest {

inline void Configure(TLDAPSession& s, const std::string& user = kServiceDN,
                      const std::string& password = kServicePassword)
{
    s.SetServer(SlapdFixture::Host());
    s.SetPort(SlapdEnvironment::Get().LdapPort());
    s.SetUser(user);
    s.SetPassword(password);
}

inline void Connect(TLDAPSession& s, const std::string& user = kServiceDN,
                    const std::string& password = kServicePassword)
{
    Configure(s, user, password);
    s.Connect();
    ASSERT_TRUE(s.Connected());
}

}  // namespace bctest

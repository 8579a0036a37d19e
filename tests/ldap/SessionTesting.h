#pragma once
// A session pointed at the test program's slapd.
#include <gtest/gtest.h>

#include <functional>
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

// The text of the ErrLDAP that f raises, or "(no ErrLDAP)" when it raises none
// (which no expected text matches). Other exceptions pass through.
inline std::string ErrorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const ErrLDAP& e) {
        return e.what();
    }
    return "(no ErrLDAP)";
}

}  // namespace bctest

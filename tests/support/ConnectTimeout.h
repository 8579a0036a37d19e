#pragma once
// The LDAP layer's connect bound, set for one test and restored after.
#include "platform/wldap/Wldap.h"

namespace bctest {

class ScopedConnectTimeout {
public:
    explicit ScopedConnectTimeout(int seconds) : fSaved(wldap::ConnectTimeout()) { wldap::SetConnectTimeout(seconds); }
    ~ScopedConnectTimeout() { wldap::SetConnectTimeout(fSaved); }
    ScopedConnectTimeout(const ScopedConnectTimeout&) = delete;
    ScopedConnectTimeout& operator=(const ScopedConnectTimeout&) = delete;

private:
    int fSaved;
};

}  // namespace bctest

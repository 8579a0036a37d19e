#pragma once
// A result message that goes back to the library on every way out of a scope.
#include <utility>

#include "platform/wldap/Wldap.h"

class TResultGuard {
public:
    explicit TResultGuard(wldap::Api& lib, wldap::LDAPMessage* result = nullptr) : lib_(lib), result_(result) {}
    // Freed quietly: a report from here could raise while another exception is on its way.
    ~TResultGuard()
    {
        if (result_ != nullptr)
            lib_.ldap_msgfree(result_);
    }
    TResultGuard(const TResultGuard&) = delete;
    TResultGuard& operator=(const TResultGuard&) = delete;

    wldap::LDAPMessage** Out() { return &result_; }
    wldap::LDAPMessage* Get() const { return result_; }
    wldap::LDAPMessage* Release() { return std::exchange(result_, nullptr); }
    // Frees it now; the library's answer, for the caller to report.
    wldap::ULONG Free() { return lib_.ldap_msgfree(Release()); }

private:
    wldap::Api& lib_;
    wldap::LDAPMessage* result_;
};

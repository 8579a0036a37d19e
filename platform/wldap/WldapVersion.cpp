// The vendor version that the loaded libldap reports (not the one compiled against).
#include "platform/wldap/WldapVersion.h"

#include "platform/wldap/WldapImpl.h"

#include <ldap.h>

#include <memory>

namespace wldap {
namespace {

// The strings libldap hands out with its API info; freed when the record goes.
struct ApiInfo {
    LDAPAPIInfo info{};
    ApiInfo() { info.ldapai_info_version = LDAP_API_INFO_VERSION; }
    ApiInfo(const ApiInfo&) = delete;
    ApiInfo& operator=(const ApiInfo&) = delete;
    ~ApiInfo()
    {
        if (info.ldapai_extensions != nullptr)
            ber_memvfree(reinterpret_cast<void**>(info.ldapai_extensions));
        if (info.ldapai_vendor_name != nullptr)
            ldap_memfree(info.ldapai_vendor_name);
    }
};

}  // namespace

std::string LibraryVersion()
{
    InitializeLibrary();
    ApiInfo api;
    if (ldap_get_option(nullptr, LDAP_OPT_API_INFO, &api.info) != LDAP_OPT_SUCCESS)
        return "unknown";
    // NOTE: OpenLDAP encodes major.minor.patch as major*10000 + minor*100 + patch.
    const int v = api.info.ldapai_vendor_version;
    std::string text = api.info.ldapai_vendor_name != nullptr ? api.info.ldapai_vendor_name : "libldap";
    return text + " " + std::to_string(v / 10000) + "." + std::to_string(v / 100 % 100) + "." + std::to_string(v % 100);
}

}  // namespace wldap

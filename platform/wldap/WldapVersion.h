#pragma once
// Which libldap this process runs on, for --version and support requests.
#include <string>

namespace wldap {

// The run-time library's vendor and version, e.g. "OpenLDAP 2.5.13"; "unknown" when it does not say.
std::string LibraryVersion();

}  // namespace wldap

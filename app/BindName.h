#pragma once
// The user's bind name, taken from the entry as the UserBindName setting says.
#include <string>

#include "app/Settings.h"

class TLdapEntry;

// cn: the cn text followed by the suffix; dn: the entry's DN; upn: the first userPrincipalName value.
[[nodiscard]] std::string UserBindName(TBindNameSource source, TLdapEntry& entry, const std::string& cnText,
                                       const std::string& suffix);

// The attribute the bind name is read from, when it is one the entry may lack (upn); else null.
[[nodiscard]] const char* BindNameAttribute(TBindNameSource source);

#pragma once
// The directory-client library in one include: the session, the data model (entries,
// attributes, values and their pending changes), the searches and the entry round trips,
// and the interaction seam through which the library asks a person (password prompt,
// certificate warning). A source file may include <ldap.h> before this header; after it,
// <ldap.h>'s macros stand for the library's constants of the same names and values.
//
// Threads: sessions are independent; one session, and the entries made with it, is used by
// one thread at a time.
#include "bindcheck/Export.h"
#include "ldap/LDAPClasses.h"
#include "platform/vcl/Interaction.h"

/// The library as a whole.
namespace bindcheck {

// The library's version, "major.minor.patch".
BINDCHECK_EXPORT const char* Version();

}  // namespace bindcheck

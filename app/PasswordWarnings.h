#pragma once
// Warnings after "Yes": a password that expires soon or has expired, as the directory
// tells it (Active Directory's computed expiry time, read with the entry; the password
// policy's answer to the bind).
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/wldap/Wldap.h"

class TLdapEntry;
class TLDAPSession;

inline constexpr const char* kExpiryAttribute = "msDS-UserPasswordExpiryTimeComputed";
// Closer than this, an expiry is worth a warning.
inline constexpr std::chrono::hours kExpiryWarningWindow{14 * 24};

// The warning for an expiry time in Windows file time (100 ns units since 1601, as decimal text),
// or none: far away, never (0 or the largest value), or not a number. Pure.
[[nodiscard]] std::optional<std::string> ExpiryWarning(std::string_view fileTime,
                                                       std::chrono::system_clock::time_point now);

// The warnings in a password policy's answer to a bind that succeeded. Pure.
[[nodiscard]] std::vector<std::string> PolicyWarnings(const wldap::PasswordPolicyAnswer& answer);

// The warnings for an accepted user: from the entry as read and the session's last bind.
[[nodiscard]] std::vector<std::string> PasswordWarnings(TLdapEntry& entry, const TLDAPSession& session);

/*
 * Turns what the directory says about password expiry into warning lines for a user whose password
 * was accepted. PasswordWarnings gathers them: first those from the policy answer of the session's
 * bind, then one from the expiry attribute read with the entry. Both sources word the remaining
 * time through ExpiresIn, and a password can draw a warning from each. Nothing is kept between
 * calls, and the time now is passed to ExpiryWarning, so its result depends on its arguments
 * alone.
 */
#include "app/PasswordWarnings.h"

#include <charconv>
#include <cstdint>
#include <ctime>

#include "ldap/LDAPClasses.h"
#include "platform/vcl/Format.h"

namespace {

// Seconds from 1601-01-01 (file time's start) to 1970-01-01.
constexpr std::int64_t kFileTimeToUnix = 11644473600;
constexpr std::int64_t kTicksPerSecond = 10000000;

std::string UtcDate(std::int64_t unixSeconds)
{
    const std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm parts{};
    gmtime_r(&t, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &parts);
    return text;
}

// "within a day", "in 1 day", "in 13 days".
std::string ExpiresIn(std::int64_t seconds)
{
    // The division drops the part day: 86399 seconds give "within a day", 86400 give "in 1 day",
    // and so do 172799.
    const std::int64_t days = seconds / 86400;
    if (days == 0)
        return "within a day";
    return vcl::Format("in %d day%s", days, days == 1 ? "" : "s");
}

}  // namespace

std::optional<std::string> ExpiryWarning(std::string_view fileTime, std::chrono::system_clock::time_point now)
{
    std::int64_t ticks = 0;
    const char* end = fileTime.data() + fileTime.size();
    auto [ptr, ec] = std::from_chars(fileTime.data(), end, ticks);
    // from_chars stops at the first character that is no digit, so ptr must reach the end: "123x"
    // is rejected. A number too large for 64 bits sets ec.
    if (fileTime.empty() || ec != std::errc() || ptr != end || ticks <= 0 || ticks == INT64_MAX)
        return std::nullopt;
    // Ticks become seconds before the epoch moves: 116444736000000000 / 10000000 - 11644473600 =
    // 0, which is 1970-01-01 UTC.
    const std::int64_t expires = ticks / kTicksPerSecond - kFileTimeToUnix;
    const std::int64_t nowSeconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    const std::int64_t left = expires - nowSeconds;
    // Both ends count as inside the window: 0 and 1209600 seconds (14 days) still warn, while a
    // time already past gives nothing.
    if (left < 0 || left > std::chrono::duration_cast<std::chrono::seconds>(kExpiryWarningWindow).count())
        return std::nullopt;
    return vcl::Format("warning: the password expires %s, on %s", ExpiresIn(left), UtcDate(expires));
}

std::vector<std::string> PolicyWarnings(const wldap::PasswordPolicyAnswer& answer)
{
    std::vector<std::string> warnings;
    if (!answer.Received)
        return warnings;
    if (answer.Error == 2)
        warnings.emplace_back("warning: the password was reset and must be changed before anything else");
    // Zero is a real answer here and gives "0 grace logins left"; a negative number adds no line.
    if (answer.Grace >= 0)
        warnings.push_back(vcl::Format("warning: the password has expired; %d grace login%s left", answer.Grace,
                                       answer.Grace == 1 ? "" : "s"));
    if (answer.Expire >= 0)
        warnings.push_back("warning: the password expires " + ExpiresIn(answer.Expire));
    return warnings;
}

std::vector<std::string> PasswordWarnings(TLdapEntry& entry, const TLDAPSession& session)
{
    std::vector<std::string> warnings = PolicyWarnings(session.PolicyAnswer());
    const TLdapAttributeList& extra = entry.ExtraAttributes();
    if (const int i = extra.IndexOf(kExpiryAttribute); i >= 0) {
        if (auto warning = ExpiryWarning(TLdapAttributeData::AsString(extra.Items(i)->Values(0)),
                                         std::chrono::system_clock::now()))
            warnings.push_back(*warning);
    }
    return warnings;
}

/*
 * Checks that the search filter and the user's name go together, and builds the filter to send.
 * UserSearchFilter repeats none of the tests in UserFilterProblem: a name given with a filter that
 * has no %s would simply be left out.
 */
#include "app/UserFilter.h"

#include "ldap/Escape.h"

namespace {

constexpr std::string_view kPlace = "%s";

}  // namespace

bool FilterTakesUserName(const std::string& filter)
{
    return filter.find(kPlace) != std::string::npos;
}

std::string UserFilterProblem(const TCheckSettings& settings)
{
    const std::string& filter = settings.UserFilter;
    // NOTE: the filter is never quoted: a bare word there may as well be a password typed in the wrong place.
    if (!filter.empty() && filter.find('=') == std::string::npos)
        return "UserFilter (--user-filter) is a bare word with no \"=\": write an equality test such as cn=alice, "
               "or one with %s such as uid=%s or sAMAccountName=%s and give the user's name with --user";
    if (!settings.UserName.empty() && !filter.empty() && !FilterTakesUserName(filter))
        return "--user needs a UserFilter (--user-filter) with %s in the place of the name, such as uid=%s";
    if (settings.UserName.find('\0') != std::string::npos)
        return "the user's name holds a NUL byte, which cannot be sent";
    return {};
}

std::string UserSearchFilter(const TCheckSettings& settings)
{
    const std::string escaped = EscapeFilterValue(settings.UserName);
    std::string filter;
    const std::string& text = settings.UserFilter;
    std::size_t from = 0;
    for (std::size_t at = text.find(kPlace); at != std::string::npos; at = text.find(kPlace, from)) {
        filter.append(text, from, at - from);
        filter += escaped;
        // The search goes on in the source text, never in the inserted name, so a name that itself
        // holds %s is not expanded again. For "uid=%s", `at` is 4 and `from` becomes 6, which
        // leaves nothing to append.
        from = at + kPlace.size();
    }
    filter.append(text, from);
    return filter;
}

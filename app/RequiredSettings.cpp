#include "app/RequiredSettings.h"

#include <vector>

#include "app/UserFilter.h"

namespace {

struct Required {
    const char* name;
    const char* option;
    std::string TCheckSettings::*value;
};

constexpr Required kRequired[] = {
    {"ServerAddress", "--server", &TCheckSettings::ServerAddress},
    {"SearchBase", "--base", &TCheckSettings::SearchBase},
    {"UserFilter", "--user-filter", &TCheckSettings::UserFilter},
};

}  // namespace

std::string MissingSettings(const TCheckSettings& settings, bool asksUserName)
{
    return MissingSettingsFor(settings, settings.CanPrompt, asksUserName);
}

std::string MissingSettingsFor(const TCheckSettings& settings, bool canPrompt, bool asksUserName)
{
    std::vector<std::string> missing;
    for (const Required& r : kRequired) {
        if ((settings.*r.value).empty())
            missing.push_back(std::string(r.name) + " (" + r.option + ")");
    }
    if (!asksUserName && settings.UserName.empty() && FilterTakesUserName(settings.UserFilter))
        missing.emplace_back("the user's name (--user), for the %s of UserFilter");
    // A service account with no password and no terminal to ask on could only fail at the bind.
    if (!settings.ServiceUser.empty() && settings.ServicePassword.Empty() && !canPrompt)
        missing.emplace_back("ServicePassword (BINDCHECK_SERVICE_PASSWORD or --service-password-file; "
                             "there is no terminal to ask on)");
    if (missing.empty())
        return {};
    std::string text = missing.size() == 1 ? "missing setting: " : "missing settings: ";
    for (std::size_t i = 0; i < missing.size(); ++i)
        text += (i == 0 ? "" : ", ") + missing[i];
    return text;
}

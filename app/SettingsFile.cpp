// The settings file: one "Name=value" a line with the settings' own names,
// "#" starts a comment line, blank lines are skipped.
#include "app/SettingValues.h"
#include "app/Settings.h"

#include <charconv>

#include "platform/vcl/Format.h"
#include "platform/text/Text.h"

namespace settings {
namespace {

std::optional<int> ParseNumber(std::string_view text, int low, int high)
{
    int value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end || value < low || value > high)
        return std::nullopt;
    return value;
}

}  // namespace

std::optional<int> ParsePort(std::string_view text)
{
    return ParseNumber(text, 1, 65535);
}

std::optional<int> ParseTimeout(std::string_view text)
{
    return ParseNumber(text, 1, 86400);
}

std::optional<bool> ParseBool(std::string_view text)
{
    for (const char* yes : {"true", "yes", "on", "1"}) {
        if (kernel::CompareText(text, yes) == 0)
            return true;
    }
    for (const char* no : {"false", "no", "off", "0"}) {
        if (kernel::CompareText(text, no) == 0)
            return false;
    }
    return std::nullopt;
}

std::optional<TBindNameSource> ParseBindName(std::string_view text)
{
    if (text == "cn")
        return TBindNameSource::Cn;
    if (text == "dn")
        return TBindNameSource::Dn;
    if (text == "upn")
        return TBindNameSource::Upn;
    return std::nullopt;
}

std::optional<TAuthMethod> ParseAuthMethod(std::string_view text)
{
    if (text == "simple")
        return TAuthMethod::Simple;
    if (text == "kerberos")
        return TAuthMethod::Kerberos;
    return std::nullopt;
}

const char* AuthMethodName(TAuthMethod method)
{
    return method == TAuthMethod::Kerberos ? "kerberos" : "simple";
}

}  // namespace settings

namespace {

std::string_view Trim(std::string_view text)
{
    const char* blanks = " \t\r";
    std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    std::size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

}  // namespace

std::string ReadSettingsFile(const std::string& path, const std::string& text, TCheckSettings& settings,
                             bool& portGiven)
{
    bool sslGiven = false;
    return ReadSettingsFile(path, text, settings, portGiven, sslGiven);
}

std::string ReadSettingsFile(const std::string& path, const std::string& text, TCheckSettings& settings,
                             bool& portGiven, bool& sslGiven)
{
    std::string_view rest = text;
    int lineNo = 0;
    while (!rest.empty()) {
        std::size_t end = rest.find('\n');
        std::string_view line = Trim(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        ++lineNo;
        if (line.empty() || line.front() == '#')
            continue;

        // NOTE: errors never quote the line or a value: a misplaced password must not reach the terminal.
        auto fail = [&](const std::string& why) { return vcl::Format("%s:%d: %s", path, lineNo, why); };
        // A NUL would cut the value short where it is sent as a C string (an empty bind name binds unauthenticated).
        if (line.find('\0') != std::string_view::npos)
            return fail("a NUL byte cannot be part of a setting");
        std::size_t eq = line.find('=');
        if (eq == std::string_view::npos)
            return fail("expected Name=value");
        std::string name(Trim(line.substr(0, eq)));
        std::string value(Trim(line.substr(eq + 1)));

        if (name == "ServerAddress") {
            settings.ServerAddress = value;
        } else if (name == "SearchBase") {
            settings.SearchBase = value;
        } else if (name == "ServiceUser") {
            settings.ServiceUser = value;
        } else if (name == "UserFilter") {
            settings.UserFilter = value;
        } else if (name == "UserSuffix") {
            settings.UserSuffix = value;
        } else if (name == "Port") {
            auto port = settings::ParsePort(value);
            if (!port)
                return fail("Port must be a number from 1 to 65535");
            settings.Port = *port;
            portGiven = true;
        } else if (name == "UseSSL") {
            auto ssl = settings::ParseBool(value);
            if (!ssl)
                return fail("UseSSL must be true or false");
            settings.UseSSL = *ssl;
            sslGiven = true;
        } else if (name == "UseStartTLS" || name == "Quiet") {
            auto flag = settings::ParseBool(value);
            if (!flag)
                return fail(name + " must be true or false");
            (name == "Quiet" ? settings.Quiet : settings.UseStartTLS) = *flag;
        } else if (name == "CAFile") {
            settings.CAFile = value;
        } else if (name == "ClientCertificate") {
            settings.ClientCertificate = value;
        } else if (name == "ClientKey") {
            settings.ClientKey = value;
        } else if (name == "Timeout") {
            auto seconds = settings::ParseTimeout(value);
            if (!seconds)
                return fail("Timeout must be a number of seconds from 1 to 86400");
            settings.Timeout = *seconds;
        } else if (name == "UserBindName") {
            auto source = settings::ParseBindName(value);
            if (!source)
                return fail("UserBindName must be cn, dn or upn");
            settings.UserBindName = *source;
        } else if (name == "AuthMethod") {
            auto method = settings::ParseAuthMethod(value);
            if (!method)
                return fail("AuthMethod must be simple or kerberos");
            settings.AuthMethod = *method;
        } else if (name == "ServicePassword" || name == "UserPassword") {
            vcl::Wipe(value);
            return fail("passwords are not read from the settings file; use the environment, a password file "
                        "or the prompt");
        } else if (name.empty()) {
            return fail("expected Name=value");
        } else {
            return fail(vcl::Format("unknown setting \"%s\"", name));
        }
    }
    return {};
}

/*
 * Holds one table that describes the settings: names in the file and on the command line, help
 * text, place in the dialog, and a setter and getter for most rows. Setters parse text into a
 * TSettingsTarget and return an empty string, or the rule the text broke, which RefusedValue turns
 * into a message. Getters go the other way and give empty text for a value that need not be
 * written. Callers find a row by option or by name, or walk them all, so a new setting is mostly a
 * new row here.
 */
#include "app/SettingsTable.h"

#include "app/SettingValues.h"
#include "platform/text/Text.h"

namespace {

using T = TSettingsTarget;
using S = TCheckSettings;

// The two words must be ones that ParseBool reads, or a written file could not be read back.
std::string Flag(bool value)
{
    return value ? "true" : "false";
}

// The helpers below make one row one line: a text member, a checked number, a flag.
template <std::string S::*Member>
std::string SetText(T& t, std::string_view v)
{
    // No text is refused here, not even one with a NUL byte; callers test for that before they
    // apply a value.
    t.Settings.*Member = std::string(v);
    return {};
}

// An empty member stands for an unset setting, which the file writer leaves out.
template <std::string S::*Member>
std::string GetText(const S& s)
{
    return s.*Member;
}

template <bool S::*Member>
std::string SetFlag(T& t, std::string_view v)
{
    const std::optional<bool> flag = settings::ParseBool(v);
    // On a refusal the member keeps its value. The returned words are the end of a sentence,
    // "UseSSL must be true or false", and hold nothing of the text given.
    if (!flag)
        return "true or false";
    t.Settings.*Member = *flag;
    return {};
}

// Only a set flag gives text, so SettingsFileText writes UseSSL=true but never UseSSL=false.
template <bool S::*Member>
std::string GetFlag(const S& s)
{
    return s.*Member ? Flag(true) : std::string();
}

// The path goes into the target and not into the settings, so it is never written to a settings
// file. The optional tells an option that was not given from one with an empty path.
template <std::optional<std::string> T::*Member>
std::string SetPath(T& t, std::string_view v)
{
    t.*Member = std::string(v);
    return {};
}

std::string SetPort(T& t, std::string_view v)
{
    const auto port = settings::ParsePort(v);
    if (!port)
        return "a number from 1 to 65535";
    t.Settings.Port = *port;
    // Tells a port that was asked for from the default: 389 given explicitly must not be replaced
    // by 636 when SSL is chosen.
    t.PortGiven = true;
    return {};
}

std::string GetPort(const S& s)
{
    // The default follows the encryption; only another port is written.
    return s.Port == (s.UseSSL ? 636 : 389) ? std::string() : std::to_string(s.Port);
}

std::string SetTimeout(T& t, std::string_view v)
{
    const auto seconds = settings::ParseTimeout(v);
    if (!seconds)
        return "a number of seconds from 1 to 86400";
    t.Settings.Timeout = *seconds;
    return {};
}

// 0 means that the defaults hold and has no written form, as ParseTimeout would refuse "0".
std::string GetTimeout(const S& s)
{
    return s.Timeout > 0 ? std::to_string(s.Timeout) : std::string();
}

std::string SetBindName(T& t, std::string_view v)
{
    const auto source = settings::ParseBindName(v);
    if (!source)
        return "cn, dn or upn";
    t.Settings.UserBindName = *source;
    return {};
}

// The default cn gives empty text; the other words must match those that ParseBindName accepts.
std::string GetBindName(const S& s)
{
    switch (s.UserBindName) {
    case TBindNameSource::Cn: return {};
    case TBindNameSource::Dn: return "dn";
    case TBindNameSource::Upn: return "upn";
    }
    // Reached only by a value outside the enumeration. The switch has no default label, so a
    // compiler can warn when a new source is not handled.
    return {};
}

std::string SetSsl(T& t, std::string_view v)
{
    std::string rule = SetFlag<&S::UseSSL>(t, v);
    t.SslGiven = rule.empty();
    return rule;
}

std::string SetAuthMethod(T& t, std::string_view v)
{
    const auto method = settings::ParseAuthMethod(v);
    if (!method)
        return "simple or kerberos";
    t.Settings.AuthMethod = *method;
    return {};
}

// Simple is the default and gives empty text, so only kerberos is ever written.
std::string GetAuthMethod(const S& s)
{
    return s.AuthMethod == TAuthMethod::Simple ? std::string() : settings::AuthMethodName(s.AuthMethod);
}

std::string SetFormat(T& t, std::string_view v)
{
    if (v != "json" && v != "text")
        return "text or json";
    // The format belongs to one run, so it is kept beside the settings and not in them.
    t.Json = v == "json";
    return {};
}

// The getter for rows whose value must not be shown or saved: options of a single run, and the
// passwords, which therefore never reach a settings file by way of the table.
std::string None(const S&)
{
    return {};
}

using K = TValueKind;
using G = TSettingGroup;
// A short name for the mask of both programs, to keep the rows readable; a row for one program
// uses kCliProgram or kWindowProgram instead.
constexpr unsigned kBoth = kBothPrograms;

// clang-format off
constexpr TSettingRow kRows[] = {
    {"ServerAddress", "--server", "ADDRESS", K::Host, nullptr, "directory server: host, host:port, ldap://host[:port] or\nldaps://host[:port] (ServerAddress); a port or scheme\ngiven there must agree with --port and --ssl", kBoth, G::Directory, "Server", SetText<&S::ServerAddress>, GetText<&S::ServerAddress>},
    {"Port", "--port", "PORT", K::Number, nullptr, "server port (Port; default 389, 636 with --ssl)", kBoth, G::Directory, "Port", SetPort, GetPort},
    {"UseSSL", "--ssl", nullptr, K::Flag, nullptr, "connect over SSL (UseSSL)", kBoth, G::Directory, "Encryption", SetSsl, GetFlag<&S::UseSSL>},
    {"UseStartTLS", "--starttls", nullptr, K::Flag, nullptr, "start TLS on the plain port before binding (UseStartTLS);\na server that refuses it ends the check, nothing is sent\nin clear; not together with --ssl", kBoth, G::Directory, "Encryption", SetFlag<&S::UseStartTLS>, GetFlag<&S::UseStartTLS>},
    {"CAFile", "--ca-file", "FILE", K::File, nullptr, "also trust the CA certificates in this PEM file (CAFile)", kBoth, G::Directory, "CA file", SetText<&S::CAFile>, GetText<&S::CAFile>},
    {"ClientCertificate", "--client-cert", "FILE", K::File, nullptr, "offer this PEM client certificate in TLS, with --ssl or\n--starttls (ClientCertificate; default $LDAPTLS_CERT)", kBoth, G::Directory, "Client certificate", SetText<&S::ClientCertificate>, GetText<&S::ClientCertificate>},
    {"ClientKey", "--client-key", "FILE", K::File, nullptr, "its PEM private key, readable by its owner only and without\na passphrase (ClientKey; default $LDAPTLS_KEY, else the\ncertificate file)", kBoth, G::Directory, "Client key", SetText<&S::ClientKey>, GetText<&S::ClientKey>},
    {"Timeout", "--timeout", "SECONDS", K::Number, nullptr, "bound for connecting, binding and each search page\n(Timeout; default 15 for connecting, 60 for a page)", kBoth, G::Directory, "Timeout", SetTimeout, GetTimeout},
    {"Quiet", "--quiet", nullptr, K::Flag, nullptr, "no note that passwords travel in clear text (Quiet)", kBoth, G::None, nullptr, SetFlag<&S::Quiet>, GetFlag<&S::Quiet>},
    {"SearchBase", "--base", "DN", K::Text, nullptr, "subtree searched for the user (SearchBase)", kBoth, G::Search, "Search base", SetText<&S::SearchBase>, GetText<&S::SearchBase>},
    {"ServiceUser", "--service-user", "NAME", K::Text, nullptr, "bind name of the service account (ServiceUser)", kBoth, G::Search, "Service account", SetText<&S::ServiceUser>, GetText<&S::ServiceUser>},
    {"UserFilter", "--user-filter", "FILTER", K::Text, nullptr, "finds the user's entry: cn=alice, or uid=%s or\nsAMAccountName=%s with the name from --user (UserFilter)", kBoth, G::Search, "User filter", SetText<&S::UserFilter>, GetText<&S::UserFilter>},
    {nullptr, "--user", "NAME", K::Text, nullptr, "the user to check, in place of %s in UserFilter", kBoth, G::None, nullptr, SetText<&S::UserName>, None},
    {"UserSuffix", "--user-suffix", "SUFFIX", K::Text, nullptr, "appended to the user's cn to form the bind name (UserSuffix)", kBoth, G::Bind, "User suffix", SetText<&S::UserSuffix>, GetText<&S::UserSuffix>},
    {"UserBindName", "--bind-name", "cn|dn|upn", K::Choice, "cn dn upn", "the user's bind name: cn + UserSuffix, the entry's DN\n(OpenLDAP) or its userPrincipalName (UserBindName; default cn)", kBoth, G::Bind, "Bind name", SetBindName, GetBindName},
    {"AuthMethod", "--auth", "simple|kerberos", K::Choice, "simple kerberos", "how the service account and the user bind (AuthMethod;\ndefault simple): kerberos gets tickets from the domain's\nKDC with the password and binds with them (GSSAPI)", kBoth, G::Bind, "Authentication", SetAuthMethod, GetAuthMethod},
    {nullptr, "--format", "text|json", K::Choice, "text json", "json: one JSON object on standard output, nothing else", kCliProgram, G::None, nullptr, SetFormat, None},
    {nullptr, "--config", "FILE", K::File, nullptr, "settings file: one Name=value a line, # comments;\noptions override it; without it /etc/bindcheck/bindcheck.conf\nand then ~/.config/bindcheck/bindcheck.conf are read", kBoth, G::None, nullptr, SetPath<&T::Config>, None},
    {nullptr, "--service-password-file", "FILE", K::File, nullptr, "read the service account's password from a file", kBoth, G::None, nullptr, SetPath<&T::ServicePasswordFile>, None},
    {nullptr, "--user-password-file", "FILE", K::File, nullptr, "read the user's password from a file\n(one trailing newline stripped)", kBoth, G::None, nullptr, SetPath<&T::UserPasswordFile>, None},
    {"WindowGeometry", nullptr, nullptr, K::Text, nullptr, nullptr, kWindowProgram, G::None, nullptr, SetText<&S::WindowGeometry>, GetText<&S::WindowGeometry>},
    {"ServicePassword", nullptr, nullptr, K::Password, nullptr, nullptr, kBoth, G::None, nullptr, nullptr, None},
    {"UserPassword", nullptr, nullptr, K::Password, nullptr, nullptr, kBoth, G::None, nullptr, nullptr, None},
};
// clang-format on

}  // namespace

// The order of the rows is also the order of the dialog's fields and of the lines SettingsFileText
// writes. The encryption choice appears where the first of its two rows stands.
std::span<const TSettingRow> SettingRows()
{
    return kRows;
}

// The option must match exactly, letter case included. Rows without one, such as WindowGeometry,
// are skipped first, since comparing with a null pointer would be undefined.
const TSettingRow* SettingByOption(std::string_view option)
{
    for (const TSettingRow& row : kRows)
        if (row.Option != nullptr && option == row.Option)
            return &row;
    return nullptr;
}

// Rows without a Name are passed over, so --user, --format, --config and the password file options
// cannot be set from a settings file. The pointer leads into the static table: it stays valid, and
// two lookups of one setting give the same address, which WithSettingLine relies on.
const TSettingRow* SettingByName(std::string_view name)
{
    for (const TSettingRow& row : kRows)
        if (row.Name != nullptr && kernel::CompareText(name, row.Name) == 0)
            return &row;
    return nullptr;
}

// The label is what the person knows the setting by, a field label in the dialog or a name in the
// file: "Bind name must be cn, dn or upn". The refused value is left out on purpose, as it could
// be a misplaced password.
std::string RefusedValue(std::string_view label, const std::string& rule)
{
    return std::string(label) + " must be " + rule;
}

#pragma once
// The settings of the credential check and where they come from: options,
// a settings file, and the passwords from the environment, a password file or
// the prompt (never from the command line, where every user can read them).
// Parsing is pure: the environment and the files come in through TSettingsSources.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/vcl/Secret.h"

// Where the user's bind name comes from: the entry's cn and UserSuffix, its DN, or its userPrincipalName.
enum class TBindNameSource { Cn, Dn, Upn };

// How the service account and the user bind: a simple bind, or Kerberos with the password
// (a negotiated bind whose tickets the KDC gives for that password alone).
enum class TAuthMethod { Simple, Kerberos };

struct TCheckSettings {
    std::string ServerAddress;
    std::string SearchBase;
    std::string ServiceUser;
    vcl::Secret ServicePassword;
    std::string UserFilter;  // may hold %s: the place of UserName, escaped as a filter value
    std::string UserName;    // the person to check, when UserFilter holds %s
    std::string UserSuffix;
    vcl::Secret UserPassword;
    int Port = 389;
    bool UseSSL = false;
    bool UseStartTLS = false;  // StartTLS on the plain port; never together with UseSSL
    std::string CAFile;        // PEM with one or more certificates trusted as roots
    std::string ClientCertificate;  // PEM client certificate offered in TLS (LDAPTLS_CERT by default)
    std::string ClientKey;          // PEM key of it; empty: in the certificate file (LDAPTLS_KEY by default)
    bool Quiet = false;        // no note that passwords travel in clear text
    int Timeout = 0;  // seconds for connecting, binding and each search page; 0 keeps the defaults
    TBindNameSource UserBindName = TBindNameSource::Cn;
    TAuthMethod AuthMethod = TAuthMethod::Simple;
    bool CanPrompt = true;  // false: a missing password cannot be asked for (no terminal)
    std::string WindowGeometry;  // "x,y,width,height" of the window when it last closed
};

// A file's whole text, or why it could not be read. The text is a Secret: it may be a password.
struct TFileText {
    bool Ok = false;
    bool Missing = false;  // there is no such file
    vcl::Secret Text;
    std::string Error;
};

// The bounds of what is read from a file: a settings file is small, a password smaller.
// More than this is refused, so an endless file (/dev/zero) cannot eat the memory.
constexpr std::size_t kSettingsFileBound = 1024 * 1024;
constexpr std::size_t kPasswordFileBound = 64 * 1024;
constexpr std::size_t kCaFileBound = 16 * 1024 * 1024;

struct TSettingsSources {
    std::function<std::optional<std::string>(const std::string& name)> GetEnv;
    // Called once a password has been read from the variable: it is not left in the environment.
    std::function<void(const std::string& name)> ForgetEnv;
    // At most `bound` bytes; a longer file is an error that names the bound.
    std::function<TFileText(const std::string& path, std::size_t bound)> ReadFile;
    // The file's permission bits (st_mode & 07777), or nothing when it cannot be looked at.
    // Unset: permissions are not checked.
    std::function<std::optional<unsigned>(const std::string& path)> FileMode;
};

// The process environment and the file system.
TSettingsSources SystemSources();

// The same settings again; the passwords copied into Secrets of their own.
[[nodiscard]] TCheckSettings CopySettings(const TCheckSettings& settings);

// Read in this order when no --config is given; a later value wins, options win over both.
inline constexpr const char* kSystemSettingsFile = "/etc/bindcheck/bindcheck.conf";
// $XDG_CONFIG_HOME/bindcheck/bindcheck.conf (~/.config when unset); empty when neither is an absolute folder.
[[nodiscard]] std::string UserSettingsPath(const TSettingsSources& sources);

enum class TSettingsAction { Run, Help, Version };

struct TParsedSettings {
    TSettingsAction Action = TSettingsAction::Run;
    TCheckSettings Settings;
    bool Json = false;  // --format json: one JSON object on standard output
    std::string Error;  // not empty: a usage or settings error; nothing may be sent
};

// Help or version when asked for anywhere among the arguments (the first of them wins), otherwise Run.
// Needs nothing else to be valid: the window program asks before it opens a display.
[[nodiscard]] TSettingsAction RequestedAction(const std::vector<std::string>& args);

[[nodiscard]] TParsedSettings ParseSettings(const std::vector<std::string>& args, const TSettingsSources& sources);

// Reads "Name=value" lines into settings; on a bad line returns "file:line: why" and leaves the rest unread.
// Names in any letter case; a value in double quotes loses them; a UTF-8 byte-order mark is skipped
// and a text in UTF-16 with a byte-order mark is read as such.
[[nodiscard]] std::string ReadSettingsFile(const std::string& path, const std::string& text, TCheckSettings& settings,
                                           bool& portGiven);
// The same, telling also whether the file set UseSSL.
[[nodiscard]] std::string ReadSettingsFile(const std::string& path, const std::string& text, TCheckSettings& settings,
                                           bool& portGiven, bool& sslGiven);

// ServerAddress in the forms host, host:port, [IPv6]:port, ldap://host[:port] and ldaps://host[:port]
// (or a blank-separated list of hosts): the scheme and port go to UseSSL and Port, the host stays.
// givenPort and givenSsl are those set explicitly; one that disagrees with the address is an error,
// and so is a text in no such form. Returns the error, empty when none.
[[nodiscard]] std::string ApplyServerAddress(TCheckSettings& settings, std::optional<int> givenPort,
                                             std::optional<bool> givenSsl);

// The settings that the settings dialog shows, in the settings file's form; never a password.
[[nodiscard]] std::string SettingsFileText(const TCheckSettings& settings);
// A settings file's text with the dialog's settings replaced by these: its other lines (comments,
// the window's place) stay as they were.
[[nodiscard]] std::string MergedSettingsText(const std::string& existing, const TCheckSettings& settings);
// The text with the one line of this name set to value (added at the end when there is none).
[[nodiscard]] std::string WithSettingLine(const std::string& existing, const std::string& name,
                                          const std::string& value);

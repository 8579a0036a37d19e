// Options, the environment and password files.
#include "app/Settings.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/SettingsTable.h"
#include "app/UserFilter.h"
#include "platform/vcl/Format.h"
#include "platform/vcl/ProcessSecrets.h"

namespace {

constexpr const char* kServicePasswordEnv = "BINDCHECK_SERVICE_PASSWORD";
constexpr const char* kUserPasswordEnv = "BINDCHECK_USER_PASSWORD";

// The length without one trailing line end: that is the editor's, not the password's.
std::size_t WithoutOneNewline(const std::string& text)
{
    std::size_t size = text.size();
    if (size > 0 && text[size - 1] == '\n') {
        --size;
        if (size > 0 && text[size - 1] == '\r')
            --size;
    }
    return size;
}

// The name part of an option, without any "=value" (which might be a secret).
std::string OptionName(const std::string& arg)
{
    return arg.substr(0, arg.find('='));
}

// Each option with its value, in the order given ("true" for a flag).
using TGivenOptions = std::vector<std::pair<const TSettingRow*, std::string>>;

std::string ParseOptions(const std::vector<std::string>& args, TGivenOptions& out)
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        std::string name = OptionName(arg);
        const TSettingRow* option = SettingByOption(name);
        if (option == nullptr) {
            if (name.rfind("-", 0) != 0)
                return "unexpected argument (settings are given as options; see --help)";
            // A short option's value may be attached ("-whunter2"), so -w is known by its prefix
            // and any other short option is quoted by its letter alone.
            bool shortOption = name.rfind("--", 0) != 0;
            if (name.find("password") != std::string::npos || (shortOption && name.rfind("-w", 0) == 0))
                return "passwords are not taken from the command line, where other users can read them; use "
                       "BINDCHECK_SERVICE_PASSWORD, BINDCHECK_USER_PASSWORD, --service-password-file, "
                       "--user-password-file or the prompt";
            return vcl::Format("unknown option %s", shortOption ? name.substr(0, 2) : name);
        }
        if (option->Kind == TValueKind::Flag) {
            if (name.size() < arg.size())
                return vcl::Format("option %s takes no value", name);
            out.emplace_back(option, "true");
            continue;
        }
        std::string value;
        if (name.size() < arg.size()) {
            value = arg.substr(name.size() + 1);
        } else if (i + 1 < args.size()) {
            value = args[++i];
        } else {
            return vcl::Format("option %s needs a value", name);
        }
        if (value.find('\0') != std::string::npos)
            return vcl::Format("option %s holds a NUL byte, which cannot be sent", name);
        out.emplace_back(option, std::move(value));
    }
    return {};
}

// Reads one settings file into target; a missing file is an error only when it was named.
std::string ReadOneFile(const TSettingsSources& sources, const std::string& path, bool named, TSettingsTarget& target)
{
    TFileText content = sources.ReadFile(path, kSettingsFileBound);
    if (!content.Ok) {
        if (content.Missing && !named)
            return {};
        return vcl::Format("cannot read settings file %s: %s", path, content.Error);
    }
    return ReadSettingsFile(path, content.Text.Reveal(), target.Settings, target.PortGiven, target.SslGiven);
}

// The environment first; a password file named on the command line wins over it.
std::string ReadPassword(const TSettingsSources& sources, const char* envName,
                         const std::optional<std::string>& file, vcl::Secret& password)
{
    // NOTE: a bind sends the password as a C string: a NUL would cut it short, or empty it into
    // an unauthenticated bind that some directories accept. Refused here, where it is read.
    if (std::optional<std::string> env = sources.GetEnv(envName)) {
        password = vcl::Secret(std::move(*env));
        if (sources.ForgetEnv)
            sources.ForgetEnv(envName);
        if (password.Reveal().find('\0') != std::string::npos) {
            password = vcl::Secret();
            return vcl::Format("%s holds a NUL byte, which cannot be sent", envName);
        }
    }
    if (file) {
        TFileText content = sources.ReadFile(*file, kPasswordFileBound);
        if (!content.Ok)
            return vcl::Format("cannot read password file %s: %s", *file, content.Error);
        const std::string& text = content.Text.Reveal();
        if (text.find('\0') != std::string::npos)
            return vcl::Format("password file %s holds a NUL byte, which cannot be sent", *file);
        password = vcl::Secret::CopyOf(std::string_view(text).substr(0, WithoutOneNewline(text)));
    }
    return {};
}

// A client certificate that TLS can offer: both files PEM, the key readable by its owner alone
// and not locked with a passphrase (nothing could ask for it during the handshake).
std::string CheckClientCertificate(const TCheckSettings& s, const TSettingsSources& sources)
{
    if (s.ClientCertificate.empty())
        return s.ClientKey.empty() ? std::string() : "ClientKey (--client-key) needs ClientCertificate (--client-cert)";
    TFileText cert = sources.ReadFile(s.ClientCertificate, kCaFileBound);
    if (!cert.Ok)
        return vcl::Format("cannot read client certificate %s: %s", s.ClientCertificate, cert.Error);
    if (cert.Text.Reveal().find("-----BEGIN CERTIFICATE-----") == std::string::npos)
        return vcl::Format("client certificate %s holds no PEM certificate (-----BEGIN CERTIFICATE-----)",
                           s.ClientCertificate);
    const std::string& keyFile = s.ClientKey.empty() ? s.ClientCertificate : s.ClientKey;
    TFileText key = s.ClientKey.empty() ? std::move(cert) : sources.ReadFile(s.ClientKey, kPasswordFileBound);
    if (!key.Ok)
        return vcl::Format("cannot read client key %s: %s", keyFile, key.Error);
    const std::string& pem = key.Text.Reveal();
    if (pem.find("-----BEGIN ENCRYPTED PRIVATE KEY-----") != std::string::npos ||
        pem.find("Proc-Type: 4,ENCRYPTED") != std::string::npos)
        return vcl::Format("client key %s is protected by a passphrase, which cannot be asked for during the "
                           "TLS handshake: give the key without one (chmod 600)",
                           keyFile);
    if (pem.find("PRIVATE KEY-----") == std::string::npos)
        return vcl::Format(s.ClientKey.empty() ? "client certificate %s holds no PEM private key: give it with "
                                                 "ClientKey (--client-key)"
                                               : "client key %s holds no PEM private key",
                           keyFile);
    if (sources.FileMode) {
        const std::optional<unsigned> mode = sources.FileMode(keyFile);
        if (mode && (*mode & 077) != 0)
            return vcl::Format("client key %s can be read or changed by other users (mode %04o): chmod 600 it",
                               keyFile, *mode);
    }
    return {};
}

}  // namespace

TSettingsAction RequestedAction(const std::vector<std::string>& args)
{
    for (const std::string& arg : args) {
        if (arg == "--help" || arg == "-h")
            return TSettingsAction::Help;
        if (arg == "--version")
            return TSettingsAction::Version;
    }
    return TSettingsAction::Run;
}

TParsedSettings ParseSettings(const std::vector<std::string>& args, const TSettingsSources& sources)
{
    TParsedSettings result;
    result.Action = RequestedAction(args);
    if (result.Action != TSettingsAction::Run)
        return result;

    TGivenOptions options;
    result.Error = ParseOptions(args, options);
    if (!result.Error.empty())
        return result;

    TSettingsTarget target;
    // libldap's own variables for a client certificate; the settings files and options win.
    const std::optional<std::string> envCert = sources.GetEnv("LDAPTLS_CERT");
    const std::optional<std::string> envKey = sources.GetEnv("LDAPTLS_KEY");
    if (envCert)
        target.Settings.ClientCertificate = *envCert;
    if (envKey)
        target.Settings.ClientKey = *envKey;
    for (const auto& [row, value] : options)
        if (row->Option == std::string_view("--config"))
            target.Config = value;
    if (target.Config) {
        result.Error = ReadOneFile(sources, *target.Config, true, target);
    } else {
        result.Error = ReadOneFile(sources, kSystemSettingsFile, false, target);
        if (const std::string user = UserSettingsPath(sources); result.Error.empty() && !user.empty())
            result.Error = ReadOneFile(sources, user, false, target);
    }
    if (!result.Error.empty())
        return result;

    for (const auto& [row, value] : options) {
        if (std::string rule = row->Apply(target, value); !rule.empty()) {
            result.Error = RefusedValue(row->Option, rule);
            return result;
        }
    }

    TCheckSettings& s = target.Settings;
    if (s.UseSSL && s.UseStartTLS) {
        result.Error = "--ssl (UseSSL) and --starttls (UseStartTLS) cannot be used together";
        return result;
    }
    // Said now, not as a certificate warning later that would not name the cause.
    if (!s.CAFile.empty()) {
        if (TFileText content = sources.ReadFile(s.CAFile, kCaFileBound); !content.Ok) {
            result.Error = vcl::Format("cannot read CA file %s: %s", s.CAFile, content.Error);
            return result;
        }
    }
    if (result.Error = UserFilterProblem(s); !result.Error.empty())
        return result;
    result.Json = target.Json;
    // The port follows the address's scheme, else the encryption, unless one was given.
    result.Error = ApplyServerAddress(s, target.PortGiven ? std::optional<int>(s.Port) : std::nullopt,
                                      target.SslGiven ? std::optional<bool>(s.UseSSL) : std::nullopt);
    if (!result.Error.empty())
        return result;
    // Only where TLS is spoken; a certificate from LDAPTLS_CERT alone is left unused on a plain connection.
    const bool certNamed = s.ClientCertificate != envCert.value_or("") || s.ClientKey != envKey.value_or("");
    if (!s.UseSSL && !s.UseStartTLS && certNamed && !s.ClientCertificate.empty()) {
        result.Error = "ClientCertificate (--client-cert) is offered only in TLS: add --ssl or --starttls";
        return result;
    }
    if (s.UseSSL || s.UseStartTLS) {
        result.Error = CheckClientCertificate(s, sources);
        if (!result.Error.empty())
            return result;
    } else {
        s.ClientCertificate.clear();
        s.ClientKey.clear();
    }

    result.Error = ReadPassword(sources, kServicePasswordEnv, target.ServicePasswordFile, s.ServicePassword);
    if (result.Error.empty())
        result.Error = ReadPassword(sources, kUserPasswordEnv, target.UserPasswordFile, s.UserPassword);
    result.Settings = std::move(s);
    return result;
}

// NOTE: a new setting must be copied below as well; the size makes one that is not show.
static_assert(sizeof(void*) != 8 || sizeof(TCheckSettings) == 416, "a setting was added: CopySettings copies every one");

TCheckSettings CopySettings(const TCheckSettings& settings)
{
    TCheckSettings copy;
    copy.ServerAddress = settings.ServerAddress;
    copy.SearchBase = settings.SearchBase;
    copy.ServiceUser = settings.ServiceUser;
    copy.ServicePassword = vcl::Secret::CopyOf(settings.ServicePassword.Reveal());
    copy.UserFilter = settings.UserFilter;
    copy.UserName = settings.UserName;
    copy.UserSuffix = settings.UserSuffix;
    copy.UserPassword = vcl::Secret::CopyOf(settings.UserPassword.Reveal());
    copy.Port = settings.Port;
    copy.UseSSL = settings.UseSSL;
    copy.UseStartTLS = settings.UseStartTLS;
    copy.CAFile = settings.CAFile;
    copy.Quiet = settings.Quiet;
    copy.Timeout = settings.Timeout;
    copy.UserBindName = settings.UserBindName;
    copy.ClientCertificate = settings.ClientCertificate;
    copy.ClientKey = settings.ClientKey;
    copy.AuthMethod = settings.AuthMethod;
    copy.CanPrompt = settings.CanPrompt;
    copy.WindowGeometry = settings.WindowGeometry;
    return copy;
}

std::string UserSettingsPath(const TSettingsSources& sources)
{
    std::optional<std::string> base = sources.GetEnv("XDG_CONFIG_HOME");
    if (!base || base->empty() || base->front() != '/') {
        const std::optional<std::string> home = sources.GetEnv("HOME");
        if (!home || home->empty() || home->front() != '/')
            return {};
        base = *home + "/.config";
    }
    return *base + "/bindcheck/bindcheck.conf";
}

TSettingsSources SystemSources()
{
    TSettingsSources sources;
    sources.GetEnv = [](const std::string& name) -> std::optional<std::string> {
        const char* value = std::getenv(name.c_str());
        if (value == nullptr)
            return std::nullopt;
        return std::string(value);
    };
    sources.ForgetEnv = [](const std::string& name) { vcl::WipeEnvironmentValue(name); };
    sources.FileMode = [](const std::string& path) -> std::optional<unsigned> {
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            return std::nullopt;
        return static_cast<unsigned>(info.st_mode & 07777);
    };
    sources.ReadFile = [](const std::string& path, std::size_t bound) {
        TFileText result;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            result.Missing = errno == ENOENT;
            result.Error = std::strerror(errno);
            return result;
        }
        // NOTE: read into one buffer of the bound's size, so no growth leaves a copy of a password behind.
        std::string text(bound + 1, '\0');
        std::size_t used = 0;
        int error = 0;
        // A directory would read as empty and fall back to the prompt without a word. Pipes stay
        // welcome: a password handed over by process substitution is the safe way.
        struct stat info {};
        if (::fstat(fd, &info) != 0)
            error = errno;
        else if (S_ISDIR(info.st_mode))
            error = EISDIR;
        while (error == 0 && used < text.size()) {
            const ssize_t n = ::read(fd, text.data() + used, text.size() - used);
            if (n > 0)
                used += static_cast<std::size_t>(n);
            else if (n == 0)
                break;
            else if (errno != EINTR)
                error = errno;
        }
        ::close(fd);
        if (error != 0) {
            result.Error = std::strerror(error);
        } else if (used > bound) {
            result.Error = vcl::Format("longer than %s", bound % (1024 * 1024) == 0
                                                            ? vcl::Format("%d MiB", bound / (1024 * 1024))
                                                            : vcl::Format("%d KiB", bound / 1024));
        } else {
            result.Text = vcl::Secret::CopyOf(std::string_view(text).substr(0, used));
            result.Ok = true;
        }
        vcl::Wipe(text);
        return result;
    };
    return sources;
}

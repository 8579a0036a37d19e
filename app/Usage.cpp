// The help and version texts and the usage error.
#include "app/Usage.h"

#include <ostream>

#include "app/LibraryVersions.h"
#include "platform/vcl/Format.h"

std::string UsageText(const std::string& program)
{
    return vcl::Format(
        "Usage: %s [options]\n"
        "Checks whether an LDAP directory accepts a user's credentials: binds as a\n"
        "service account, finds the user's entry, reads it and binds as the user.\n"
        "\n"
        "Options:\n"
        "  --server HOST              directory server (ServerAddress)\n"
        "  --port PORT                server port (Port; default 389, 636 with --ssl)\n"
        "  --ssl                      connect over SSL (UseSSL)\n"
        "  --base DN                  subtree searched for the user (SearchBase)\n"
        "  --service-user NAME        bind name of the service account (ServiceUser)\n"
        "  --user-filter FILTER       finds the user's entry, e.g. cn=alice (UserFilter)\n"
        "  --user-suffix SUFFIX       appended to the user's cn to form the bind name (UserSuffix)\n"
        "  --timeout SECONDS          bound for connecting and binding (Timeout; default 15)\n"
        "  --config FILE              settings file: one Name=value a line, # comments;\n"
        "                             options override it\n"
        "  --service-password-file FILE, --user-password-file FILE\n"
        "                             read a password from a file (one trailing newline stripped)\n"
        "  --help, --version\n"
        "\n"
        "Passwords are never taken from the command line. They come from the\n"
        "environment (BINDCHECK_SERVICE_PASSWORD, BINDCHECK_USER_PASSWORD), from the\n"
        "password files (which win over the environment), or from the prompt.\n"
        "\n"
        "Exit statuses:\n"
        "  0  the user's credentials were accepted (\"Yes\")\n"
        "  1  they were refused (\"Sorry Bad something\")\n"
        "  2  usage or settings error\n"
        "  3  no entry matched the filter\n"
        "  4  not connected (\"Failed to Connect\")\n"
        "  5  a directory error before the user's part\n"
        "  6  cancelled before the user's part (a prompt cancelled, a certificate declined)\n",
        program);
}

std::string VersionText(const std::string& program)
{
    return vcl::Format("%s %s\n", program, BINDCHECK_VERSION) + LibraryVersions();
}

bool PrintRequestedText(TSettingsAction action, const std::string& program, std::ostream& out)
{
    switch (action) {
    case TSettingsAction::Help: out << UsageText(program); return true;
    case TSettingsAction::Version: out << VersionText(program); return true;
    case TSettingsAction::Run: break;
    }
    return false;
}

void PrintUsageError(const std::string& program, const std::string& error, std::ostream& err)
{
    err << program << ": " << error << "\n" << program << ": try --help" << std::endl;
}

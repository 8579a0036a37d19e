// The help and version texts and the usage error.
#include "app/Usage.h"

#include <ostream>

#include "app/LibraryVersions.h"
#include "app/SettingsTable.h"
#include "platform/vcl/Format.h"

namespace {

constexpr std::size_t kOptionColumn = 26;

// One entry per option of the table that this program takes; continuation lines under the help column.
std::string OptionLines(unsigned program)
{
    // 2 + 26 + 1 = 29 blanks, the column where help text starts, whether beside the option or
    // below it.
    const std::string indent(2 + kOptionColumn + 1, ' ');
    std::string lines;
    for (const TSettingRow& row : SettingRows()) {
        // A row without an option belongs to the settings file alone. Programs is a bit mask: a
        // row for both programs (3) passes with either 1 or 2.
        if (row.Option == nullptr || (row.Programs & program) == 0)
            continue;
        std::string left = row.Option;
        if (row.ValueName != nullptr)
            left += std::string(" ") + row.ValueName;
        lines += "  " + left;
        // An option text of 13 characters gets 26 - 13 + 1 = 14 blanks, so its help starts after 2
        // + 13 + 14 = 29. At 26 characters or more the help moves to the next line, which keeps at
        // least two blanks between the two.
        if (left.size() < kOptionColumn)
            lines += std::string(kOptionColumn - left.size() + 1, ' ');
        else
            lines += "\n" + indent;
        // Help must not be null, since its first character is read at once; an empty one leaves
        // the option on its own.
        for (const char* c = row.Help; *c != '\0'; ++c)
            lines += *c == '\n' ? "\n" + indent : std::string(1, *c);
        lines += "\n";
    }
    return lines;
}

}  // namespace

// Only the exact name "bindcheck" selects the window program's options; any other gets the
// console's. Options follow the table, but the exit statuses and environment names are written out
// here and have to be kept in step by hand.
std::string UsageText(const std::string& program)
{
    return vcl::Format(
        "Usage: %s [options]\n"
        "Checks whether an LDAP directory accepts a user's credentials: binds as a\n"
        "service account, finds the user's entry, reads it and binds as the user.\n"
        "\n"
        "Options:\n"
        "%s"
        "  --help, --version\n"
        "\n"
        "Passwords are never taken from the command line. They come from the\n"
        "environment (BINDCHECK_SERVICE_PASSWORD, BINDCHECK_USER_PASSWORD), from the\n"
        "password files (which win over the environment), or from the prompt.\n"
        "\n"
        "The server's certificate (--ssl, --starttls) is checked against the stores\n"
        "MY, CA and ROOT under $BINDCHECK_CERT_DIR or ~/.config/bindcheck/certs; ROOT\n"
        "also reads --ca-file, LDAPTLS_CACERT, LDAPTLS_CACERTDIR, TLS_CACERT and\n"
        "TLS_CACERTDIR of /etc/ldap/ldap.conf, ~/ldaprc and ~/.ldaprc, SSL_CERT_FILE,\n"
        "SSL_CERT_DIR and the system's bundle. A certificate that fails the check is\n"
        "shown with its reasons, once per run, and used only when you answer yes.\n"
        "\n"
        "Why a check failed is said in one line on standard error after the\n"
        "program's own message; warnings (a password about to expire, several\n"
        "matching entries) come the same way.\n"
        "\n"
        "Exit statuses:\n"
        "  0  the user's credentials were accepted (\"Yes\")\n"
        "  1  the directory refused the user's credentials (\"Sorry Bad something\")\n"
        "  2  usage or settings error (a missing setting is named)\n"
        "  3  no entry matched the filter\n"
        "  4  the server could not be reached or timed out, in any phase\n"
        "  5  another directory error\n"
        "  6  cancelled or declined, in any phase (a prompt, a certificate)\n",
        program, OptionLines(program == "bindcheck" ? kWindowProgram : kCliProgram));
}

std::string VersionText(const std::string& program)
{
    return vcl::Format("%s %s\n", program, BINDCHECK_VERSION) + LibraryVersions();
}

// True tells the caller to stop: both programs then return the accepted status, before a settings
// error is reported or a display is needed.
bool PrintRequestedText(TSettingsAction action, const std::string& program, std::ostream& out)
{
    switch (action) {
    case TSettingsAction::Help: out << UsageText(program); return true;
    case TSettingsAction::Version: out << VersionText(program); return true;
    case TSettingsAction::Run: break;
    }
    return false;
}

// `error` comes without the program's name or a line end, as both are added here.
void PrintUsageError(const std::string& program, const std::string& error, std::ostream& err)
{
    err << program << ": " << error << "\n" << program << ": try --help" << std::endl;
}

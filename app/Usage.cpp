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
        "  --server ADDRESS           directory server: host, host:port, ldap://host[:port] or\n"
        "                             ldaps://host[:port] (ServerAddress); a port or scheme\n"
        "                             given there must agree with --port and --ssl\n"
        "  --port PORT                server port (Port; default 389, 636 with --ssl)\n"
        "  --ssl                      connect over SSL (UseSSL)\n"
        "  --starttls                 start TLS on the plain port before binding (UseStartTLS);\n"
        "                             a server that refuses it ends the check, nothing is sent\n"
        "                             in clear; not together with --ssl\n"
        "  --ca-file FILE             also trust the CA certificates in this PEM file (CAFile)\n"
        "  --client-cert FILE         offer this PEM client certificate in TLS, with --ssl or\n"
        "                             --starttls (ClientCertificate; default $LDAPTLS_CERT)\n"
        "  --client-key FILE          its PEM private key, readable by its owner only and without\n"
        "                             a passphrase (ClientKey; default $LDAPTLS_KEY, else the\n"
        "                             certificate file)\n"
        "  --quiet                    no note that passwords travel in clear text (Quiet)\n"
        "  --base DN                  subtree searched for the user (SearchBase)\n"
        "  --service-user NAME        bind name of the service account (ServiceUser)\n"
        "  --user-filter FILTER       finds the user's entry, e.g. cn=alice (UserFilter)\n"
        "  --user-suffix SUFFIX       appended to the user's cn to form the bind name (UserSuffix)\n"
        "  --bind-name cn|dn|upn      the user's bind name: cn + UserSuffix, the entry's DN\n"
        "                             (OpenLDAP) or its userPrincipalName (UserBindName; default cn)\n"
        "  --auth simple|kerberos     how the service account and the user bind (AuthMethod;\n"
        "                             default simple): kerberos gets tickets from the domain's\n"
        "                             KDC with the password and binds with them (GSSAPI)\n"
        "  --timeout SECONDS          bound for connecting, binding and each search page\n"
        "                             (Timeout; default 15 for connecting, 60 for a page)\n"
        "  --format text|json         json: one JSON object on standard output, nothing else\n"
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

/*
 * Runs a private OpenLDAP server for tests as a child process and gives tests access to its log.
 * Start makes a temporary directory and picks ports, then writes certificates, slapd.conf and seed
 * data into it, loads the data with slapadd, forks slapd and polls it until it answers. The steps
 * share the directory path and ports kept in the fixture, so their order matters. Stop ends the
 * process before deleting the directory. SlapdEnvironment keeps one such fixture for a whole test
 * program and hands it out through a static pointer, which is null while no server is up.
 */
#include "tests/support/Slapd.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

namespace bctest {
namespace {

namespace fs = std::filesystem;

// The search resumes behind the inserted text, so a replacement that contains the pattern is not
// expanded again. With "{LDAP_PORT}" found at 10 and "40001" put in, it goes on from 15.
std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// slappasswd reads the secret from a private file, never from its command line.
std::string HashPassword(const std::string& dir, const std::string& password)
{
    const std::string secret = dir + "/secret.tmp";
    const std::string out = dir + "/hash.tmp";
    // The password is written without a newline, because slappasswd -T hashes the whole content of
    // the file.
    WriteFile(secret, password, 0600);
    // With an older output gone, whatever is read below comes from this run.
    fs::remove(out);
    const int rc = RunProgram({"/usr/sbin/slappasswd", "-h", "{SSHA}", "-T", secret}, out);
    fs::remove(secret);
    std::string hash = ReadFile(out);
    fs::remove(out);
    // The hash is pasted into single lines of slapd.conf and LDIF, so the line end that slappasswd
    // prints has to go.
    while (!hash.empty() && (hash.back() == '\n' || hash.back() == '\r'))
        hash.pop_back();
    // Both output streams land in the file, so the prefix check keeps an error message from
    // passing as a hash. An empty string means failure.
    return rc == 0 && hash.rfind("{SSHA}", 0) == 0 ? hash : std::string();
}

bool Openssl(const std::string& dir, std::vector<std::string> args)
{
    args.insert(args.begin(), "/usr/bin/openssl");
    return RunProgram(args, dir + "/openssl.log") == 0;
}

// The cn of bulk entry i: "bulk" and five digits, so that the DNs sort in seeding order.
std::string BulkCn(int i)
{
    // Five digits are a minimum width: 7 gives "bulk00007", but 100000 gives "bulk100000", which
    // sorts before "bulk99999". The sorted order therefore holds for indexes up to 99999.
    char cn[32];
    std::snprintf(cn, sizeof cn, "bulk%05d", i);
    return cn;
}

}  // namespace

std::string BulkDN(int i)
{
    return "cn=" + BulkCn(i) + "," + kBulkDN;
}

// The class extensibleObject is there to permit ou, which the referral class does not offer. The
// closing blank line ends the entry, so results can be joined with further LDIF.
std::string ReferralLdif(int port)
{
    return std::string("dn: ") + kReferralDN +
           "\nobjectClass: referral\nobjectClass: extensibleObject\nou: elsewhere\n"
           "ref: ldap://127.0.0.1:" + std::to_string(port) + "/" + kReferralDN + "\n\n";
}

std::string UserDN(const std::string& cn)
{
    return "cn=" + cn + "," + kPeopleDN;
}

// Seed hashes this same value, so a test can derive a user's password from the cn alone: "alice"
// has "alice-secret".
std::string UserPassword(const std::string& cn)
{
    return cn + "-secret";
}

SlapdFixture::SlapdFixture(SlapdOptions options) : fOptions(std::move(options))
{
    // A developer's ~/.ldaprc or /etc/ldap/ldap.conf must not change what tests see.
    setenv("LDAPNOINIT", "1", 1);
}

SlapdFixture::~SlapdFixture()
{
    // This also cleans up after a Start that failed halfway and left its directory behind.
    Stop();
}

std::string SlapdFixture::LdapUri() const
{
    return "ldap://127.0.0.1:" + std::to_string(fLdapPort);
}

std::string SlapdFixture::LdapsUri() const
{
    return "ldaps://127.0.0.1:" + std::to_string(fLdapsPort);
}

bool SlapdFixture::Start()
{
    // A second call leaves the running server and its data as they are.
    if (Running())
        return true;
    // Prepare comes first because the others need the directory and ports. The configuration must
    // exist before Seed, as slapadd reads it, and seeding ends before slapd starts because slapadd
    // writes the database files directly.
    if (!Prepare() || !WriteCertificates() || !WriteConfig() || !Seed())
        return false;
    // Foreground with -d so that the PID is slapd's own and the log goes to our file.
    const std::string urls = LdapUri() + "/" + (fOptions.Tls ? " " + LdapsUri() + "/" : std::string());
    // The URLs stay one argument, since -h takes a single list separated by spaces.
    std::vector<std::string> argv = {"/usr/sbin/slapd", "-d", fOptions.LogLevel, "-f", fDir + "/slapd.conf", "-h", urls};
    fPid = fork();
    if (fPid == 0) {
        const std::string log = LogPath();
        // The child sends stderr to the log, and the dup2 below makes stdout follow it. Failures
        // here leave through _exit, so the copied test program runs no static destructors and
        // flushes no inherited buffers.
        if (freopen(log.c_str(), "a", stderr) == nullptr || freopen("/dev/null", "r", stdin) == nullptr)
            _exit(127);
        dup2(fileno(stderr), 1);
        // execv wants writable pointers ended by a null. They point into the strings of argv,
        // which must stay unchanged until the call.
        std::vector<char*> args;
        for (std::string& a : argv)
            args.push_back(a.data());
        args.push_back(nullptr);
        execv(args[0], args.data());
        // Reached when execv fails. The parent learns of it in WaitReady, which finds the child
        // gone.
        _exit(127);
    }
    if (fPid < 0) {
        ADD_FAILURE() << "slapd: fork failed";
        return false;
    }
    if (!WaitReady()) {
        // The log must be read before Stop, which deletes the directory it lies in.
        ADD_FAILURE() << "slapd did not answer; log:\n" << ReadLog();
        Stop();
        return false;
    }
    return true;
}

// May be called repeatedly: the reset PID and the emptied path turn a second call into a no-op.
void SlapdFixture::Stop()
{
    if (fPid > 0) {
        kill(fPid, SIGTERM);
        int status = 0;
        // Waiting until slapd has exited keeps it from writing into the directory while that is
        // being removed. A signal may interrupt the wait, which then starts again.
        while (waitpid(fPid, &status, 0) < 0 && errno == EINTR) {
        }
        fPid = -1;
    }
    // Setting the variable, even to an empty value, keeps the directory for inspection. fDir then
    // stays set too, so the log can still be read.
    if (!fDir.empty() && std::getenv("BINDCHECK_KEEP_SLAPD") == nullptr) {
        // The overload with an error code does not throw on a failed removal, which matters
        // because the destructor comes through here.
        std::error_code ignored;
        fs::remove_all(fDir, ignored);
        fDir.clear();
    }
}

bool SlapdFixture::Prepare()
{
    // mkdtemp replaces the X characters in place, so it needs a writable string, and creates the
    // directory for its owner alone.
    std::string tmpl = (fs::temp_directory_path() / "bc-slapd-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) {
        ADD_FAILURE() << "slapd: no temporary directory";
        return false;
    }
    // Set only after success, so that Stop never tries to remove a path that was not created here.
    fDir = tmpl;
    fs::create_directories(fDir + "/db");
    fs::create_directories(fDir + "/ldif");
    fs::create_directories(CertDir());
    fLdapPort = FreeLoopbackPort();
    fLdapsPort = FreeLoopbackPort();
    // Each probe releases its port again, so the second one may return the same number as the
    // first.
    while (fLdapsPort == fLdapPort)
        fLdapsPort = FreeLoopbackPort();
    return fLdapPort > 0 && fLdapsPort > 0;
}

// Makes a CA, then a server key and request, and signs the request with the CA; the first failing
// step ends the chain. The names go through an extension file because openssl x509 does not copy
// them from a request by default. The keys have no passphrase, since slapd starts unattended.
bool SlapdFixture::WriteCertificates()
{
    const std::string d = CertDir();
    const bool ok =
        Openssl(fDir, {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                       "-keyout", d + "/ca.key", "-out", d + "/ca.pem", "-days", "2", "-subj", "/CN=bindcheck test CA",
                       "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                       "keyUsage=critical,keyCertSign,cRLSign"}) &&
        Openssl(fDir, {"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                       d + "/server.key", "-out", d + "/server.csr", "-subj", "/CN=127.0.0.1"}) &&
        WriteFile(d + "/server.ext",
                  "basicConstraints=CA:FALSE\n"
                  "keyUsage=critical,digitalSignature,keyEncipherment\n"
                  "extendedKeyUsage=serverAuth\n"
                  "subjectAltName=" + fOptions.ServerAltNames + "\n") &&
        Openssl(fDir, {"x509", "-req", "-in", d + "/server.csr", "-CA", d + "/ca.pem", "-CAkey", d + "/ca.key",
                       "-CAcreateserial", "-out", d + "/server.pem", "-days", "2", "-extfile", d + "/server.ext"});
    if (!ok) {
        ADD_FAILURE() << "openssl failed:\n" << ReadFile(fDir + "/openssl.log");
        return false;
    }
    fs::permissions(d + "/server.key", fs::perms::owner_read | fs::perms::owner_write);
    return true;
}

// Position gives the lines their meaning: GlobalConfig must stand before the first "database"
// line, and DatabaseConfig between the mdb and ldif databases, or the options would apply
// elsewhere.
bool SlapdFixture::WriteConfig()
{
    const std::string adminHash = HashPassword(fDir, kAdminPassword);
    std::ostringstream c;
    // The first matching access rule decides, so the one for userPassword precedes the general
    // read rule. The authz-regexp turns a SASL identity into a seeded DN:
    // "uid=sasluser,cn=digest-md5,cn=auth" becomes "uid=sasluser,ou=people,dc=example,dc=com".
    c << "include /etc/ldap/schema/core.schema\n"
         "include /etc/ldap/schema/cosine.schema\n"
         "include /etc/ldap/schema/inetorgperson.schema\n"
         "include /etc/ldap/schema/nis.schema\n"
         "modulepath /usr/lib/ldap\n"
         "moduleload back_mdb\n"
         "moduleload back_ldif\n"
      << "pidfile " << fDir << "/slapd.pid\n"
      << "argsfile " << fDir << "/slapd.args\n"
      << "allow bind_v2\n"
         "sasl-secprops none\n"
         "sasl-host localhost\n"
         "authz-regexp \"^uid=([^,]+),(cn=[^,]+,)?cn=[^,]+,cn=auth$\" \"uid=$1,ou=people,dc=example,dc=com\"\n"
      << (fOptions.Tls ? "TLSCACertificateFile " + CaFile() + "\n" + "TLSCertificateFile " + ServerCertFile() +
                             "\n" + "TLSCertificateKeyFile " + CertDir() + "/server.key\n"
                       : std::string())
      << "access to attrs=userPassword by self write by anonymous auth by * none\n"
         "access to * by * read\n"
      << fOptions.GlobalConfig << "\n"
      << "database mdb\n"
         "maxsize 268435456\n"
      << "suffix \"" << kBaseDN << "\"\n"
      << "rootdn \"" << kAdminDN << "\"\n"
      << "rootpw " << adminHash << "\n"
      << "directory " << fDir << "/db\n"
      << "limits dn.exact=\"" << kServiceDN << "\" size=unlimited time=unlimited\n"
      << fOptions.DatabaseConfig << "\n"
      << "database ldif\n"
      << "suffix \"" << kLdifBaseDN << "\"\n"
      << "directory " << fDir << "/ldif\n";
    return WriteFile(fDir + "/slapd.conf", c.str());
}

bool SlapdFixture::Seed()
{
    const std::string serviceHash = HashPassword(fDir, kServicePassword);
    if (serviceHash.empty()) {
        ADD_FAILURE() << "slappasswd failed";
        return false;
    }
    std::ostringstream l;
    l << "dn: " << kBaseDN << "\nobjectClass: dcObject\nobjectClass: organization\ndc: example\no: Example\n\n"
      << "dn: " << kServiceDN << "\nobjectClass: organizationalRole\nobjectClass: simpleSecurityObject\n"
      << "cn: service\nuserPassword: " << serviceHash << "\n\n"
      << "dn: " << kPeopleDN << "\nobjectClass: organizationalUnit\nou: people\n\n";
    // The numbers follow the order of kUserNames: alice gets 1000 and erin 1004.
    int uid = 1000;
    for (const char* name : kUserNames) {
        const std::string cn = name;
        l << "dn: " << UserDN(cn) << "\nobjectClass: inetOrgPerson\nobjectClass: posixAccount\n"
          << "cn: " << cn << "\nsn: " << cn << "\nuid: " << cn << "\nmail: " << cn << "@example.com\n"
          << "uidNumber: " << uid << "\ngidNumber: 1000\nhomeDirectory: /home/" << cn << "\n"
          << "userPassword: " << HashPassword(fDir, UserPassword(cn)) << "\n\n";
        ++uid;
    }
    // Named by uid, not cn, so that the DN produced by the authz-regexp finds this entry.
    l << "dn: " << kSaslDN << "\nobjectClass: inetOrgPerson\ncn: " << kSaslUser << "\nsn: " << kSaslUser
      << "\nuid: " << kSaslUser << "\nuserPassword: " << kSaslPassword << "\n\n";
    if (fOptions.BulkEntries > 0) {
        l << "dn: " << kBulkDN << "\nobjectClass: organizationalUnit\nou: bulk\n\n";
        for (int i = 0; i < fOptions.BulkEntries; ++i) {
            l << "dn: " << BulkDN(i) << "\nobjectClass: person\ncn: " << BulkCn(i) << "\nsn: Bulk\n"
              << "description: entry " << i << "\n\n";
        }
    }
    // The ports are known only since Prepare, hence the placeholders. Neither pattern occurs
    // within the other, so the order of the two replacements does not matter.
    std::string extra = Replace(fOptions.ExtraLdif, "{LDAP_PORT}", std::to_string(fLdapPort));
    extra = Replace(extra, "{LDAPS_PORT}", std::to_string(fLdapsPort));
    l << extra << "\n";

    const std::string ldif = fDir + "/seed.ldif";
    const std::string ldifSuffix = fDir + "/seed-ldif.ldif";
    WriteFile(ldif, l.str(), 0600);
    // The second suffix needs its own file and run, because slapadd fills one database at a time,
    // chosen by -b.
    WriteFile(ldifSuffix,
              std::string("dn: ") + kLdifBaseDN +
                  "\nobjectClass: dcObject\nobjectClass: organization\ndc: ldif\no: ldif\n\n"
                  "dn: ou=people," + kLdifBaseDN + "\nobjectClass: organizationalUnit\nou: people\n\n"
                  "dn: cn=one,ou=people," + kLdifBaseDN + "\nobjectClass: person\ncn: one\nsn: one\n\n"
                  "dn: cn=two,ou=people," + kLdifBaseDN + "\nobjectClass: person\ncn: two\nsn: two\n\n");
    const std::string conf = fDir + "/slapd.conf";
    const std::string log = fDir + "/slapadd.log";
    if (RunProgram({"/usr/sbin/slapadd", "-q", "-f", conf, "-b", kBaseDN, "-l", ldif}, log) != 0 ||
        RunProgram({"/usr/sbin/slapadd", "-f", conf, "-b", kLdifBaseDN, "-l", ldifSuffix}, log) != 0) {
        ADD_FAILURE() << "slapadd failed:\n" << ReadFile(log);
        return false;
    }
    return true;
}

bool SlapdFixture::WaitReady()
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // Notices a slapd that exited early, instead of polling to the deadline. This call has
        // reaped the child, so the PID is cleared; otherwise Stop could signal an unrelated
        // process that got the same number.
        if (waitpid(fPid, &status, WNOHANG) == fPid) {
            fPid = -1;
            return false;
        }
        // ldapsearch exits with the result code: 53 is a server that answers nothing before a bind.
        const int rc = RunProgram({"/usr/bin/ldapsearch", "-x", "-H", LdapUri(), "-s", "base", "-b", "", "-l", "2",
                                   "objectClass"});
        if (rc == 0 || rc == 53)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// Gives 0 when the log cannot be examined, which makes a later read start at the beginning.
std::size_t SlapdFixture::Mark() const
{
    std::error_code ec;
    const auto size = fs::file_size(LogPath(), ec);
    return ec ? 0 : static_cast<std::size_t>(size);
}

std::string SlapdFixture::ReadLog(std::size_t from) const
{
    const std::string text = ReadFile(LogPath());
    // An offset at or past the end gives an empty text. With 100 bytes logged, 40 returns the last
    // 60 and 100 returns nothing until slapd writes more.
    return from < text.size() ? text.substr(from) : std::string();
}

bool SlapdFixture::WaitForLog(std::size_t from, const std::function<bool(const std::string&)>& pred,
                              std::chrono::milliseconds timeout) const
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // The predicate sees the whole text since the offset on each round, not just the new part.
        // It runs before the deadline check, so even a zero timeout tests once.
        if (pred(ReadLog(from)))
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// The texts must stand on the same line, in whatever order. With no texts, every line counts.
int SlapdFixture::CountLogLines(std::size_t from, std::initializer_list<std::string> texts) const
{
    std::istringstream in(ReadLog(from));
    int count = 0;
    for (std::string line; std::getline(in, line);) {
        bool all = true;
        for (const std::string& t : texts)
            all = all && line.find(t) != std::string::npos;
        count += all ? 1 : 0;
    }
    return count;
}

namespace {
// The one server of a test program, owned by the environment's SetUp.
SlapdFixture*& Shared()
{
    static SlapdFixture* shared = nullptr;
    return shared;
}
}  // namespace

SlapdEnvironment::SlapdEnvironment(SlapdOptions options) : fOptions(std::move(options))
{
    // Before libldap reads its global settings, which it does once, at its first call.
    setenv("LDAPNOINIT", "1", 1);
}

void SlapdEnvironment::SetUp()
{
    static std::unique_ptr<SlapdFixture> fixture;
    // The static owner keeps the server beyond this call. When SetUp runs again, the assignment
    // destroys the previous fixture, which stops its server.
    fixture = std::make_unique<SlapdFixture>(fOptions);
    if (fixture->Start())
        Shared() = fixture.get();
}

void SlapdEnvironment::TearDown()
{
    if (Shared() != nullptr)
        Shared()->Stop();
    Shared() = nullptr;
}

SlapdFixture& SlapdEnvironment::Get()
{
    // A reference has to be returned even without a server. This idle fixture has ports 0 and an
    // empty directory, while the recorded failure marks the test.
    static SlapdFixture notStarted;
    if (Shared() == nullptr)
        ADD_FAILURE() << "the shared slapd is not running";
    return Shared() != nullptr ? *Shared() : notStarted;
}

}  // namespace bctest

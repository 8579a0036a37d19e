/*
 * Starts one Samba domain for the whole test program and lends it to the tests. GoogleTest runs
 * SambaFixture::SetUp before the first test: it calls the start script, reads the generated
 * passwords, then adds the bulk contacts. A failure there is only kept in fError;
 * SambaTest::SetUp, which finds the fixture through fInstance, turns it into a failure of each
 * test that needs the directory.
 */
#include "SambaFixture.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "ChildProcess.h"

namespace bce2e {
namespace {

constexpr const char* kRootNeeded = "Samba's directory server needs root; run the tests as root";

// Adds the bulk container and its contacts in one LDIF (far faster than one samba-tool call
// each), then prints how many contacts the container holds, so that what was made is checked.
constexpr const char* kAddBulk = R"py(
import sys
import ldb
from samba.auth import system_session
from samba.param import LoadParm
from samba.samdb import SamDB
lp = LoadParm()
lp.load(sys.argv[1])
samdb = SamDB(url=lp.samdb_url(), session_info=system_session(), lp=lp)
base = sys.argv[2]
ldif = ["dn: %s\nobjectClass: organizationalUnit\n" % base]
for i in range(int(sys.argv[3])):
    ldif.append("dn: CN=contact%03d,%s\nobjectClass: contact\ndisplayName: Contact %03d\n" % (i, base, i))
samdb.add_ldif("\n".join(ldif))
print(len(samdb.search(base, scope=ldb.SCOPE_ONELEVEL, expression="(objectClass=contact)", attrs=["cn"])))
)py";

}  // namespace

SambaFixture::SambaFixture()
{
    fInstance = this;
    const char* address = std::getenv("BINDCHECK_E2E_SAMBA_ADDRESS");
    fAddress = address != nullptr && *address != '\0' ? address : "127.0.0.3";
}

void SambaFixture::SetUp()
{
    if (geteuid() != 0) {
        fError = kRootNeeded;
        return;
    }
    std::string dir = "/tmp/bindcheck-e2e-samba.XXXXXX";
    if (mkdtemp(dir.data()) == nullptr) {
        fError = "cannot make a temporary folder for Samba";
        return;
    }
    // Set before the script runs, so that TearDown also stops and removes what a failed start left
    // behind.
    fDir = dir;
    // Provisioning takes 5-10 s, longer on a loaded machine.
    const ChildResult started =
        RunChild({BC_SAMBA_DC_SCRIPT, "start", fDir, "--address", fAddress}, {}, std::chrono::minutes(3));
    if (started.Status != 0) {
        fError = "scripts/samba-dc start failed: " + started.Err + started.Out;
        return;
    }
    std::ifstream file(fDir + "/passwords");
    for (std::string line; std::getline(file, line);) {
        // Only the first '=' splits: "bob=x=y" gives bob the password "x=y".
        const auto eq = line.find('=');
        if (eq != std::string::npos)
            fPasswords[line.substr(0, eq)] = line.substr(eq + 1);
    }
    const ChildResult bulk = RunChild(
        {"/usr/bin/python3", "-c", kAddBulk, fDir + "/etc/smb.conf", kBulkDN, std::to_string(kBulkCount)}, {},
        std::chrono::minutes(2));
    // The output must be exactly "300\n", so a container that came out short fails here too.
    if (bulk.Status != 0 || bulk.Out != std::to_string(kBulkCount) + "\n") {
        fError = "could not add the bulk contacts: " + bulk.Err + bulk.Out;
        return;
    }
    // Set last: Running() also vouches for the passwords and the contacts.
    fRunning = true;
}

void SambaFixture::TearDown()
{
    if (fDir.empty())
        return;
    const ChildResult stopped = RunChild({BC_SAMBA_DC_SCRIPT, "stop", fDir});
    if (stopped.Status != 0)
        ADD_FAILURE() << "scripts/samba-dc stop failed: " << stopped.Err << stopped.Out;
    std::error_code ignored;
    std::filesystem::remove_all(fDir, ignored);
    fRunning = false;
}

std::string SambaFixture::Password(const std::string& account) const
{
    // An unknown account yields an empty password, not an error.
    const auto it = fPasswords.find(account);
    return it == fPasswords.end() ? std::string() : it->second;
}

void SambaTest::SetUp()
{
    // The skip returns from this function only, with fSamba still null; a derived SetUp must check
    // IsSkipped() before it calls Samba().
    if (geteuid() != 0)
        GTEST_SKIP() << kRootNeeded;
    fSamba = SambaFixture::Instance();
    ASSERT_NE(fSamba, nullptr) << "the test program registers no SambaFixture";
    ASSERT_TRUE(fSamba->Running()) << fSamba->Error();
}

}  // namespace bce2e

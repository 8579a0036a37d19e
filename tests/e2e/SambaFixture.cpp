#include "SambaFixture.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "ChildProcess.h"

namespace bce2e {
namespace {

constexpr const char* kRootNeeded = "Samba's directory server needs root; run the tests as root";

}  // namespace

SambaFixture::SambaFixture()
{
    instance_ = this;
    const char* address = std::getenv("BINDCHECK_E2E_SAMBA_ADDRESS");
    address_ = address != nullptr && *address != '\0' ? address : "127.0.0.3";
}

void SambaFixture::SetUp()
{
    if (geteuid() != 0) {
        error_ = kRootNeeded;
        return;
    }
    std::string dir = "/tmp/bindcheck-e2e-samba.XXXXXX";
    if (mkdtemp(dir.data()) == nullptr) {
        error_ = "cannot make a temporary folder for Samba";
        return;
    }
    dir_ = dir;
    // Provisioning takes 5-10 s, longer on a loaded machine.
    const ChildResult started =
        RunChild({BC_SAMBA_DC_SCRIPT, "start", dir_, "--address", address_}, {}, std::chrono::minutes(3));
    if (started.Status != 0) {
        error_ = "scripts/samba-dc start failed: " + started.Err + started.Out;
        return;
    }
    std::ifstream file(dir_ + "/passwords");
    for (std::string line; std::getline(file, line);) {
        const auto eq = line.find('=');
        if (eq != std::string::npos)
            passwords_[line.substr(0, eq)] = line.substr(eq + 1);
    }
    running_ = true;
}

void SambaFixture::TearDown()
{
    if (dir_.empty())
        return;
    const ChildResult stopped = RunChild({BC_SAMBA_DC_SCRIPT, "stop", dir_});
    if (stopped.Status != 0)
        ADD_FAILURE() << "scripts/samba-dc stop failed: " << stopped.Err << stopped.Out;
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
    running_ = false;
}

std::string SambaFixture::Password(const std::string& account) const
{
    const auto it = passwords_.find(account);
    return it == passwords_.end() ? std::string() : it->second;
}

void SambaTest::SetUp()
{
    if (geteuid() != 0)
        GTEST_SKIP() << kRootNeeded;
    samba_ = SambaFixture::Instance();
    ASSERT_NE(samba_, nullptr) << "the test program registers no SambaFixture";
    ASSERT_TRUE(samba_->Running()) << samba_->Error();
}

}  // namespace bce2e

// The product's setup (build/setup/bvsweb) run as a whole on temporary machines: the system
// checks that stop it, and the installation of the board, its upkeep and its removal.
#include "crypto/password.h"
#include "dao/dao.h"
#include "registry/registry.h"

#include "setup_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

namespace {

using namespace bvs::test;
namespace fs = std::filesystem;

const std::string kSetup = BVS_PRODUCT_SETUP;
const std::string kBin = BVS_BIN_DIR;

std::string tool(const std::string& name, const std::vector<std::string>& args) {
    return runProcess(kBin + "/" + name, args).out;
}

class ProductSetup : public SetupMachine {
  protected:
    void TearDown() override {
        // The installed service must not outlive its machine.
        runProcess(kBin + "/bvssc", {"stop", "BVSWebServer"});
        SetupMachine::TearDown();
    }
    ProcessResult setup(const std::vector<std::string>& args) { return runProcess(kSetup, args); }
    fs::path programFolder() const {
        return machine_->root() / "drive_c" / "Program Files" / "bvsweb";
    }
    bool nothingInstalled() {
        return !fs::exists(programFolder()) &&
               tool("bvssc", {"query", "BVSWebServer"}) == "NOT_INSTALLED\n";
    }
};

// ---- system checks ----------------------------------------------------------------------------

struct Profile {
    const char* name;
    std::vector<std::string> bvsreg; ///< what makes the machine lack it
};

class SystemCheck : public ProductSetup, public ::testing::WithParamInterface<Profile> {};

TEST_P(SystemCheck, StopsTheSetupWithNothingInstalled) {
    ASSERT_EQ(runProcess(kBin + "/bvsreg", GetParam().bvsreg).exitCode, 0);
    ProcessResult r = setup({"/s", "ADMINPASSWORD=first-Pass1"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_TRUE(nothingInstalled());
}

INSTANTIATE_TEST_SUITE_P(
    Machines, SystemCheck,
    ::testing::Values(Profile{"NotAnAdministrator",
                              {"set", "HKLM\\SYSTEM\\BVSMachine\\Profile", "Administrators", "0",
                               "--type", "REG_DWORD"}},
                      Profile{"Memory256MB",
                              {"set", "HKLM\\SYSTEM\\BVSMachine\\Profile", "TotalPhysicalMemory",
                               "268435456", "--type", "REG_QWORD"}},
                      Profile{"OlderBrowser",
                              {"set", "HKLM\\SOFTWARE\\Microsoft\\Internet Explorer", "Version",
                               "5.0.2014.212"}},
                      Profile{"WindowsNT4",
                              {"set", "HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                               "CurrentVersion", "4.0"}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

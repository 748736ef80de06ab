// tools/layout-board on a machine of its own: the program folder with the server, the
// administration program, the pictures, the databases, the default settings and the service
// registration; the administrator's password printed once, last; a second run keeps the
// databases and the settings; passwords come from the environment, never from arguments.
#include "crypto/password.h"
#include "dao/dao.h"
#include "registry/registry.h"
#include "shipdb/shipdb.h"
#include "board_database.h"
#include "command_line_watch.h"
#include "run_process.h"
#include "temp_machine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace bvs::test;

namespace {

/// Runs tools/layout-board with `environment` added, on the programs of this build.
ProcessResult layOut(const std::vector<std::string>& args,
                     std::vector<std::pair<std::string, std::string>> environment = {}) {
    environment.emplace_back("BVS_BIN_DIR", BVS_BIN_DIR);
    return runProcess(std::string(BVS_SOURCE_DIR) + "/tools/layout-board", args, environment);
}

std::string setting(const std::string& name) {
    bvs::reg::Registry reg;
    auto v = reg.get(bvs::reg::Root::HKLM, "SOFTWARE\\BVS", name);
    return v ? v->text : "<none>";
}

} // namespace

TEST(LayoutBoard, LaysOutTheProgramFolderOnce) {
    TempMachine machine;
    ProcessResult first = layOut({});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    const fs::path folder = machine.root() / "drive_c" / "Program Files" / "BVS";
    EXPECT_EQ(first.out, folder.string() + "\n");
    for (const char* file : {"BVSServer", "BVSAdmin", "bvs2k.mdb", "archive.mdb",
                             "graphics/help.PDF", "graphics/DUVuror.gif", "graphics/favicon.ico"})
        EXPECT_TRUE(fs::exists(folder / file)) << file;
    for (const char* file : {"bvs2k.mdb", "archive.mdb"})
        EXPECT_EQ(fs::status(folder / file).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write)
            << file;
    // A first run ends with the password and two lines: how to change it (the Edit form) and
    // how to recover a lost one (new databases only as the last resort).
    const size_t passwordLine = first.err.rfind("The administrator's login is admin, password: ");
    ASSERT_NE(passwordLine, std::string::npos) << first.err;
    const std::string tail = first.err.substr(passwordLine);
    ASSERT_EQ(std::count(tail.begin(), tail.end(), '\n'), 3) << first.err;
    EXPECT_NE(tail.find("\nTo change it, log in as admin, open the User Edit Menu, pick your own "
                        "name and type the new password twice in the Edit form.\n"),
              std::string::npos)
        << tail;
    // The command names the machine, whose key the new databases take.
    EXPECT_NE(tail.find("\nLost it? BVSAdmin's Data Utils tab (Recover Admin Account) sets the "
                        "reset password; or, losing every user and entry, stop the board and "
                        "run: BVS_MACHINE='" +
                        machine.root().string() + "' " BVS_BIN_DIR "/bvsmkdb "),
              std::string::npos)
        << tail;
    EXPECT_EQ(setting("Port"), "8080");
    EXPECT_EQ(setting("IPaddress"), "127.0.0.1");
    EXPECT_EQ(setting("extendedlogging"), "1");
    const std::string dbPassword = setting("dbpassword");
    EXPECT_GE(dbPassword.size(), 12u);
    auto image = bvs::reg::Registry().getText(
        bvs::reg::Root::HKLM, "SYSTEM\\CurrentControlSet\\Services\\BVSWebServer", "ImagePath");
    EXPECT_EQ(image.value_or(""), (folder / "BVSServer").string());

    bvs::reg::Registry().setValue(bvs::reg::Root::HKLM, "SOFTWARE\\BVS", "Port",
                                  bvs::reg::Value::sz("9090"));
    const auto stamp = fs::last_write_time(folder / "bvs2k.mdb");
    ProcessResult second = layOut({}, {{"BVS_ADMIN_PASSWORD", "ignored"}});
    ASSERT_EQ(second.exitCode, 0) << second.err;
    EXPECT_EQ(second.err.find("password"), std::string::npos);
    EXPECT_EQ(fs::last_write_time(folder / "bvs2k.mdb"), stamp);
    EXPECT_EQ(setting("Port"), "9090");
    EXPECT_EQ(setting("dbpassword"), dbPassword);
    // A port named on the command line is the one the board runs on, also on a later run.
    ProcessResult third = layOut({"--port", "9191"});
    ASSERT_EQ(third.exitCode, 0) << third.err;
    EXPECT_EQ(setting("Port"), "9191");
}

// The passwords given in the environment open the board and appear in no process's command
// line while the layout runs; as arguments they are refused before anything is laid out.
TEST(LayoutBoard, PasswordsComeFromTheEnvironmentOnly) {
    TempMachine machine;
    const std::string admin = "Admin-" + std::to_string(::getpid()) + "-Secret";
    const std::string db = "Db-" + std::to_string(::getpid()) + "-Secret";
    for (const char* option : {"--admin-password", "--db-password"}) {
        ProcessResult refused = layOut({option, admin});
        EXPECT_EQ(refused.exitCode, 2);
        EXPECT_NE(refused.err.find("not taken as arguments"), std::string::npos) << refused.err;
    }
    const fs::path folder = machine.root() / "drive_c" / "Program Files" / "BVS";
    EXPECT_FALSE(fs::exists(folder / "bvs2k.mdb"));

    std::set<std::string> adminSeen, dbSeen;
    {
        CommandLineWatch watchAdmin(admin), watchDb(db);
        ProcessResult r = layOut({}, {{"BVS_ADMIN_PASSWORD", admin}, {"BVS_DB_PASSWORD", db}});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        adminSeen = watchAdmin.seen();
        dbSeen = watchDb.seen();
    }
    EXPECT_TRUE(adminSeen.empty()) << *adminSeen.begin();
    EXPECT_TRUE(dbSeen.empty()) << *dbSeen.begin();
    EXPECT_EQ(setting("dbpassword"), db);
    EXPECT_TRUE(bvs::test::adminPasswordIs(folder / "bvs2k.mdb", db, admin));
}

// Two layouts at once (./run-board started twice) take turns: both end well, the first makes
// the databases and records their key, the second keeps them, and the key in the setting opens
// them.
TEST(LayoutBoard, TwoLayoutsAtOnceTakeTurns) {
    TempMachine machine;
    const std::string script = std::string(BVS_SOURCE_DIR) + "/tools/layout-board";
    const ProcessResult both =
        runProcess("/bin/sh",
                   {"-c",
                    "\"$0\" 2>&1 & a=$!; \"$0\" 2>&1 & b=$!; wait $a; ra=$?; wait $b; "
                    "echo \"exits $ra $?\"",
                    script},
                   {{"BVS_BIN_DIR", BVS_BIN_DIR}});
    EXPECT_NE(both.out.find("exits 0 0\n"), std::string::npos) << both.out;
    size_t made = 0;
    for (size_t at = both.out.find("The administrator's login is admin"); at != std::string::npos;
         at = both.out.find("The administrator's login is admin", at + 1))
        ++made;
    EXPECT_EQ(made, 1u) << both.out;
    const fs::path folder = machine.root() / "drive_c" / "Program Files" / "BVS";
    EXPECT_TRUE(bvs::shipdb::opensWith(folder / "bvs2k.mdb", setting("dbpassword")));
}

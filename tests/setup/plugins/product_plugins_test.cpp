// The product's plug-in libraries called as the engine's helper calls them (RunTimeExecute,
// twice), on a machine of their own: what each answers in the variables, and what it changes.
#include "plugin_calls/plugin_interface.h"

#include "crypto/password.h"
#include "dao/dao.h"
#include "machine/machine.h"
#include "msi/installer.h"
#include "msi/sha256.h"
#include "registry/registry.h"
#include "shipdb/machine_key.h"
#include "shipdb/shipdb.h"
#include "text/comma_text.h"

#include "board_database.h"
#include "http_file_server.h"
#include "http_test_server.h"
#include "package_fixture.h"
#include "test_certificates.h"

#include <dlfcn.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>

namespace {

namespace fs = std::filesystem;
using bvs::test::TempMachine;

// Calls a plug-in library as the engine does; answers the new variables (empty on -1).
std::map<std::string, std::string> call(const std::string& library, const std::string& parameters,
                                        const std::map<std::string, std::string>& variables) {
    void* handle = ::dlopen((std::string(PLUGIN_DIR) + "/" + library).c_str(), RTLD_NOW);
    EXPECT_NE(handle, nullptr) << ::dlerror();
    if (!handle) return {};
    auto entry = reinterpret_cast<KstRunTimeExecute>(::dlsym(handle, "RunTimeExecute"));
    std::vector<std::string> list;
    for (const auto& [name, value] : variables)
        list.insert(list.end(), {name, value});
    const std::string text = bvs::text::commaText(list);
    int32_t value = 0;
    auto progress = [](int32_t, const char*) -> int32_t { return 1; };
    const int32_t length = entry(0, text.c_str(), parameters.c_str(), progress, &value, nullptr);
    std::map<std::string, std::string> answer;
    if (length >= 0) {
        std::string buffer(static_cast<size_t>(length) + 1, '\0');
        entry(0, text.c_str(), parameters.c_str(), progress, &value, buffer.data());
        const auto items = bvs::text::parseCommaText(buffer.c_str());
        for (size_t i = 0; i + 1 < items.size(); i += 2)
            answer[items[i]] = items[i + 1];
    }
    ::dlclose(handle);
    return answer;
}

std::string writeTo(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
    return file.string();
}

// ---- run-time libraries -----------------------------------------------------------------------

TEST(RunTimeLibraries, ChecksTheListAndNamesTheMissingPackages) {
    TempMachine machine;
    const std::string support = (machine.root() / "support").string() + "/";
    const struct {
        const char* list; ///< the support file, or null for none
        const char *check, *install, *missing;
    } cases[] = {
        {"libc.so.6 libc6\nlibm.so.6 libc6\n", "TRUE", "SUCCESS", ""},
        {"libc.so.6 libc6\nlibbvs-none.so.1 bvs-none\nlibbvs-no.so.2 bvs-none\n"
         "libbvs-gone.so.3 bvs-gone\n",
         "FALSE", "ERROR", "bvs-none bvs-gone"},
        {nullptr, "FALSE", "ERROR", ""},
    };
    for (const auto& c : cases) {
        fs::remove_all(support);
        if (c.list) writeTo(fs::path(support) / "runtime-libraries.txt", c.list);
        auto checked = call("RunTimeExec.dll", "TRUE,FALSE,FALSE,RT", {{"SUPPORTDIR", support}});
        EXPECT_EQ(checked["RT"], c.check) << support;
        auto installed = call("RunTimeExec.dll", "FALSE,TRUE,FALSE,RT", {{"SUPPORTDIR", support}});
        EXPECT_EQ(installed["RT"], c.install);
        if (c.list) {
            EXPECT_EQ(installed["RUNTIME_MISSING"], c.missing);
        }
        if (*c.missing) {
            EXPECT_NE(installed["RUNTIME_ERROR"].find("apt-get install bvs-none bvs-gone"),
                      std::string::npos)
                << installed["RUNTIME_ERROR"];
        }
    }
}

// ---- download ---------------------------------------------------------------------------------

TEST(DownloadFile, KeepsOnlyWhatItMayTrust) {
    TempMachine machine;
    const std::string body = "#!/bin/sh\necho update\n";
    const std::string hash = [&] {
        bvs::msi::Sha256 sha;
        sha.update(body);
        return sha.hex();
    }();
    bvs::test::HttpFileServer server;
    for (const char* path : {"/fix1", "/fix2", "/fix3", "/fix4", "/list", "/x"})
        server.put(path, body);
    const std::string bad(64, '0');
    // TLS is verified against the system's store, which does not know the test authority: the
    // file is refused even when its SHA-256 would match.
    const bvs::test::TestCertificates certs = bvs::test::makeTestCertificates();
    bvs::test::HttpTestServer tls(certs.serverPem, certs.serverKeyPem);
    tls.serve("/fix5", body);
    const struct {
        std::string url, target, sha256, trustedOnly;
        bool kept;
        std::string why; ///< part of the failure's text
    } cases[] = {
        {server.url("/fix1"), "C:\\Updates\\fix1.exe", hash, "TRUE", true, ""},
        {server.url("/fix2"), "C:\\Updates\\fix2.exe", "", "TRUE", false, "plain HTTP"},
        {server.url("/fix3"), "C:\\Updates\\fix3.exe", bad, "TRUE", false, "SHA-256"},
        {server.url("/fix4"), "C:\\Updates\\fix4.exe", bad, "FALSE", false, "SHA-256"},
        {server.url("/list"), "C:\\Updates\\updates.ini", "", "FALSE", true, ""},
        {server.url("/x"), "C:\\Updates\\..\\x.exe", hash, "TRUE", false, "plain path"},
        {tls.url("/fix5"), "C:\\Updates\\fix5.exe", hash, "TRUE", false, "Download failed"},
        {"http://127.0.0.1:1/none", "C:\\Updates\\none.exe", hash, "TRUE", false, "onnect"},
        // A list whose hashes decide what else is trusted: over verified TLS only, whatever
        // its own hash.
        {server.url("/list"), "C:\\Updates\\list.ini", hash, "HTTPS", false,
         "Refused: " + server.url("/list") + " is not an https address"},
        {tls.url("/fix5"), "C:\\Updates\\list5.ini", hash, "HTTPS", false, "Download failed"},
    };
    for (const auto& c : cases) {
        const std::string parameters =
            "$URL$,$TARGET$,RESULT," + c.sha256 + "," + c.trustedOnly + ",Downloading";
        auto answer = call("DownloadExec.dll", parameters, {{"URL", c.url}, {"TARGET", c.target}});
        const fs::path file = bvs::machine::toHost(c.target);
        EXPECT_EQ(answer["RESULT"] == "SUCCESS", c.kept) << c.url << ": " << answer["RESULT"];
        EXPECT_EQ(fs::exists(file), c.kept) << c.target;
        EXPECT_FALSE(fs::exists(file.string() + ".part")) << c.target;
        if (!c.kept) {
            EXPECT_NE(answer["RESULT"].find(c.why), std::string::npos) << answer["RESULT"];
        } else if (file.extension() == ".exe") {
            EXPECT_EQ(bvs::test::readFile(file), body);
            EXPECT_NE(fs::status(file).permissions() & fs::perms::owner_exec, fs::perms::none);
        }
    }
}

// ---- the board's port and database ------------------------------------------------------------

TEST(PrepareBoard, PreparingChoosesThePortAndHidesThePassword) {
    TempMachine machine;
    EXPECT_EQ(call("BoardSetupExec.dll", "PREPARE,BOARDPORT", {{"BOARDPORT", "8123"}})["BOARDPORT"],
              "8123");
    // Only the command line's assignments are masked: the same text elsewhere (a folder) stays.
    auto answer = call("BoardSetupExec.dll", "PREPARE,BOARDPORT",
                       {{"ADMINPASSWORD", "Pa55 word"},
                        {"CMDLINE", "/s adminpassword=\"Pa55 word\" BOARDPORT=8123"},
                        {"COMMANDLINE", "\"ADMINPASSWORD=Pa55 word\" ADMINPASSWORD=a /s"},
                        {"TARGETDIR", "C:\\Pa55 word"}});
    EXPECT_EQ(answer["BOARDPORT"], ::geteuid() == 0 ? "80" : "8080");
    EXPECT_EQ(bvs::crypto::checkPassword("Pa55 word", answer["ADMINPASSWORD"]),
              bvs::crypto::PasswordCheck::Match);
    EXPECT_EQ(answer["CMDLINE"], "/s adminpassword=\"***\" BOARDPORT=8123");
    EXPECT_EQ(answer["COMMANDLINE"], "\"ADMINPASSWORD=***\" ADMINPASSWORD=*** /s");
    EXPECT_EQ(answer["TARGETDIR"], "C:\\Pa55 word");
}

// The administrator's password comes from the file ADMINPASSWORD_FILE names, as a hash; on the
// command line it is refused and masked.
TEST(PrepareBoard, PasswordComesFromItsFileOnly) {
    TempMachine machine;
    const std::string file = writeTo(machine.root() / "pw.txt", "Filed Pa55\r\nsecond line\n");
    const std::string empty = writeTo(machine.root() / "empty.txt", "\nPa55\n");
    const struct {
        std::map<std::string, std::string> vars;
        const char* result;
        const char* password; ///< what ADMINPASSWORD then holds the hash of; null: nothing
        const char* why;      ///< part of BOARD_ERROR
    } cases[] = {
        {{{"CMDLINE", "/s ADMINPASSWORD_FILE=" + file}, {"ADMINPASSWORD_FILE", file}},
         "SUCCESS",
         "Filed Pa55",
         ""},
        {{{"CMDLINE", "/s"}}, "SUCCESS", nullptr, ""},
        {{{"CMDLINE", "/s adminpassword=Pa55 ADMINPASSWORD_FILE=" + file},
          {"ADMINPASSWORD", "Pa55"},
          {"ADMINPASSWORD_FILE", file}},
         "ERROR",
         nullptr,
         "ADMINPASSWORD_FILE=path"},
        {{{"ADMINPASSWORD_FILE", file + ".none"}}, "ERROR", nullptr, "cannot be read"},
        {{{"ADMINPASSWORD_FILE", empty}}, "ERROR", nullptr, "is empty"},
        // A file named relative to the folder the setup was started in, as a command line may.
        {{{"ADMINPASSWORD_FILE", "pw.txt"}}, "SUCCESS", "Filed Pa55", ""},
    };
    const fs::path started = fs::current_path();
    fs::current_path(machine.root());
    for (const auto& c : cases) {
        auto answer = call("BoardSetupExec.dll", "PASSWORD,RESULT", c.vars);
        EXPECT_EQ(answer["RESULT"], c.result) << answer["BOARD_ERROR"];
        EXPECT_NE(answer["BOARD_ERROR"].find(c.why), std::string::npos) << answer["BOARD_ERROR"];
        EXPECT_EQ(answer["ADMINPASSWORD_FILE"], "");
        if (c.password) {
            EXPECT_EQ(bvs::crypto::checkPassword(c.password, answer["ADMINPASSWORD"]),
                      bvs::crypto::PasswordCheck::Match);
        } else {
            EXPECT_EQ(answer["ADMINPASSWORD"], "");
        }
        EXPECT_EQ(answer["CMDLINE"].find("Pa55"), std::string::npos) << answer["CMDLINE"];
    }
    fs::current_path(started);
}

TEST(PrepareBoard, DatabaseGetsItsOwnPasswordOnce) {
    TempMachine machine;
    const fs::path folder = machine.root() / "drive_c" / "Program Files" / "bvsweb";
    fs::create_directories(folder);
    bvs::shipdb::createMainDatabase(folder / "bvs2k.mdb", bvs::shipdb::kDbPasswordSettingDefault,
                                    "shipped");
    bvs::reg::Registry registry;
    registry.setValue(bvs::reg::Root::HKLM, "SOFTWARE\\BVS", "Port", bvs::reg::Value::sz("8080"));
    const std::map<std::string, std::string> vars = {{"TARGETDIR", "C:\\Program Files\\bvsweb"},
                                                     {"ADMINPASSWORD", "first Pass"}};

    auto missing = call("BoardSetupExec.dll", "DATABASE,RESULT",
                        {{"TARGETDIR", "C:\\Program Files\\bvsweb"}, {"ADMINPASSWORD", ""}});
    EXPECT_EQ(missing["RESULT"], "ERROR");
    EXPECT_NE(missing["BOARD_ERROR"].find("ADMINPASSWORD"), std::string::npos);

    auto answer = call("BoardSetupExec.dll", "DATABASE,RESULT", vars);
    EXPECT_EQ(answer["RESULT"], "SUCCESS") << answer["BOARD_ERROR"];
    EXPECT_EQ(answer["ADMINPASSWORD"], "") << "the password leaves the script's variables";
    EXPECT_EQ(answer["BOARDURL"], "http://127.0.0.1:8080/");
    const std::string password = bvs::shipdb::databasePassword();
    EXPECT_EQ(password.size(), 32u);
    EXPECT_NE(password, bvs::shipdb::kDbPasswordSettingDefault);
    auto ws = bvs::dao::CreateWorkspace("", "admin", "");
    EXPECT_THROW(ws->OpenDatabase(folder / "bvs2k.mdb", false, false,
                                  ";pwd=" + std::string(bvs::shipdb::kDbPasswordSettingDefault)),
                 bvs::dao::Error);
    ws->Close();
    EXPECT_TRUE(bvs::test::adminPasswordIs(folder / "bvs2k.mdb", password, "first Pass"));

    // A second run (a repair) keeps the database's password and its administrator.
    answer = call("BoardSetupExec.dll", "DATABASE,RESULT",
                  {{"TARGETDIR", "C:\\Program Files\\bvsweb"}, {"ADMINPASSWORD", "other"}});
    EXPECT_EQ(answer["RESULT"], "SUCCESS");
    EXPECT_EQ(bvs::shipdb::databasePassword(), password);
}

// What the database step does is decided by how the database opens, never by whether its file
// or a setting exists: a fresh shipped database gets a key of its own, under the setting of an
// earlier board the key that setting holds (the key of that board's databases too), under a
// setting that is empty or the shipped key itself a new one, which the board laid out in
// C:\Program Files\BVS gets in the same step; a database without a key gets one and keeps its
// administrator; one that opens with neither is an error (CHECK refuses it before anything
// changes), and so is a laid-out one that opens with no key it may have while the machine has no
// key to give; a missing or empty one is made new with the administrator's password, and without
// it the run says how to mend it. CHECK tells which ones need a password.
TEST(PrepareBoard, DatabaseStepFollowsHowTheDatabaseOpens) {
    const std::string shipped(bvs::shipdb::kDbPasswordSettingDefault);
    const char* const kShipped = bvs::shipdb::kDbPasswordSettingDefault.data();
    const char* const kEmptyFile = "(empty file)";
    const char* const kNoBoard = "(a plain file that is no board database)";
    const struct {
        const char* name;
        const char* key;     ///< the database's key ("" none); null: no database file
        const char* setting; ///< the dbpassword setting; null: none
        const char* check;   ///< CHECK's answer
        const char* result;  ///< DATABASE's answer
        const char* admin;   ///< the administrator's password afterwards; null: not looked at
        const char* laidOut = nullptr;    ///< the laid-out board's database key; null: none
        const char* given = "first Pass"; ///< ADMINPASSWORD
        const char* said = "";            ///< in BOARD_ERROR or BOARD_NOTE
        const char* staleRekey = nullptr; ///< the key of a rekey's new file made from another one
        bool lockFolder = false;          ///< a folder stands where the key lock is taken
    } cases[] = {
        {"fresh", kShipped, nullptr, "FALSE", "SUCCESS", "first Pass"},
        {"settingOfAnEarlierBoardIsKept", kShipped, "earlier-own-key", "FALSE", "SUCCESS",
         "first Pass"},
        {"settingIsTheShippedKey", kShipped, kShipped, "FALSE", "SUCCESS", "first Pass", kShipped},
        {"settingIsEmpty", kShipped, "", "FALSE", "SUCCESS", "first Pass", ""},
        {"plainUnderAnEmptySetting", "", "", "TRUE", "SUCCESS", "shipped", ""},
        {"plainUnderTheMachinesKey", "", "own-key", "TRUE", "SUCCESS", "shipped"},
        {"ownKey", "own-key", "own-key", "TRUE", "SUCCESS", "shipped"},
        {"opensWithNeither", "lost-key", "other-key", "ERROR", "ERROR", nullptr},
        {"laidOutOpensWithNeither", kShipped, "", "ERROR", "ERROR", nullptr, "lost-key",
         "first Pass",
         "BVS\\bvs2k.mdb opens neither with the setting dbpassword (HKLM\\SOFTWARE\\BVS), which "
         "is empty"},
        {"missing", nullptr, nullptr, "MISSING", "SUCCESS", "first Pass", nullptr, "first Pass",
         "was missing: a new, empty one was made"},
        {"empty", kEmptyFile, "own-key", "MISSING", "SUCCESS", "first Pass", nullptr, "first Pass",
         "was missing: a new, empty one was made"},
        {"missingWithoutPassword", nullptr, "own-key", "MISSING", "ERROR", nullptr, nullptr, "",
         "bvsweb\\bvs2k.mdb is missing. Run the setup again with the administrator's password for "
         "a new, empty database, in a file that only you can read: bvsweb /s "
         "ADMINPASSWORD_FILE=<path of the file>"},
        {"plainThatIsNoBoardDatabase", kNoBoard, "", "ERROR", "ERROR", nullptr, nullptr,
         "first Pass", "as a board database"},
        {"staleRekeyBesideItsDatabase", "", "own-key", "TRUE", "SUCCESS", "shipped", nullptr,
         "first Pass", "", "own-key"},
        {"keyLockCannotBeTaken", kShipped, nullptr, "ERROR", "ERROR", nullptr, nullptr,
         "first Pass", "cannot be taken", nullptr, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempMachine machine;
        const fs::path programFiles = machine.root() / "drive_c" / "Program Files";
        const fs::path folder = programFiles / "bvsweb", laidOut = programFiles / "BVS";
        fs::create_directories(folder);
        if (c.key == kEmptyFile) {
            writeTo(folder / "bvs2k.mdb", "");
        } else if (c.key == kNoBoard) {
            auto ws = bvs::dao::CreateWorkspace("", "admin", "");
            ws->CreateDatabase(folder / "bvs2k.mdb")->Execute("CREATE TABLE t (a INTEGER)");
            ws->Close();
        } else if (c.key) {
            bvs::shipdb::createMainDatabase(folder / "bvs2k.mdb", c.key, "shipped");
        }
        if (c.staleRekey) {
            bvs::shipdb::createMainDatabase(folder / "stale.mdb", "", "stale");
            bvs::shipdb::prepareRekey(folder / "stale.mdb", "", c.staleRekey);
            fs::rename(folder / "stale.mdb.rekey", folder / "bvs2k.mdb.rekey");
        }
        if (c.lockFolder) fs::create_directories(machine.root() / "dbpassword.lock");
        if (c.laidOut) {
            fs::create_directories(laidOut);
            bvs::shipdb::createMainDatabase(laidOut / "bvs2k.mdb", c.laidOut, "laid out");
        }
        writeTo(folder / "archive.mdb", "");
        fs::permissions(folder / "archive.mdb", fs::perms::all);
        if (c.setting)
            bvs::reg::Registry().setValue(bvs::reg::Root::HKLM, "SOFTWARE\\BVS", "dbpassword",
                                          bvs::reg::Value::sz(c.setting));
        const std::map<std::string, std::string> vars = {{"TARGETDIR", "C:\\Program Files\\bvsweb"},
                                                         {"ADMINPASSWORD", c.given},
                                                         {"TITLE", "bvsweb"}};
        auto answer = call("BoardSetupExec.dll", "CHECK,KEPT", vars);
        EXPECT_EQ(answer["KEPT"], c.check);
        answer = call("BoardSetupExec.dll", "DATABASE,RESULT", vars);
        EXPECT_EQ(answer["RESULT"], c.result) << answer["BOARD_ERROR"];
        EXPECT_NE((answer["BOARD_ERROR"] + answer["BOARD_NOTE"]).find(c.said), std::string::npos)
            << answer["BOARD_ERROR"] << answer["BOARD_NOTE"];
        const std::string key = bvs::shipdb::databasePassword();
        if (!c.admin) {
            EXPECT_EQ(key, c.setting ? c.setting : shipped) << "nothing changed";
            // A failed step leaves the databases their owner's alone all the same.
            if (c.lockFolder) {
                EXPECT_EQ(fs::status(folder / "archive.mdb").permissions() & fs::perms::all,
                          fs::perms::owner_read | fs::perms::owner_write);
            }
            if (c.laidOut) {
                EXPECT_TRUE(bvs::shipdb::opensWith(laidOut / "bvs2k.mdb", c.laidOut));
            }
            continue;
        }
        if (c.setting && bvs::shipdb::isMachineKey(c.setting)) {
            EXPECT_EQ(key, c.setting);
        } else {
            EXPECT_EQ(key.size(), 32u);
        }
        // Every board database of the machine opens with the setting.
        for (const fs::path& database : {folder / "bvs2k.mdb", laidOut / "bvs2k.mdb"})
            if (fs::exists(database)) {
                EXPECT_TRUE(bvs::shipdb::opensWith(database, key)) << database;
            }
        EXPECT_TRUE(bvs::test::adminPasswordIs(folder / "bvs2k.mdb", key, c.admin));
        EXPECT_EQ(call("BoardSetupExec.dll", "CHECK,KEPT", vars)["KEPT"], "TRUE");
        if (c.staleRekey) {
            EXPECT_TRUE(
                bvs::shipdb::isBoardDatabase(folder / "bvs2k.mdb.rekey.stale", c.staleRekey))
                << "set aside, not overwritten";
        }
        for (const char* file : {"bvs2k.mdb", "archive.mdb"})
            EXPECT_EQ(fs::status(folder / file).permissions() & fs::perms::all,
                      fs::perms::owner_read | fs::perms::owner_write)
                << file;
    }
}

// A first run that died after writing the database's new password, before its new file replaced
// the shipped one: the next run puts that file in place, so the setting opens the database.
TEST(PrepareBoard, ARunThatDiedHalfWayIsFinished) {
    TempMachine machine;
    const fs::path folder = machine.root() / "drive_c" / "Program Files" / "bvsweb";
    fs::create_directories(folder);
    const fs::path main = folder / "bvs2k.mdb";
    const std::string shipped(bvs::shipdb::kDbPasswordSettingDefault);
    bvs::shipdb::createMainDatabase(main, shipped, "shipped");
    bvs::dao::CompactDatabase(main, folder / "bvs2k.mdb.rekey", ";pwd=" + shipped, ";pwd=its-own");
    bvs::reg::Registry().setValue(bvs::reg::Root::HKLM, "SOFTWARE\\BVS", "dbpassword",
                                  bvs::reg::Value::sz("its-own"));

    auto answer = call("BoardSetupExec.dll", "DATABASE,RESULT",
                       {{"TARGETDIR", "C:\\Program Files\\bvsweb"}, {"ADMINPASSWORD", "x"}});
    EXPECT_EQ(answer["RESULT"], "SUCCESS") << answer["BOARD_ERROR"];
    EXPECT_FALSE(fs::exists(folder / "bvs2k.mdb.rekey"));
    EXPECT_EQ(bvs::shipdb::databasePassword(), "its-own");
    auto ws = bvs::dao::CreateWorkspace("", "admin", "");
    EXPECT_NO_THROW(ws->OpenDatabase(main, false, false, ";pwd=its-own"));
    ws->Close();

    // A new file left beside a database that opens with the recorded key is no rekey to finish:
    // the database was made again since (bvsmkdb --force, as the server advises when its key
    // does not open it), and a repair keeps it with its users.
    bvs::dao::CompactDatabase(main, folder / "bvs2k.mdb.rekey", ";pwd=its-own", ";pwd=its-own");
    fs::remove(main);
    bvs::shipdb::createMainDatabase(main, "its-own", "made again");
    for (const char* step : {"CHECK,RESULT", "DATABASE,RESULT"}) {
        answer = call("BoardSetupExec.dll", step,
                      {{"TARGETDIR", "C:\\Program Files\\bvsweb"}, {"ADMINPASSWORD", "x"}});
        EXPECT_EQ(answer["RESULT"], std::string(step) == "CHECK,RESULT" ? "TRUE" : "SUCCESS")
            << step << ": " << answer["BOARD_ERROR"];
    }
    EXPECT_TRUE(bvs::test::adminPasswordIs(main, "its-own", "made again"));
}

// ---- removal of an installed package ----------------------------------------------------------

class MsiSetup : public bvs::test::PackageMachine {};

TEST_F(MsiSetup, RemovesTheInstalledProductAndPassesOverAnUnknownOne) {
    ASSERT_EQ(build(bvs::test::sampleSource()).exitCode, 0);
    std::vector<std::string> props = bvs::test::sampleProperties();
    props.insert(props.end(), {"ADDLOCAL=ALL", "ALLUSERS=1"});
    ASSERT_EQ(install(props).exitCode, 0);
    ASSERT_EQ(bvs::msi::MsiQueryProductState(bvs::test::kSampleProduct), 5);
    auto removed = call("MSISetupExec.dll", "REMOVE=ALL,$PRODUCTCODE$,RESULT",
                        {{"PRODUCTCODE", bvs::test::kSampleProduct}});
    EXPECT_EQ(removed["RESULT"], "SUCCESS") << removed["UNINSTALL_ERROR"];
    EXPECT_EQ(bvs::msi::MsiQueryProductState(bvs::test::kSampleProduct), -1);
    auto again = call("MSISetupExec.dll", "REMOVE=ALL,$PRODUCTCODE$,RESULT",
                      {{"PRODUCTCODE", bvs::test::kSampleProduct}});
    EXPECT_EQ(again["RESULT"], "SUCCESS");
}

} // namespace

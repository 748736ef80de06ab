// bvsmkdb as a process: the files it writes, their passwords, their schema against every column
// the server and the administration program use, and the rows of a fresh installation.
#include "crypto/password.h"
#include "dao/dao.h"
#include "registry/registry.h"
#include "shipdb/shipdb.h"

#include "board_database.h"
#include "run_process.h"
#include "temp_machine.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

namespace dao = bvs::dao;
namespace fs = std::filesystem;
using bvs::test::runProcess;
using bvs::test::TempMachine;

namespace {

const std::string kTool = std::string(BVS_BIN_DIR) + "/bvsmkdb";

class BvsmkdbTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = machine_.root() / "Program Files" / "BVS";
        fs::create_directories(folder_);
    }
    /// bvsmkdb on the folder, the administrator's password in its environment as a caller hands
    /// it over, on a machine whose key is `db` (none when it is empty).
    bvs::test::ProcessResult make(std::string admin, std::string db = "",
                                  std::vector<std::string> extra = {}) {
        if (!db.empty())
            bvs::reg::Registry().setValue(bvs::reg::Root::HKLM, "SOFTWARE\\BVS", "dbpassword",
                                          bvs::reg::Value::sz(db));
        std::vector<std::string> args{folder_.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return runProcess(kTool, args, {{"BVS_ADMIN_PASSWORD", admin}});
    }
    std::shared_ptr<dao::Database> openMain(const std::string& password) {
        return ws_->OpenDatabase(folder_ / "bvs2k.mdb", false, false, ";pwd=" + password);
    }
    static std::string contents(const fs::path& f) {
        std::ifstream in(f, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    TempMachine machine_;
    fs::path folder_;
    std::shared_ptr<dao::Workspace> ws_ = dao::CreateWorkspace("", "admin", "");
};

TEST_F(BvsmkdbTest, OnlyTheRightPasswordOpensTheMainDatabase) {
    auto r = make("Q-admin", "P4ss;word");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.find("P4ss"), std::string::npos);
    EXPECT_EQ(r.out.find("Q-admin"), std::string::npos);
    EXPECT_NO_THROW(openMain("P4ss;word"));
    const std::string settingDefault =
        ";pwd=" + std::string(bvs::shipdb::kDbPasswordSettingDefault);
    for (const std::string& connect :
         {std::string(), std::string(";pwd=p4ss;word"), settingDefault}) {
        try {
            ws_->OpenDatabase(folder_ / "bvs2k.mdb", false, false, connect);
            ADD_FAILURE() << "opened with '" << connect << "'";
        } catch (const dao::Error& e) {
            EXPECT_EQ(e.number(), dao::errNotValidPassword);
        }
    }
    EXPECT_EQ(contents(folder_ / "archive.mdb").substr(0, 15), "SQLite format 3");
    auto archive = ws_->OpenDatabase(folder_ / "archive.mdb");
    EXPECT_TRUE(archive->OpenRecordset("SELECT * FROM log")->isEOF());
}

// The key the databases get is the machine's, the setting dbpassword. An empty setting, a missing
// one and the shipped key are no key of a machine: without a key nothing is written, and
// BVS_DB_PASSWORD must be the machine's key (never the shipped one); only --shipped (the
// package's databases) takes the shipped key. --keep, the layout's step, makes a key where the
// machine has none (BVS_DB_PASSWORD, else a new one) and gives it to the board database kept
// there, which keeps its administrator, or refuses one that opens with no key it may have (a
// plain file that is no board database among them).
TEST_F(BvsmkdbTest, TheKeyIsTheMachinesNeverNoneOrTheShippedOne) {
    const char* const kShipped = bvs::shipdb::kDbPasswordSettingDefault.data();
    const char* const kNoBoard = "(a plain file that is no board database)";
    const struct {
        const char* name;
        const char* setting; ///< null: none
        const char* given;   ///< BVS_DB_PASSWORD
        const char* kept;    ///< the main database already there: its key ("" plain); null: none
        std::vector<std::string> options;
        int exitCode;
        const char* key; ///< the key the main database opens with afterwards; "*": a new one
        const char* said = "";
    } cases[] = {
        // clang-format off
        {"setting", "FromSetting", "", nullptr, {}, 0, "FromSetting"},
        {"givenIsTheMachinesKey", "FromSetting", "FromSetting", nullptr, {"--force"}, 0, "FromSetting"},
        {"givenIsAnotherKey", "FromSetting", "P4ss;word", nullptr, {}, 2, nullptr, "BVS_DB_PASSWORD is not this machine's database key"},
        {"givenWithoutAKey", nullptr, "P4ss;word", nullptr, {}, 1, nullptr, "dbpassword of HKLM\\SOFTWARE\\BVS is missing"},
        {"noSetting", nullptr, "", nullptr, {}, 1, nullptr, "run bvsmkdb FOLDER --keep, which makes one"},
        {"emptySetting", "", "", nullptr, {"--force"}, 1, nullptr, "is empty"},
        {"shippedSetting", kShipped, "", nullptr, {}, 1, nullptr, "holds the key the product's"},
        {"shippedGiven", "FromSetting", kShipped, nullptr, {}, 2, nullptr, "BVS_DB_PASSWORD holds the key"},
        {"shipped", "FromSetting", "", nullptr, {"--shipped"}, 0, kShipped},
        {"keepMakesAKey", "", "", nullptr, {"--keep"}, 0, "*", "The database password is in the setting"},
        {"keepTakesTheGivenKey", kShipped, "P4ss;word", nullptr, {"--keep"}, 0, "P4ss;word"},
        {"keepGivesThePlainDatabaseTheKey", "", "", "", {"--keep"}, 0, "*", "now opens with the machine's new database key: the setting dbpassword is empty"},
        {"keepGivesTheShippedDatabaseTheKey", kShipped, "", kShipped, {"--keep"}, 0, "*", "now opens with"},
        {"keepGivesAPlainDatabaseTheMachinesKey", "FromSetting", "", "", {"--keep"}, 0, "FromSetting", "now opens with the machine's database key, the setting dbpassword."},
        {"keepKeepsTheMachinesKey", "FromSetting", "P4ss;word", nullptr, {"--keep"}, 0, "FromSetting", "BVS_DB_PASSWORD is not taken"},
        {"keepRefusesAnUnknownKey", "", "", "lost", {"--keep"}, 1, "lost", "opens neither with the setting dbpassword"},
        {"keepRefusesAPlainFileThatIsNoBoardDatabase", "", "", kNoBoard, {"--keep"}, 1, "", "as a board database"},
        {"keepRefusesTheShippedKeyGiven", "", kShipped, "", {"--keep"}, 2, "", "BVS_DB_PASSWORD holds the key"},
        // clang-format on
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempMachine machine;
        const fs::path folder = machine.root() / "BVS";
        fs::create_directories(folder);
        bvs::reg::Registry registry;
        if (c.setting)
            registry.setValue(bvs::reg::Root::HKLM, "SOFTWARE\\BVS", "dbpassword",
                              bvs::reg::Value::sz(c.setting));
        if (c.kept == kNoBoard) {
            auto ws = dao::CreateWorkspace("", "admin", "");
            ws->CreateDatabase(folder / "bvs2k.mdb")->Execute("CREATE TABLE t (a INTEGER)");
            ws->Close();
        } else if (c.kept) {
            bvs::shipdb::createMainDatabase(folder / "bvs2k.mdb", c.kept, "kept admin");
        }
        std::vector<std::string> args{folder.string()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const auto r =
            runProcess(kTool, args, {{"BVS_ADMIN_PASSWORD", "a"}, {"BVS_DB_PASSWORD", c.given}});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        const std::string setting =
            registry.getText(bvs::reg::Root::HKLM, "SOFTWARE\\BVS", "dbpassword").value_or("");
        if (!c.key) {
            EXPECT_FALSE(fs::exists(folder / "bvs2k.mdb"));
            EXPECT_FALSE(fs::exists(folder / "archive.mdb"));
            continue;
        }
        const std::string key = std::string(c.key) == "*" ? setting : c.key;
        if (std::string(c.key) == "*") {
            EXPECT_EQ(key.size(), 32u);
        }
        EXPECT_TRUE(bvs::shipdb::opensWith(folder / "bvs2k.mdb", key));
        if (c.options == std::vector<std::string>{"--keep"} && c.exitCode == 0) {
            EXPECT_EQ(setting, key) << "the layout's databases open with the setting";
            EXPECT_TRUE(fs::exists(folder / "archive.mdb"));
        }
        if (c.kept && c.exitCode == 0) {
            EXPECT_TRUE(bvs::test::adminPasswordIs(folder / "bvs2k.mdb", key, "kept admin"));
        }
    }
}

// A rekey's new file that a killed run left beside a database is put in place only over a
// database that still holds the rows it was made from (wherever its file went meanwhile: a copy,
// a drive moved), or where that database is gone (its data then lives in the new file alone).
// Beside a database made there since, or one changed since (a row, a letter's case, a trigger),
// it is stale: never put in place, and moved aside, not overwritten, whenever a run finds it. A
// link in its place is none; a database that cannot be read (a link beside it for its log files)
// tells nothing, and the run stops.
TEST_F(BvsmkdbTest, ARekeyIsPutInPlaceOnlyOverTheDatabaseItWasMadeFrom) {
    using bvs::shipdb::Rekey;
    const char* const kKey = "the-machine's-key";
    const struct {
        const char* name;
        std::function<void(const fs::path& main)> after; ///< what happens after the kill
        std::optional<Rekey> state;                      ///< nothing: it cannot be told
    } cases[] = {
        {"asItWas", [](const fs::path&) {}, Rekey::Pending},
        {"gone", [](const fs::path& main) { fs::remove(main); }, Rekey::Pending},
        {"emptied", [](const fs::path& main) { std::ofstream(main, std::ios::trunc); },
         Rekey::Pending},
        {"madeAgain",
         [](const fs::path& main) {
             fs::remove(main);
             bvs::shipdb::createMainDatabase(main, "", "another");
         },
         Rekey::Stale},
        {"copiedOverIt",
         [](const fs::path& main) {
             const fs::path copy = main.parent_path() / "copy.mdb";
             fs::copy_file(main, copy);
             fs::rename(copy, main);
         },
         Rekey::Pending},
        {"writtenTo",
         [](const fs::path& main) {
             auto ws = dao::CreateWorkspace("", "admin", "");
             ws->OpenDatabase(main)->Execute("UPDATE usertable SET sufirstname = 'later'");
             ws->Close();
         },
         Rekey::Stale},
        {"aLoginsCaseChanged",
         [](const fs::path& main) {
             auto ws = dao::CreateWorkspace("", "admin", "");
             ws->OpenDatabase(main)->Execute("UPDATE usertable SET suserlogin = 'Admin' WHERE "
                                             "suserlogin = 'admin'");
             ws->Close();
         },
         Rekey::Stale},
        {"aTriggerAdded",
         [](const fs::path& main) {
             auto ws = dao::CreateWorkspace("", "admin", "");
             ws->OpenDatabase(main)->Execute(
                 "CREATE TRIGGER t AFTER INSERT ON log BEGIN SELECT 1; END");
             ws->Close();
         },
         Rekey::Stale},
        {"aLinkForItsLog",
         [](const fs::path& main) {
             std::ofstream(main.string() + ".x") << "a host file";
             fs::create_symlink(main.string() + ".x", main.string() + "-shm");
         },
         std::nullopt},
        {"aLinkInItsPlace",
         [](const fs::path& main) {
             const fs::path fresh = main.string() + ".rekey", elsewhere = main.string() + ".x";
             fs::rename(fresh, elsewhere);
             fs::create_symlink(elsewhere, fresh);
         },
         Rekey::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempMachine machine;
        const fs::path main = machine.root() / "bvs2k.mdb";
        bvs::shipdb::createMainDatabase(main, "", "admin of the plain one");
        bvs::shipdb::prepareRekey(main, "", kKey);
        c.after(main);
        if (!c.state) {
            EXPECT_THROW(bvs::shipdb::rekeyWith(main, kKey), std::runtime_error);
            continue;
        }
        EXPECT_EQ(bvs::shipdb::rekeyWith(main, kKey), *c.state);
        EXPECT_EQ(bvs::shipdb::rekeyWith(main, "another key"), Rekey::None);
        if (c.state == Rekey::Pending) {
            bvs::shipdb::completeRekey(main);
            EXPECT_TRUE(bvs::shipdb::isBoardDatabase(main, kKey));
        }
    }
    // The layout's step: a stale new file is moved aside with the data it holds, and the database
    // there gets the key with its own users; a pending one puts a database that is gone back.
    TempMachine machine;
    const fs::path folder = machine.root() / "BVS", main = folder / "bvs2k.mdb";
    fs::create_directories(folder);
    bvs::reg::Registry().setValue(bvs::reg::Root::HKLM, "SOFTWARE\\BVS", "dbpassword",
                                  bvs::reg::Value::sz(kKey));
    bvs::shipdb::createMainDatabase(main, "", "bob's admin");
    bvs::shipdb::prepareRekey(main, "", kKey);
    fs::remove(main);
    bvs::shipdb::createMainDatabase(main, "", "carol's admin");
    auto r = runProcess(kTool, {folder.string(), "--keep"}, {{"BVS_ADMIN_PASSWORD", "new"}});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(bvs::test::adminPasswordIs(main, kKey, "carol's admin"));
    EXPECT_TRUE(bvs::test::adminPasswordIs(folder / "bvs2k.mdb.rekey.stale", kKey, "bob's admin"));
    fs::remove(main);
    fs::rename(folder / "bvs2k.mdb.rekey.stale", folder / "bvs2k.mdb.rekey");
    r = runProcess(kTool, {folder.string(), "--keep"}, {{"BVS_ADMIN_PASSWORD", "new"}});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.find("bvs2k.mdb"), std::string::npos) << "not made new: " << r.out;
    EXPECT_TRUE(bvs::test::adminPasswordIs(main, kKey, "bob's admin"));
    // A stale one beside a database that has the key already is moved aside all the same, and
    // --force keeps the one beside the database it replaces: neither takes the place of a
    // database that goes later, which is made new.
    const auto plantStale = [&] {
        bvs::shipdb::createMainDatabase(folder / "other.mdb", "", "dave's admin");
        bvs::shipdb::prepareRekey(folder / "other.mdb", "", kKey);
        fs::rename(folder / "other.mdb.rekey", folder / "bvs2k.mdb.rekey");
        fs::remove(folder / "other.mdb");
    };
    plantStale();
    ASSERT_EQ(runProcess(kTool, {folder.string(), "--keep"}).exitCode, 0);
    EXPECT_TRUE(fs::exists(folder / "bvs2k.mdb.rekey.stale"));
    plantStale();
    r = runProcess(kTool, {folder.string(), "--force"}, {{"BVS_ADMIN_PASSWORD", "forced"}});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(fs::exists(folder / "bvs2k.mdb.rekey.stale2"));
    EXPECT_FALSE(fs::exists(folder / "bvs2k.mdb.rekey"));
    fs::remove(main);
    r = runProcess(kTool, {folder.string(), "--keep"}, {{"BVS_ADMIN_PASSWORD", "made new"}});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(bvs::test::adminPasswordIs(main, kKey, "made new"));
}

TEST_F(BvsmkdbTest, RekeyGivesTheDatabaseItsOwnPasswordAndTheAdministratorHis) {
    ASSERT_EQ(make("shipped", "old").exitCode, 0);
    const fs::path main = folder_ / "bvs2k.mdb";
    const std::string hash = bvs::crypto::hashPassword("first");
    EXPECT_THROW(bvs::shipdb::rekeyMainDatabase(main, "wrong", "new", hash), dao::Error);
    EXPECT_THROW(bvs::shipdb::rekeyMainDatabase(main, "old", "new", "first"),
                 std::invalid_argument);
    EXPECT_NO_THROW(openMain("old")) << "a failed rekey leaves the file as it was";
    ws_->Close();
    bvs::shipdb::rekeyMainDatabase(main, "old", "new", hash);
    EXPECT_FALSE(fs::exists(folder_ / "bvs2k.mdb.rekey"));
    EXPECT_THROW(openMain("old"), dao::Error);
    ws_->Close();
    EXPECT_TRUE(bvs::test::adminPasswordIs(main, "new", "first"));
}

// The new password is recorded while the old file is still in place: a failing record leaves
// the old file, and a run that dies right after the record leaves the complete new file beside
// it, which completeRekey puts in place.
TEST_F(BvsmkdbTest, RekeyRecordsThePasswordBeforeTheFileIsReplaced) {
    ASSERT_EQ(make("shipped", "old").exitCode, 0);
    const fs::path main = folder_ / "bvs2k.mdb", fresh = folder_ / "bvs2k.mdb.rekey";
    const std::string hash = bvs::crypto::hashPassword("first");
    EXPECT_THROW(bvs::shipdb::rekeyMainDatabase(main, "old", "new", hash,
                                                [] { throw std::runtime_error("no setting"); }),
                 std::runtime_error);
    EXPECT_FALSE(fs::exists(fresh));
    EXPECT_NO_THROW(openMain("old"));
    ws_->Close();

    // The files as they stand when the password is recorded, kept to play the death back.
    const fs::path oldCopy = folder_ / "old.copy", freshCopy = folder_ / "fresh.copy";
    bvs::shipdb::rekeyMainDatabase(main, "old", "new", hash, [&] {
        fs::copy_file(main, oldCopy);
        fs::copy_file(fresh, freshCopy);
    });
    EXPECT_FALSE(bvs::shipdb::rekeyPending(main));
    EXPECT_FALSE(bvs::shipdb::completeRekey(main)) << "nothing to finish";
    fs::copy_file(oldCopy, main, fs::copy_options::overwrite_existing);
    fs::copy_file(freshCopy, fresh);
    EXPECT_TRUE(bvs::shipdb::rekeyPending(main));
    EXPECT_TRUE(bvs::shipdb::completeRekey(main));
    EXPECT_FALSE(fs::exists(fresh));
    EXPECT_THROW(openMain("old"), dao::Error);
    EXPECT_NO_THROW(openMain("new"));
}

TEST_F(BvsmkdbTest, RefusesBadArgumentsAndExistingFiles) {
    // Passwords as arguments (every user can read a command line), no administrator's password
    // (standard input is empty here) and unknown options.
    struct {
        std::vector<std::string> args;
        std::string admin;
        const char* why;
    } cases[] = {
        {{"--admin-password", "a"}, "a", "not taken as arguments"},
        {{"--db-password", "x"}, "a", "not taken as arguments"},
        {{}, "", "password is missing"},
        {{"--bogus"}, "a", "usage"},
    };
    for (const auto& c : cases) {
        auto r = make(c.admin, "", c.args);
        EXPECT_EQ(r.exitCode, 2) << c.why;
        EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(folder_ / "bvs2k.mdb"));
    }
    EXPECT_EQ(runProcess(kTool, {(folder_ / "nofolder").string()}, {{"BVS_ADMIN_PASSWORD", "a"}})
                  .exitCode,
              1);
    // A folder whose path is too long for a database is refused before anything is written,
    // with the limit.
    fs::path deep = machine_.root();
    while (deep.string().size() < 500)
        deep /= std::string(100, 'd');
    fs::create_directories(deep);
    auto tooLong = runProcess(kTool, {deep.string()}, {{"BVS_ADMIN_PASSWORD", "a"}});
    EXPECT_EQ(tooLong.exitCode, 1);
    EXPECT_NE(tooLong.err.find("bytes long, and the board keeps its databases only in a folder "
                               "whose path is at most 488 bytes"),
              std::string::npos)
        << tooLong.err;
    EXPECT_TRUE(fs::is_empty(deep));

    ASSERT_EQ(make("a", "one").exitCode, 0);
    std::string before = contents(folder_ / "bvs2k.mdb");
    auto again = make("a", "two");
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_NE(again.err.find("--force"), std::string::npos);
    EXPECT_EQ(contents(folder_ / "bvs2k.mdb"), before);
    ASSERT_EQ(make("a", "two", {"--force"}).exitCode, 0);
    EXPECT_NO_THROW(openMain("two"));
    EXPECT_FALSE(fs::exists(folder_ / "bvs2k.mdb.new"));
}

// Without BVS_ADMIN_PASSWORD the administrator's password is the first line of standard input.
// Both files are the owner's alone: the archive keeps the staff's movements unencrypted.
TEST_F(BvsmkdbTest, PasswordFromStandardInputAndPrivateFiles) {
    auto r =
        runProcess("/bin/sh", {"-c", "printf 'From Input\\r\\nrest\\n' | \"$0\" \"$1\" --shipped",
                               kTool, folder_.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(bvs::test::adminPasswordIs(folder_ / "bvs2k.mdb",
                                           bvs::shipdb::kDbPasswordSettingDefault, "From Input"));
    for (const char* file : {"bvs2k.mdb", "archive.mdb"})
        EXPECT_EQ(fs::status(folder_ / file).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write)
            << file;
}

// Every column that the server and the administration program name, spelled as they spell it
// (names compare without regard to case), with the kind the engine reports.
struct TableColumns {
    const char* table;
    std::vector<std::pair<const char*, dao::FieldType>> columns;
};
using T = dao::FieldType;
const TableColumns kSchema[] = {
    {"UserTable",
     {{"iuserid", T::Long},
      {"sUserlogin", T::Text},
      {"supassword", T::Text},
      {"suFIRstname", T::Text},
      {"suLAStname", T::Text},
      {"suTitle", T::Text},
      {"suphone", T::Text},
      {"suext", T::Text},
      {"sumobil", T::Text},
      {"supager", T::Text},
      {"sufax", T::Text},
      {"semailaddress", T::Text},
      {"iugroup", T::Long},
      {"iUSecurityLevel", T::Long},
      {"slastipaddress", T::Text},
      {"dtime", T::Date}}},
    {"status",
     {{"iuserid", T::Long},
      {"iStatus", T::Long},
      {"sRemark", T::Text},
      {"sReturnDesc", T::Text},
      {"dTimeStamp", T::Date}}},
    {"statuscodes", {{"istatusid", T::Long}, {"sstatusdescription", T::Text}}},
    {"groups", {{"igroupid", T::Long}, {"sgroupdescription", T::Text}, {"sgroupremarks", T::Text}}},
    {"log",
     {{"iuserid", T::Long},
      {"sFirstName", T::Text},
      {"sLastName", T::Text},
      {"sstatus", T::Text},
      {"sipaddress", T::Text},
      {"sRemarks", T::Text},
      {"sreturn", T::Text},
      {"ddate", T::Date}}},
    {"iplookup", {{"sipaddress", T::Text}, {"sresolved", T::Text}, {"dIptime", T::Date}}},
    {"Color", {{"ColorName", T::Text}, {"Hex", T::Text}}},
    {"SelectedColors", {{"UID", T::Long}, {"Color", T::Text}}},
};

TEST_F(BvsmkdbTest, SchemaHoldsEveryColumnWithItsKind) {
    ASSERT_EQ(make("a", "p").exitCode, 0);
    auto db = openMain("p");
    for (const auto& t : kSchema) {
        auto rs = db->OpenRecordset(std::string("SELECT * FROM [") + t.table + "]");
        for (auto [name, type] : t.columns) {
            try {
                EXPECT_EQ(rs->Fields(name).Type(), type) << t.table << "." << name;
            } catch (const dao::Error& e) {
                ADD_FAILURE() << t.table << "." << name << ": " << e.description();
            }
        }
    }
}

TEST_F(BvsmkdbTest, ArchiveRepeatsTheLogColumnsAndKeepsWhatReportsRead) {
    ASSERT_EQ(make("a", "p").exitCode, 0);
    auto main = openMain("p")->OpenRecordset("SELECT * FROM log");
    auto archive = ws_->OpenDatabase(folder_ / "archive.mdb")->OpenRecordset("SELECT * FROM log");
    ASSERT_EQ(main->FieldCount(), archive->FieldCount());
    for (int i = 0; i < main->FieldCount(); ++i)
        EXPECT_EQ(main->Fields(i).Name(), archive->Fields(i).Name());
    // Archiving copies from the third column on: the report's columns must stand there.
    for (const char* read :
         {"sFirstName", "sLastName", "sstatus", "sRemarks", "ddate", "sreturn", "sipaddress"}) {
        int pos = -1;
        for (int i = 0; i < main->FieldCount(); ++i)
            if (dao::Variant(main->Fields(i).Name()).text() == read) pos = i;
        EXPECT_GE(pos, 2) << read;
    }
}

TEST_F(BvsmkdbTest, FreshInstallRows) {
    ASSERT_EQ(make("Secret1", "p").exitCode, 0);
    auto db = openMain("p");
    auto codes = db->OpenRecordset("SELECT * FROM statuscodes ORDER BY istatusid");
    std::string ids;
    for (; !codes->isEOF(); codes->MoveNext()) {
        ids += codes->Fields("istatusid").Value().text();
        EXPECT_FALSE(codes->Fields("sstatusdescription").Value().text().empty());
    }
    EXPECT_EQ(ids, "0123");
    codes->FindFirst("istatusid = 0");
    EXPECT_EQ(codes->Fields("sstatusdescription").Value().text(), "Out");
    codes->FindFirst("istatusid = 2");
    EXPECT_EQ(codes->Fields("sstatusdescription").Value().text(), "In");

    auto colours = db->OpenRecordset(
        "SELECT SelectedColors.UID, Color.ColorName, Color.Hex FROM SelectedColors LEFT JOIN "
        "Color ON Color.ColorName = SelectedColors.Color order by [UID]");
    int slot = 0;
    for (; !colours->isEOF(); colours->MoveNext()) {
        EXPECT_EQ(colours->Fields("UID").Value().toLong(), ++slot);
        EXPECT_EQ(colours->Fields("Hex").Value().text().substr(0, 1), "#") << slot;
    }
    EXPECT_EQ(slot, 10);

    EXPECT_EQ(db->OpenRecordset("SELECT * FROM groups")->RecordCount(), 1);
    auto admin = db->OpenRecordset("SELECT * FROM usertable WHERE suserlogin = ?", {"ADMIN"});
    ASSERT_FALSE(admin->isEOF());
    EXPECT_EQ(admin->Fields("iusecuritylevel").Value().toLong(), 6);
    std::string stored = admin->Fields("supassword").Value().text();
    EXPECT_EQ(bvs::crypto::checkPassword("Secret1", stored), bvs::crypto::PasswordCheck::Match);
    auto guest = db->OpenRecordset("SELECT * FROM usertable WHERE suserlogin = 'anonymous'");
    ASSERT_FALSE(guest->isEOF());
    EXPECT_EQ(guest->Fields("iusecuritylevel").Value().toLong(), 1);
    auto orphans = db->OpenRecordset(
        "SELECT usertable.iuserid FROM usertable LEFT JOIN status ON status.iuserid = "
        "usertable.iuserid WHERE status.iuserid IS NULL");
    EXPECT_TRUE(orphans->isEOF()) << "every user has a status row";
    // No text column of a fresh database holds Null.
    for (const auto& t : kSchema) {
        auto rs = db->OpenRecordset(std::string("SELECT * FROM [") + t.table + "]");
        for (; !rs->isEOF(); rs->MoveNext())
            for (int i = 0; i < rs->FieldCount(); ++i)
                EXPECT_FALSE(rs->Fields(i).Value().isNull())
                    << t.table << " " << rs->Fields(i).Name();
    }
}

TEST_F(BvsmkdbTest, TablesBehaveAsThePagesNeed) {
    ASSERT_EQ(make("a", "p").exitCode, 0);
    auto db = openMain("p");
    // No unique index on login or group names: the pages check for duplicates themselves.
    EXPECT_EQ(db->Execute("INSERT INTO usertable (suserlogin) VALUES ('Admin')"), 1);
    EXPECT_EQ(db->Execute("INSERT INTO groups (sgroupdescription) VALUES ('GENERAL')"), 1);
    EXPECT_EQ(
        db->OpenRecordset("SELECT * FROM usertable WHERE suserlogin = 'admin'")->RecordCount(), 2);
    // Ids are never reused.
    auto top = db->OpenRecordset("SELECT max(iuserid) AS m FROM usertable");
    long long highest = top->Fields("m").Value().toLong();
    db->Execute("DELETE FROM usertable WHERE iuserid = ?", {highest});
    db->Execute("INSERT INTO usertable (suserlogin) VALUES ('next')");
    auto next = db->OpenRecordset("SELECT iuserid FROM usertable WHERE suserlogin = 'next'");
    EXPECT_GT(next->Fields(0).Value().toLong(), highest);
    // A status row added with only its user id shows as out, with blanks, as of now.
    auto status = db->OpenRecordset("SELECT * FROM status");
    status->AddNew();
    status->Fields("iuserid") = 99;
    status->Update();
    status->FindFirst("iuserid = 99");
    EXPECT_EQ(status->Fields("iStatus").Value().toLong(), 0);
    EXPECT_EQ(status->Fields("sRemark").Value().text(), " ");
    EXPECT_EQ(status->Fields("sReturnDesc").Value().text(), " ");
    EXPECT_EQ(status->Fields("dTimeStamp").Value().text().size(), 19u);
}

} // namespace

// The main database's opening and grooming on a real, encrypted file: a fixture with Null texts,
// Null dates, a user without a status row and a status row without a user.
#include "shipdb/shipdb.h"
#include "state/database.h"
#include "state/globals.h"
#include "state/grooming.h"

#include "temp_machine.h"

#include <gtest/gtest.h>

namespace dao = bvs::dao;
namespace fs = std::filesystem;

namespace {

// Grooming writes this instant into Null dates, so the tests compare dates with the text of
// dao::Variant::dateTime(kNow).
constexpr std::time_t kNow = 1770000000; // the fixed "now" of grooming

// Beyond the users and status rows the inner comment names, the fixture's iplookup row sets only
// sipaddress, user 3's log row has a Null first name and date, the group has Null remarks, and
// colour slot 3 names a colour the Color table lacks.
const char* const kFixture[] = {
    "INSERT INTO groups (igroupid, sgroupdescription, sgroupremarks) VALUES (1, 'Lab', NULL)",
    "INSERT INTO statuscodes VALUES (0, 'Out'), (2, 'In')",
    // User 3 has Null texts, a Null number and a Null date; 5 has no status row; no user 7.
    "INSERT INTO usertable (iuserid, suserlogin, sufirstname, sulastname, iugroup, dtime) "
    "VALUES (3, 'zed', 'Zoe', 'Adams', NULL, NULL), "
    "(5, 'amy', 'Amy', 'Young', 1, '2026-01-01 00:00:00'), "
    "(12, 'bob', 'Bob', 'Miller', 1, '2026-01-01 00:00:00')",
    "INSERT INTO status (iuserid, iStatus, sRemark, sReturnDesc, dTimeStamp) "
    "VALUES (12, 2, 'x', 'y', '2026-01-02 00:00:00'), (7, 2, 'gone', ' ', NULL), "
    "(3, 0, NULL, NULL, NULL)",
    "INSERT INTO iplookup (sipaddress) VALUES ('10.0.0.9')",
    "INSERT INTO log (iuserid, sFirstName, sLastName, sstatus, ddate) "
    "VALUES (3, NULL, 'Adams ', 'In', NULL), (5, 'Amy ', 'Young ', 'In', '2026-01-01 00:00:00'), "
    "(12, 'Bob ', 'Miller ', 'Out', '2026-01-01 00:00:00')",
    "INSERT INTO Color VALUES ('Red', '#FF0000'), ('Blue', '#0000FF')",
    "INSERT INTO SelectedColors VALUES (2, 'Blue'), (1, 'Red'), (3, 'Nameless')",
};

class GroomingTest : public ::testing::Test {
  protected:
    // Each test gets a new encrypted file under the temporary machine's root, opened with password
    // "pw". The creating workspace is closed before any test opens the file through
    // openMainDatabase or query.
    void SetUp() override {
        folder_ = machine_.root() / "BVS";
        fs::create_directories(folder_);
        auto ws = dao::CreateWorkspace("", "admin", "");
        auto db = ws->CreateDatabase(folder_ / "bvs2k.mdb", ";pwd=pw");
        bvs::shipdb::createMainSchema(*db);
        for (const char* sql : kFixture)
            db->Execute(sql);
        ws->Close();
        dao::setFixedTime(kNow);
    }
    // The recordsets, dbMain and wsMain are globals that outlive a test. They are reset here, the
    // recordsets before the database and workspace, so the next test starts without an open main
    // database.
    void TearDown() override {
        dao::setFixedTime(0);
        for (auto* rs : {&rsUsers, &rsGroups, &rsStatus, &rsStatusCodes, &rsAddresses, &rsLog,
                         &rsColours, &rsWork})
            rs->reset();
        dbMain.reset();
        wsMain.reset();
    }
    /// A connection of its own, to see what reached the file.
    std::unique_ptr<dao::Recordset> query(const std::string& sql) {
        // The checking connection is opened once per test and then reused. Tests that change the
        // file before opening it call query("SELECT 1") only to create check_.
        if (!check_)
            check_ = dao::CreateWorkspace("", "admin", "")
                         ->OpenDatabase(folder_ / "bvs2k.mdb", false, false, ";pwd=pw");
        return check_->OpenRecordset(sql);
    }
    // Each line grooming reports is gathered with a newline after it, so the tests can compare the
    // whole report as one text.
    std::string groom() {
        std::string lines;
        groomRecordsets([&](const std::string& line) { lines += line + "\n"; });
        return lines;
    }

    bvs::test::TempMachine machine_;
    fs::path folder_;
    std::shared_ptr<dao::Database> check_;
};

// Joins the field's text over all rows with commas, from the first row to the end, which leaves
// the recordset at EOF. A Null value adds an empty item, as in "#FF0000,#0000FF,".
std::string column(dao::Recordset& rs, const char* name) {
    std::string out;
    for (rs.MoveFirst(); !rs.isEOF(); rs.MoveNext())
        out += (out.empty() ? "" : ",") + rs.Fields(name).Value().text();
    return out;
}

TEST_F(GroomingTest, RepairsNullsAndReconcilesStatusRows) {
    // The true argument makes users sort by last name (see SortOrderFollowsLastFirst).
    openMainDatabase(folder_, "pw", true);
    std::string six;
    for (int i = 0; i < 6; ++i)
        six += "Grooming recordsets\n";
    EXPECT_EQ(groom(), six);

    const std::string now = dao::Variant::dateTime(kNow).text();
    auto user = query("SELECT * FROM usertable WHERE iuserid = 3");
    // Every Null text column of user 3 becomes a single space, the given names stay, and the Null
    // dtime becomes now.
    for (const char* text : {"supassword", "suTitle", "suphone", "suext", "sumobil", "supager",
                             "sufax", "semailaddress", "slastipaddress"})
        EXPECT_EQ(user->Fields(text).Value(), dao::Variant(" ")) << text;
    EXPECT_EQ(user->Fields("sufirstname").Value().text(), "Zoe");
    EXPECT_EQ(user->Fields("dtime").Value().text(), now);
    EXPECT_TRUE(user->Fields("iugroup").Value().isNull()) << "numbers are left as they are";

    // User 5 gained a status row with iStatus 0 and the ownerless row of user 7 is gone, so the
    // rows are 3, 5 and 12. Their codes read 0 (user 3's own), 0 (added) and 2.
    auto status = query("SELECT * FROM status ORDER BY iuserid");
    EXPECT_EQ(column(*status, "iuserid"), "3,5,12");
    EXPECT_EQ(column(*status, "iStatus"), "0,0,2");
    // column left the recordset at EOF; the first row by iuserid is user 3, whose Null remark and
    // date were repaired.
    status->MoveFirst();
    EXPECT_EQ(status->Fields("sRemark").Value().text(), " ");
    EXPECT_EQ(status->Fields("dTimeStamp").Value().text(), now);

    auto address = query("SELECT * FROM iplookup");
    EXPECT_EQ(address->Fields("sresolved").Value().text(), " ");
    EXPECT_EQ(address->Fields("dIptime").Value().text(), now);
    auto log = query("SELECT * FROM log");
    EXPECT_EQ(log->Fields("sFirstName").Value().text(), " ");
    // The trailing space in 'Adams ' shows grooming fills Nulls but does not trim existing text.
    EXPECT_EQ(log->Fields("sLastName").Value().text(), "Adams ");
    EXPECT_EQ(log->Fields("ddate").Value().text(), now);
    EXPECT_EQ(query("SELECT * FROM groups")->Fields("sgroupremarks").Value().text(), " ");

    // The standing status recordset holds the added row and not the deleted one.
    EXPECT_EQ(column(*rsStatus, "iuserid"), "3,5,12");
}

TEST_F(GroomingTest, TenThousandUsersAreGroomedWithLinearWork) {
    // Every tenth user lacks a status row, and 100 status rows have no user. Grooming must look
    // rows up by key: the work it counts grows with the users, not with their square.
    constexpr long kUsers = 10000;
    // Opens check_ so the bulk rows below can be written through it inside one transaction before
    // the main database is opened.
    query("SELECT 1")->Close();
    check_->Execute("BEGIN");
    // Ids run from 100 to 100 + kUsers - 1 = 10099. The last name 'L' || (i * 7919 % kUsers)
    // scatters names so last-name order differs from id order: i = 100 gives 791900 % 10000 =
    // 1900, so 'L1900'.
    check_->Execute("WITH RECURSIVE n(i) AS (SELECT 100 UNION ALL SELECT i + 1 FROM n WHERE "
                    "i < 100 + ? - 1) INSERT INTO usertable (iuserid, suserlogin, sufirstname, "
                    "sulastname, iugroup, dtime) SELECT i, 'u' || i, 'F', 'L' || (i * 7919 % ?), "
                    "1, '2026-01-01 00:00:00' FROM n",
                    {kUsers, kUsers});
    // Only ids not divisible by 10 get a status row, so 1000 of the 10000 users (100, 110, ...,
    // 10090) lack one.
    check_->Execute("INSERT INTO status (iuserid, iStatus, sRemark, sReturnDesc, dTimeStamp) "
                    "SELECT iuserid, 2, ' ', ' ', '2026-01-01 00:00:00' FROM usertable "
                    "WHERE iuserid >= 100 AND iuserid % 10 <> 0");
    // Status rows for ids 50001 to 50100 belong to no user and must be deleted.
    check_->Execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100) "
                    "INSERT INTO status (iuserid, iStatus, sRemark, sReturnDesc, dTimeStamp) "
                    "SELECT 50000 + i, 0, ' ', ' ', '2026-01-01 00:00:00' FROM n");
    check_->Execute("COMMIT");
    openMainDatabase(folder_, "pw", true);

    // The engine's counters bound the work: a lookup per user stays under 10 statements and 20
    // visited rows per user. A scan of the status rows for each user would visit about 10003
    // squared rows.
    const dao::EngineCounts before = dao::engineCounts();
    groom();
    const dao::EngineCounts after = dao::engineCounts();
    const uint64_t users = kUsers + 3; // and the fixture's three
    EXPECT_LT(after.statements - before.statements, 10 * users);
    EXPECT_LT(after.rowsVisited - before.rowsVisited, 20 * users);

    // After grooming there is exactly one status row per user: the 100 ownerless rows and user 7's
    // are gone, and the 1000 missing ones and user 5's are added, giving 10003.
    EXPECT_EQ(query("SELECT count(*) FROM status")->Fields(0).Value().toLong(),
              static_cast<long long>(users));
    EXPECT_EQ(query("SELECT count(*) FROM usertable u WHERE (SELECT count(*) FROM status s "
                    "WHERE s.iuserid = u.iuserid) <> 1")
                  ->Fields(0)
                  .Value()
                  .toLong(),
              0);
}

// With no users, every status row is ownerless and deleted. Grooming still reports its six lines.
TEST_F(GroomingTest, EmptyUserTableLosesEveryStatusRow) {
    query("SELECT 1")->Close();
    check_->Execute("DELETE FROM usertable");
    openMainDatabase(folder_, "pw", false);
    EXPECT_EQ(groom().size(), 6 * std::string("Grooming recordsets\n").size());
    EXPECT_TRUE(query("SELECT * FROM status")->isEOF());
}

// With true, users come in last-name order (Adams, Miller, Young), and the log's rows follow the
// same names. With false, users come in first-name order (Amy, Bob, Zoe). Reopening replaces the
// standing recordsets with the other order.
TEST_F(GroomingTest, SortOrderFollowsLastFirst) {
    openMainDatabase(folder_, "pw", true);
    EXPECT_EQ(column(*rsUsers, "suserlogin"), "zed,bob,amy");
    EXPECT_EQ(column(*rsLog, "iuserid"), "3,12,5");
    openMainDatabase(folder_, "pw", false);
    EXPECT_EQ(column(*rsUsers, "suserlogin"), "amy,bob,zed");
    EXPECT_EQ(column(*rsLog, "iuserid"), "3,5,12");
    EXPECT_EQ(column(*rsGroups, "sgroupdescription"), "Lab");
    EXPECT_EQ(column(*rsStatusCodes, "istatusid"), "0,2");
}

// Colour slots come from SelectedColors ordered by UID and take Hex from Color by name. 'Nameless'
// has no Color row, so slot 3's Hex is Null.
TEST_F(GroomingTest, ColourSlotsComeInUidOrderWithNullForUnknownNames) {
    openMainDatabase(folder_, "pw", true);
    EXPECT_EQ(column(*rsColours, "UID"), "1,2,3");
    EXPECT_EQ(column(*rsColours, "Hex"), "#FF0000,#0000FF,");
    rsColours->MoveFirst();
    rsColours->MoveNext();
    rsColours->MoveNext();
    EXPECT_TRUE(rsColours->Fields("Hex").Value().isNull());
}

// A refused opening throws and leaves the global rsUsers the same object with its three rows. A
// wrong or empty password gives errNotValidPassword and a folder without the file gives
// errFileNotFound.
TEST_F(GroomingTest, FailedOpeningKeepsThePreviousConnection) {
    openMainDatabase(folder_, "pw", true);
    auto* users = rsUsers.get();
    struct {
        const char* folder;
        const char* password;
        long error;
    } cases[] = {{"BVS", "wrong", dao::errNotValidPassword},
                 {"BVS", "", dao::errNotValidPassword},
                 {"elsewhere", "pw", dao::errFileNotFound}};
    for (auto c : cases) {
        try {
            openMainDatabase(machine_.root() / c.folder, c.password, true);
            ADD_FAILURE() << "opened " << c.folder << " with " << c.password;
        } catch (const dao::Error& e) {
            EXPECT_EQ(e.number(), c.error);
        }
        EXPECT_EQ(rsUsers.get(), users);
        EXPECT_EQ(rsUsers->RecordCount(), 3);
    }
    // A failed opening of a missing file does not create it.
    EXPECT_FALSE(fs::exists(machine_.root() / "elsewhere" / "bvs2k.mdb"));
}

// No database is open here, since SetUp closed its workspace and nothing else opened one, so
// grooming raises errObjectClosed.
TEST_F(GroomingTest, GroomingBeforeOpeningRaises) {
    try {
        groomRecordsets([](const std::string&) {});
        ADD_FAILURE() << "groomed without a database";
    } catch (const dao::Error& e) {
        EXPECT_EQ(e.number(), dao::errObjectClosed);
    }
}

TEST_F(GroomingTest, MissingTableFailsTheOpening) {
    query("SELECT 1")->Close();
    check_->Execute("DROP TABLE iplookup");
    EXPECT_THROW(openMainDatabase(folder_, "pw", true), dao::Error);
    // The opening fails as a whole: no recordset is left standing, since none was opened before in
    // this test.
    EXPECT_EQ(rsUsers, nullptr);
}

} // namespace

// Deleting and archiving old status-log rows: the cut-off's edges and the batches on real
// database files, the archive's column check and a failure half-way, and the two buttons of the
// Data Utils tab with their questions and messages.
#include "admin_fixture.h"
#include "database_fixture.h"

#include "database/log_maintenance.h"

#include <QCalendarWidget>
#include <QPushButton>

#include <algorithm>

using namespace bvs;
using namespace bvs::test;

namespace {

// The chosen day, which logCutOff turns into the cut-off "2026-03-10 00:00:00" (asserted in the
// first test).
constexpr std::chrono::year_month_day kDay{std::chrono::year(2026), std::chrono::month(3),
                                           std::chrono::day(10)};
// With the two edge rows at or before the cut-off this gives kOld = 1205, so 500-row batches
// report progress at 500, 1000 and 1205.
constexpr long kOldBulk = 1203; // with the two old edge rows: three batches

// The rows of the fixture: a bulk of old rows, then the edges of the cut-off 2026-03-10.
std::vector<std::string> fixtureDates() {
    // All bulk rows share one date well before the cut-off, so every one of them is old.
    std::vector<std::string> dates(kOldBulk, "2026-01-15 08:30:00");
    // The first two entries sit at or before the cut-off and count as old; the last three do not.
    // The empty entry is the row that the first test calls a row without a date.
    for (const char* d : {"2026-03-09 23:59:59", "2026-03-10 00:00:00",      // old
                          "2026-03-10 00:00:01", "", "2026-04-01 08:00:00"}) // kept
        dates.push_back(d);
    return dates;
}
// 1203 bulk rows plus the two old edge rows, 1205 in all.
constexpr long kOld = kOldBulk + 2;
// The three rows after the cut-off: a second past midnight, the row without a date, and April.
constexpr long kKept = 3;

// The copied columns of a file's log rows, sorted: what archiving must carry over.
std::vector<std::string> copiedValues(const std::filesystem::path& file, const std::string& where) {
    // Opens the file with a workspace of its own and closes it before returning, so the helper can
    // read a file whether or not a session is open.
    auto ws = dao::CreateWorkspace("", "admin", "");
    auto db = ws->OpenDatabase(file, false, false, connectOf(file));
    std::vector<std::string> out;
    // Selects every log column except logid and iuserid. Those two may differ between the main and
    // the archive, so rows from the two files can be compared on content alone.
    for (auto rs = db->OpenRecordset("SELECT sFirstName, sLastName, sstatus, sipaddress, sRemarks, "
                                     "sreturn, ddate FROM log WHERE " +
                                     where);
         !rs->isEOF(); rs->MoveNext()) {
        std::string row;
        for (int i = 0; i < rs->FieldCount(); ++i)
            row += rs->Fields(i).Value().text() + "|";
        out.push_back(row);
    }
    ws->Close();
    // Sorting makes the comparison independent of the order in which either database returns its
    // rows.
    std::sort(out.begin(), out.end());
    return out;
}

// Each test starts with fresh databases in `folder` and the fixture's 1208 log rows in the main
// log.
class LogMaintenanceTest : public AdminTest {
  protected:
    LogMaintenanceTest() {
        makeDatabases(folder);
        addLogRows(folder, fixtureDates());
    }
    // Both paths follow `folder`, so they point into the new folder whenever a test reassigns it.
    std::filesystem::path main() const { return folder / "bvs2k.mdb"; }
    std::filesystem::path archive() const { return folder / "archive.mdb"; }
};

} // namespace

TEST_F(LogMaintenanceTest, OldRowsGoUpToTheCutOffsMidnightInBatches) {
    const std::string cutOff = admin::logCutOff(kDay);
    ASSERT_EQ(cutOff, "2026-03-10 00:00:00");
    // Taken from the constructor's folder before the loop changes `folder`. Each case rebuilds the
    // same rows, so these values are the expected archive contents for both cases.
    const auto oldValues = copiedValues(main(), "ddate <= '" + cutOff + "'");
    // Collects the remarks of rows that are not old, counting rows with a NULL date as kept, for
    // comparison after the old rows are gone.
    const auto keptRemarks = value(main(),
                                   "SELECT group_concat(sRemarks) FROM log WHERE NOT "
                                   "ddate <= ? OR ddate IS NULL",
                                   {cutOff});
    struct Case {
        const char* what;
        bool archives;
    };
    for (const Case c : {Case{"delete", false}, Case{"archive", true}}) {
        SCOPED_TRACE(c.what);
        // The assignment moves main() and archive() to a fresh folder per case, so delete and
        // archive each start from identical files.
        makeDatabases(folder = machine.root() / c.what);
        addLogRows(folder, fixtureDates());
        admin::MaintenanceSession session(folder, kTestDbPassword);
        EXPECT_EQ(admin::countOldLogRows(session.main(), cutOff), kOld);
        std::vector<std::pair<long, long>> progress;
        // Records every (done, total) report, so the test can check both the batch boundaries and
        // the constant total.
        auto note = [&](long done, long total) { progress.emplace_back(done, total); };
        const long handled =
            c.archives
                ? admin::archiveOldLogRows(session.main(), session.openArchive(), cutOff, note)
                : admin::deleteOldLogRows(session.main(), cutOff, note);
        // The session is closed before the checks open the same files through other connections.
        session.close();
        EXPECT_EQ(handled, kOld);
        // Three reports with total 1205: after 500, after 1000, and after the last 205 rows.
        EXPECT_EQ(progress,
                  (std::vector<std::pair<long, long>>{{500, kOld}, {1000, kOld}, {kOld, kOld}}));
        // The midnight of the chosen day is old, a second later is not, nor is a row without a
        // date.
        EXPECT_EQ(count(main()), kKept);
        EXPECT_EQ(value(main(), "SELECT group_concat(sRemarks) FROM log"), keptRemarks);
        if (c.archives) {
            // A where clause of "1" selects every archived row.
            EXPECT_EQ(copiedValues(archive(), "1"), oldValues);
            // The first two columns take the archive's own: a new key, no user id.
            EXPECT_EQ(value(archive(), "SELECT min(logid) || '-' || max(logid) || '-' || "
                                       "count(iuserid) FROM log"),
                      "1-" + std::to_string(kOld) + "-0");
        } else {
            // Deleting never writes to the archive.
            EXPECT_EQ(count(archive()), 0);
        }
    }
}

TEST_F(LogMaintenanceTest, ArchiveWithOtherColumnsIsRefusedBeforeAnyRowMoves) {
    // Each schema differs from the main log table in column order, column count, or table name.
    const char* archives[] = {
        // The same names, two of them swapped.
        "CREATE TABLE log (logid INTEGER PRIMARY KEY AUTOINCREMENT, iuserid INTEGER, "
        "sFirstName TEXT, sLastName TEXT, sstatus TEXT, sipaddress TEXT, sreturn TEXT, "
        "sRemarks TEXT, ddate DATETIME)",
        // A column fewer.
        "CREATE TABLE log (logid INTEGER PRIMARY KEY AUTOINCREMENT, iuserid INTEGER, "
        "sFirstName TEXT, sLastName TEXT, sstatus TEXT, sRemarks TEXT, sreturn TEXT, "
        "ddate DATETIME)",
        // No log table at all.
        "CREATE TABLE other (x)",
    };
    for (const char* schema : archives) {
        SCOPED_TRACE(schema);
        // The archive file is removed and recreated, so each schema starts in an empty file.
        std::filesystem::remove(archive());
        {
            auto ws = dao::CreateWorkspace("", "admin", "");
            ws->CreateDatabase(archive())->Execute(schema);
            ws->Close();
        }
        admin::MaintenanceSession session(folder, kTestDbPassword);
        // Three arguments, without a progress callback.
        EXPECT_THROW(
            admin::archiveOldLogRows(session.main(), session.openArchive(), admin::logCutOff(kDay)),
            admin::ArchiveMismatch);
        session.close();
        // All 1208 rows are still in the main database, so the check came before the first batch.
        EXPECT_EQ(count(main()), kOld + kKept);
    }
}

TEST_F(LogMaintenanceTest, ArchiveFailingHalfWayKeepsEveryRowInOneDatabase) {
    {
        auto ws = dao::CreateWorkspace("", "admin", "");
        // The trigger lets inserts through while the archive holds fewer than 700 rows. The first
        // batch of 500 gets in, and the second batch aborts at its 201st row.
        ws->OpenDatabase(archive())->Execute(
            "CREATE TRIGGER full BEFORE INSERT ON log WHEN (SELECT count(*) FROM log) >= 700 "
            "BEGIN SELECT RAISE(ABORT, 'the archive is full'); END");
        ws->Close();
    }
    admin::MaintenanceSession session(folder, kTestDbPassword);
    try {
        admin::archiveOldLogRows(session.main(), session.openArchive(), admin::logCutOff(kDay));
        // Reached only if archiving returned normally.
        ADD_FAILURE() << "no failure";
    } catch (const dao::Error& e) {
        // The trigger's RAISE message must reach the caller inside the error's description.
        EXPECT_NE(e.description().find("the archive is full"), std::string::npos);
    }
    session.close();
    // The first batch moved; the second was undone in the archive and never left the main.
    EXPECT_EQ(count(archive()), 500);
    // 1208 − 500 = 708 rows remain in the main database.
    EXPECT_EQ(count(main()), kOld + kKept - 500);
    auto all = copiedValues(main(), "1");
    const auto archived = copiedValues(archive(), "1");
    all.insert(all.end(), archived.begin(), archived.end());
    std::sort(all.begin(), all.end());
    // After merging and sorting, a row present in both files would sit next to its copy.
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "a row in both";
    // 1208 rows in total means no row was lost between the two files.
    EXPECT_EQ(all.size(), static_cast<size_t>(kOld + kKept));
}

TEST_F(LogMaintenanceTest, ButtonsAskThenReportInTheFormsWords) {
    struct Case {
        const char* button;
        const char* title;
        const char* question;
        const char* none;
        long archived; // rows in the archive after Yes
    };
    for (const Case c :
         {Case{"Command4", "Delete Log Records",
               "This will permanently delete all records prior to ", "No Records to Delete", 0},
          Case{"Command6", "Archive Log Records", "This will Archive records prior to ",
               "No Records to Archive", kOld}}) {
        SCOPED_TRACE(c.button);
        makeDatabases(folder = machine.root() / c.button);
        addLogRows(folder, fixtureDates());
        auto form = makeForm();
        auto* cal = control<QCalendarWidget>(*form, "cal");
        auto* button = control<QPushButton>(*form, c.button);
        // A snapshot of the main database, compared after the No answer and after the case with no
        // old rows.
        const std::string before = contents(main());

        // No, the default: nothing happens.
        boxes.clear();
        cal->setSelectedDate(QDate(2026, 3, 10));
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_EQ(boxes.size(), 1u);
        // The question gives the day as M/D/YYYY and says that a row stamped at that day's
        // midnight is included.
        EXPECT_EQ(boxes[0].text, std::string(c.question) +
                                     "3/10/2026\n\nRecords stamped 3/10/2026 12:00:00 AM "
                                     "(midnight at its start) are included.");
        EXPECT_EQ(boxes[0].caption, c.title);
        EXPECT_EQ(boxes[0].icon, ui::MsgIcon::Stop);
        EXPECT_EQ(boxes[0].buttons, ui::MsgButtons::YesNo);
        EXPECT_EQ(ui::DefaultAnswer(boxes[0]), ui::IDNO);
        EXPECT_EQ(contents(main()), before);

        // A day before every row: nothing is old.
        boxes.clear();
        answers = {ui::IDYES};
        // Every fixture row is dated in 2026, so a cut-off of 2025-12-31 finds no old rows.
        cal->setSelectedDate(QDate(2025, 12, 31));
        QTest::mouseClick(button, Qt::LeftButton);
        // The question text was already checked above, so it is reused here. The three boxes are
        // the question, the case's nothing-to-do message, and Done Processing.
        EXPECT_EQ(boxTexts(), (std::vector<std::string>{boxes[0].text, c.none, "Done Processing"}));
        EXPECT_EQ(contents(main()), before);

        boxes.clear();
        answers = {ui::IDYES};
        cal->setSelectedDate(QDate(2026, 3, 10));
        QTest::mouseClick(button, Qt::LeftButton);
        // With old rows present there is no nothing-to-do message, only the question and Done
        // Processing.
        EXPECT_EQ(boxTexts(), (std::vector<std::string>{boxes[0].text, "Done Processing"}));
        EXPECT_EQ(boxes[1].caption, "BVSAdmin");
        EXPECT_EQ(count(main()), kKept);
        // Deleting leaves the archive empty; archiving moves all 1205 old rows.
        EXPECT_EQ(count(archive()), c.archived);
    }
}

TEST_F(LogMaintenanceTest, ArchiveButtonWithoutArchiveFileChangesNothing) {
    // With the archive file gone, the Yes answer leads to a second box instead of any row moving.
    std::filesystem::remove(archive());
    auto form = makeForm();
    control<QCalendarWidget>(*form, "cal")->setSelectedDate(QDate(2026, 3, 10));
    boxes.clear();
    answers = {ui::IDYES};
    QTest::mouseClick(control<QPushButton>(*form, "Command6"), Qt::LeftButton);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_NE(boxes[1].text.find("Could not find file"), std::string::npos) << boxes[1].text;
    EXPECT_NE(boxes[1].text.find("archive.mdb"), std::string::npos) << boxes[1].text;
    // All 1208 rows stay in the main database.
    EXPECT_EQ(count(main()), kOld + kKept);
    // The failure does not create an empty archive file.
    EXPECT_FALSE(std::filesystem::exists(archive()));
}

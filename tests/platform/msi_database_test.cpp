// The package database functions the setup engine calls, in-process on a small package: views
// with parameters, fetch and update of fetched rows, commit and drop, summary information,
// and the answers for files that are no package.
#include "msi/database.h"
#include "msi/package.h"
#include "temp_machine.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace bvs::msi;
namespace fs = std::filesystem;

namespace {

class MsiDatabase : public ::testing::Test {
  protected:
    void SetUp() override {
        path_ = (machine_.root() / "p.msi").string();
        // The seed rows feed every expected value below: shortcut S1 under P0000002A_1 is the row
        // the update targets, and S2 under P0000002B_1 must stay as it is.
        auto db = createPackage(path_);
        // Summary PID 7 is the value read back later as PID_TEMPLATE. PID 2 is not seeded, so it
        // reads as VT_EMPTY.
        db.exec("INSERT INTO _SummaryInformation VALUES (7, 'Intel;1033'), (9, "
                "'{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}'), "
                "(15, 0);"
                "INSERT INTO Component (Component, ComponentId, Directory_) VALUES ('C1', '{A}', "
                "'TARGETDIR'), "
                "('C2', '{B}', 'TARGETDIR');"
                "INSERT INTO Shortcut (Shortcut, Directory_, Name, Component_, Description) VALUES "
                "('S1', 'P0000002A_1', 'Old~1|Old', 'C1', 'old'), ('S2', 'P0000002B_1', "
                "'Keep~1|Keep', 'C2', 'keep');");
    }

    // The rows of a one-column query, read through a fresh read-only handle.
    std::vector<std::string> column(const std::string& sql) {
        // A separate read-only handle for each check means only what a writing handle committed is
        // seen, not its pending state.
        Database db;
        EXPECT_EQ(MsiOpenDatabase(path_, OpenMode::ReadOnly, db), ERROR_SUCCESS);
        View view;
        EXPECT_EQ(MsiDatabaseOpenView(db, sql, view), ERROR_SUCCESS);
        EXPECT_EQ(MsiViewExecute(view, nullptr), ERROR_SUCCESS);
        std::vector<std::string> out;
        Record row;
        // Fetch returns a non-success code once the rows run out. An empty result gives an empty
        // vector.
        while (MsiViewFetch(view, row) == ERROR_SUCCESS) {
            std::string value;
            // Only field 1 is read, so the query passed in must select a single column.
            MsiRecordGetString(row, 1, value);
            out.push_back(value);
        }
        return out;
    }

    bvs::test::TempMachine machine_;
    std::string path_;
};

} // namespace

// Both bound strings carry single and double quotes and must come back byte for byte, so the
// values must reach the table as data, not as SQL text. The third parameter limits the change to
// S1.
TEST_F(MsiDatabase, UpdatesWithBoundParametersAndCommits) {
    Database db;
    ASSERT_EQ(MsiOpenDatabase(path_, OpenMode::Direct, db), ERROR_SUCCESS);
    View view;
    ASSERT_EQ(
        MsiDatabaseOpenView(
            db, "UPDATE `Shortcut` SET `Name` = ?, `Description` = ? WHERE `Directory_` = ?", view),
        ERROR_SUCCESS);
    // Record fields are numbered from 1: one field for each ? marker, in the order they appear in
    // the SQL.
    Record params = MsiCreateRecord(3);
    MsiRecordSetString(params, 1, "Bob's~1|Bob's \"Tool\"");
    MsiRecordSetString(params, 2, "it's 'quoted'");
    MsiRecordSetString(params, 3, "P0000002A_1");
    ASSERT_EQ(MsiViewExecute(view, &params), ERROR_SUCCESS);
    ASSERT_EQ(MsiDatabaseCommit(db), ERROR_SUCCESS);
    MsiCloseHandle(view);
    MsiCloseHandle(db);
    // ORDER BY Shortcut puts S1 first, so entry one is the updated name and entry two is S2's
    // unchanged one.
    EXPECT_EQ(column("SELECT `Name` FROM `Shortcut` ORDER BY `Shortcut`"),
              (std::vector<std::string>{"Bob's~1|Bob's \"Tool\"", "Keep~1|Keep"}));
    EXPECT_EQ(column("SELECT Description FROM Shortcut WHERE Shortcut = 'S1'"),
              (std::vector<std::string>{"it's 'quoted'"}));
}

TEST_F(MsiDatabase, ChangesWithoutCommitAreDropped) {
    {
        Database db;
        // The braces end db and view before the read-back, so the delete is dropped when the
        // handles are destroyed, with no commit or close. Both seeded shortcuts must still be
        // counted afterwards.
        ASSERT_EQ(MsiOpenDatabase(path_, OpenMode::Transact, db), ERROR_SUCCESS);
        View view;
        ASSERT_EQ(MsiDatabaseOpenView(db, "DELETE FROM Shortcut", view), ERROR_SUCCESS);
        ASSERT_EQ(MsiViewExecute(view, nullptr), ERROR_SUCCESS);
    }
    EXPECT_EQ(column("SELECT Shortcut FROM Shortcut").size(), 2u);
    // A read-only package refuses a change.
    Database db;
    ASSERT_EQ(MsiOpenDatabase(path_, OpenMode::ReadOnly, db), ERROR_SUCCESS);
    View view;
    // On a ReadOnly handle the refusal comes at OpenView already, before any execute.
    EXPECT_NE(MsiDatabaseOpenView(db, "DELETE FROM Shortcut", view), ERROR_SUCCESS);
    // A malformed query gets its own code, ERROR_BAD_QUERY_SYNTAX, while the read-only refusal is
    // only checked as non-success.
    EXPECT_EQ(MsiDatabaseOpenView(db, "SELECT nonsense FROM", view), ERROR_BAD_QUERY_SYNTAX);
}

TEST_F(MsiDatabase, FetchedRowsAreUpdatedInPlace) {
    Database db;
    ASSERT_EQ(MsiOpenDatabase(path_, OpenMode::Direct, db), ERROR_SUCCESS);
    View view;
    ASSERT_EQ(MsiDatabaseOpenView(db, "SELECT `ComponentId` FROM `Component`", view),
              ERROR_SUCCESS);
    ASSERT_EQ(MsiViewExecute(view, nullptr), ERROR_SUCCESS);
    Record row;
    int n = 0;
    while (MsiViewFetch(view, row) == ERROR_SUCCESS) {
        // The read-back orders by Component, so expecting {NEW-1}, {NEW-2} means the view must
        // fetch C1 before C2.
        MsiRecordSetString(row, 1, "{NEW-" + std::to_string(++n) + "}");
        ASSERT_EQ(MsiViewModify(view, ModifyMode::Update, row), ERROR_SUCCESS);
    }
    EXPECT_EQ(n, 2);
    // A record that this view did not fetch cannot be written back.
    Record stranger = MsiCreateRecord(1);
    // The stranger has one field, just like the fetched rows, so the refusal rests on where the
    // record came from, not on its shape.
    EXPECT_EQ(MsiViewModify(view, ModifyMode::Update, stranger), ERROR_FUNCTION_FAILED);
    ASSERT_EQ(MsiDatabaseCommit(db), ERROR_SUCCESS);
    MsiCloseHandle(view);
    MsiCloseHandle(db);
    EXPECT_EQ(column("SELECT ComponentId FROM Component ORDER BY Component"),
              (std::vector<std::string>{"{NEW-1}", "{NEW-2}"}));
}

// Fields convert between kinds: an integer reads as text, numeric text reads as an integer, and
// other text reads as MSI_NULL_INTEGER.
TEST_F(MsiDatabase, RecordFields) {
    Record r = MsiCreateRecord(3);
    EXPECT_EQ(MsiRecordGetFieldCount(r), 3u);
    MsiRecordSetInteger(r, 1, 42);
    MsiRecordSetString(r, 2, "17");
    MsiRecordSetString(r, 3, "text");
    EXPECT_EQ(MsiRecordGetInteger(r, 1), 42);
    EXPECT_EQ(MsiRecordGetInteger(r, 2), 17);
    EXPECT_EQ(MsiRecordGetInteger(r, 3), MSI_NULL_INTEGER);
    std::string s;
    MsiRecordGetString(r, 1, s);
    EXPECT_EQ(s, "42");
    // Field 4 is past the count of 3, so the write is refused.
    EXPECT_EQ(MsiRecordSetString(r, 4, "x"), ERROR_INVALID_PARAMETER);
    MsiRecordSetString(r, 3, "");
    EXPECT_TRUE(MsiRecordIsNull(r, 3));
}

TEST_F(MsiDatabase, SummaryInformationByPathAndThroughTheDatabase) {
    SummaryInfo info;
    // The update count of 1 lets the set below succeed. With 0, at the end of the test, a set
    // fails.
    ASSERT_EQ(MsiGetSummaryInformation(nullptr, path_, 1, info), ERROR_SUCCESS);
    unsigned type = 0;
    int number = 0;
    std::string text;
    ASSERT_EQ(MsiSummaryInfoGetProperty(info, PID_TEMPLATE, type, number, text), ERROR_SUCCESS);
    EXPECT_EQ(type, VT_LPSTR);
    EXPECT_EQ(text, "Intel;1033");
    MsiSummaryInfoGetProperty(info, 2, type, number, text);
    EXPECT_EQ(type, VT_EMPTY);
    ASSERT_EQ(MsiSummaryInfoSetProperty(info, PID_WORDCOUNT, VT_I4, 8, ""), ERROR_SUCCESS);
    ASSERT_EQ(MsiSummaryInfoPersist(info), ERROR_SUCCESS);
    MsiCloseHandle(info);

    Database db;
    ASSERT_EQ(MsiOpenDatabase(path_, OpenMode::Direct, db), ERROR_SUCCESS);
    // When a database is given, the path is passed empty and the summary comes from that open
    // database.
    ASSERT_EQ(MsiGetSummaryInformation(&db, "", 1, info), ERROR_SUCCESS);
    MsiSummaryInfoGetProperty(info, PID_WORDCOUNT, type, number, text);
    EXPECT_EQ(type, VT_I4);
    EXPECT_EQ(number, 8);
    MsiSummaryInfoSetProperty(info, PID_TEMPLATE, VT_LPSTR, 0, "x64;1033");
    ASSERT_EQ(MsiSummaryInfoPersist(info), ERROR_SUCCESS);
    // Persist is followed by a commit of the Direct handle. The check then reads PID 7 straight
    // from _SummaryInformation, the table the seed wrote the summary into.
    ASSERT_EQ(MsiDatabaseCommit(db), ERROR_SUCCESS);
    MsiCloseHandle(info);
    MsiCloseHandle(db);
    EXPECT_EQ(column("SELECT Value FROM _SummaryInformation WHERE PID = 7"),
              (std::vector<std::string>{"x64;1033"}));

    // Without an update count nothing can be changed.
    ASSERT_EQ(MsiGetSummaryInformation(nullptr, path_, 0, info), ERROR_SUCCESS);
    EXPECT_EQ(MsiSummaryInfoSetProperty(info, PID_WORDCOUNT, VT_I4, 2, ""), ERROR_FUNCTION_FAILED);
}

TEST_F(MsiDatabase, FilesThatAreNoPackage) {
    const fs::path text = machine_.root() / "setup.msi";
    // The temporary stream is flushed and closed at the end of the statement, so the file holds
    // its text before the open below.
    std::ofstream(text) << "package";
    Database db;
    EXPECT_EQ(MsiOpenDatabase(text.string(), OpenMode::Direct, db), ERROR_INSTALL_PACKAGE_INVALID);
    // A path that does not exist reports ERROR_OPEN_FAILED, not the invalid-package code.
    EXPECT_EQ(MsiOpenDatabase((machine_.root() / "missing.msi").string(), OpenMode::ReadOnly, db),
              ERROR_OPEN_FAILED);
    SummaryInfo info;
    EXPECT_EQ(MsiGetSummaryInformation(nullptr, text.string(), 0, info),
              ERROR_INSTALL_PACKAGE_INVALID);
    // A package cut short, by as little as one byte, whose last page SQLite would read as zeros.
    const fs::path cut = machine_.root() / "cut.msi";
    // The machine root is fresh for each test, so the target does not exist yet. copy_file with
    // default options would throw if it did.
    fs::copy_file(path_, cut);
    fs::resize_file(cut, fs::file_size(cut) - 1);
    EXPECT_EQ(MsiOpenDatabase(cut.string(), OpenMode::ReadOnly, db), ERROR_INSTALL_PACKAGE_INVALID);
    EXPECT_EQ(MsiGetSummaryInformation(nullptr, cut.string(), 0, info),
              ERROR_INSTALL_PACKAGE_INVALID);
    // The file is left as it was.
    std::ifstream in(text);
    std::string content;
    std::getline(in, content);
    EXPECT_EQ(content, "package");
}

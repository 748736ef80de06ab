// The database engine on real files: the dynaset rules as a table of cases over one small
// fixture, fields and values, the database password, compaction, workspaces and sharing.
#include "dao/dao.h"

#include "crashing_child.h"
#include "run_process.h"
#include "temp_machine.h"

#include <gtest/gtest.h>

#include <fstream>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace dao = bvs::dao;
using bvs::test::inCrashingChild;
using bvs::test::TempMachine;

namespace {

// people: four rows; the recordsets below walk them by name, so the walk order differs from
// the id order.
constexpr const char* kFixture[] = {
    "CREATE TABLE people (id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "name VARCHAR(50) COLLATE NOCASE, grp INTEGER, seen DATETIME, notes MEMO)",
    "CREATE TABLE grps (gid INTEGER PRIMARY KEY AUTOINCREMENT, title VARCHAR(50))",
    "INSERT INTO grps (title) VALUES ('Sales'), ('Lab')",
    "INSERT INTO people (name, grp, seen) VALUES ('dora', 1, '2026-01-04 10:00:00'), "
    "('Bob', 2, NULL), ('cid', 2, '2026-01-03 09:00:00'), ('Ann', 1, '2026-01-01 08:00:00')",
};
// Runs the database engine's recordsets against real files made under a temporary root, each
// fixture test starting from the same small table of people and groups. DaoTest creates a
// workspace and a database for each test, and other() opens a second connection to the same file
// for cases that need writes from another program. The dynaset rules are data: each DynasetCase
// acts on the fixture and returns a text trace that is compared with its expected string, and one
// parameterised test runs two tables, one with the default row fixing and one with rows fixed when
// walked. Later tests cover field metadata, schema changes, locking, the write-ahead log, database
// passwords, compaction, backup after a crash, and the refusal of empty files and linked log
// files.
constexpr const char* kByName = "SELECT * FROM [people] ORDER BY [name]";

// Runs f and expects it to throw a dao::Error with the given number and a non-empty source, and
// returns the error's description so cases can add it to their trace. Only dao::Error is caught,
// so any other exception reaches the test. If f returns normally, a failure is recorded and an
// empty string comes back, which also makes a trace differ.
std::string expectError(long number, const std::function<void()>& f) {
    try {
        f();
    } catch (const dao::Error& e) {
        EXPECT_EQ(e.number(), number) << e.description();
        EXPECT_FALSE(e.source().empty());
        return e.description();
    }
    ADD_FAILURE() << "no error " << number;
    return {};
}

// The names met by walking from the current row to the end.
std::string walk(dao::Recordset& rs) {
    std::string out;
    // The walk leaves the recordset at EOF, so callers that walk again first call MoveFirst or
    // Requery. A recordset already at EOF gives an empty string.
    for (; !rs.isEOF(); rs.MoveNext())
        out += (out.empty() ? "" : ",") + rs.Fields("name").Value().text();
    return out;
}

// Fixture for the file-based tests: SetUp creates a fresh database under the temporary root and
// fills it from kFixture, and the members below keep the workspaces and connections alive for the
// whole test.
class DaoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        file_ = machine_.root() / "fixture.db";
        ws_ = dao::CreateWorkspace("", "admin", "");
        // password_ is the connect text. It is empty here and set by PasswordTest's constructor,
        // which runs before SetUp, so the same SetUp makes a keyed file there.
        db_ = ws_->CreateDatabase(file_, password_);
        for (const char* sql : kFixture)
            db_->Execute(sql);
    }
    /// A second connection to the same file, as another program would open it.
    std::shared_ptr<dao::Database> other() {
        // The second workspace is made once and reused, but each call still opens a new connection
        // to the file.
        if (!ws2_) ws2_ = dao::CreateWorkspace("other", "admin", "");
        return ws2_->OpenDatabase(file_, false, false, password_);
    }

    // Provides the temporary root() under which each test's files are made.
    TempMachine machine_;
    // Connect text for the fixture database; when it is empty the file has no password.
    std::string password_;
    std::filesystem::path file_;
    // ws2_ stays null until other() first needs it.
    std::shared_ptr<dao::Workspace> ws_, ws2_;
    std::shared_ptr<dao::Database> db_;
    std::shared_ptr<dao::Database> otherDb_; ///< the second connection of a case
};

// One row of the dynaset tables: run drives recordsets on the fixture and builds a text trace,
// DynasetTest compares that trace with expected, and `what` is printed when they differ.
struct DynasetCase {
    const char* what;
    // Acts on the fixture and returns a trace; `other` gives a second connection.
    std::function<std::string(dao::Database& db, const std::function<dao::Database&()>& other)> run;
    const char* expected;
};

// Cases opened with the default row fixing. Walked by name the rows come as Ann, Bob, cid, dora,
// while the fixture's ids are dora 1, Bob 2, cid 3 and Ann 4.
const DynasetCase kDynasetCases[] = {
    {"walks in the query's order",
     [](dao::Database& db, auto&) {
         auto rs = db.OpenRecordset(kByName);
         return walk(*rs) + "|" + std::to_string(rs->RecordCount());
     },
     "Ann,Bob,cid,dora|4"},
    {"an empty result is EOF at once",
     [](dao::Database& db, auto&) {
         auto rs = db.OpenRecordset("SELECT * FROM people WHERE grp = ?", {9});
         // grp 9 matches no row, so the trace is isEOF 1 followed by RecordCount 0.
         return std::to_string(rs->isEOF()) + std::to_string(rs->RecordCount());
     },
     "10"},
    {"values are read live after another recordset writes",
     [](dao::Database& db, auto&) {
         auto a = db.OpenRecordset(kByName);
         auto b = db.OpenRecordset(kByName);
         std::string before = a->Fields("name").Value().text();
         // Both recordsets start on Ann. b renames her, and a reads the new name without moving.
         b->Edit();
         b->Fields("name") = "Anne";
         b->Update();
         return before + ">" + a->Fields("name").Value().text();
     },
     "Ann>Anne"},
    {"another connection's write is seen when the row is visited again",
     [](dao::Database& db, auto& other) {
         auto a = db.OpenRecordset(kByName);
         other().Execute("UPDATE people SET name = 'Annie' WHERE name = 'Ann'");
         // The other connection renames Ann while a sits on her row; MoveFirst visits the row
         // again and reads the new value.
         a->MoveFirst();
         return a->Fields("name").Value().text();
     },
     "Annie"},
    {"another connection's write is seen after the refresh time without moving",
     [](dao::Database& db, auto& other) {
         auto a = db.OpenRecordset(kByName);
         a->MoveNext();
         other().Execute("UPDATE people SET grp = 8 WHERE name = 'Bob'");
         // a stays on Bob without moving while the wait lets the refresh time pass; the case
         // depends on that time being shorter than 300 ms.
         std::this_thread::sleep_for(std::chrono::milliseconds(300));
         return a->Fields("grp").Value().text();
     },
     "8"},
    {"rows are fixed until Requery",
     [](dao::Database& db, auto& other) {
         auto rs = db.OpenRecordset(kByName);
         other().Execute("INSERT INTO people (name, grp) VALUES ('Abe', 1)");
         std::string before = walk(*rs);
         // Abe sorts first, but the first walk does not meet a row inserted after opening. Requery
         // rebuilds the row list and puts Abe in name order.
         rs->Requery();
         return before + "|" + walk(*rs);
     },
     "Ann,Bob,cid,dora|Abe,Ann,Bob,cid,dora"},
    {"AddNew appends the row at the end and keeps the current row",
     [](dao::Database& db, auto&) {
         auto rs = db.OpenRecordset(kByName);
         rs->MoveNext();
         rs->AddNew();
         rs->Fields("name") = "Aaron";
         rs->Fields("grp") = 1;
         rs->Update();
         // After AddNew and Update the recordset is still on Bob. Aaron would sort first by name,
         // yet he is appended at the end of the walk, and the count grows to 5.
         std::string current = rs->Fields("name").Value().text();
         rs->MoveFirst();
         return current + "|" + walk(*rs) + "|" + std::to_string(rs->RecordCount());
     },
     "Bob|Ann,Bob,cid,dora,Aaron|5"},
    {"LastModified leads to the added row and the id the database gave it",
     [](dao::Database& db, auto&) {
         auto rs = db.OpenRecordset(kByName);
         rs->AddNew();
         rs->Fields("name") = "Eve";
         rs->Update();
         std::string before = rs->Fields("name").Value().text();
         // LastModified leads back to the added row. AUTOINCREMENT gives Eve id 5, after the four
         // fixture ids.
         rs->setBookmark(rs->LastModified());
         std::string added = rs->Fields("name").Value().text() + rs->Fields("id").Value().text();
         rs->MoveFirst();
         rs->Delete();
         // MoveFirst and Delete removed Ann, and setting bookmark 0 (here the first, now deleted
         // row) must raise errRecordDeleted.
         std::string gone = expectError(dao::errRecordDeleted, [&] { rs->setBookmark(0); });
         return before + "," + added + "," + gone;
     },
     "Ann,Eve5,Record is deleted."},
    {"AddNew at EOF stays at EOF",
     [](dao::Database& db, auto&) {
         auto rs = db.OpenRecordset("SELECT * FROM people WHERE grp = 9");
         rs->AddNew();
         rs->Fields("name") = "Zed";
         rs->Update();
         bool eof = rs->isEOF();
         rs->MoveFirst();
         // The result starts empty, so the recordset is at EOF. Zed is added without leaving EOF,
         // and MoveFirst then finds the one added row, giving 1Zed.
         return std::to_string(eof) + walk(*rs);
     },
     "1Zed"},
    {"Delete during a walk carries on with the next row",
     [](dao::Database& db, auto&) {
         auto rs = db.OpenRecordset(kByName);
         std::string seen;
         for (; !rs->isEOF(); rs->MoveNext()) {
             std::string name = rs->Fields("name").Value().text();
             seen += name + ",";
             // Deleting the current row does not break the loop: MoveNext goes on to the following
             // row. All four names are seen while Bob and dora are removed, and both a fresh
             // recordset and RecordCount show the two rows left.
             if (name == "Bob" || name == "dora") rs->Delete();
         }
         auto left = db.OpenRecordset(kByName);
         return seen + "|" + walk(*left) + "|" + std::to_string(rs->RecordCount());
     },
     "Ann,Bob,cid,dora,|Ann,cid|2"},
    {"a deleted current row raises 3167 until the walk moves on",
     [](dao::Database& db, auto&) {
         auto rs = db.OpenRecordset(kByName);
         rs->Delete();
         std::string text = expectError(dao::errRecordDeleted, [&] { rs->Fields(0).Value(); });
         // Reading any field of the deleted current row raises 3167. MoveNext then reaches Bob
         // normally.
         rs->MoveNext();
         return text + "|" + rs->Fields("name").Value().text();
     },
     "Record is deleted.|Bob"},
    {"a new row that takes a deleted row's rowid shows once, as the new row",
     [](dao::Database& db, auto&) {
         // Without AUTOINCREMENT, SQLite gives the next row the highest rowid again.
         db.Execute("CREATE TABLE slots (n INTEGER, note VARCHAR(10) DEFAULT ' ')");
         db.Execute("INSERT INTO slots (n) VALUES (1), (2), (3)");
         // Three recordsets share the same rows. After remover deletes n 3 the highest rowid is 2,
         // so the row adder inserts for n 9 gets rowid 3 again.
         auto adder = db.OpenRecordset("SELECT * FROM slots ORDER BY n");
         auto bystander = db.OpenRecordset("SELECT * FROM slots ORDER BY n");
         auto remover = db.OpenRecordset("SELECT * FROM slots ORDER BY n");
         remover->FindFirst("n = 3");
         remover->Delete();
         adder->AddNew();
         adder->Fields("n") = 9;
         adder->Update();
         auto ns = [](dao::Recordset& rs) {
             std::string out;
             for (rs.MoveFirst(); !rs.isEOF(); rs.MoveNext())
                 out += rs.Fields("n").Value().text();
             return out;
         };
         std::string old = expectError(dao::errRecordDeleted, [&] { bystander->setBookmark(2); });
         // adder shows 9 once, at the end where it appended it, and not again at the place of the
         // deleted n 3. bystander and remover skip that rowid, and bystander's bookmark 2 still
         // raises errRecordDeleted.
         return ns(*adder) + "|" + ns(*bystander) + "|" + ns(*remover) + "|" + old;
     },
     "129|12|12|Record is deleted."},
    {"the same when a statement adds the row",
     [](dao::Database& db, auto&) {
         db.Execute("CREATE TABLE slots (n INTEGER)");
         db.Execute("INSERT INTO slots (n) VALUES (1), (2), (3)");
         // [Slots] opens the table created as slots, so bracketed names match without case.
         auto rs = db.OpenRecordset("SELECT * FROM [Slots] ORDER BY n");
         db.Execute("DELETE FROM slots WHERE n = 3");
         // Row 8 takes rowid 3, freed by the delete. The open recordset's rows skip that rowid,
         // giving 12, and after Requery the row is listed, giving 128.
         db.Execute("INSERT INTO slots (n) VALUES (8)");
         std::string out;
         for (rs->MoveFirst(); !rs->isEOF(); rs->MoveNext())
             out += rs->Fields("n").Value().text();
         out += "|";
         rs->Requery();
         for (; !rs->isEOF(); rs->MoveNext())
             out += rs->Fields("n").Value().text();
         return out;
     },
     "12|128"},
    {"a row deleted by another connection is skipped",
     [](dao::Database& db, auto& other) {
         auto rs = db.OpenRecordset(kByName);
         // Bob is deleted through the other connection before the walk starts, and the walk passes
         // over his row.
         other().Execute("DELETE FROM people WHERE name = 'Bob'");
         return walk(*rs);
     },
     "Ann,cid,dora"},
    {"FindFirst lands on the first match in the recordset's order",
     [](dao::Database& db, auto&) {
         auto rs = db.OpenRecordset("SELECT * FROM people ORDER BY name DESC");
         rs->FindFirst("grp = ?", {2});
         std::string a = rs->Fields("name").Value().text();
         rs->FindFirst("[GRP] = ? AND id < ?", {1, 100});
         // In descending order the rows are dora, cid, Bob, Ann, so the first grp 2 match is cid
         // even though Bob also has grp 2. The second find matches dora with NoMatch 0, and [GRP]
         // shows that criteria column names ignore case and brackets.
         return a + "," + rs->Fields("name").Value().text() + std::to_string(rs->NoMatch());
     },
     "cid,dora0"},
    {"FindFirst sees values written after opening",
     [](dao::Database& db, auto& other) {
         auto rs = db.OpenRecordset(kByName);
         other().Execute("UPDATE people SET grp = 7 WHERE name = 'cid'");
         // cid's grp is changed to 7 after opening; FindFirst compares the current value, not the
         // value seen at opening.
         rs->FindFirst("grp = 7");
         return rs->Fields("name").Value().text();
     },
     "cid"},
    {"NoMatch leaves no current row",
     [](dao::Database& db, auto&) {
         auto rs = db.OpenRecordset(kByName);
         // The value is bound as one parameter, so the quoted text is compared as a whole name and
         // matches nothing. The failed find sets NoMatch and leaves no current row, with isEOF
         // true.
         rs->FindFirst("name = ?", {"x' OR '1'='1"});
         std::string text = expectError(dao::errNoCurrentRecord, [&] { rs->Fields(0).Value(); });
         return std::to_string(rs->NoMatch()) + std::to_string(rs->isEOF()) + text;
     },
     "11No current record."},
    {"no current row past the end",
     [](dao::Database& db, auto&) {
         auto rs = db.OpenRecordset(kByName);
         walk(*rs);
         std::string a = expectError(dao::errNoCurrentRecord, [&] { rs->Fields("name").Value(); });
         // After the walk the recordset is past the end, and reading a field, MoveNext and Edit
         // each raise errNoCurrentRecord.
         std::string b = expectError(dao::errNoCurrentRecord, [&] { rs->MoveNext(); });
         std::string c = expectError(dao::errNoCurrentRecord, [&] { rs->Edit(); });
         return a + b + c;
     },
     "No current record.No current record.No current record."},
    {"Edit writes only the assigned fields",
     [](dao::Database& db, auto& other) {
         auto rs = db.OpenRecordset(kByName);
         rs->Edit();
         other().Execute("UPDATE people SET grp = 5 WHERE name = 'Ann'");
         rs->Fields("seen") = "2026-02-02 02:02:02";
         rs->Update();
         // While Ann is being edited the other connection sets her grp to 5. Update writes only
         // seen, so grp 5 survives and is read back next to the new date.
         return rs->Fields("grp").Value().text() + "|" + rs->Fields("seen").Value().text();
     },
     "5|2026-02-02 02:02:02"},
    {"moving drops unsaved assignments",
     [](dao::Database& db, auto&) {
         auto rs = db.OpenRecordset(kByName);
         rs->Edit();
         rs->Fields("name") = "Lost";
         rs->MoveFirst();
         // MoveFirst drops the edit even though it lands on the same row: the name reads Ann
         // again, and Update then raises errUpdateWithoutEdit.
         return rs->Fields("name").Value().text() +
                expectError(dao::errUpdateWithoutEdit, [&] { rs->Update(); });
     },
     "AnnUpdate or CancelUpdate without AddNew or Edit."},
    {"Null is kept apart from empty text",
     [](dao::Database& db, auto&) {
         auto rs = db.OpenRecordset("SELECT * FROM people WHERE name = 'Bob'");
         rs->Edit();
         rs->Fields("notes") = "";
         rs->Update();
         auto seen = rs->Fields("seen").Value(), notes = rs->Fields("notes").Value();
         // Bob's seen was never set and stays Null, while notes set to an empty string is text and
         // not Null, so the trace is 1, 0, 1.
         return std::to_string(seen.isNull()) + std::to_string(notes.isNull()) +
                std::to_string(notes.isText());
     },
     "101"},
    {"a join reads and writes each table by Table.column",
     [](dao::Database& db, auto&) {
         auto rs = db.OpenRecordset("SELECT p.name, grps.title, p.grp FROM people AS p "
                                    "LEFT JOIN grps ON grps.gid = p.grp ORDER BY p.name");
         rs->Edit();
         rs->Fields("GRPS.TITLE") = "Sales team";
         // Field names match without case and may carry the table name or the alias. Each
         // assignment goes to its own table, so one Update changes a grps row and a people row.
         rs->Fields("p.name") = "Ann B";
         rs->Update();
         auto check = db.OpenRecordset("SELECT title FROM grps WHERE gid = 1");
         // title and Name read back the new values without a table prefix, and a separate query
         // confirms that grps row 1 changed.
         return rs->Fields("title").Value().text() + "," + rs->Fields("Name").Value().text() + "," +
                check->Fields(0).Value().text();
     },
     "Sales team,Ann B,Sales team"},
    {"an outer join's missing side reads Null",
     [](dao::Database& db, auto&) {
         db.Execute("INSERT INTO people (name, grp) VALUES ('Ghost', 9)");
         auto rs = db.OpenRecordset("SELECT people.name, grps.title FROM people LEFT JOIN grps "
                                    "ON grps.gid = people.grp WHERE people.grp = 9");
         // Ghost's grp 9 has no grps row, so the left join gives Null for title rather than empty
         // text.
         return rs->Fields("grps.title").Value().isNull() ? "null" : "value";
     },
     "null"},
    {"a bare table name opens the whole table",
     [](dao::Database& db, auto&) {
         auto rs = db.OpenRecordset("[People]");
         rs->AddNew();
         rs->Fields("name") = "Eve";
         rs->Update();
         // A bracketed name without SELECT opens all of people as an updatable recordset: 4 rows
         // plus Eve gives 5, followed by 1 for Updatable.
         return std::to_string(rs->RecordCount()) + std::to_string(rs->Updatable());
     },
     "51"},
    {"many composed statements outgrow the statement cache safely",
     [](dao::Database& db, auto&) {
         auto rs = db.OpenRecordset(kByName);
         std::string out;
         for (int i = 0; i < 500; ++i) {
             // Each pass composes a new FindFirst text, for ids 1 to 500. Only ids 1 to 4 exist,
             // giving the initials of dora, Bob, cid and Ann in id order, dBcA, and the walk
             // afterwards shows the recordset still works.
             rs->FindFirst("id = " + std::to_string(i % 600 + 1));
             if (!rs->NoMatch()) out += rs->Fields("name").Value().text().substr(0, 1);
         }
         rs->MoveFirst();
         return out + "|" + walk(*rs);
     },
     "dBcA|Ann,Bob,cid,dora"},
    {"a walk fetches the rows past a change a page at a time, joined rows and gaps included",
     [](dao::Database& db, auto& other) {
         // 300 rows in two groups, walked from the highest; another program deletes every
         // third row and renames a group when a third of the walk is done.
         db.Execute("CREATE TABLE many (n INTEGER PRIMARY KEY AUTOINCREMENT, g INTEGER)");
         // AUTOINCREMENT numbers the rows 1 to 300 and g is 1 + i % 2, so odd n fall in group 2
         // and even n in group 1.
         db.Execute("WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < "
                    "300) INSERT INTO many (g) SELECT 1 + i % 2 FROM c");
         auto rs = db.OpenRecordset("SELECT many.n, grps.title FROM many JOIN grps ON grps.gid "
                                    "= many.g ORDER BY many.n DESC");
         long rows = 0, sum = 0, renamed = 0;
         for (; !rs->isEOF(); rs->MoveNext(), ++rows) {
             // rows counts the rows read. At 100 the walk has read 300 down to 201 and stands on
             // 200 when the other program changes the data.
             if (rows == 100) {
                 other().Execute("DELETE FROM many WHERE n % 3 = 0");
                 other().Execute("UPDATE grps SET title = 'Lab2' WHERE gid = 2");
             }
             sum += rs->Fields("n").Value().toLong();
             renamed += rs->Fields("title").Value().text() == "Lab2";
         }
         // The sum is 25050 for 300 down to 201, plus 20100 - 6633 = 13467 for 1 to 200 without
         // the multiples of 3, which gives 38517.
         return std::to_string(rows) + "|" + std::to_string(sum) + "|" + std::to_string(renamed);
     },
     // 300 to 201 whole; then 200 to 1 without the 66 multiples of 3; the odd ones of those
     // (67 rows) are in the renamed group.
     "234|38517|67"},
    {"inside a transaction the own changes show and a rollback brings the old values back",
     [](dao::Database& db, auto&) {
         auto a = db.OpenRecordset(kByName);
         auto b = db.OpenRecordset(kByName);
         db.BeginTrans();
         b->Edit();
         b->Fields("name") = "Anne";
         b->Update();
         // Inside the transaction, a sees b's uncommitted rename; after Rollback it reads Ann
         // again.
         std::string out = a->Fields("name").Value().text();
         db.Rollback();
         out += "," + a->Fields("name").Value().text();
         db.BeginTrans();
         // A second BeginTrans before a commit raises 3003, so transactions do not nest. After the
         // commit, another CommitTrans raises 3034.
         out += "," + expectError(3003, [&] { db.BeginTrans(); });
         db.CommitTrans();
         return out + "," + expectError(3034, [&] { db.CommitTrans(); });
     },
     "Anne,Ann,Could not start transaction; too many transactions already nested.,You tried to "
     "commit or rollback a transaction without first beginning a transaction."},
    {"a grouped query is a read-only snapshot",
     [](dao::Database& db, auto&) {
         auto rs =
             db.OpenRecordset("SELECT grp, count(*) AS n FROM people GROUP BY grp ORDER BY grp");
         std::string out = rs->Fields("n").Value().text();
         out += std::to_string(rs->Updatable());
         expectError(dao::errReadOnly, [&] { rs->Edit(); });
         expectError(dao::errNotSupported, [&] { rs->FindFirst("grp = 1"); });
         rs->MoveNext();
         return out + rs->Fields(1).Value().text();
     },
     "202"},
};

// A cursor over people by name that fixes its rows when first walked.
std::unique_ptr<dao::Recordset> walked(dao::Database& db, const char* sql = kByName,
                                       const std::vector<dao::Variant>& params = {}) {
    // Opens with FixRows::WhenWalked; params binds the query's own ? marks.
    return db.OpenRecordset(sql, params, dao::FixRows::WhenWalked);
}

// The same kind of cases for recordsets that fix their rows only when first walked, run by the
// FixedWhenWalked instantiation.
const DynasetCase kWalkedCases[] = {
    {"opening, AddNew and a find read no row but the one found; the walk sees the added row "
     "in its place",
     [](dao::Database& db, auto&) {
         const uint64_t before = dao::engineCounts().rowsRead;
         auto rs = walked(db);
         for (const char* name : {"Cal", "Eve"}) {
             rs->AddNew();
             rs->Fields("name") = name;
             rs->Update();
         }
         rs->FindFirst("name = ?", {"cid"});
         // rowsRead is taken before opening and after the find. The difference is 1, the cid row,
         // so opening and the two AddNew calls read no rows.
         const uint64_t read = dao::engineCounts().rowsRead - before;
         const std::string found = rs->Fields("grp").Value().text();
         // Unlike the default recordset, the walk here puts Cal and Eve in name order: Cal between
         // Bob and cid, Eve after dora.
         rs->MoveFirst();
         return std::to_string(read) + "|" + found + "|" + walk(*rs);
     },
     "1|2|Ann,Bob,Cal,cid,dora,Eve"},
    {"a find sees rows another program added; once walked the rows are fixed until Requery",
     [](dao::Database& db, auto& other) {
         auto rs = walked(db);
         other().Execute("INSERT INTO people (name, grp) VALUES ('Abe', 3)");
         // Nothing has been walked yet, so the find reaches Abe, added by the other program after
         // opening.
         rs->FindFirst("grp = ?", {3});
         std::string out = rs->Fields("name").Value().text() + "|";
         rs->MoveNext();
         // Walking on from Abe fixes the rows, and the rest are Ann, Bob, cid, dora.
         out += walk(*rs) + "|";
         other().Execute("INSERT INTO people (name, grp) VALUES ('Zoe', 3)");
         // Zoe, added after the walk, is not found, so NoMatch is 1. After Requery the find
         // reaches her with grp 3, and the count is 6.
         rs->FindFirst("name = ?", {"Zoe"});
         out += std::to_string(rs->NoMatch()) + "|";
         rs->Requery();
         rs->FindFirst("name = ?", {"Zoe"});
         return out + rs->Fields("grp").Value().text() + std::to_string(rs->RecordCount());
     },
     "Abe|Ann,Bob,cid,dora|1|36"},
    {"NoMatch leaves no current row, and the next find lands",
     [](dao::Database& db, auto&) {
         auto rs = walked(db);
         rs->FindFirst("name = ?", {"x' OR '1'='1"});
         std::string out = std::to_string(rs->NoMatch()) + std::to_string(rs->isEOF()) +
                           expectError(dao::errNoCurrentRecord, [&] { rs->Fields(0).Value(); });
         // After a failed find, the next FindFirst still lands on Bob, the first grp 2 row by
         // name, with NoMatch 0.
         rs->FindFirst("grp = ?", {2});
         return out + "|" + rs->Fields("name").Value().text() + std::to_string(rs->NoMatch());
     },
     "11No current record.|Bob0"},
    {"rows the query orders alike stand in rowid order, found and walked",
     [](dao::Database& db, auto&) {
         // dora and Ann share grp 1, and Bob and cid share grp 2. Ties stand in rowid order, so
         // dora (1) comes before Ann (4), and the first grp 2 row is Bob (2).
         auto rs = walked(db, "SELECT * FROM people ORDER BY grp");
         rs->FindFirst("grp = 2");
         const std::string found = rs->Fields("name").Value().text();
         rs->MoveFirst();
         return found + "|" + walk(*rs);
     },
     "Bob|dora,Ann,Bob,cid"},
    {"the query's own marks and the find's are bound in their places",
     [](dao::Database& db, auto&) {
         auto rs = walked(db, "SELECT * FROM people WHERE grp = ? ORDER BY name", {2});
         // The query's bound grp 2 leaves only Bob and cid. The find's own ? takes Bob, so name >
         // Bob finds cid, and Ann lies outside the query's rows, giving NoMatch 1.
         rs->FindFirst("name > ?", {"Bob"});
         std::string out = rs->Fields("name").Value().text();
         rs->FindFirst("name = ?", {"Ann"});
         out += std::to_string(rs->NoMatch());
         rs->MoveFirst();
         return out + "|" + walk(*rs);
     },
     "cid1|Bob,cid"},
    {"Edit saves to the row found; LastModified leads to the rows added and edited",
     [](dao::Database& db, auto& other) {
         auto rs = walked(db);
         rs->AddNew();
         rs->Fields("name") = "Eve";
         rs->Update();
         rs->setBookmark(rs->LastModified());
         std::string out = rs->Fields("name").Value().text() + rs->Fields("id").Value().text();
         rs->Requery();
         rs->FindFirst("name = 'cid'");
         rs->Edit();
         rs->Fields("grp") = 7;
         rs->Update();
         auto check = other().OpenRecordset("SELECT grp FROM people WHERE name = 'cid'");
         out += "|" + check->Fields(0).Value().text();
         // After Requery and the find, the edit writes grp 7 to cid, which the other connection
         // sees. LastModified now leads to cid, not Eve.
         rs->setBookmark(rs->LastModified());
         return out + "|" + rs->Fields("name").Value().text();
     },
     "Eve5|7|cid"},
    {"Delete of the row found carries the walk on after it; a row another program deleted "
     "ends it",
     [](dao::Database& db, auto& other) {
         auto rs = walked(db);
         rs->FindFirst("name = 'Bob'");
         rs->Delete();
         // Bob, found by FindFirst, is deleted, and MoveNext goes to cid, the row after him.
         rs->MoveNext();
         std::string out = walk(*rs) + "|";
         rs->Requery();
         rs->FindFirst("name = 'cid'");
         other().Execute("DELETE FROM people WHERE name = 'cid'");
         // The other connection deleted cid while the recordset stood on it, and MoveNext from
         // that row ends at EOF even though dora remains.
         rs->MoveNext();
         return out + std::to_string(rs->isEOF());
     },
     "cid,dora|1"},
    {"a Null filled in by a statement reads as filled in",
     [](dao::Database& db, auto&) {
         auto rs = walked(db);
         rs->FindFirst("name = 'Bob'");
         std::string out = std::to_string(rs->Fields("seen").Value().isNull());
         // The statement runs through the same connection. Bob's seen was Null and is read again
         // live as the bound date.
         db.Execute("UPDATE people SET seen = COALESCE(seen, ?) WHERE seen IS NULL",
                    {"2026-05-05 00:00:00"});
         return out + "|" + rs->Fields("seen").Value().text();
     },
     "1|2026-05-05 00:00:00"},
    {"a query that cannot wait fixes its rows at opening",
     [](dao::Database& db, auto& other) {
         auto limited = walked(db, "SELECT * FROM people ORDER BY name LIMIT 3");
         auto joined = walked(db, "SELECT people.name, grps.title FROM people JOIN grps ON "
                                  "grps.gid = people.grp ORDER BY people.name");
         other().Execute("INSERT INTO people (name, grp) VALUES ('Abe', 1)");
         // The LIMIT query and the JOIN query fix their rows at opening, so Abe, inserted before
         // either walk, is in neither; the limit keeps the first three names.
         return walk(*limited) + "|" + walk(*joined);
     },
     "Ann,Bob,cid|Ann,Bob,cid,dora"},
};

// Each case's run gets the fixture database and an accessor for a second connection.
class DynasetTest : public DaoTest, public ::testing::WithParamInterface<DynasetCase> {};

TEST_P(DynasetTest, Case) {
    // The second connection opens only when a case first asks for it and is kept in otherDb_, so
    // each call within one case uses the same connection.
    std::function<dao::Database&()> otherDb = [this]() -> dao::Database& {
        if (!otherDb_) otherDb_ = other();
        return *otherDb_;
    };
    EXPECT_EQ(GetParam().run(*db_, otherDb), GetParam().expected) << GetParam().what;
}

// Both tables run through the same Case test, told apart by the Rules and FixedWhenWalked
// prefixes.
INSTANTIATE_TEST_SUITE_P(Rules, DynasetTest, ::testing::ValuesIn(kDynasetCases));
INSTANTIATE_TEST_SUITE_P(FixedWhenWalked, DynasetTest, ::testing::ValuesIn(kWalkedCases));

TEST_F(DaoTest, FieldsByNameAndPosition) {
    auto rs = db_->OpenRecordset(kByName);
    ASSERT_EQ(rs->FieldCount(), 5);
    // Lookup by name ignores case, and Name() gives the column's declared spelling.
    EXPECT_EQ(rs->Fields("NAME").Name(), "name");
    EXPECT_EQ(rs->Fields(2).Name(), "grp");
    const std::pair<const char*, dao::FieldType> types[] = {{"id", dao::FieldType::Long},
                                                            {"name", dao::FieldType::Text},
                                                            {"grp", dao::FieldType::Long},
                                                            {"seen", dao::FieldType::Date},
                                                            {"notes", dao::FieldType::Memo}};
    // Declared types map to field types: INTEGER to Long, VARCHAR to Text, DATETIME to Date and
    // MEMO to Memo.
    for (auto [name, type] : types)
        EXPECT_EQ(rs->Fields(name).Type(), type) << name;
    expectError(dao::errItemNotFound, [&] { rs->Fields("nope"); });
    // Positions run from 0 to 4, so 5 raises errItemNotFound, the same as a missing name.
    expectError(dao::errItemNotFound, [&] { rs->Fields(5); });
}

TEST_F(DaoTest, EveryColumnQueriesGiveTheRowsOfTheirColumnList) {
    // A bare * may be opened by its rowids alone; each query is compared with the same query
    // that names its tables' columns, which always runs whole.
    db_->Execute("CREATE TABLE loose (a, b)"); // no declared types: taken from the values
    // The loose columns hold an integer, a real, text and Null, so the types the engine takes from
    // values are compared too.
    db_->Execute("INSERT INTO loose VALUES (2, 'x'), (1, 2.5), (3, NULL)");
    const struct {
        const char* star;
        const char* named;
        std::vector<dao::Variant> params;
    } cases[] = {
        {"SELECT * FROM people ORDER BY name", "SELECT people.* FROM people ORDER BY name", {}},
        {"SELECT ALL * FROM people WHERE grp = ? ORDER BY seen DESC",
         "SELECT ALL people.* FROM people WHERE grp = ? ORDER BY seen DESC",
         {2}},
        {"SELECT * FROM people ORDER BY 2 DESC", "SELECT people.* FROM people ORDER BY 2 DESC", {}},
        {"SELECT * FROM people p JOIN grps g ON g.gid = p.grp ORDER BY g.title, p.name LIMIT ?",
         "SELECT p.*, g.* FROM people p JOIN grps g ON g.gid = p.grp ORDER BY g.title, p.name "
         "LIMIT ?",
         {3}},
        {"SELECT * FROM people p LEFT JOIN grps g ON g.gid = p.grp + 1 ORDER BY p.id",
         "SELECT p.*, g.* FROM people p LEFT JOIN grps g ON g.gid = p.grp + 1 ORDER BY p.id",
         {}},
        {"SELECT * FROM loose ORDER BY a", "SELECT loose.* FROM loose ORDER BY a", {}},
    };
    // rows renders each field's name and type number, then each row's values, so both the metadata
    // and the data must agree.
    const auto rows = [&](const char* sql, const std::vector<dao::Variant>& params) {
        auto rs = db_->OpenRecordset(sql, params);
        std::string out;
        for (int f = 0; f < rs->FieldCount(); ++f)
            out += rs->Fields(f).Name() + ":" +
                   std::to_string(static_cast<int>(rs->Fields(f).Type())) + " ";
        for (; !rs->isEOF(); rs->MoveNext()) {
            out += "|";
            for (int f = 0; f < rs->FieldCount(); ++f)
                out += rs->Fields(f).Value().text() + ",";
        }
        return out;
    };
    for (const auto& c : cases)
        EXPECT_EQ(rows(c.star, c.params), rows(c.named, c.params)) << c.star;
    // A change shows on the next walk of a recordset opened by its rowids.
    auto rs = db_->OpenRecordset(kByName);
    other()->Execute("UPDATE people SET name = 'Abe' WHERE name = 'dora'");
    // name is read live while the row order stays fixed: dora, renamed Abe, still walks last until
    // Requery sorts her first.
    EXPECT_EQ(walk(*rs), "Ann,Bob,cid,Abe");
    rs->Requery();
    EXPECT_EQ(walk(*rs), "Abe,Ann,Bob,cid");
}

TEST_F(DaoTest, QueriesPreparedBeforeAnotherProgramChangesTheSchemaReadAlikeAfterIt) {
    // The connection keeps its statements prepared; a change of the schema by another program
    // (an index added, as the sqlcipher tool would) makes SQLite prepare each again at its next
    // step, which frees what it told about the statement before.
    const struct {
        const char* sql;
        std::vector<dao::Variant> params;
    } queries[] = {
        {"SELECT name, grp, seen FROM people ORDER BY name", {}},            // fields read live
        {"SELECT name, grp + 1 AS next, notes FROM people ORDER BY id", {}}, // and one fixed
        {"SELECT * FROM people WHERE grp = ? ORDER BY name", {2}},           // by rowids alone
        {"SELECT grp, COUNT(*) AS n FROM people GROUP BY grp", {}},          // a snapshot
    };
    const auto read = [&](const auto& query) {
        auto rs = db_->OpenRecordset(query.sql, query.params);
        std::string out;
        for (int f = 0; f < rs->FieldCount(); ++f)
            out += rs->Fields(f).Name() + ":" +
                   std::to_string(static_cast<int>(rs->Fields(f).Type())) + " ";
        for (; !rs->isEOF(); rs->MoveNext())
            for (int f = 0; f < rs->FieldCount(); ++f)
                out += "|" + rs->Fields(f).Value().text();
        return out;
    };
    // The reads taken before any schema change are the reference for both rounds below.
    std::vector<std::string> before;
    for (const auto& query : queries)
        before.push_back(read(query));
    auto second = other();
    // The index is created by the second connection, so db_'s prepared statements meet a changed
    // schema at their next step.
    second->Execute("CREATE INDEX people_grp ON people (grp)");
    for (size_t i = 0; i < std::size(queries); ++i)
        EXPECT_EQ(read(queries[i]), before[i]) << queries[i].sql;
    second->Execute("DROP INDEX people_grp");
    // The second round changes the schema through db_ itself, after the first index is dropped.
    db_->Execute("CREATE INDEX people_seen ON people (seen)"); // through the connection itself
    for (size_t i = 0; i < std::size(queries); ++i)
        EXPECT_EQ(read(queries[i]), before[i]) << queries[i].sql;
}

TEST_F(DaoTest, TextComparesWithoutCase) {
    // name is declared COLLATE NOCASE, so ANN matches Ann and the count is 1.
    auto rs = db_->OpenRecordset("SELECT * FROM people WHERE name = ?", {"ANN"});
    EXPECT_EQ(rs->RecordCount(), 1);
}

TEST_F(DaoTest, ClosedObjectsRaise3420) {
    auto rs = db_->OpenRecordset(kByName);
    // Closing the workspace closes its database and the recordset opened on it, and each later use
    // raises errObjectClosed.
    ws_->Close();
    EXPECT_FALSE(db_->isOpen());
    expectError(dao::errObjectClosed, [&] { rs->MoveNext(); });
    expectError(dao::errObjectClosed, [&] { db_->OpenRecordset(kByName); });
    // The closed workspace can still open the file again.
    auto again = ws_->OpenDatabase(file_);
    auto rs2 = again->OpenRecordset(kByName);
    rs2->Close();
    // Closing a single recordset makes even isEOF raise.
    expectError(dao::errObjectClosed, [&] { rs2->isEOF(); });
}

TEST_F(DaoTest, BadSqlRaisesWithSqliteText) {
    // An unknown table raises 3000 with SQLite's message, which names nosuch; a ? with no
    // parameter given raises 3061.
    auto text = expectError(3000, [&] { db_->OpenRecordset("SELECT * FROM nosuch"); });
    EXPECT_NE(text.find("nosuch"), std::string::npos);
    expectError(3061, [&] { db_->OpenRecordset("SELECT * FROM people WHERE id = ?"); });
}

TEST_F(DaoTest, BusyTimeoutLetsTwoConnectionsWrite) {
    auto second = other();
    // BEGIN IMMEDIATE takes the write lock on db_, so the second connection's update has to wait.
    db_->Execute("BEGIN IMMEDIATE");
    db_->Execute("UPDATE people SET grp = 3 WHERE name = 'Ann'");
    // The commit comes from another thread after 200 ms, while the main thread is blocked in the
    // second update.
    std::thread release([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        db_->Execute("COMMIT");
    });
    // Execute returns the number of rows changed. Ann's grp goes to 3 in db_'s transaction and
    // then to 4.
    EXPECT_EQ(second->Execute("UPDATE people SET grp = grp + 1 WHERE name = 'Ann'"), 1);
    release.join();
    auto rs = db_->OpenRecordset("SELECT grp FROM people WHERE name = 'Ann'");
    EXPECT_EQ(rs->Fields(0).Value().toLong(), 4);
}

TEST_F(DaoTest, WriteAheadLogIsSharedAndFlushesServeEveryCaller) {
    db_->UseWriteAheadLog();
    auto second = other();
    // The journal mode set through db_ is read as wal from the second connection.
    EXPECT_EQ(second->OpenRecordset("PRAGMA journal_mode")->Fields(0).Value().text(), "wal");
    db_->Execute("UPDATE people SET grp = 9 WHERE name = 'Ann'");
    EXPECT_EQ(second->OpenRecordset("SELECT grp FROM people WHERE name = 'Ann'")
                  ->Fields(0)
                  .Value()
                  .toLong(),
              9);
    db_->Flush();
    // Callers of the threaded flush are called back, each once, from another thread.
    std::mutex mutex;
    std::condition_variable done;
    int called = 0;
    bool allOk = true, elsewhere = true;
    const auto caller = std::this_thread::get_id();
    // Five flushes each pass a callback. Everything the callbacks touch is guarded by mutex,
    // because they run on other threads.
    for (int i = 0; i < 5; ++i)
        db_->Flush([&](bool ok) {
            std::lock_guard lock(mutex);
            ++called;
            allOk = allOk && ok;
            elsewhere = elsewhere && std::this_thread::get_id() != caller;
            done.notify_all();
        });
    std::unique_lock lock(mutex);
    // Waits up to ten seconds for all five callbacks; the predicate also covers spurious wake-ups.
    ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(10), [&] { return called == 5; }));
    EXPECT_TRUE(allOk);
    EXPECT_TRUE(elsewhere);
}

// ---- passwords ------------------------------------------------------------------------------

class PasswordTest : public DaoTest {
  protected:
    // The constructor runs before SetUp, so the fixture file is created under this password, whose
    // value contains a semicolon.
    PasswordTest() { password_ = ";pwd=se;cret"; }
};

TEST_F(PasswordTest, OnlyTheRightPasswordOpens) {
    db_->Close();
    auto ws = dao::CreateWorkspace("", "admin", "");
    struct {
        const char* connect;
        long error; // 0: opens
    } cases[] = {{";pwd=se;cret", 0},
                 {";PWD=se;cret", 0},
                 {";pwd=secret", 3031},
                 {";pwd=", 3031},
                 {"", 3031}};
    // The key matches in any case (PWD), and the value runs to the end of the text, so se;cret is
    // one password. A shorter value, an empty one and no connect text each raise 3031 with the
    // same message.
    for (auto c : cases) {
        if (c.error == 0) {
            auto db = ws->OpenDatabase(file_, false, false, c.connect);
            EXPECT_EQ(db->OpenRecordset(kByName)->RecordCount(), 4) << c.connect;
        } else {
            EXPECT_EQ(
                expectError(c.error, [&] { ws->OpenDatabase(file_, false, false, c.connect); }),
                "Not a valid password.")
                << c.connect;
        }
    }
}

TEST_F(PasswordTest, TheSqlcipherToolCannotReadTheFileWithoutIt) {
    db_->Close();
    auto bare =
        bvs::test::runProcess("sqlcipher", {file_.string(), "SELECT count(*) FROM people;"});
    EXPECT_NE(bare.out, "4\n");
    EXPECT_NE(bare.err.find("not a database"), std::string::npos) << bare.err;
    auto keyed = bvs::test::runProcess(
        "sqlcipher", {file_.string(), "PRAGMA key='se;cret'; SELECT count(*) FROM people;"});
    // Without a key the sqlcipher tool cannot read the file; given the text after pwd= as its key
    // it counts the 4 rows.
    EXPECT_NE(keyed.out.find("4"), std::string::npos) << keyed.err;
}

TEST_F(PasswordTest, CompactionKeepsPasswordRowsAndCounters) {
    db_->Execute("DELETE FROM people WHERE name = 'Ann'"); // id 4, the highest so far
    db_->Close();
    auto target = machine_.root() / "compacted.db";
    dao::CompactDatabase(file_, target, password_);
    // The target now exists, so a second compaction onto it raises errDatabaseExists.
    expectError(dao::errDatabaseExists, [&] { dao::CompactDatabase(file_, target, password_); });
    auto ws = dao::CreateWorkspace("", "admin", "");
    // The compacted copy keeps the password, so opening it without one fails.
    expectError(dao::errNotValidPassword, [&] { ws->OpenDatabase(target); });
    auto db = ws->OpenDatabase(target, false, false, password_);
    EXPECT_EQ(walk(*db->OpenRecordset(kByName)), "Bob,cid,dora");
    auto rs = db->OpenRecordset(kByName);
    rs->AddNew();
    rs->Fields("name") = "New";
    rs->Update();
    auto added = db->OpenRecordset("SELECT id FROM people WHERE name = 'New'");
    // Ann, id 4, was deleted before compacting, yet the next id is still 5, because the copy keeps
    // the AUTOINCREMENT counter.
    EXPECT_EQ(added->Fields("id").Value().toLong(), 5) << "an id is never reused";
}

TEST_F(PasswordTest, CompactionUnderANewPasswordChangesIt) {
    db_->Close();
    auto target = machine_.root() / "rekeyed.db";
    // The fourth argument is the new connect text: the copy refuses the old password and opens
    // with n3w, with all 4 rows.
    dao::CompactDatabase(file_, target, password_, ";pwd=n3w");
    auto ws = dao::CreateWorkspace("", "admin", "");
    expectError(dao::errNotValidPassword,
                [&] { ws->OpenDatabase(target, false, false, password_); });
    EXPECT_EQ(
        ws->OpenDatabase(target, false, false, ";pwd=n3w")->OpenRecordset(kByName)->RecordCount(),
        4);
}

TEST_F(DaoTest, PlainFilesOpenWithoutPasswordAndCompactPlain) {
    db_->Close();
    auto ws = dao::CreateWorkspace("", "admin", "");
    EXPECT_EQ(ws->OpenDatabase(file_)->OpenRecordset(kByName)->RecordCount(), 4);
    // As with Jet, a password given for a file that has none is ignored.
    EXPECT_EQ(
        ws->OpenDatabase(file_, false, false, ";pwd=x")->OpenRecordset(kByName)->RecordCount(), 4);
    auto target = machine_.root() / "plain-compacted.db";
    dao::CompactDatabase(file_, target);
    // The first 15 bytes show the plain SQLite header, so compacting without a password writes an
    // unkeyed file.
    auto head = bvs::test::runProcess("head", {"-c", "15", target.string()});
    EXPECT_EQ(head.out, "SQLite format 3");
}

TEST_F(PasswordTest, BackupHoldsTheLastCommitOfAFileLeftByACrash) {
    db_->Execute("CREATE TABLE big (v TEXT)");
    db_->Execute("BEGIN");
    // 2000 rows of 400 bytes make the table large enough that a small cache cannot hold an
    // uncommitted change to it.
    for (int i = 0; i < 2000; ++i)
        db_->Execute("INSERT INTO big (v) VALUES (?)", {std::string(400, 'a' + i % 26)});
    db_->Execute("COMMIT");
    db_->Close();
    const std::string journal = file_.string() + "-journal";
    struct Case {
        const char* what;
        std::function<void(dao::Database&)> crash; // what the crashing program did
        long bigRows;                              // what the copy must hold
        const char* leftBehind;                    // the side file the crash left
    };
    const Case cases[] = {
        // A transaction that spilled into the file: the journal rolls it back.
        {"an unfinished transaction",
         [](dao::Database& db) {
             // With a five-page cache the delete spills changed pages into the database file, so a
             // hot journal is left when the process dies.
             db.Execute("PRAGMA cache_size = 5");
             db.Execute("BEGIN");
             db.Execute("DELETE FROM big WHERE rowid > 1000");
         },
         2000, "-journal"},
        // Commits held in the write-ahead log only.
        {"commits in the write-ahead log",
         [](dao::Database& db) {
             db.Execute("PRAGMA journal_mode = WAL");
             // With automatic checkpoints off, the committed delete stays in the -wal file only.
             db.Execute("PRAGMA wal_autocheckpoint = 0");
             db.Execute("DELETE FROM big WHERE rowid > 1500");
         },
         1500, "-wal"},
    };
    // The cases share the file: the first leaves the 2000 committed rows, which the second's
    // delete above rowid 1500 cuts to 1500.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // _exit ends the child without running destructors, so the database is never closed and
        // its side file stays.
        inCrashingChild([&] {
            auto ws = dao::CreateWorkspace("", "admin", "");
            auto db = ws->OpenDatabase(file_, false, false, password_);
            c.crash(*db);
            ::_exit(0); // with the database still open
        });
        // Without the side file, the backup would not be tested against what a crash leaves.
        ASSERT_TRUE(std::filesystem::exists(file_.string() + c.leftBehind));
        const auto copy = machine_.root() / "copy.db";
        // copy.db is removed first because BackupDatabase refuses an existing target, as the next
        // line checks.
        std::filesystem::remove(copy);
        dao::BackupDatabase(file_, copy, password_);
        expectError(dao::errDatabaseExists, [&] { dao::BackupDatabase(file_, copy, password_); });
        auto ws = dao::CreateWorkspace("", "admin", "");
        expectError(dao::errNotValidPassword, [&] { ws->OpenDatabase(copy); });
        auto db = ws->OpenDatabase(copy, false, false, password_);
        EXPECT_EQ(db->OpenRecordset("SELECT count(*) FROM big")->Fields(0).Value().toLong(),
                  c.bigRows);
        // The copy uses the rollback journal even when the source was left in WAL mode.
        EXPECT_EQ(db->OpenRecordset("PRAGMA journal_mode")->Fields(0).Value().text(), "delete");
        EXPECT_EQ(walk(*db->OpenRecordset(kByName)), "Ann,Bob,cid,dora");
        // After the workspace is closed, the copy must have no journal, log or shared-memory file
        // beside it.
        ws->Close();
        for (const char* side : {"-journal", "-wal", "-shm"})
            EXPECT_FALSE(std::filesystem::exists(copy.string() + side)) << side;
    }
}

TEST_F(DaoTest, MissingFileRaises3024AndIsNotCreated) {
    auto missing = machine_.root() / "missing.mdb";
    // The missing file raises errFileNotFound with its name in the message and is not created.
    auto text = expectError(dao::errFileNotFound, [&] { ws_->OpenDatabase(missing); });
    EXPECT_NE(text.find("missing.mdb"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(missing));
    expectError(dao::errFileNotFound,
                [&] { dao::CompactDatabase(missing, machine_.root() / "x.mdb"); });
    // Compacting or backing up a missing file raises the same error and creates no target.
    expectError(dao::errFileNotFound,
                [&] { dao::BackupDatabase(missing, machine_.root() / "x.mdb"); });
    EXPECT_FALSE(std::filesystem::exists(machine_.root() / "x.mdb"));
}

// An empty file is no database the engine made: SQLite would take it for an empty plain one that
// any key "opens" and that its first write turns into a plain database. It is refused as a file
// of no format, whatever the password, and left as it was; a plain file opens with any password
// but tells that it has none. A link in the place of a database's log files is refused too.
TEST_F(DaoTest, AnEmptyFileOrLinkedLogFilesAreRefusedAndLeftAsTheyAre) {
    const auto empty = machine_.root() / "empty.mdb";
    { std::ofstream touch(empty); }
    for (const char* connect : {"", ";pwd=key"}) {
        // The empty file raises 3343 naming it, both with and without a password.
        auto text = expectError(3343, [&] { ws_->OpenDatabase(empty, false, false, connect); });
        EXPECT_NE(text.find("empty.mdb"), std::string::npos);
    }
    expectError(3343, [&] { dao::CompactDatabase(empty, machine_.root() / "x.mdb"); });
    // The refused file keeps its size of 0, and no compaction target appears.
    EXPECT_EQ(std::filesystem::file_size(empty), 0u);
    EXPECT_FALSE(std::filesystem::exists(machine_.root() / "x.mdb"));
    const auto plain = machine_.root() / "plain.mdb";
    ws_->CreateDatabase(plain)->Execute("CREATE TABLE t (a INTEGER)");
    // Closing the workspace closes each database before the next open.
    ws_->Close();
    // A plain file opened with a password opens but reports IsEncrypted false; the keyed file
    // below reports true.
    EXPECT_FALSE(ws_->OpenDatabase(plain, false, false, ";pwd=key")->IsEncrypted());
    ws_->Close();
    const auto keyed = machine_.root() / "keyed.mdb";
    ws_->CreateDatabase(keyed, ";pwd=key")->Execute("CREATE TABLE t (a INTEGER)");
    ws_->Close();
    EXPECT_TRUE(ws_->OpenDatabase(keyed, false, false, ";pwd=key")->IsEncrypted());
    ws_->Close();
    // SQLite writes its log files where a link in their place leads: such a database is not
    // opened (nor made), and what the link leads to stays as it was.
    const auto elsewhere = machine_.root() / "precious.txt";
    { std::ofstream(elsewhere) << "precious"; }
    for (const char* side : {"-wal", "-shm", "-journal"}) {
        SCOPED_TRACE(side);
        const std::filesystem::path link = plain.string() + side;
        // Each of the three side files in turn is replaced by a link to precious.txt; opening
        // raises 3051 and the message names the link.
        std::filesystem::create_symlink(elsewhere, link);
        auto text = expectError(3051, [&] { ws_->OpenDatabase(plain); });
        EXPECT_NE(text.find(link.string() + " is a link"), std::string::npos) << text;
        std::filesystem::remove(link);
    }
    std::filesystem::create_symlink(elsewhere, machine_.root() / "new.mdb-journal");
    // A link where a new database's journal would go stops CreateDatabase too.
    expectError(3051, [&] { ws_->CreateDatabase(machine_.root() / "new.mdb"); });
    EXPECT_FALSE(std::filesystem::exists(machine_.root() / "new.mdb"));
    // precious.txt still holds its 8 bytes, the length of precious.
    EXPECT_EQ(std::filesystem::file_size(elsewhere), 8u);
}

TEST(DaoValue, DateTimesRoundTrip) {
    std::time_t t = 1770000000;
    dao::Variant v = dao::Variant::dateTime(t);
    // 19 characters is the length of the YYYY-MM-DD HH:MM:SS text form.
    EXPECT_EQ(v.text().size(), 19u);
    EXPECT_EQ(v.toTime(), t);
    // A date alone reads as midnight, and a time without seconds reads as second 0, so adding 9
    // gives the :09 time.
    EXPECT_EQ(dao::Variant("2026-02-03").toTime(), dao::Variant("2026-02-03 00:00:00").toTime());
    EXPECT_EQ(*dao::Variant("2026-02-03 14:05").toTime() + 9,
              *dao::Variant("2026-02-03 14:05:09").toTime());
    // Null, a number, text that is no date, month 13, hour 25 and trailing text after a valid time
    // all give no time.
    for (dao::Variant bad :
         {dao::Variant(), dao::Variant(5), dao::Variant("soon"), dao::Variant("2026-13-01"),
          dao::Variant("2026-01-01 25:00:00"), dao::Variant("2026-01-01 10:00:00x")})
        EXPECT_FALSE(bad.toTime().has_value()) << bad.text();
    dao::setFixedTime(t);
    // With a fixed time set, now() returns it as a Variant equal to v.
    EXPECT_EQ(dao::now(), v);
    dao::setFixedTime(0);
}

TEST(DaoConnect, PasswordOfConnectText) {
    // passwordOf takes all the text after pwd=, semicolons included, with the key matched in any
    // case. With no pwd= or an empty value it gives empty text.
    EXPECT_EQ(dao::passwordOf(";pwd=Sesame"), "Sesame");
    EXPECT_EQ(dao::passwordOf(";PWD=a;b=c"), "a;b=c");
    EXPECT_EQ(dao::passwordOf(""), "");
    EXPECT_EQ(dao::passwordOf("pwd="), "");
}

} // namespace

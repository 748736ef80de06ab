// The main database, its standing recordsets and what is read from them (see database.h).
#include "state/database.h"

#include "state/activity.h"
#include "text/errors.h"
#include "text/sql_names.h"

#include "shipdb/shipdb.h"

#include <algorithm>

namespace {

/// The commits of other programs that the standing recordsets have seen: SQLite's data version
/// of the connection when their rows were last fixed.
struct Followed {
    std::weak_ptr<bvs::dao::Database> db; ///< the connection it was read from
    long long data = -1;                  ///< its data version then
};
Followed followed;

} // namespace

void openMainDatabase(const std::filesystem::path& programFolder, const std::string& dbPassword,
                      bool lastFirst) {
    auto ws = bvs::dao::CreateWorkspace("", "admin", "");
    const std::filesystem::path file = programFolder / "bvs2k.mdb";
    std::shared_ptr<bvs::dao::Database> db;
    try {
        db = ws->OpenDatabase(file, false, false, ";pwd=" + dbPassword);
    } catch (const bvs::dao::Error& e) {
        if (e.number() != bvs::dao::errNotValidPassword) throw;
        // The one line a start that fails here leaves says which database and which setting,
        // and what to do: the key itself is never shown. A change of the key that a killed run
        // left unfinished is finished by running that again, not by changing the setting.
        bool unfinished = false;
        try {
            unfinished = bvs::shipdb::rekeyWith(file, dbPassword) == bvs::shipdb::Rekey::Pending;
        } catch (const std::exception&) {
        }
        if (unfinished)
            throw bvs::dao::Error(
                e.number(), e.source(),
                e.description() + " The database " + file.string() +
                    " does not open with the key in the setting dbpassword (HKLM\\SOFTWARE\\BVS) "
                    "yet: a change of its key was left unfinished, and its new file " +
                    bvs::shipdb::rekeyFile(file).filename().string() +
                    " lies beside it. Run the board's setup again (for a board laid out by "
                    "run-board, tools/layout-board), which finishes it; leave dbpassword as it "
                    "is.");
        throw bvs::dao::Error(
            e.number(), e.source(),
            e.description() + " The database " + file.string() +
                " does not open with the key in the setting dbpassword (HKLM\\SOFTWARE\\BVS): set "
                "dbpassword to the key that database was made with, or, losing its users and "
                "entries, stop the board and make new databases with bvsmkdb '" +
                programFolder.string() + "' --force.");
    }
    db->UseWriteAheadLog();
    // Read before the recordsets fix their rows: a commit in between is caught up with at the
    // next request.
    const long long data = db->ContentVersion().data;
    auto users = db->OpenRecordset(lastFirst ? "Select * from [usertable] order by [sulastname]"
                                             : "Select * from [usertable] order by [sufirstname]");
    auto groups = db->OpenRecordset("Select * from [groups] order by [sgroupdescription]");
    auto status = db->OpenRecordset("Select * from [status] order by [iuserid]");
    auto codes = db->OpenRecordset("Select * from [statuscodes] order by [istatusid]");
    // The address table and the log grow with every new client and every status change, and
    // the server only adds to them, finds in them and grooms them: their cursors hold no row
    // until something walks them.
    using bvs::dao::FixRows;
    auto addresses = db->OpenRecordset("Select * from [iplookup] order by [sipaddress]", {},
                                       FixRows::WhenWalked);
    auto log = db->OpenRecordset(lastFirst ? "Select * from [log] order by [slastname]"
                                           : "Select * from [log] order by [sfirstname]",
                                 {}, FixRows::WhenWalked);
    // Every slot row, with the Hex of the colour of its name (Null when there is none).
    auto colours = db->OpenRecordset(
        "SELECT SelectedColors.UID, Color.ColorName, Color.Hex FROM SelectedColors "
        "LEFT JOIN Color ON Color.ColorName = SelectedColors.Color order by [UID]");

    wsMain = std::move(ws);
    dbMain = std::move(db);
    rsUsers = std::move(users);
    rsGroups = std::move(groups);
    rsStatus = std::move(status);
    rsStatusCodes = std::move(codes);
    rsAddresses = std::move(addresses);
    rsLog = std::move(log);
    rsColours = std::move(colours);
    followed = Followed{dbMain, data};
}

void ensureIndex(const std::string& name, const std::string& create) {
    const auto made = dbMain->OpenRecordset(
        "SELECT sql FROM sqlite_master WHERE type = 'index' AND name = ? COLLATE NOCASE",
        {bvs::dao::Variant(name)});
    if (!made->isEOF()) {
        if (made->Fields(0).Value().text() == create) return;
        dbMain->Execute("DROP INDEX " + bvs::text::quoteIdent(name));
    }
    dbMain->Execute(create);
}

void followOtherPrograms() {
    if (!dbMain) return;
    const long long data = dbMain->ContentVersion().data;
    if (!isMainDatabase(followed.db)) {
        // Recordsets opened on a connection not seen yet fixed their rows no earlier than now.
        followed = Followed{dbMain, data};
        return;
    }
    if (data == followed.data) return;
    // Another program committed: rows it added join, so that the next lookup finds them. The
    // log and address recordsets are only added to and groomed, and the colours are read at
    // initialisation, so they are left as they are.
    for (auto* rs : {&rsUsers, &rsStatus, &rsGroups, &rsStatusCodes})
        if (*rs) (*rs)->Requery();
    followed.data = data;
}

namespace {

/// What dataGeneration last saw.
struct Generation {
    std::weak_ptr<bvs::dao::Database> db; ///< the connection it was read from
    bvs::dao::Version seen;               ///< its version then, less the discounted rows
    long long discounted = 0;             ///< rows of that connection that do not count
    std::uint64_t number = 1;             ///< the generation
};
Generation generation;

} // namespace

bool isMainDatabase(const std::weak_ptr<bvs::dao::Database>& db) {
    return dbMain && !db.owner_before(dbMain) && !dbMain.owner_before(db) && !db.expired();
}

std::uint64_t dataGeneration() {
    if (!dbMain) return generation.number;
    bvs::dao::Version now = dbMain->ContentVersion();
    if (!isMainDatabase(generation.db)) {
        generation.db = dbMain;
        generation.discounted = 0;
        generation.seen = now;
        return ++generation.number;
    }
    now.changes -= generation.discounted;
    if (!(now == generation.seen)) {
        generation.seen = now;
        ++generation.number;
    }
    return generation.number;
}

void discountActivityChanges(const std::shared_ptr<bvs::dao::Database>& db, long long rows) {
    // Only the connection the generation watches keeps a count: one it has not seen yet
    // starts a generation of its own when it is first asked for, rows written before included.
    if (!db || db != dbMain || !isMainDatabase(generation.db)) return;
    generation.discounted += rows;
}

MainTransaction* MainTransaction::current_ = nullptr;

MainTransaction::MainTransaction() : outer_(current_) {
    current_ = this;
    try {
        begin();
    } catch (...) {
        current_ = outer_;
        throw;
    }
}

void MainTransaction::begin() {
    db_ = dbMain;
    if (!db_) return;
    db_->BeginTrans();
    open_ = true;
    before_ = db_->TotalChanges();
    try {
        followOtherPrograms();
    } catch (...) {
        // Nothing is written yet. Left open, the transaction would keep its write lock from
        // every other program and refuse every later request its own transaction.
        open_ = false;
        try {
            db_->Rollback();
        } catch (const bvs::dao::Error&) {
        }
        throw;
    }
}

MainTransaction::~MainTransaction() {
    current_ = outer_;
    if (!open_) return;
    try {
        db_->CommitTrans();
    } catch (const bvs::dao::Error&) {
        // The work's own failure is on its way up; a failed commit has undone the changes.
    }
}

void MainTransaction::commit() {
    if (!open_) return;
    // A transaction that writes anyway carries the activity records noted so far, which then
    // need no commit of their own. When they cannot be written they stay noted for later.
    long long carried = -1;
    if (db_->TotalChanges() != before_ && activityUnwritten()) {
        try {
            carried = writeNotedActivity(*db_);
        } catch (const bvs::dao::Error&) {
            carried = -1;
        }
    }
    open_ = false;
    db_->CommitTrans();
    if (carried >= 0) forgetNotedActivity();
}

long long MainTransaction::changes() const {
    return committed_ + (db_ ? db_->TotalChanges() - before_ : 0);
}

void MainTransaction::interruptFor(const std::function<void()>& work) {
    MainTransaction* transaction = current_;
    if (!transaction || !transaction->open_) return work();
    transaction->committed_ = transaction->changes();
    transaction->commit();
    transaction->db_.reset();
    work();
    transaction->begin();
}

void loadColours() {
    // Row n of the colour cursor fills slot n; a slot without a row, or whose colour has no
    // value, is left empty (the browser's default colour).
    pageColours.fill(std::string());
    if (rsColours->RecordCount() == 0) return;
    rsColours->MoveFirst();
    for (size_t slot = 1; slot <= 10 && !rsColours->isEOF(); ++slot) {
        pageColours[slot] = rsColours->Fields("Hex").Value().text();
        rsColours->MoveNext();
    }
}

void loadGroupArray() {
    auto rs = dbMain->OpenRecordset("Select [igroupid] from [groups] order by [igroupid]");
    long long highest = -1;
    while (!rs->isEOF()) {
        highest = std::max(highest, rs->Fields(0).Value().toLong());
        rs->MoveNext();
    }
    rs->Close();
    groupPages.upperBound = highest < 0 ? 5 : highest + 5;
    groupPages.slots.clear();
}

bvs::dao::Recordset& requireOpen(const std::unique_ptr<bvs::dao::Recordset>& rs, const char* name) {
    if (!rs) throw PageError(91, name, "Object variable or With block variable not set");
    return *rs;
}

std::optional<int> findUserGroup(int userId) {
    bvs::dao::Recordset& users = requireOpen(rsUsers, "rsUsers");
    users.FindFirst("iuserid = ?", {bvs::dao::Variant(userId)});
    if (users.NoMatch()) return std::nullopt;
    return static_cast<int>(users.Fields("iugroup").Value().toLong());
}

bool groupExists(long long groupId) {
    auto rs = dbMain->OpenRecordset("SELECT igroupid FROM groups WHERE igroupid = ?",
                                    {bvs::dao::Variant(groupId)});
    return !rs->isEOF();
}

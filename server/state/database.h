// The main database and its standing recordsets: opening them at every initialisation, the
// colour scheme and the per-group array read from them, and the lookups the page kit shares.
#pragma once

#include "state/globals.h"

#include "dao/dao.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

/// Opens a workspace and bvs2k.mdb in `programFolder`, shared, with the database password
/// `dbPassword` and write-ahead logging (an answer that promises a change flushes it first, see
/// packet.cpp), then the seven standing recordsets (users, groups, status, status codes,
/// addresses, log, colours); users and log are sorted by last name when `lastFirst` is on,
/// else by first name. The addresses and log recordsets fix their rows only when walked, so
/// they hold none of the rows of their growing tables. Everything opens before anything is
/// replaced: when opening fails (a missing file raises 3024, a wrong password 3031, a missing table
/// or column its own error) the previous connection and recordsets stay in place. The previous ones
/// are released without being written through.
void openMainDatabase(const std::filesystem::path& programFolder, const std::string& dbPassword,
                      bool lastFirst);

/// Gives the main database the index `name` that the statement `create` makes, unless it has
/// it; an index of that name made by another statement is made anew. So a database made before
/// an index the server relies on gets it at the first start (on a long table this takes a
/// while, once).
void ensureIndex(const std::string& name, const std::string& create);

/// Brings the standing recordsets that lookups read (users, status, groups, status codes) up to
/// the commits of other programs (the administration program, sqlcipher): when SQLite's data
/// version moved since their rows were fixed, their queries run again, so that a row another
/// program added is found. Costs a comparison when nothing moved; inside a transaction reading
/// the version costs nothing.
void followOtherPrograms();

/// One transaction of the main database around a unit of work (a request, a grooming). Inside
/// it the recordsets read without asking the file whether another program changed it, and the
/// work's writes reach the file in one commit. As it begins, the standing recordsets follow the
/// commits of other programs (followOtherPrograms); when they cannot, the transaction ends again
/// and the failure is raised. Without an open database it does nothing. When the work fails
/// midway the transaction still commits as it ends, so the changes made stay as they would if
/// each had been written on its own.
class MainTransaction {
  public:
    MainTransaction();
    ~MainTransaction();
    MainTransaction(const MainTransaction&) = delete;
    MainTransaction& operator=(const MainTransaction&) = delete;
    /// Commits; raises when the commit fails (the changes are then undone). A transaction that
    /// changed rows also writes the activity records noted in memory (state/activity.h).
    void commit();
    /// Rows added, changed or deleted through the main database since the transaction began.
    long long changes() const;

    /// Runs `work`, which opens the main database anew (a re-initialisation from inside a
    /// request), between two parts of the open main transaction: what the request changed so far
    /// is committed first, so that the new connection sees it and can write, and the request
    /// goes on in a transaction of the database that `work` left open.
    static void interruptFor(const std::function<void()>& work);

  private:
    void begin();

    std::shared_ptr<bvs::dao::Database> db_; ///< the database it runs on, null without one
    long long before_ = 0;                   ///< its total changes at the beginning
    long long committed_ = 0;                ///< changes of the parts committed before
    bool open_ = false;                      ///< begun and not yet committed
    MainTransaction* outer_ = nullptr;       ///< the transaction open when this one began
    static MainTransaction* current_;        ///< the innermost one alive
};

/// The generation of what the main database holds: a number that moves whenever anything the
/// pages show from it may have changed since it was last asked for: rows written through the
/// server's connection (but for the activity records' deferred writes, see
/// discountActivityChanges), changes undone, a commit of another program (SQLite's data version
/// tells), or another connection in place of the last one (every initialisation). What a page
/// builds from the database may be kept and reused as long as the generation stays the same.
/// Inside a request's transaction asking costs nothing.
std::uint64_t dataGeneration();

/// Rows that the server has just written through `db` that nothing a page keeps depends on:
/// the activity records' deferred writes (last-activity times and client addresses). The
/// generation does not move for them.
void discountActivityChanges(const std::shared_ptr<bvs::dao::Database>& db, long long rows);

/// Whether `db` still names the main database in use: the same connection, not one opened
/// since (an address the old one had does not count).
bool isMainDatabase(const std::weak_ptr<bvs::dao::Database>& db);

/// Fills pageColours from the colour cursor.
void loadColours();

/// Sizes groupPages afresh (every slot empty): indexes 0 to the highest group id plus 5, or 0 to
/// 5 without groups.
void loadGroupArray();

/// Whether a groups row has the id (the id passed to the query as a parameter).
bool groupExists(long long groupId);

/// A standing recordset that must be open: the database is opened before the first request.
/// Throws PageError 91 naming `name` when it is not.
bvs::dao::Recordset& requireOpen(const std::unique_ptr<bvs::dao::Recordset>& rs, const char* name);

/// Moves the users recordset to the first row whose `iuserid` is `userId` and returns that
/// row's `iugroup`; nothing when no row has the id.
std::optional<int> findUserGroup(int userId);

// Inside the installer: the undo journal that makes a run all-or-nothing. Every change a run
// makes to the machine is first noted here, and the note reaches the disk before the change
// is made, so that a run that stops at any point, also one killed outright, can be undone.
//
// A run's journal lives in its own folder C:\Config.Msi\<random>\ (mode 0700, like
// C:\Config.Msi itself): the list "rollback.rbs", one record a line, and the backups of files
// the run overwrote or removed ("<n>.rbf"). A record holds the state before its change, so
// undoing it sets that state again whether or not the change was made, and undoing twice is
// harmless: a rollback that is itself interrupted is simply run again. A line cut short by a
// kill has no line end and is skipped; its change was never begun.
//
// Commit appends "C" and deletes the folder; a rollback undoes the records from the last to
// the first and deletes the folder. A folder still there when the next run takes the machine's
// install lock belongs to a run that died: `recoverInterruptedRuns` rolls it back (or, after
// a commit, only deletes it) before that run does anything else.
//
// Records, fields separated by tabs, each field with "%", tab, CR, LF and NUL written as %XX:
//   F target backup temp   a file written or removed: on undo the temporary file goes, the
//                          backup (when named and present) is moved back, and a target that
//                          had no backup is deleted (a new file is written in place, with
//                          neither backup nor temporary file)
//   N target               a new file's target found taken when the file was made: the F
//                          record before it does not delete what is there
//   D path                 a folder created: removed when empty
//   R path mode            a folder removed: made again
//   V root key name kind type data
//                          a value before it was written: kind 1 with its type and data,
//                          0 when it was absent (then it is deleted)
//   K root key             a key created: deleted with everything in it
//   T root key whole n (path n (name type data)...)...
//                          a key (whole 1: with its subkeys) before it was deleted or its
//                          values rewritten: put back as it was
//   S name started         a service started (1, undone by a stop) or stopped (0, a start)
//   P path                 a folder made on the way to C:\Config.Msi, removed with it
//   C                      the run committed
#pragma once

#include "msi/installer.h"
#include "registry/registry.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bvs::msi {

/// How long a service start or stop is waited for, also when one is undone.
inline constexpr int kServiceWaitMs = 30000;

/// A registry key as it was: its path below the snapshot's key ("" for that key) and values.
struct KeySnapshot {
    std::string path;
    std::vector<reg::Value> values;
};

/// The key's values (with `whole`, also every subkey's, parents first), for a T record.
std::vector<KeySnapshot> captureKey(reg::Registry& registry, reg::Root root, std::string_view key,
                                    bool whole);

class UndoJournal {
  public:
    /// Makes the run's journal folder and its empty list.
    UndoJournal();
    /// Leaves the folder as it is: an uncommitted journal stays for the next run to undo.
    ~UndoJournal();
    UndoJournal(const UndoJournal&) = delete;
    UndoJournal& operator=(const UndoJournal&) = delete;

    /// A fresh name beside `target` for a file being written (nothing is noted).
    std::filesystem::path tempName(const std::filesystem::path& target);
    /// A fresh name in the journal folder for a backup.
    std::filesystem::path backupName();
    /// The journal's folder (a private place for the run's own working files).
    const std::filesystem::path& folder() const { return folder_; }
    /// The folders made on the way to C:\Config.Msi (removed with it when left empty).
    std::vector<std::filesystem::path> madeParents() const;

    void fileChanged(const std::filesystem::path& target, const std::filesystem::path& backup,
                     const std::filesystem::path& temp);
    /// The target of the fileChanged note just made (without backup) was there after all.
    void fileFound(const std::filesystem::path& target);
    void folderCreated(const std::filesystem::path& folder);
    void folderRemoved(const std::filesystem::path& folder, unsigned mode);
    void valueChanged(reg::Root root, std::string_view key, std::string_view name,
                      const std::optional<reg::Value>& before);
    void keyCreated(reg::Root root, std::string_view key);
    void keyChanged(reg::Root root, std::string_view key, bool whole,
                    const std::vector<KeySnapshot>& before);
    void serviceStarted(std::string_view name);
    void serviceStopped(std::string_view name);

    /// The number of changes noted.
    size_t size() const;
    /// Keeps the changes: deletes the backups and the folder.
    void commit();
    /// Undoes every record, last first, calling `item` with a text naming each; then deletes
    /// the folder. An undo that fails is reported through `failed` and the rest go on.
    void rollback(reg::Registry& registry, const std::function<void(const std::string&)>& item,
                  const std::function<void(const std::string&)>& failed);

  private:
    void append(std::vector<std::string> fields);

    std::filesystem::path folder_;
    std::string id_; ///< the folder's random name, also in temporary file names
    int fd_ = -1;    ///< the list, open for appending
    int next_ = 0;   ///< the number of the next backup or temporary name
    std::vector<std::vector<std::string>> records_; ///< the records written, in order
};

/// Moves a file; across file systems, a copy then the removal of the original.
void moveFile(const std::filesystem::path& from, const std::filesystem::path& to);
/// Makes `to` a second name of the file `from` (a copy where no link can be made).
void keepCopy(const std::filesystem::path& from, const std::filesystem::path& to);

/// Rolls back every run that died without committing (and deletes the folders of runs that
/// committed), writing what it does to `log`. The caller holds the install lock. Returns the
/// number of runs rolled back.
int recoverInterruptedRuns(const LogSink& log);

} // namespace bvs::msi

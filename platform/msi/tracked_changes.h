// Inside the installer: the changes a run makes to files, folders and registry keys, each one
// noted in the run's undo journal (journal.h) before it is made. Keys and folders made on the
// way to a value or a file are also recorded, so that a removal deletes exactly the ones a run
// made once they are empty again, and never a key or folder that was there before.
#pragma once

#include "msi/journal.h"
#include "registry/registry.h"

#include <sys/types.h>

#include <filesystem>
#include <future>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace bvs::msi {

class TrackedRegistry {
  public:
    /// Records created keys in `created` as (root, key path in lower case).
    TrackedRegistry(reg::Registry& registry, std::set<std::pair<int, std::string>>& created,
                    UndoJournal& journal)
        : registry_(registry), created_(created), journal_(journal) {}

    reg::Registry& registry() { return registry_; }
    /// Creates the key and its missing parents, recording those it made.
    void createKey(reg::Root root, std::string_view path);
    /// Writes a value, creating (and recording) its key when needed.
    void set(reg::Root root, std::string_view path, std::string_view name, const reg::Value& value);
    /// Deletes a value when it is there.
    void deleteValue(reg::Root root, std::string_view path, std::string_view name);
    /// Deletes a key with everything below it when it is there.
    void deleteTree(reg::Root root, std::string_view path);
    /// Notes a key (with `whole`, its subkeys too) that another layer is about to change.
    void noteKey(reg::Root root, std::string_view path, bool whole);
    /// Deletes the key and its parents, deepest first, while each is one this or an earlier
    /// run made and holds no value and no subkey.
    void prune(reg::Root root, std::string_view path);

  private:
    reg::Registry& registry_;
    std::set<std::pair<int, std::string>>& created_;
    UndoJournal& journal_;
};

class TrackedFolders {
  public:
    /// Records created folders in `created` as Windows path text. `existing`, when given,
    /// remembers the folders (host paths) known to be there, so that a run asks about each
    /// folder once and not once per file written into it.
    TrackedFolders(std::set<std::string>& created, UndoJournal& journal,
                   std::set<std::string>* existing = nullptr)
        : created_(created), journal_(journal), existing_(existing) {}

    /// Creates the folder (a host path) and its missing parents, recording those it made.
    void create(const std::filesystem::path& folder);
    /// Deletes the folders and their parents while each is a recorded one and empty: each
    /// folder once, the deepest first, so that a parent is tried after all its children.
    void prune(const std::set<std::string>& folders);
    void prune(const std::filesystem::path& folder) {
        prune(std::set<std::string>{folder.string()});
    }

  private:
    std::set<std::string>& created_;
    UndoJournal& journal_;
    std::set<std::string>* existing_;
};

/// A new file for a target. A target that is not there is written in place; its journal note
/// deletes it again on undo, so a file cut short by a kill goes too. A target that is there
/// (a file, a link, or a folder in the way) is kept in the journal's backups, and the new file
/// is written under a fresh name beside it (made exclusively, never following a link), then
/// renamed over it, or kept beside it when it cannot be replaced now. A file neither committed
/// nor kept is deleted again.
class FileWriter {
  public:
    /// `expectNew`: the caller saw no target there, so the writer makes it at once instead of
    /// looking first (and falls back to replacing it when it is there after all). `mode`: the
    /// mode a new target is made with (the one close will give it, as a rule).
    FileWriter(UndoJournal& journal, const std::filesystem::path& target, bool expectNew = false,
               mode_t mode = 0600);
    ~FileWriter();
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    void write(const char* data, size_t n);
    /// Writes the whole contents of an open file, from its start (copied inside the kernel
    /// where it can be); `source` names it in errors. The file stays open.
    void copyFrom(int in, const std::filesystem::path& source);
    /// True when the target was there and is being replaced.
    bool replaces() const { return temp_ != target_; }
    /// The name the data goes to until it is put in place (the target itself when new).
    const std::filesystem::path& path() const { return temp_; }
    /// Gives the file its mode and closes it.
    void close(mode_t mode);
    /// Closes the file (when still open) and puts it in place of the target.
    void commit(mode_t mode);
    /// Keeps the closed file under its own name, beside the target (when replacing).
    void keep() { done_ = true; }

  private:
    std::filesystem::path target_, temp_;
    int fd_ = -1;
    mode_t made_ = 0600; ///< the mode the file was made with
    bool done_ = false;  ///< committed or kept
};

/// Copies a file into a FileWriter on a thread of its own, so that the run goes on with other
/// work meanwhile. The source stays open until the copier is destroyed: closing any handle of a
/// file ends every record lock the process holds on it, and a run's read lock on its package
/// must last until the run has read the package for the last time.
class BackgroundCopy {
  public:
    /// Opens the source (throws when it cannot) and starts the copy.
    BackgroundCopy(FileWriter& out, const std::filesystem::path& source);
    /// Waits for the copy, then closes the source.
    ~BackgroundCopy();
    BackgroundCopy(const BackgroundCopy&) = delete;
    BackgroundCopy& operator=(const BackgroundCopy&) = delete;

    /// Waits for the copy; throws what made it fail.
    void wait();

  private:
    int in_ = -1;
    std::future<void> done_;
};

/// Removes a file, keeping it in the journal's backups; nothing when it is not there.
void removeTrackedFile(UndoJournal& journal, const std::filesystem::path& target);

} // namespace bvs::msi

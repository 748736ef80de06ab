// Folders that belong to a running process, told apart from the leftovers of processes that
// have ended (killed, or ended at once without cleaning up), so that a later process can remove
// the leftovers and never a folder in use.
//
// A process holds its folder locked (flock on the folder itself) for as long as it lives, and
// names itself in the file ".owner" inside it: "pid start-time boot-id" (the process id, its
// start time in clock ticks after boot as /proc/<pid>/stat gives it, and the kernel's boot id).
// The file is written under another name and renamed into place once the folder is locked, so
// a folder with the file is locked while its owner lives; and since the lock is on the folder,
// nothing written into it can take the lock away. A folder is a leftover only when it has the
// file, its lock is free and the process the file names no longer runs (no such process, or
// another one that has reused its id): neither a reused pid nor a run in another pid namespace
// loses its folder.
#pragma once

#include <filesystem>

namespace bvs::process {

/// The mark of a folder for the running process; it lasts as long as the object (or the
/// process). The mark file stays in the folder, which its owner removes with its content.
class FolderOwnerMark {
  public:
    /// Marks `folder` (a host path, an existing folder of this process's user). Throws
    /// std::system_error when the mark cannot be written.
    explicit FolderOwnerMark(const std::filesystem::path& folder);
    ~FolderOwnerMark();
    FolderOwnerMark(const FolderOwnerMark&) = delete;
    FolderOwnerMark& operator=(const FolderOwnerMark&) = delete;

  private:
    int fd_ = -1; ///< the folder, locked while it is open
};

/// Removes everything in `folder` (a host path) but its owner mark; links are removed as links.
/// Whoever removes a marked folder empties it this way first, so that a process killed while it
/// removes the folder still leaves a marked leftover, which a later process recognises.
void removeAllButMark(const std::filesystem::path& folder);

/// Removes `folder` (a host path) with everything in it when it is a leftover as described
/// above; true when it was removed. A folder without a mark, a link, and a folder of another
/// user stay as they are. Links inside are removed as links, never followed.
bool removeIfOwnerEnded(const std::filesystem::path& folder);

} // namespace bvs::process

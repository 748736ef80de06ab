// The machine's pending file operations: renames and deletions that happen at the next restart,
// kept where Windows keeps them, in the multi-string PendingFileRenameOperations of
// HKLM\SYSTEM\CurrentControlSet\Control\Session Manager. The value holds pairs of texts: the
// source as "\??\<path>", then the target: empty for a deletion, "\??\<path>" for a rename, and
// "!\??\<path>" for a rename that replaces an existing file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace bvs::machine {

/// One pending operation, paths as Windows path text.
struct PendingRename {
    std::string source;
    std::string target;   ///< empty: the source is deleted
    bool replace = false; ///< the target is replaced when it exists
    bool operator==(const PendingRename&) const = default;
};

/// The registry key and value name of the store, below HKLM.
inline constexpr std::string_view kPendingRenameKey =
    "SYSTEM\\CurrentControlSet\\Control\\Session Manager";
inline constexpr std::string_view kPendingRenameValue = "PendingFileRenameOperations";

/// Schedules the deletion of `path` at the next restart.
void scheduleDeleteAtBoot(std::string_view path);
/// Schedules the rename of `source` to `target` at the next restart, replacing the target.
void scheduleReplaceAtBoot(std::string_view source, std::string_view target);
/// The operations scheduled, in order.
std::vector<PendingRename> pendingRenames();

} // namespace bvs::machine

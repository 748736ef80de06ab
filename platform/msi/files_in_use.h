// Inside the installer: the files running processes use, so that a file in use is not replaced
// under a running program but scheduled for the next restart. A file is in use when a process
// executes it or has it mapped (its libraries, mapped data), as /proc tells.
#pragma once

#include <sys/types.h>

#include <set>
#include <utility>

namespace bvs::msi {

/// The (device, inode) of every file a running process executes or has mapped.
std::set<std::pair<dev_t, ino_t>> filesInUse();

} // namespace bvs::msi

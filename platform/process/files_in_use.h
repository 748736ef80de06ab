// The files running processes use, as /proc tells: a file is in use when a process executes it
// or has it mapped (its libraries, mapped data). The installer asks, so that a file in use is
// not replaced under a running program but at the next restart. Every process of the host
// counts, not only the machine's: a file in use is in use whoever uses it.
#pragma once

#include <sys/types.h>

#include <set>
#include <utility>

namespace bvs::process {

/// The (device, inode) of every file a running process executes or has mapped.
std::set<std::pair<dev_t, ino_t>> filesInUse();

} // namespace bvs::process

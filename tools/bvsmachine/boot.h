// A restart of the emulated machine, played: what Windows does when it starts again.
#pragma once

#include <ostream>

namespace bvsmachine {

/// Carries out the pending file renames and deletions, records the start in the event log, then
/// runs the RunOnce entries (each removed before it runs) and the Run entries, of the machine
/// first and then of the user, each waited for. Says on `out` what it did; returns the number
/// of entries that could not be started.
int boot(std::ostream& out);

} // namespace bvsmachine

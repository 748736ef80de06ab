// A test hook for crash tests: a test that plays a process dying at a given moment names that
// moment in the environment variable BVS_TEST_DIE_AT, and the process that reaches the place
// marked with the same name is killed there with SIGKILL, as a power cut or `kill -9` would end
// it. A test that plays a user stopping the process names the moment in BVS_TEST_SIGNAL_AT
// instead: the process sends itself SIGTERM there, as `kill` would, and goes on as its handler
// lets it. Without the variables (always, outside tests) a marked place does nothing.
#pragma once

#include <string_view>

namespace bvs::process {

/// Ends the process with SIGKILL when BVS_TEST_DIE_AT names `point`, or sends it SIGTERM when
/// BVS_TEST_SIGNAL_AT does; with `andParent`, its parent first (a helper process that stands for
/// the program that started it).
void crashPoint(std::string_view point, bool andParent = false);

} // namespace bvs::process

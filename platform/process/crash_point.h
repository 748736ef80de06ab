// A test hook for crash tests: a test that plays a process dying at a given moment names that
// moment in the environment variable BVS_TEST_DIE_AT, and the process that reaches the place
// marked with the same name is killed there with SIGKILL, as a power cut or `kill -9` would end
// it. Without the variable (always, outside tests) a marked place does nothing.
#pragma once

#include <string_view>

namespace bvs::process {

/// Ends the process with SIGKILL when BVS_TEST_DIE_AT names `point`; with `andParent`, its parent
/// first (a helper process that stands for the program that started it).
void crashPoint(std::string_view point, bool andParent = false);

} // namespace bvs::process

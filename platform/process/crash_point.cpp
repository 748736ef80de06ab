// The crash-test hook. See crash_point.h.
#include "process/crash_point.h"

#include <csignal>
#include <cstdlib>
#include <unistd.h>

namespace bvs::process {

void crashPoint(std::string_view point, bool andParent) {
    const char* wanted = std::getenv("BVS_TEST_DIE_AT");
    if (!wanted || point != wanted) return;
    if (andParent) ::kill(::getppid(), SIGKILL);
    ::kill(::getpid(), SIGKILL);
}

} // namespace bvs::process

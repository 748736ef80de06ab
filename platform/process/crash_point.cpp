// The crash-test hook. See crash_point.h.
#include "process/crash_point.h"

#include <csignal>
#include <cstdlib>
#include <unistd.h>

namespace bvs::process {

void crashPoint(std::string_view point, bool andParent) {
    const auto named = [point](const char* variable) {
        const char* wanted = std::getenv(variable);
        return wanted && point == wanted;
    };
    if (named("BVS_TEST_DIE_AT")) {
        if (andParent) ::kill(::getppid(), SIGKILL);
        ::kill(::getpid(), SIGKILL);
    }
    if (named("BVS_TEST_SIGNAL_AT")) {
        // raise delivers to this thread before it returns: the handler has run when this goes on.
        if (andParent)
            ::kill(::getppid(), SIGTERM);
        else
            ::raise(SIGTERM);
    }
}

} // namespace bvs::process

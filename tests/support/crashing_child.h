// A program that crashes, for tests of what a crash leaves on the disk: work runs in a child
// process that ends with _exit, so that nothing it holds open is closed or cleaned up.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace bvs::test {

/// Runs `work` in a child process, which ends with _exit where `work` calls it (or after it):
/// its open files, journals and half-written files stay as they are.
inline void inCrashingChild(const std::function<void()>& work) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        work();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

} // namespace bvs::test

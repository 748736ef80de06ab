// A setup run in the background, for tests that signal or kill it while it runs.
#pragma once

#include "ended_processes.h"
#include "setup_fixture.h"

#include <csignal>
#include <fcntl.h>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace bvs::test {

/// A setup run in the background, its standard error in a file. Killed and reaped when the
/// object goes, unless waited for.
class BackgroundRun {
  public:
    BackgroundRun(const fs::path& program, std::vector<std::string> args, const fs::path& errors)
        : errors_(errors) {
        args.insert(args.begin(), program.string());
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        if (::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
            pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~BackgroundRun() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    BackgroundRun(const BackgroundRun&) = delete;
    BackgroundRun& operator=(const BackgroundRun&) = delete;

    pid_t pid() const { return pid_; }
    void signal(int number) const { ::kill(pid_, number); }
    /// Waits (a few seconds at most) until the run no longer catches `number`: the handler that
    /// took its first arrival has been reset, so the next one ends the process.
    bool stoppedCatching(int number) const {
        return waitUntil(
            [&] {
                std::istringstream status(readFile("/proc/" + std::to_string(pid_) + "/status"));
                for (std::string line; std::getline(status, line);)
                    if (line.rfind("SigCgt:", 0) == 0)
                        return (std::stoull(line.substr(7), nullptr, 16) >> (number - 1) & 1) == 0;
                return false;
            },
            500);
    }
    /// Waits (`tries` times 10 ms at most: a minute) for the end; the wait status, or nullopt
    /// when it did not end.
    std::optional<int> wait(int tries = 6000) {
        int status = 0;
        if (!waitUntil([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, tries))
            return std::nullopt;
        pid_ = 0;
        return status;
    }
    std::string errors() const { return readFile(errors_); }

  private:
    pid_t pid_ = 0;
    fs::path errors_;
};

} // namespace bvs::test

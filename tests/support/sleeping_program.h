// A running program for tests that look for one: the host's sleep program (or a copy of it)
// started as a child process that sleeps for a minute, ended and reaped when the object goes.
#pragma once

#include <chrono>
#include <csignal>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>

namespace bvs::test {

/// The host's sleep program, its links resolved.
inline std::filesystem::path hostSleep() {
    return std::filesystem::canonical(std::filesystem::exists("/bin/sleep") ? "/bin/sleep"
                                                                            : "/usr/bin/sleep");
}

class SleepingProgram {
  public:
    explicit SleepingProgram(const std::filesystem::path& program) : program_(program) {
        std::string path = program.string(), seconds = "60";
        char* argv[] = {path.data(), seconds.data(), nullptr};
        if (::posix_spawn(&pid_, path.c_str(), nullptr, nullptr, argv, environ) != 0) pid_ = 0;
    }
    ~SleepingProgram() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    SleepingProgram(const SleepingProgram&) = delete;
    SleepingProgram& operator=(const SleepingProgram&) = delete;

    pid_t pid() const { return pid_; }

    /// Waits (a few seconds at most) until the child runs its program: a child that has just
    /// been spawned still shows its parent's.
    bool running() const {
        for (int i = 0; pid_ > 0 && i < 500; ++i) {
            std::error_code ec;
            if (std::filesystem::read_symlink("/proc/" + std::to_string(pid_) + "/exe", ec) ==
                program_)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

  private:
    std::filesystem::path program_; ///< the program's host path
    pid_t pid_ = 0;                 ///< the child, 0 when it could not be started
};

} // namespace bvs::test

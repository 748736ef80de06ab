// Starting programs of the machine: posix_spawn, never a shell. A child gets its arguments
// already split, inherits only its standard streams, and always learns the machine it belongs
// to (BVS_MACHINE) and the machine user it runs as (BVS_USER), also when its caller gives it an
// environment of its own. A hidden child runs Qt offscreen with its standard streams on
// /dev/null. Its working folder is set for the child alone; the parent's stays as it is.
//
// A child that nobody waits for is reaped in the background, so the parent never collects
// zombies. Exit codes are the child's 8-bit code, or 128 + N for a child ended by signal N.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <system_error>
#include <utility>
#include <vector>

namespace bvs::process {

/// How a child starts.
struct SpawnOptions {
    /// The arguments after the program (argv[1] ...).
    std::vector<std::string> arguments;
    /// NAME=VALUE entries; nullopt: the parent's environment.
    std::optional<std::vector<std::string>> environment;
    /// The child's working folder (a host path); empty: the parent's.
    std::filesystem::path workingFolder;
    /// No window: Qt offscreen, standard streams to /dev/null.
    bool hidden = false;
    /// The machine user the child runs as (BVS_USER); empty: the parent's user.
    std::string user;
    /// Host descriptors that become the child's standard input, output and error; -1: the
    /// parent's (or /dev/null when hidden).
    int standardInput = -1;
    int standardOutput = -1;
    int standardError = -1;
    /// The child leads a process group of its own (its id is the child's pid): a terminal's
    /// Ctrl-C then reaches only the parent, which decides, and the child can be ended together
    /// with what it started (kill(-pid, ...)).
    bool ownProcessGroup = false;
};

/// A started child. Destroying or detaching one that has not been waited for reaps it in the
/// background.
class Child {
  public:
    Child() = default;
    explicit Child(pid_t pid) : pid_(pid) {}
    Child(Child&& other) noexcept : pid_(std::exchange(other.pid_, 0)) {}
    Child& operator=(Child&& other) noexcept;
    ~Child() { detach(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    /// The host process id; 0 once waited for or detached.
    pid_t pid() const { return pid_; }
    /// Waits until the child ends; its exit code.
    int wait();
    /// The exit code when the child has ended (it is then reaped), else nullopt.
    std::optional<int> poll();
    /// Lets the child run on; it is reaped in the background when it ends, after which
    /// `onEnd` (when given) runs with its exit code on a background thread.
    void detach(std::function<void(int)> onEnd = {});

  private:
    pid_t pid_ = 0; ///< the child, 0 when none
};

/// The exit code of a wait status: the 8-bit code, or 128 + N for a child ended by signal N.
int exitCodeOf(int status);

/// Starts `program` (a host path). Throws std::system_error with the reason (errno) when it
/// cannot start: ENOENT for a missing program, EACCES for one that may not run.
Child spawn(const std::filesystem::path& program, const SpawnOptions& options);

} // namespace bvs::process

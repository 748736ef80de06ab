// Starting programs of the machine: posix_spawn, never a shell. A child gets its arguments
// already split, inherits only its standard streams, and always learns the machine it belongs
// to (BVS_MACHINE) and the machine user it runs as (BVS_USER), also when its caller gives it an
// environment of its own. A hidden child runs Qt offscreen with its standard streams on
// /dev/null. Its working folder is set for the child alone; the parent's stays as it is.
//
// A child that nobody waits for is reaped in the background, so the parent never collects
// zombies. Exit codes are the child's 8-bit code, or 128 + N for a child ended by signal N.
//
// A child started with `endsWithCaller` leads a process group that ends as a whole: every
// process in it, also what the child started and what ignores SIGTERM, gets SIGKILL once the
// caller is done with the child (it has waited for it, or lets it go without waiting: it gives
// up on it) and when the caller dies, however it ends (SIGKILL included). See spawn.cpp for the
// watcher that does it.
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
    /// The child leads a process group of its own (as with ownProcessGroup) that ends with the
    /// caller's use of it, or with the caller (see above).
    bool endsWithCaller = false;
};

/// A started child. Destroying or detaching one that has not been waited for reaps it in the
/// background (a child that ends with its caller is ended first).
class Child {
  public:
    Child() = default;
    explicit Child(pid_t pid) : pid_(pid) {}
    Child(Child&& other) noexcept
        : pid_(std::exchange(other.pid_, 0)), group_(std::exchange(other.group_, 0)),
          watcher_(std::exchange(other.watcher_, 0)), guard_(std::exchange(other.guard_, -1)) {}
    Child& operator=(Child&& other) noexcept;
    ~Child() { detach(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    /// The host process id; 0 once waited for or detached.
    pid_t pid() const { return pid_; }
    /// Waits until the child ends; its exit code. A child that ends with its caller has its
    /// whole group ended then.
    int wait();
    /// The exit code when the child has ended (it is then reaped, and a group that ends with
    /// its caller is ended), else nullopt.
    std::optional<int> poll();
    /// Sends `signal` to the child's process group when it leads one, else to the child alone;
    /// nothing once it has been waited for or detached.
    void signal(int number) const;
    /// Lets the child run on; it is reaped in the background when it ends, after which
    /// `onEnd` (when given) runs with its exit code on a background thread. A child that ends
    /// with its caller is given up on: its whole group is ended first.
    void detach(std::function<void(int)> onEnd = {});

  private:
    friend Child spawn(const std::filesystem::path&, const SpawnOptions&);
    /// Ends the group of a child that ends with its caller, and reaps its watcher.
    void endGroup();

    pid_t pid_ = 0;     ///< the child, 0 when none
    pid_t group_ = 0;   ///< the process group the child leads, 0 when none
    pid_t watcher_ = 0; ///< the watcher of a group that ends with its caller, 0 when none
    int guard_ = -1;    ///< the write end of the watcher's pipe
};

/// The exit code of a wait status: the 8-bit code, or 128 + N for a child ended by signal N.
int exitCodeOf(int status);

/// Starts `program` (a host path). Throws std::system_error with the reason (errno) when it
/// cannot start: ENOENT for a missing program, EACCES for one that may not run.
Child spawn(const std::filesystem::path& program, const SpawnOptions& options);

} // namespace bvs::process

// Starting and reaping children. See spawn.h.
//
// A group that ends with its caller has a watcher: a process forked from the caller that joins
// the child's group and blocks reading a pipe whose one write end the caller holds (close-on-
// exec, so that no program the caller starts inherits it). The read ends once that end is
// closed, and the kernel closes it when the caller dies, whatever ends it: this covers a
// SIGKILL, after which no code of the caller runs, and a second SIGTERM that ends the caller
// at once. The watcher then sends SIGKILL to the whole group, itself included. While the
// caller lives, it ends the group itself when it is done with the child and reaps the watcher
// afterwards: the watcher's place in the group keeps the group's id from being reused until
// then, so the kill cannot reach anybody else. The watcher ignores every signal it can (a
// SIGTERM that the caller sends to the group to ask the child to stop must not end its
// guard), holds no descriptor but its end of the pipe, and never returns into the caller's
// code: between the fork and its end it makes only async-signal-safe calls, which is what a
// fork of a caller with threads allows (_Fork also skips the atfork handlers).
#include "process/spawn.h"

#include "machine/machine.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <string_view>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace bvs::process {
namespace {

// Removes every NAME=... entry of the environment.
void drop(std::vector<std::string>& env, std::string_view name) {
    std::erase_if(env, [&](const std::string& entry) {
        return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
               entry[name.size()] == '=';
    });
}

std::vector<std::string> childEnvironment(const SpawnOptions& o) {
    std::vector<std::string> env;
    if (o.environment) {
        env = *o.environment;
    } else {
        for (char** e = environ; e && *e; ++e)
            env.emplace_back(*e);
    }
    // The child uses the same machine and is the user it was started as, whatever the entries
    // say: an environment line never switches the machine user.
    std::error_code ec;
    const std::string root = std::filesystem::absolute(machine::root(), ec).string();
    const std::string user = o.user.empty() ? machine::userName() : o.user;
    drop(env, "BVS_MACHINE");
    drop(env, "BVS_USER");
    env.push_back("BVS_MACHINE=" + root);
    env.push_back("BVS_USER=" + user);
    if (o.hidden) {
        drop(env, "QT_QPA_PLATFORM");
        env.emplace_back("QT_QPA_PLATFORM=offscreen");
    }
    return env;
}

// posix_spawn's attribute and file-action objects, released on every path.
struct SpawnSetup {
    posix_spawnattr_t attr;
    posix_spawn_file_actions_t actions;
    SpawnSetup() {
        posix_spawnattr_init(&attr);
        posix_spawn_file_actions_init(&actions);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
};

void reap(pid_t pid, const std::function<void(int)>& onEnd) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return;
    if (onEnd) onEnd(exitCodeOf(status));
}

// The watcher's life (see the top of this file); async-signal-safe calls only.
[[noreturn]] void watch(int guard, pid_t group) {
    if (::setpgid(0, group) != 0 && ::getpgrp() != group) ::_exit(1);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    for (int number = 1; number < NSIG; ++number)
        ::sigaction(number, &ignore, nullptr); // fails, harmlessly, for SIGKILL and SIGSTOP
    if (::dup2(guard, 0) != 0) ::_exit(1);
    ::close_range(1, ~0u, 0);
    ::prctl(PR_SET_NAME, "group-watcher", 0, 0, 0);
    char byte;
    for (;;) {
        const ssize_t n = ::read(0, &byte, 1);
        if (n == 0 || (n < 0 && errno != EINTR)) break;
    }
    ::kill(-group, SIGKILL);
    ::_exit(0);
}

// Starts the watcher of `child`'s group; 0, or the reason (errno) why it cannot start.
int startWatcher(pid_t child, pid_t& watcher, int& guard) {
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) return errno;
    const pid_t pid = ::_Fork();
    if (pid == 0) watch(pipe[0], child);
    const int forkError = errno;
    ::close(pipe[0]);
    // Also here, so that the watcher is in the group once this returns, whichever runs first.
    if (pid < 0 || ::setpgid(pid, child) != 0) {
        const int e = pid < 0 ? forkError : errno;
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        ::close(pipe[1]);
        return e;
    }
    watcher = pid;
    guard = pipe[1];
    return 0;
}

} // namespace

int exitCodeOf(int status) {
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Child& Child::operator=(Child&& other) noexcept {
    if (this != &other) {
        detach();
        pid_ = std::exchange(other.pid_, 0);
        group_ = std::exchange(other.group_, 0);
        watcher_ = std::exchange(other.watcher_, 0);
        guard_ = std::exchange(other.guard_, -1);
    }
    return *this;
}

void Child::endGroup() {
    // The unreaped watcher still holds the group's id. Closing the pipe would make the watcher
    // end the group too.
    if (watcher_ > 0) ::kill(-group_, SIGKILL);
    if (guard_ >= 0) ::close(std::exchange(guard_, -1));
    if (watcher_ > 0)
        while (::waitpid(std::exchange(watcher_, 0), nullptr, 0) < 0 && errno == EINTR) {
        }
    group_ = 0;
}

int Child::wait() {
    if (pid_ <= 0) return -1;
    int status = 0;
    int code = -1;
    pid_t r;
    while ((r = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
    }
    if (r > 0) code = exitCodeOf(status);
    pid_ = 0;
    endGroup();
    return code;
}

std::optional<int> Child::poll() {
    if (pid_ <= 0) return std::nullopt;
    int status = 0;
    pid_t r;
    while ((r = ::waitpid(pid_, &status, WNOHANG)) < 0 && errno == EINTR) {
    }
    if (r == 0) return std::nullopt;
    pid_ = 0;
    endGroup();
    return r < 0 ? -1 : exitCodeOf(status);
}

void Child::signal(int number) const {
    if (pid_ <= 0) return;
    // Not reaped yet, so neither the pid nor the group can have been reused.
    ::kill(group_ > 0 ? -group_ : pid_, number);
}

void Child::detach(std::function<void(int)> onEnd) {
    endGroup();
    if (pid_ <= 0) return;
    std::thread(reap, std::exchange(pid_, 0), std::move(onEnd)).detach();
}

Child spawn(const std::filesystem::path& program, const SpawnOptions& o) {
    SpawnSetup s;
    // The child starts with no signal blocked and every signal at its default action, whatever
    // the parent's threads have set up.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&s.attr, &none);
    posix_spawnattr_setsigdefault(&s.attr, &all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (o.ownProcessGroup || o.endsWithCaller) {
        posix_spawnattr_setpgroup(&s.attr, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&s.attr, flags);

    if (!o.workingFolder.empty())
        posix_spawn_file_actions_addchdir_np(&s.actions, o.workingFolder.c_str());
    if (o.hidden)
        for (int fd : {0, 1, 2})
            posix_spawn_file_actions_addopen(&s.actions, fd, "/dev/null",
                                             fd == 0 ? O_RDONLY : O_WRONLY, 0);
    if (o.standardInput >= 0) posix_spawn_file_actions_adddup2(&s.actions, o.standardInput, 0);
    if (o.standardOutput >= 0) posix_spawn_file_actions_adddup2(&s.actions, o.standardOutput, 1);
    if (o.standardError >= 0) posix_spawn_file_actions_adddup2(&s.actions, o.standardError, 2);
    posix_spawn_file_actions_addclosefrom_np(&s.actions, 3); // only the standard streams

    std::error_code ec;
    const std::filesystem::path path = std::filesystem::absolute(program, ec);
    std::vector<std::string> args;
    args.push_back(path.string());
    args.insert(args.end(), o.arguments.begin(), o.arguments.end());
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = childEnvironment(o);
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, path.c_str(), &s.actions, &s.attr, argv.data(), envp.data());
    if (rc != 0)
        throw std::system_error(rc, std::generic_category(), "cannot start " + path.string());
    Child child(pid);
    if (o.ownProcessGroup || o.endsWithCaller) child.group_ = pid;
    if (o.endsWithCaller) {
        if (const int e = startWatcher(pid, child.watcher_, child.guard_)) {
            child.signal(SIGKILL);
            child.wait();
            throw std::system_error(e, std::generic_category(),
                                    "cannot watch the group of " + path.string());
        }
    }
    return child;
}

} // namespace bvs::process

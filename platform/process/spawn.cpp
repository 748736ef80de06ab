// Starting and reaping children. See spawn.h.
#include "process/spawn.h"

#include "machine/machine.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <string_view>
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

} // namespace

int exitCodeOf(int status) {
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Child& Child::operator=(Child&& other) noexcept {
    if (this != &other) {
        detach();
        pid_ = std::exchange(other.pid_, 0);
    }
    return *this;
}

int Child::wait() {
    if (pid_ <= 0) return -1;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0)
        if (errno != EINTR) {
            pid_ = 0;
            return -1;
        }
    pid_ = 0;
    return exitCodeOf(status);
}

std::optional<int> Child::poll() {
    if (pid_ <= 0) return std::nullopt;
    int status = 0;
    pid_t r;
    while ((r = ::waitpid(pid_, &status, WNOHANG)) < 0 && errno == EINTR) {
    }
    if (r == 0) return std::nullopt;
    pid_ = 0;
    return r < 0 ? -1 : exitCodeOf(status);
}

void Child::detach(std::function<void(int)> onEnd) {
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
    if (o.ownProcessGroup) {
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
    return Child(pid);
}

} // namespace bvs::process

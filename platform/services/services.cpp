// The controller side of the service manager and the event log. See services.h.
//
// Starting a service takes the service's lock first, then forks twice so that the service is
// detached (its own session, not a child of the controller); the grandchild executes the
// ImagePath holding that same lock: from before the service's first instruction until the
// kernel reaps its process, the lock is held, so a state read by any process never says
// Stopped while the process lives, and of two controllers starting it at once only one can.
// Everything between fork and exec is async-signal-safe, so controllers with threads (the
// administration program) may start services too.
#include "services/services.h"
#include "services/service_files.h"

#include "machine/machine.h"
#include "registry/registry.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace bvs::svc {

using reg::Root;

namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

/// Whether a Windows path names an existing file; one that the mapping refuses names none.
bool namesFile(const std::string& path) {
    try {
        std::error_code ec;
        return std::filesystem::exists(machine::toHost(path), ec);
    } catch (const machine::PathOutsideDrive&) {
        return false;
    }
}

/// Splits an ImagePath into program and arguments: a quoted program ends at its closing quote;
/// an unquoted one is the whole text when that names a file, else the text up to the first
/// blank. Arguments are separated by blanks, double quotes group.
std::vector<std::string> splitImagePath(const std::string& image) {
    std::vector<std::string> parts;
    size_t i = 0;
    auto skipBlanks = [&] {
        while (i < image.size() && image[i] == ' ')
            ++i;
    };
    skipBlanks();
    if (i < image.size() && image[i] == '"') {
        size_t end = image.find('"', i + 1);
        if (end == std::string::npos) end = image.size();
        parts.push_back(image.substr(i + 1, end - i - 1));
        i = end + 1;
    } else {
        if (namesFile(image)) return {image};
        size_t end = image.find(' ', i);
        if (end == std::string::npos) end = image.size();
        parts.push_back(image.substr(i, end - i));
        i = end;
    }
    while (true) {
        skipBlanks();
        if (i >= image.size()) break;
        std::string arg;
        bool quoted = false;
        while (i < image.size() && (quoted || image[i] != ' ')) {
            if (image[i] == '"')
                quoted = !quoted;
            else
                arg += image[i];
            ++i;
        }
        parts.push_back(std::move(arg));
    }
    return parts;
}

/// Sends one control word on the service's control socket and returns the service's answer.
void sendControl(std::string_view name, std::string_view word) {
    detail::checkName(name);
    if (!detail::lockHeld(name)) {
        if (!serviceExists(name))
            throw ServiceError(1060,
                               "The specified service does not exist as an installed service.");
        throw ServiceError(1062, "The service has not been started.");
    }
    std::string path = detail::controlPath(name).string();
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof(addr.sun_path))
        throw ServiceError(206, "The path of the service's control socket is too long: " + path);
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw ServiceError(1061, "The service cannot accept control messages at this time.");
    timeval tv{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        throw ServiceError(1061, "The service cannot accept control messages at this time.");
    }
    std::string msg = std::string(word) + "\n";
    // A service that ends while the request is on its way must not end the controller with
    // SIGPIPE: the failed send shows as a missing answer below.
    (void)!::send(fd, msg.data(), msg.size(), MSG_NOSIGNAL);
    std::string reply;
    char buf[256];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) {
        reply.append(buf, static_cast<size_t>(n));
        if (reply.find('\n') != std::string::npos) break;
    }
    ::close(fd);
    if (auto nl = reply.find('\n'); nl != std::string::npos) reply.resize(nl);
    if (reply == "ok") return;
    if (reply.rfind("error ", 0) == 0) {
        std::string rest = reply.substr(6);
        long number = std::strtol(rest.c_str(), nullptr, 10);
        auto blank = rest.find(' ');
        throw ServiceError(number, blank == std::string::npos ? rest : rest.substr(blank + 1));
    }
    throw ServiceError(1053,
                       "The service did not respond to the control request in a timely fashion.");
}

} // namespace

// ---- Files shared with the service side ----------------------------------------------------

namespace detail {

std::filesystem::path servicesFolder() {
    auto dir = machine::root() / "services";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return dir;
}

void checkName(std::string_view name) {
    if (name.empty() || name.find_first_of("/\\\n\t") != std::string_view::npos || name[0] == '.')
        throw ServiceError(123, "The service name is not valid: " + std::string(name));
}

std::filesystem::path lockPath(std::string_view name) {
    return servicesFolder() / (lower(name) + ".lock");
}
std::filesystem::path statePath(std::string_view name) {
    return servicesFolder() / (lower(name) + ".state");
}
std::filesystem::path controlPath(std::string_view name) {
    return servicesFolder() / (lower(name) + ".ctl");
}
std::filesystem::path outputPath(std::string_view name) {
    return servicesFolder() / (lower(name) + ".out");
}

int openLockFile(std::string_view name) {
    return ::open(lockPath(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
}

bool takeLock(int fd) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

bool lockHeld(std::string_view name) {
    // Looked at without creating it: a process that holds the lock made the file.
    int fd = ::open(lockPath(name).c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    bool held = ::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

void writeState(std::string_view name, State state) {
    auto path = statePath(name);
    auto tmp = path;
    tmp += "." + std::to_string(::getpid());
    {
        std::ofstream out(tmp, std::ios::trunc);
        out << static_cast<int>(state) << ' ' << ::getpid() << '\n';
    }
    std::error_code ec;
    std::filesystem::rename(tmp, path, ec);
}

State readState(std::string_view name) {
    std::ifstream in(statePath(name));
    int n = 0;
    if (!(in >> n) || n < 1 || n > 7) return State::StartPending;
    return static_cast<State>(n);
}

} // namespace detail

// ---- Names and texts -----------------------------------------------------------------------

std::string serviceKey(std::string_view name) {
    return "SYSTEM\\CurrentControlSet\\Services\\" + std::string(name);
}

std::string stateWord(State state) {
    switch (state) {
    case State::NotInstalled:
        return "NOT_INSTALLED";
    case State::Stopped:
        return "STOPPED";
    case State::StartPending:
        return "START_PENDING";
    case State::StopPending:
        return "STOP_PENDING";
    case State::Running:
        return "RUNNING";
    case State::ContinuePending:
        return "CONTINUE_PENDING";
    case State::PausePending:
        return "PAUSE_PENDING";
    case State::Paused:
        return "PAUSED";
    }
    return "NOT_INSTALLED";
}

std::string stateText(State state) {
    switch (state) {
    case State::NotInstalled:
        return "Not Installed";
    case State::Stopped:
        return "Stopped";
    case State::StartPending:
        return "Start Pending";
    case State::StopPending:
        return "Stop Pending";
    case State::Running:
        return "Started";
    case State::ContinuePending:
        return "Continue Pending";
    case State::PausePending:
        return "Pause Pending";
    case State::Paused:
        return "Paused";
    }
    return "Not Installed";
}

bool isPending(State state) {
    return state == State::StartPending || state == State::StopPending ||
           state == State::ContinuePending || state == State::PausePending;
}

// ---- Controller operations -----------------------------------------------------------------

bool serviceExists(std::string_view name) {
    if (name.empty()) return false;
    reg::Registry r;
    return r.keyExists(Root::HKLM, serviceKey(name));
}

namespace {

// Writes the registration's values into its (possibly new) key, leaving other values of an
// existing key as they are; on failure a key this call created is removed again.
void writeRegistration(std::string_view name, const ServiceConfig& c, bool fresh) {
    reg::Registry r;
    const auto key = serviceKey(name);
    long rc = r.createKey(Root::HKLM, key);
    auto set = [&](std::string_view value, const reg::Value& data) {
        if (rc == reg::ERROR_SUCCESS) rc = r.setValue(Root::HKLM, key, value, data);
    };
    set("Type", reg::Value::dword(c.type));
    set("Start", reg::Value::dword(c.startType));
    set("ErrorControl", reg::Value::dword(c.errorControl));
    set("ImagePath", reg::Value::sz(c.imagePath, reg::Type::ExpandSz));
    set("DisplayName", reg::Value::sz(c.displayName));
    set("ObjectName", reg::Value::sz(c.account.empty() ? "LocalSystem" : c.account));
    if (!c.loadOrderGroup.empty()) set("Group", reg::Value::sz(c.loadOrderGroup));
    if (!c.dependencies.empty()) set("DependOnService", reg::Value::multi(c.dependencies));
    if (!c.description.empty()) set("Description", reg::Value::sz(c.description));
    if (rc != reg::ERROR_SUCCESS) {
        if (fresh) r.deleteTree(Root::HKLM, key);
        throw ServiceError(rc, "The service could not be registered (registry error " +
                                   std::to_string(rc) + ").");
    }
}

} // namespace

void createService(std::string_view name, std::string_view displayName, std::string_view imagePath,
                   unsigned startType, std::string_view account) {
    detail::checkName(name);
    if (serviceExists(name)) throw ServiceError(1073, "The specified service already exists.");
    ServiceConfig c;
    c.displayName = displayName;
    c.imagePath = imagePath;
    c.startType = startType;
    c.account = account;
    c.errorControl = 1;
    writeRegistration(name, c, true);
}

void installService(std::string_view name, const ServiceConfig& config) {
    detail::checkName(name);
    writeRegistration(name, config, !serviceExists(name));
}

void deleteService(std::string_view name) {
    detail::checkName(name);
    reg::Registry r;
    auto key = serviceKey(name);
    if (!r.keyExists(Root::HKLM, key))
        throw ServiceError(1060, "The specified service does not exist as an installed service.");
    long rc = r.deleteTree(Root::HKLM, key);
    if (rc != reg::ERROR_SUCCESS)
        throw ServiceError(rc, "The service could not be removed (registry error " +
                                   std::to_string(rc) + ").");
    // The files of a service that no process runs go with it.
    if (!detail::lockHeld(name)) {
        std::error_code ec;
        for (const auto& file : {detail::statePath(name), detail::outputPath(name),
                                 detail::controlPath(name), detail::lockPath(name)})
            std::filesystem::remove(file, ec);
    }
}

State queryState(std::string_view name) {
    if (!serviceExists(name)) return State::NotInstalled;
    if (!detail::lockHeld(name)) return State::Stopped;
    return detail::readState(name);
}

State queryLiveState(std::string_view name) {
    detail::checkName(name);
    if (detail::lockHeld(name)) return detail::readState(name);
    return serviceExists(name) ? State::Stopped : State::NotInstalled;
}

void startService(std::string_view name, const std::vector<std::string>& arguments) {
    detail::checkName(name);
    reg::Registry r;
    auto key = serviceKey(name);
    if (!r.keyExists(Root::HKLM, key))
        throw ServiceError(1060, "The specified service does not exist as an installed service.");
    auto image = r.getText(Root::HKLM, key, "ImagePath").value_or("");
    auto parts = splitImagePath(image);
    if (parts.empty() || parts[0].empty())
        throw ServiceError(2, "The service has no program to run (ImagePath is empty).");
    std::string program;
    try {
        program = machine::toHost(parts[0]).string();
    } catch (const machine::PathOutsideDrive& e) {
        throw ServiceError(2,
                           "The system cannot find the file specified: " + std::string(e.what()));
    }
    if (::access(program.c_str(), X_OK) != 0)
        throw ServiceError(2, "The system cannot find the file specified: " + program);

    // The lock is taken here, before anything is written or forked: of two controllers starting
    // the service at once only one gets it, and the other leaves the state file alone. The
    // started program inherits this very lock (same open file description) under the
    // descriptor number it finds in its environment, so the lock is held without a gap from
    // now until the service's process ends. The number is above 2 so that the standard
    // streams of the child cannot replace it.
    int lockFd = detail::openLockFile(name);
    if (lockFd >= 0 && lockFd <= 2) {
        int moved = ::fcntl(lockFd, F_DUPFD_CLOEXEC, 3);
        ::close(lockFd);
        lockFd = moved;
    }
    if (lockFd < 0) {
        int e = errno;
        throw ServiceError(e, "The service's lock file could not be opened: " +
                                  std::string(std::strerror(e)));
    }
    if (!detail::takeLock(lockFd)) {
        ::close(lockFd);
        throw ServiceError(1056, "An instance of the service is already running.");
    }
    struct LockGuard {
        int fd;
        ~LockGuard() { ::close(fd); } // the started service keeps its own reference to the lock
    } lockGuard{lockFd};

    // Everything the grandchild needs is prepared here: after fork only async-signal-safe calls.
    std::vector<std::string> args = parts;
    args[0] = program;
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStore;
    for (char** e = environ; *e; ++e) {
        std::string_view v(*e);
        if (v.rfind("BVS_MACHINE=", 0) == 0 || v.rfind("BVS_SERVICE_LOCK_FD=", 0) == 0) continue;
        envStore.emplace_back(v);
    }
    auto root = std::filesystem::absolute(machine::root()).string();
    envStore.push_back("BVS_MACHINE=" + root);
    envStore.push_back("BVS_SERVICE_LOCK_FD=" + std::to_string(lockFd));
    std::vector<char*> envp;
    for (auto& e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string outFile = detail::outputPath(name).string();

    detail::writeState(name, State::StartPending);

    int pipefd[2];
    if (::pipe2(pipefd, O_CLOEXEC) != 0) {
        int e = errno;
        detail::writeState(name, State::Stopped);
        throw ServiceError(e, std::strerror(e));
    }
    pid_t child = ::fork();
    if (child < 0) {
        int e = errno;
        ::close(pipefd[0]);
        ::close(pipefd[1]);
        detail::writeState(name, State::Stopped);
        throw ServiceError(e, std::strerror(e));
    }
    if (child == 0) {
        ::close(pipefd[0]);
        ::setsid();
        pid_t grandchild = ::fork();
        if (grandchild != 0) ::_exit(grandchild < 0 ? 1 : 0);
        auto fail = [&](int code) {
            (void)!::write(pipefd[1], &code, sizeof code);
            ::_exit(127);
        };
        int in = ::open("/dev/null", O_RDONLY);
        int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (in < 0 || out < 0) fail(errno);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        if (in > 2) ::close(in);
        if (out > 2) ::close(out);
        // The lock descriptor survives the exec; every other one of ours is close-on-exec.
        if (::fcntl(lockFd, F_SETFD, 0) != 0) fail(errno);
        if (::chdir(root.c_str()) != 0) fail(errno);
        ::execve(argv[0], argv.data(), envp.data());
        fail(errno);
    }
    ::close(pipefd[1]);
    int code = 0;
    ssize_t got = ::read(pipefd[0], &code, sizeof code);
    ::close(pipefd[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (got == static_cast<ssize_t>(sizeof code)) {
        // Still under our lock, so no other start can have reported anything in between.
        detail::writeState(name, State::Stopped);
        throw ServiceError(code == ENOENT ? 2 : code,
                           "The service's program could not be started: " +
                               std::string(std::strerror(code)));
    }
}

void stopService(std::string_view name) {
    sendControl(name, "stop");
}
void pauseService(std::string_view name) {
    sendControl(name, "pause");
}
void continueService(std::string_view name) {
    sendControl(name, "continue");
}

State waitSettled(std::string_view name, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    State s = queryState(name);
    while (isPending(s) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        s = queryState(name);
    }
    return s;
}

// ---- Event log -----------------------------------------------------------------------------

void writeEventLog(std::string_view source, int type, int id, std::string_view text) {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&t, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
    std::string line = std::string(stamp) + '\t' + std::string(source) + '\t' +
                       std::to_string(type) + '\t' + std::to_string(id) + '\t';
    for (char c : text)
        line += (c == '\r' || c == '\n' || c == '\t') ? ' ' : c;
    line += '\n';
    auto path = machine::root() / "eventlog.txt";
    // One write on a file opened for appending: entries of several processes never interleave.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    (void)!::write(fd, line.data(), line.size());
    ::close(fd);
}

std::uintmax_t eventLogEnd() {
    std::error_code ec;
    auto size = std::filesystem::file_size(machine::root() / "eventlog.txt", ec);
    return ec ? 0 : size;
}

std::vector<EventLogEntry> readEventLog(std::uintmax_t from) {
    std::vector<EventLogEntry> entries;
    std::ifstream in(machine::root() / "eventlog.txt", std::ios::binary);
    if (!in || !in.seekg(static_cast<std::streamoff>(from))) return entries;
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        size_t start = 0;
        // The text is the last field and holds no tab: writeEventLog turned tabs into blanks.
        for (int i = 0; i < 4; ++i) {
            auto tab = line.find('\t', start);
            if (tab == std::string::npos) break;
            fields.push_back(line.substr(start, tab - start));
            start = tab + 1;
        }
        if (fields.size() != 4) continue;
        EventLogEntry e;
        e.time = fields[0];
        e.source = fields[1];
        e.type = std::atoi(fields[2].c_str());
        e.id = std::atoi(fields[3].c_str());
        e.text = line.substr(start);
        entries.push_back(std::move(e));
    }
    return entries;
}

} // namespace bvs::svc

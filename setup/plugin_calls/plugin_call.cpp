// Plug-in calls through the helper process. See plugin_call.h.
#include "plugin_calls/plugin_call.h"

#include "plugin_calls/plugin_channel.h"
#include "system/process_info.h"

#include "process/spawn.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <optional>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kst {
namespace {

// A descriptor closed when it goes out of scope.
struct Descriptor {
    int fd = -1;
    ~Descriptor() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

// How often the wait for the helper looks at the stop request.
constexpr int kStopPollMilliseconds = 100;

// The most of the helper's output that is kept: its end.
constexpr off_t kOutputKept = 64 * 1024;

// The end of what was written into the memory file `fd`.
std::string writtenInto(int fd) {
    const off_t size = ::lseek(fd, 0, SEEK_END);
    if (size <= 0) return {};
    const off_t from = size > kOutputKept ? size - kOutputKept : 0;
    std::string text(static_cast<size_t>(size - from), '\0');
    const ssize_t n = ::pread(fd, text.data(), text.size(), from);
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return text;
}

// The last line of `text` that holds more than blanks.
std::string lastLine(const std::string& text) {
    size_t end = text.size();
    while (end > 0) {
        const size_t start = text.rfind('\n', end - 1);
        const size_t from = start == std::string::npos ? 0 : start + 1;
        const std::string line = text.substr(from, end - from);
        if (line.find_first_not_of(" \t\r") != std::string::npos) return line;
        if (start == std::string::npos) break;
        end = start;
    }
    return {};
}

// What a helper that cannot run needs.
constexpr const char* kHelperAdvice =
    " kstplug belongs beside the setup program: copy the setup's whole folder again.";

} // namespace

std::string PluginHelperPath() {
    return (std::filesystem::path(ModuleHostPath()).parent_path() / "kstplug").string();
}

int CallPlugin(std::int64_t ownerWindow, const std::string& libraryHostPath,
               const std::string& variables, const std::string& parameters,
               const PluginProgressReport& progress, const PluginStopRequest& stop,
               std::string& answer, std::string& failure, std::string& output) {
    answer.clear();
    failure.clear();
    output.clear();
    int sockets[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
        failure = std::string("no socket for the plug-in helper: ") + std::strerror(errno);
        return -1;
    }
    Descriptor mine{sockets[0]}, theirs{sockets[1]};
    // What the helper and the plug-in write goes into memory, for the caller, and never on the
    // engine's own standard error. A program the plug-in leaves running may write on into it.
    Descriptor written{::memfd_create("kstplug-output", MFD_CLOEXEC)};

    bvs::process::SpawnOptions options;
    options.standardInput = theirs.fd;
    options.standardOutput = theirs.fd;
    options.standardError = written.fd; // -1 when there is no memory file: the engine's own
    // The helper checks that its parent is still this engine once it has asked the kernel to
    // end it with its parent.
    options.arguments = {std::to_string(::getpid())};
    // Whatever the plug-in starts stays in the helper's group, which ends with the call and
    // with the engine, however the engine ends.
    options.endsWithCaller = true;
    bvs::process::Child helper;
    try {
        helper = bvs::process::spawn(PluginHelperPath(), options);
    } catch (const std::system_error& e) {
        failure = "the plug-in helper " + PluginHelperPath() +
                  " cannot be started: " + e.code().message() + "." + kHelperAdvice;
        return -1;
    }
    theirs.reset(); // the helper's end: once the helper is gone, reads here end

    PluginChannel channel(mine.fd);
    int result = -1;
    bool started = false, answered = false, ended = false;
    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> deadline; // set once the caller asks the call to stop
    if (channel.sendRequest({libraryHostPath, ownerWindow, variables, parameters})) {
        for (;;) {
            if (!deadline && stop && stop()) deadline = Clock::now() + kStopGrace;
            if (deadline && Clock::now() >= *deadline) {
                helper.signal(SIGKILL);
                ended = true;
                break;
            }
            pollfd ready{mine.fd, POLLIN, 0};
            const int n = ::poll(&ready, 1, kStopPollMilliseconds);
            if (n < 0 && errno != EINTR) break;
            if (n <= 0) continue;
            auto message = channel.readMessage();
            if (!message) break;
            if (message->kind == 'S') {
                started = true;
                continue;
            }
            if (message->kind == 'P') {
                channel.sendGoOn(progress(message->number, message->text));
                continue;
            }
            answered = true;
            result = message->number;
            if (result == -1)
                failure = std::move(message->text);
            else
                answer = std::move(message->text);
            break;
        }
    }
    mine.reset();
    const int code = helper.wait();
    if (written.fd >= 0) output = writtenInto(written.fd);
    if (ended) {
        failure = "the plug-in did not stop within " + std::to_string(kStopGrace.count()) +
                  " seconds of the cancel, so it was ended";
        result = -1;
    } else if (!answered && started) {
        result = -1;
        failure = code > 128 ? "the plug-in crashed (signal " + std::to_string(code - 128) + ")"
                             : "the plug-in ended without an answer (exit code " +
                                   std::to_string(code) + ")";
    } else if (!answered) {
        // The helper itself failed before it ran the plug-in; its last words say why, such as
        // the loader's about a library it lacks.
        result = -1;
        failure =
            "the plug-in helper " + PluginHelperPath() +
            (code > 128 ? " crashed (signal " + std::to_string(code - 128) + ")"
                        : " ended without an answer (exit code " + std::to_string(code) + ")");
        if (const std::string said = lastLine(output); !said.empty()) failure += ": " + said;
        failure += "." + std::string(kHelperAdvice);
    }
    return result;
}

} // namespace kst

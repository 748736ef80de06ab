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

} // namespace

std::string PluginHelperPath() {
    return (std::filesystem::path(ModuleHostPath()).parent_path() / "kstplug").string();
}

int CallPlugin(std::int64_t ownerWindow, const std::string& libraryHostPath,
               const std::string& variables, const std::string& parameters,
               const PluginProgressReport& progress, const PluginStopRequest& stop,
               std::string& answer, std::string& failure) {
    answer.clear();
    failure.clear();
    int sockets[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
        failure = std::string("no socket for the plug-in helper: ") + std::strerror(errno);
        return -1;
    }
    Descriptor mine{sockets[0]}, theirs{sockets[1]};

    bvs::process::SpawnOptions options;
    options.standardInput = theirs.fd;
    options.standardOutput = theirs.fd;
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
                  " cannot be started: " + e.code().message();
        return -1;
    }
    theirs.reset(); // the helper's end: once the helper is gone, reads here end

    PluginChannel channel(mine.fd);
    int result = -1;
    bool answered = false, ended = false;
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
    if (ended) {
        failure = "the plug-in did not stop within " + std::to_string(kStopGrace.count()) +
                  " seconds of the cancel, so it was ended";
        result = -1;
    } else if (!answered) {
        result = -1;
        failure = code > 128 ? "the plug-in crashed (signal " + std::to_string(code - 128) + ")"
                             : "the plug-in ended without an answer (exit code " +
                                   std::to_string(code) + ")";
    }
    return result;
}

} // namespace kst

// kstplug: the helper process in which the setup engine runs a plug-in library, so that a
// plug-in that crashes or overruns its buffer ends this process and never the engine. The
// engine starts it beside itself, with one end of a socket as its standard input and output,
// and the two talk as plugin_calls/plugin_channel.h describes. The plug-in's own standard input is
// /dev/null and its standard output goes to standard error, so that nothing it prints can
// break the conversation; the engine keeps that standard error for its log.
//
// Its one argument is the engine's process id. The helper asks the kernel to end it when the
// engine goes, and then checks that its parent is still that engine: one that died before the
// request was made would otherwise leave the helper running for good. What the plug-in starts
// stays in the helper's process group (unless it leaves it), which the engine's watcher ends
// when the call is over or the engine dies (process/spawn.h).
#include "plugin_calls/plugin_channel.h"
#include "plugin_calls/plugin_interface.h"
#include "system/image_size.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

kst::PluginChannel* channel = nullptr; // the conversation with the engine
std::mutex channelLock;                // plug-ins may report from threads of their own

int32_t KST_PLUGIN_CALL PluginProgress(int32_t position, const char* text) {
    std::lock_guard lock(channelLock);
    if (!channel->sendProgress(position, text ? text : "")) return 0;
    return channel->readGoOn() ? 1 : 0;
}

// A buffer of `size` bytes whose last byte lies against an inaccessible page: a write past it
// faults at once instead of overwriting memory.
class GuardedBuffer {
  public:
    explicit GuardedBuffer(size_t size) : size_(size) {
        const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
        const size_t pages = (size + page - 1) / page;
        length_ = (pages + 1) * page;
        void* base =
            ::mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED) return;
        base_ = static_cast<char*>(base);
        if (::mprotect(base_ + pages * page, page, PROT_NONE) != 0) return;
        data_ = base_ + pages * page - size;
    }
    ~GuardedBuffer() {
        if (base_) ::munmap(base_, length_);
    }
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;

    char* data() const { return data_; }
    /// The text up to its NUL, at most the whole buffer.
    std::string text() const { return std::string(data_, ::strnlen(data_, size_)); }

  private:
    size_t size_;          ///< the bytes handed out
    size_t length_ = 0;    ///< the whole mapping
    char* base_ = nullptr; ///< the mapping
    char* data_ = nullptr; ///< the buffer: the last `size_` bytes before the guard page
};

// Why the plug-in's first call failed, in its own words when it exports RunTimeFailure.
std::string failureReason(void* library, int32_t answered) {
    if (const auto reason =
            reinterpret_cast<KstRunTimeFailure>(::dlsym(library, "RunTimeFailure"))) {
        const char* text = reason();
        if (text && *text) return std::string("the plug-in failed: ") + text;
    }
    return "the plug-in gave no answer (its first call answered " + std::to_string(answered) + ")";
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 1;
    const pid_t engine = static_cast<pid_t>(std::strtol(argv[1], nullptr, 10));
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != engine) return 1;

    // The conversation keeps the socket; the plug-in gets /dev/null and standard error.
    const int socket = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
    if (socket < 0) return 1;
    const int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0) ::dup2(null, 0);
    ::dup2(2, 1);
    kst::PluginChannel conversation(socket);
    channel = &conversation;

    const auto request = conversation.readRequest();
    if (!request || !conversation.sendStarted()) return 1;
    // Checked first, as the engine checks its own libraries: a cut one would kill this helper
    // with SIGBUS, and the engine could then only say that the plug-in crashed.
    kst::LibraryFault fault;
    void* library = kst::LoadCheckedLibrary(request->library, RTLD_NOW | RTLD_LOCAL, fault);
    if (!library) {
        conversation.sendResult(-1, "the plug-in library " + request->library +
                                        (fault.damaged ? " is damaged: " : " cannot be loaded: ") +
                                        fault.why);
        return 0;
    }
    const auto entry = reinterpret_cast<KstRunTimeExecute>(::dlsym(library, "RunTimeExecute"));
    if (!entry) {
        conversation.sendResult(-1, "the library has no entry RunTimeExecute");
        return 0;
    }
    int32_t value = 0;
    const auto window = static_cast<intptr_t>(request->window);
    const int32_t length = entry(window, request->variables.c_str(), request->parameters.c_str(),
                                 PluginProgress, &value, nullptr);
    if (length < 0) {
        conversation.sendResult(-1, failureReason(library, length));
        return 0;
    }
    GuardedBuffer buffer(static_cast<size_t>(length) + 1);
    if (!buffer.data()) {
        conversation.sendResult(-1,
                                "no memory for an answer of " + std::to_string(length) + " bytes");
        return 0;
    }
    entry(window, request->variables.c_str(), request->parameters.c_str(), PluginProgress, &value,
          buffer.data());
    conversation.sendResult(length, buffer.text());
    ::dlclose(library);
    return 0;
}

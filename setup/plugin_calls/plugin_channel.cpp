// The engine's conversation with kstplug. See plugin_channel.h.
#include "plugin_calls/plugin_channel.h"

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace kst {
namespace {

// The longest text either end accepts: far beyond any set of script variables, short of what
// a damaged length would make the reader allocate.
constexpr std::uint32_t kMaxText = 256u << 20;

} // namespace

// Loops until every byte has gone, moving on by what each send took; an interrupted send is
// retried, and an error or a zero-byte send ends the attempt with false.
bool PluginChannel::send(const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        // MSG_NOSIGNAL: a peer that has gone gives an error, not a signal that ends the process.
        const ssize_t n = ::send(fd_, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Reads exactly `size` bytes; a read of 0 means the peer closed, so a message cut short fails
// instead of yielding part of it.
bool PluginChannel::receive(void* data, size_t size) {
    char* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = ::read(fd_, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool PluginChannel::sendText(const std::string& text) {
    // An over-long text is refused before its length is written, so nothing half-sent leaves the
    // stream out of step.
    if (text.size() > kMaxText) return false;
    const auto size = static_cast<std::uint32_t>(text.size());
    return send(&size, sizeof size) && send(text.data(), text.size());
}

std::optional<std::string> PluginChannel::receiveText() {
    std::uint32_t size = 0;
    // The length is checked before anything is allocated: a damaged prefix such as 0xFFFFFFFF
    // fails here instead of asking for 4 GiB.
    if (!receive(&size, sizeof size) || size > kMaxText) return std::nullopt;
    std::string text(size, '\0');
    if (!receive(text.data(), size)) return std::nullopt;
    return text;
}

bool PluginChannel::sendRequest(const PluginRequest& r) {
    // The fields go in the order readRequest takes them (library, the 8-byte window, variables,
    // parameters); the first failed send stops the rest.
    return sendText(r.library) && send(&r.window, sizeof r.window) && sendText(r.variables) &&
           sendText(r.parameters);
}

std::optional<PluginRequest> PluginChannel::readRequest() {
    PluginRequest r;
    auto library = receiveText();
    if (!library || !receive(&r.window, sizeof r.window)) return std::nullopt;
    auto variables = receiveText();
    // Parameters are read only when the variables arrived, so one missing test covers both.
    auto parameters = variables ? receiveText() : std::nullopt;
    if (!parameters) return std::nullopt;
    r.library = std::move(*library);
    r.variables = std::move(*variables);
    r.parameters = std::move(*parameters);
    return r;
}

bool PluginChannel::sendStarted() {
    const char kind = 'S';
    const std::int32_t none = 0;
    // Framed like progress and result (kind byte, 32-bit number, text), so readMessage reads all
    // three the same way.
    return send(&kind, 1) && send(&none, sizeof none) && sendText("");
}

bool PluginChannel::sendProgress(std::int32_t position, const std::string& text) {
    const char kind = 'P';
    return send(&kind, 1) && send(&position, sizeof position) && sendText(text);
}

bool PluginChannel::sendResult(std::int32_t result, const std::string& answer) {
    const char kind = 'R';
    return send(&kind, 1) && send(&result, sizeof result) && sendText(answer);
}

std::optional<PluginMessage> PluginChannel::readMessage() {
    PluginMessage m;
    if (!receive(&m.kind, 1) || (m.kind != 'S' && m.kind != 'P' && m.kind != 'R') ||
        !receive(&m.number, sizeof m.number))
        return std::nullopt;
    auto text = receiveText();
    if (!text) return std::nullopt;
    m.text = std::move(*text);
    return m;
}

bool PluginChannel::sendGoOn(bool goOn) {
    // The engine's byte is 1 or 0; readGoOn takes anything but 1 as a request to stop.
    const char answer = goOn ? 1 : 0;
    return send(&answer, 1);
}

bool PluginChannel::readGoOn() {
    char answer = 0;
    return receive(&answer, 1) && answer == 1;
}

} // namespace kst

// The conversation between the engine and kstplug, the helper process in which a plug-in
// library runs, so that a plug-in that crashes or writes past its buffer ends the helper and
// never the engine. Both ends speak over one stream socket (the helper's standard input and
// output at start):
//
//   engine -> helper   the request: library path, window, variables text, parameter text
//   helper -> engine   'S' 0 ""            the helper runs and has read the request: what fails
//                                          from here on is the plug-in's
//   helper -> engine   'P' position text   a progress call; the engine answers one byte, 1 to
//                                          go on, 0 after a cancel
//   helper -> engine   'R' result text     the first call's result and the answer of the
//                                          second call; with -1, why the call failed
//
// Numbers are sent in host byte order (both ends run on one machine); a text is its length
// (32 bits) and its bytes. A broken conversation reads as a failed call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kst {

/// What the engine asks kstplug to run.
struct PluginRequest {
    std::string library;     ///< host path of the plug-in library
    std::int64_t window = 0; ///< the owner window handed to the plug-in
    std::string variables;   ///< the variables text
    std::string parameters;  ///< the parameter text
};

/// One message from kstplug.
struct PluginMessage {
    char kind = 0;           ///< 'S' started, 'P' progress, 'R' result
    std::int32_t number = 0; ///< the position, or the first call's result
    std::string text;        ///< the progress text, the answer, or why the call failed
};

/// One end of the conversation over a connected stream socket (not owned).
class PluginChannel {
  public:
    explicit PluginChannel(int socket) : fd_(socket) {}

    bool sendRequest(const PluginRequest& request);
    std::optional<PluginRequest> readRequest();
    bool sendStarted();
    bool sendProgress(std::int32_t position, const std::string& text);
    bool sendResult(std::int32_t result, const std::string& answer);
    /// The next message; nullopt when the other end has gone or sent garbage.
    std::optional<PluginMessage> readMessage();
    /// The engine's answer to a progress call.
    bool sendGoOn(bool goOn);
    /// The answer to a progress call; false when the engine has gone.
    bool readGoOn();

  private:
    bool send(const void* data, size_t size);
    bool receive(void* data, size_t size);
    bool sendText(const std::string& text);
    std::optional<std::string> receiveText();

    int fd_; ///< the socket
};

} // namespace kst

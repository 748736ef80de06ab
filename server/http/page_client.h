// The connection of one request as the page kit sees it, and the listener's client behind it.
#pragma once

#include <functional>
#include <string>
#include <string_view>

/// The connection of one request as the page kit uses it: its remote address, sending and
/// closing. The listener's client object offers these; tests offer their own.
class PageClient {
  public:
    virtual ~PageClient() = default;
    /// The remote IPv4 address of the connection as dotted text.
    virtual std::string Address() const = 0;
    /// Queues the bytes for sending; everything queued is delivered before the close completes.
    virtual void Send(std::string_view bytes) = 0;
    /// Closes the connection once everything sent has been delivered.
    virtual void CloseConnection() = 0;
    /// Sends what `next` gives until it gives an empty text, each piece asked for once the
    /// connection has taken the ones before it, so a long answer is never held whole.
    virtual void SendStream(std::function<std::string()> next) {
        for (std::string piece = next(); !piece.empty(); piece = next())
            Send(piece);
    }
};

namespace bvs::listener {
class Client;
}

/// The listener's client object as the page kit uses it. The packet entry wraps the client of a
/// request once and hands the wrapper to every page builder.
class ListenerPageClient : public PageClient {
  public:
    explicit ListenerPageClient(bvs::listener::Client& client) : client_(client) {}
    std::string Address() const override;
    void Send(std::string_view bytes) override;
    void CloseConnection() override;
    void SendStream(std::function<std::string()> next) override;

  private:
    bvs::listener::Client& client_; ///< the connection of the request
};

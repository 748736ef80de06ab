// The connection of one request as the page kit sees it, the listener's client behind it, and
// an answer held back until the request's changes are safe. An answer's texts are handed on by
// move, from the page that built them to the listener's queue, never copied.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

/// The connection of one request as the page kit uses it: its remote address, sending and
/// closing. The listener's client object offers these; tests offer their own.
class PageClient {
  public:
    virtual ~PageClient() = default;
    /// The remote IPv4 address of the connection as dotted text.
    virtual std::string Address() const = 0;
    /// Queues the bytes for sending, taking them over; everything queued is delivered before the
    /// close completes.
    virtual void Send(std::string bytes) = 0;
    /// Queues an answer's head and body in one call. A connection that writes several texts at
    /// once keeps them apart, so the body is never copied behind its head; this default joins
    /// them.
    virtual void SendWithHead(std::string head, std::string body) {
        head += body;
        Send(std::move(head));
    }
    /// Closes the connection once everything sent has been delivered.
    virtual void CloseConnection() = 0;
    /// Sends what `next` gives until it gives an empty text, each piece asked for once the
    /// connection has taken the ones before it, so a long answer is never held whole.
    virtual void SendStream(std::function<std::string()> next) {
        for (std::string piece = next(); !piece.empty(); piece = next())
            Send(std::move(piece));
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
    void Send(std::string bytes) override;
    void SendWithHead(std::string head, std::string body) override;
    void CloseConnection() override;
    void SendStream(std::function<std::string()> next) override;

  private:
    bvs::listener::Client& client_; ///< the connection of the request
};

/// A request's answer held back until the request's changes are safe (committed, and on the
/// disk when the answer promises them): it keeps what the page kit sends (a stream as the
/// function that gives its pieces, asked only once released) and whether it closed, and hands
/// both on later in the same pieces, calls and order, moving each text on.
class HeldAnswer : public PageClient {
  public:
    explicit HeldAnswer(std::string address) : address_(std::move(address)) {}
    std::string Address() const override { return address_; }
    void Send(std::string bytes) override;
    void SendWithHead(std::string head, std::string body) override;
    void CloseConnection() override { closed_ = true; }
    void SendStream(std::function<std::string()> next) override;
    /// Forgets what was sent (nothing of a failed request's answer goes out); it may be
    /// answered afresh.
    void discard() {
        parts_.clear();
        closed_ = false;
    }
    /// Whether the request has been answered: its answer closed the connection.
    bool answered() const { return closed_; }
    /// Sends what was held to `client` and closes it when the request did.
    void releaseTo(PageClient& client);

  private:
    std::string address_; ///< the client's address
    /// A head and its body sent in one call.
    struct HeadAndBody {
        std::string head, body;
    };
    std::vector<std::variant<std::string, HeadAndBody, std::function<std::string()>>>
        parts_;           ///< the bytes of each Send, the source of each stream
    bool closed_ = false; ///< CloseConnection was called
};

// The server's listening socket, as the socket control offered it: a listen mode, a local IPv4
// address and a port; a packet-received event with the client object for every whole request
// and a socket-error event. Everything runs as handlers on the program's one io_context, so
// the events reach the server one at a time on its one thread.
//
// The listener keeps the server reachable when clients hold connections open: it raises the
// open-file limit to the hard limit when it starts listening, keeps the connections below that
// limit and to a number per client address, and closes a new connection beyond either (under
// pressure on the total it first closes the oldest connection that is waiting for a request).
#pragma once

#include "listener/client.h"

#include <asio.hpp>

#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <unordered_map>
#include <stdexcept>
#include <string>
#include <string_view>

namespace bvs::listener {

/// Timings and limits of the listener; tests shorten them.
struct Options {
    RequestFramer::Limits request;                   ///< largest head and body of a request
    std::chrono::milliseconds requestTimeout{10000}; ///< a request must be whole within it
    std::chrono::milliseconds idleTimeout{60000};    ///< an answer that makes no progress
    std::chrono::milliseconds lingerTime{5000};      ///< wait for the peer after our close
    std::size_t maxPerAddress = 64;                  ///< open connections of one client address
    std::size_t maxConnections = 0; ///< open connections in all; 0: below the open-file limit
};

/// Raises the process's open-file limit to its hard limit; returns the limit now in force.
std::size_t raiseOpenFileLimit();

/// A failure to listen: the system's error number, the source and the description.
class ListenError : public std::runtime_error {
  public:
    ListenError(long number, std::string source, const std::string& description)
        : std::runtime_error(description), number_(number), source_(std::move(source)) {}
    long number() const { return number_; }
    const std::string& source() const { return source_; }

  private:
    long number_;        ///< system error number
    std::string source_; ///< where it failed
};

class Listener {
  public:
    static constexpr int SERVER_MODE_INACTIVE = 0;
    static constexpr int SERVER_MODE_ACTIVE = -1;

    using PacketHandler = std::function<void(const std::shared_ptr<Client>&, const std::string&)>;
    using ErrorHandler =
        std::function<void(const std::shared_ptr<Client>&, const std::error_code&)>;

    explicit Listener(asio::io_context& loop, Options options = {});
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    /// SERVER_MODE_ACTIVE while listening, else SERVER_MODE_INACTIVE.
    int listenMode() const;
    /// Starts (ACTIVE) or stops (INACTIVE) listening; open connections stay. Throws ListenError
    /// when it cannot listen on the address and port; the mode then stays inactive.
    void setListenMode(int mode);
    /// The local IPv4 address to listen on, as dotted text (used by the next start).
    void setServerAddress(std::string address) { address_ = std::move(address); }
    const std::string& serverAddress() const { return address_; }
    /// The port as text, taken as a number 0 to 65535; throws ListenError otherwise.
    void setPort(std::string_view text);
    /// The port: the one set, or while listening on port 0 the one the system chose.
    int port() const;

    /// The packet-received event.
    void onPacketReceived(PacketHandler handler) { packetHandler_ = std::move(handler); }
    /// The client-socket-error event.
    void onClientSocketError(ErrorHandler handler) { errorHandler_ = std::move(handler); }

    const Options& options() const { return options_; }
    /// The most connections kept open at once (known once listening).
    std::size_t connectionCap() const { return connectionCap_; }
    /// The connections open now.
    std::size_t connectionCount() const { return clients_.size(); }

  private:
    friend class Client;
    /// Accepts the next connection.
    void doAccept();
    /// Hands a whole request to the server.
    void deliver(const std::shared_ptr<Client>& client, const std::string& packet);
    /// Tells the server of a socket error.
    void socketError(const std::shared_ptr<Client>& client, const std::error_code& ec);
    /// Takes an accepted connection on, or closes it when its address or the total is at the
    /// limit.
    void admit(asio::ip::tcp::socket socket);
    /// Closes the oldest connection that is waiting for a request; false when there is none.
    bool closeOldestIdle();
    /// Forgets a closed client.
    void forget(Client& client);

    asio::io_context& loop_;                     ///< the program's event loop
    Options options_;                            ///< timings and limits
    asio::ip::tcp::acceptor acceptor_;           ///< open while listening
    asio::steady_timer retryTimer_;              ///< accepting again after a failed accept
    std::string address_;                        ///< local address to listen on
    int port_ = 0;                               ///< port to listen on
    std::list<std::shared_ptr<Client>> clients_; ///< open connections, oldest first
    std::unordered_map<std::string, std::size_t> perAddress_; ///< open connections by address
    std::size_t connectionCap_ = 0;                           ///< most connections at once
    PacketHandler packetHandler_;                             ///< packet-received event
    ErrorHandler errorHandler_;                               ///< client-socket-error event
};

} // namespace bvs::listener

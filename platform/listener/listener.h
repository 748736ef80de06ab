// The server's listening socket, as the socket control offered it: a listen mode, a local IPv4
// address and a port; a packet-received event with the client object for every whole request
// and a socket-error event. Everything runs as handlers on the program's one io_context, so
// the events reach the server one at a time on its one thread.
#pragma once

#include "listener/client.h"

#include <asio.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>

namespace bvs::listener {

/// Timings and limits of the listener; tests shorten them.
struct Options {
    std::size_t maxPacket = 64 * 1024;            ///< longest request handed on
    std::chrono::milliseconds quietTime{500};     ///< pause that ends a request of no length
    std::chrono::milliseconds idleTimeout{60000}; ///< an unanswered connection closes after it
    std::chrono::milliseconds lingerTime{5000};   ///< wait for the peer after our close
};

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

  private:
    friend class Client;
    /// Accepts the next connection.
    void doAccept();
    /// Hands a whole request to the server.
    void deliver(const std::shared_ptr<Client>& client, const std::string& packet);
    /// Tells the server of a socket error.
    void socketError(const std::shared_ptr<Client>& client, const std::error_code& ec);
    /// Forgets a closed client.
    void forget(const std::shared_ptr<Client>& client) { clients_.erase(client); }

    asio::io_context& loop_;                    ///< the program's event loop
    Options options_;                           ///< timings and limits
    asio::ip::tcp::acceptor acceptor_;          ///< open while listening
    asio::steady_timer retryTimer_;             ///< accepting again after a failed accept
    std::string address_;                       ///< local address to listen on
    int port_ = 0;                              ///< port to listen on
    std::set<std::shared_ptr<Client>> clients_; ///< open connections
    PacketHandler packetHandler_;               ///< packet-received event
    ErrorHandler errorHandler_;                 ///< client-socket-error event
};

} // namespace bvs::listener

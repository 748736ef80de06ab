// One client connection of the listener: the client object that the server answers on. Its
// address is the peer's IPv4 address as dotted text. Send queues text and delivers all of it,
// also across partial writes; close shuts the write side down once everything queued has gone
// out. Both do nothing on a connection that is closed or closing.
#pragma once

#include "listener/request_framer.h"

#include <asio.hpp>

#include <array>
#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

namespace bvs::listener {

class Listener;

class Client : public std::enable_shared_from_this<Client> {
  public:
    /// Made by the listener for an accepted socket.
    Client(asio::ip::tcp::socket socket, Listener& owner);
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    /// The remote IPv4 address as dotted text.
    const std::string& address() const { return address_; }
    /// Queues the text for sending; nothing on a closed client.
    void send(std::string_view text);
    /// Closes the connection once the queue has drained; nothing on a closed client.
    void closeConnection();
    /// True once closeConnection was called or the connection has gone.
    bool closed() const { return closing_ || gone_; }

  private:
    friend class Listener;
    /// Starts reading and the idle timer.
    void start();
    /// Closes the socket at once; the listener forgets the client.
    void stop();
    /// Reads the next bytes and hands on whole requests.
    void doRead();
    /// Writes the rest of the queue's first text.
    void doWrite();
    /// Hands on every complete request; arms the quiet timer for an incomplete one.
    void deliverComplete();
    /// Restarts the idle timer after any progress.
    void touch();
    /// Shuts the write side down and waits (briefly) for the peer to finish.
    void shutdownWrite();
    /// Reports a socket error to the server and drops the connection.
    void fail(const std::error_code& ec);

    asio::ip::tcp::socket socket_;        ///< the connection
    Listener* owner_;                     ///< null once the listener has let go
    std::string address_;                 ///< peer address, kept after the socket closes
    RequestFramer framer_;                ///< bytes received, cut into requests
    std::array<char, 8192> readBuffer_{}; ///< one read's bytes
    std::deque<std::string> queue_;       ///< texts still to send
    std::size_t written_ = 0;             ///< bytes of queue_.front() already sent
    bool writing_ = false;                ///< a write is under way
    bool closing_ = false;                ///< closeConnection was called
    bool shutDown_ = false;               ///< the write side is shut down
    bool gone_ = false;                   ///< the socket is closed
    bool peerDone_ = false;               ///< the peer has finished sending (end of stream)
    asio::steady_timer idleTimer_;        ///< closes a connection left alone
    asio::steady_timer quietTimer_;       ///< takes an incomplete request after a pause
};

} // namespace bvs::listener

// One client connection of the listener: the client object that the server answers on. Its
// address is the peer's IPv4 address as dotted text. Send takes the text into its queue (moved,
// not copied) and delivers all of it, also across partial writes; the texts queued go out
// together, so an answer's head and body queued one after the other leave in one write. Close
// shuts the write side down once everything queued has gone out. Both do nothing on a
// connection that is closed or closing.
//
// A connection carries one request: once it is whole it is handed on, and the bytes that follow
// it are read and dropped (every answer closes the connection and says so with "Connection:
// close", which tells a client that pipelined a second request to send it again).
//
// The request must arrive whole within the request time, counted from the connection's start;
// bytes that trickle in do not extend it. A request still incomplete then is answered 408,
// bytes that cannot frame a request get the framer's refusal, and a connection with no request
// under way simply closes. The request time bounds the reading only: a request handed on waits
// for its answer as long as the server takes (the server answers every request it is handed,
// some after a while, as a login whose password waits to be compared), and its connection is
// never closed for being idle meanwhile.
//
// A complete request whose client has reset the connection before the request's turn comes (the
// server was busy with others) is dropped unanswered. A client that only ended its sending side
// may still read the answer, so it is answered. A request handed on whose answer takes a while
// (a login waiting for its password to be compared) can be told when its client is gone first:
// the hang-up handler runs when the connection is reset (or fails otherwise) before any of the
// answer is queued, and the server may then drop work that nobody would read. The end of the
// peer's sending side is no hang-up: many scripted clients end it once the request is sent and
// then read the answer. A peer that closed its socket altogether looks the same until the answer
// is written to it, which then fails quietly.
#pragma once

#include "listener/request_framer.h"

#include <asio.hpp>

#include <array>
#include <chrono>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <string_view>

namespace bvs::listener {

class Listener;

class Client : public std::enable_shared_from_this<Client> {
  public:
    /// Made by the listener for an accepted socket from `address`.
    Client(asio::ip::tcp::socket socket, Listener& owner, std::string address);
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    /// The remote IPv4 address as dotted text.
    const std::string& address() const { return address_; }
    /// Queues the text for sending, taking it over; nothing on a closed client.
    void send(std::string text);
    /// Queues two texts (an answer's head and its body) before anything is written, so that
    /// both leave in the same write; nothing on a closed client.
    void send(std::string first, std::string second);
    /// Sends what `next` gives, asking for each piece once the pieces before it have gone out,
    /// until it gives an empty text; a close waits for it. Nothing on a closed client.
    void sendStream(std::function<std::string()> next);
    /// Closes the connection once the queue has drained; nothing on a closed client.
    void closeConnection();
    /// True once closeConnection was called or the connection has gone.
    bool closed() const { return closing_ || gone_; }
    /// The event loop the connection's handlers run on (for work handed back to it).
    asio::any_io_executor executor() { return socket_.get_executor(); }
    /// Runs `handler` once, on the loop, if the connection is reset while the request handed on
    /// still waits for its answer (nothing of it queued); the peer ending its sending side does
    /// not run it. A later call replaces it; an empty handler, an answer queued or the
    /// connection's end drops it.
    void onHangUp(std::function<void()> handler);

  private:
    friend class Listener;
    /// Starts reading and the request time.
    void start();
    /// True while the connection waits for (the rest of) its request: none handed on yet (one
    /// handed on waits for its answer, which may come later from the server), nothing to send.
    bool idle() const {
        return !closing_ && !gone_ && !delivered_ && !writing_ && queue_.empty() && !stream_;
    }
    /// Closes the socket at once; the listener forgets the client.
    void stop();
    /// Reads the next bytes and hands on whole requests.
    void doRead();
    /// Writes what is left of the queued texts, as many as one write takes.
    void doWrite();
    /// Hands on every complete request; answers a refusal or an expected "100 Continue".
    void deliverComplete();
    /// Starts the time within which the next request must be whole.
    void armRequestTimer();
    /// The request time has run out before a request was handed on: 408 for a request under
    /// way, else the connection closes.
    void requestTimedOut();
    /// Answers with an error status and closes.
    void refuse(int status);
    /// True when the peer has reset the connection: no answer can reach it.
    bool peerReset();
    /// Once the peer has ended its sending side (nothing more is read), watches the socket for
    /// a reset, which then runs the hang-up handler as a failed read would.
    void watchForReset();
    /// Restarts the idle timer after progress in sending (or the linger time once closed).
    void touch();
    /// Shuts the write side down and waits (briefly) for the peer to finish.
    void shutdownWrite();
    /// Reports a socket error to the server and drops the connection.
    void fail(const std::error_code& ec);
    /// The peer has left while the request handed on waits: runs the hang-up handler, if any.
    void hungUp();

    asio::ip::tcp::socket socket_;        ///< the connection
    Listener* owner_;                     ///< null once the listener has let go
    std::string address_;                 ///< peer address, kept after the socket closes
    RequestFramer framer_;                ///< bytes received, cut into requests
    std::array<char, 8192> readBuffer_{}; ///< one read's bytes
    std::deque<std::string> queue_;       ///< texts still to send
    std::function<std::string()> stream_; ///< gives further pieces to send, while set
    std::function<void()> hangUp_;        ///< runs if the peer leaves before the answer
    std::list<std::shared_ptr<Client>>::iterator place_; ///< in the listener's list
    std::size_t written_ = 0;                            ///< bytes of queue_.front() already sent
    bool writing_ = false;                               ///< a write is under way
    bool closing_ = false;                               ///< closeConnection was called
    bool shutDown_ = false;                              ///< the write side is shut down
    bool gone_ = false;                                  ///< the socket is closed
    bool peerDone_ = false;           ///< the peer has finished sending (end of stream)
    bool delivered_ = false;          ///< the connection's request has been handed on
    asio::steady_timer idleTimer_;    ///< closes an answer that makes no progress
    asio::steady_timer requestTimer_; ///< the time within which a request must be whole
};

} // namespace bvs::listener

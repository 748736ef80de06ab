// One client connection. See client.h.
//
// The life of a connection is a shared_ptr held by its pending operations and by the
// listener's list of open clients. Reading goes on while the connection lives, also after our
// close, so that the peer's last bytes are drained and our answer is not cut off by a reset.
#include "listener/client.h"
#include "listener/listener.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <vector>

namespace bvs::listener {

Client::Client(asio::ip::tcp::socket socket, Listener& owner, std::string address)
    : socket_(std::move(socket)), owner_(&owner), address_(std::move(address)),
      framer_(owner.options().request), idleTimer_(socket_.get_executor()),
      requestTimer_(socket_.get_executor()) {}

void Client::start() {
    armRequestTimer();
    doRead();
}

void Client::stop() {
    if (gone_) return;
    gone_ = true;
    std::error_code ec;
    idleTimer_.cancel();
    requestTimer_.cancel();
    socket_.close(ec);
    queue_.clear();
    stream_ = nullptr;
    hangUp_ = nullptr;
    if (owner_) owner_->forget(*this);
}

void Client::touch() {
    if (gone_ || !owner_) return;
    idleTimer_.expires_after(shutDown_ ? owner_->options().lingerTime
                                       : owner_->options().idleTimeout);
    idleTimer_.async_wait([self = shared_from_this()](std::error_code ec) {
        if (!ec) self->stop();
    });
}

void Client::doRead() {
    socket_.async_read_some(
        asio::buffer(readBuffer_), [self = shared_from_this()](std::error_code ec, std::size_t n) {
            if (self->gone_) return;
            if (ec == asio::error::eof) {
                self->peerDone_ = true;
                // The peer has finished sending. A request handed on still gets its answer,
                // which closes the connection (the peer may be waiting to read it); otherwise
                // bytes held that do not make a whole request are refused, and the connection
                // closes once anything queued has gone out.
                if (self->shutDown_) {
                    self->stop();
                } else if (!self->delivered_) {
                    if (!self->closing_) {
                        self->framer_.endOfStream();
                        self->deliverComplete();
                    }
                    self->closeConnection();
                } else {
                    self->watchForReset();
                }
                return;
            }
            if (ec) {
                self->hungUp();
                self->fail(ec);
                return;
            }
            // Bytes after the one request a connection carries are read and dropped.
            if (!self->closing_ && !self->delivered_) {
                self->framer_.append(std::string_view(self->readBuffer_.data(), n));
                self->deliverComplete();
            }
            if (!self->gone_) self->doRead();
        });
}

// ---- Requests: framing, the request time and refusals -----------------------------------------

void Client::deliverComplete() {
    if (closing_ || gone_ || !owner_ || delivered_) return;
    if (auto packet = framer_.next()) {
        // One request per connection: its answer closes it, so a request pipelined behind it
        // is never handled (the answer's "Connection: close" tells the client to send it again
        // on a new connection).
        delivered_ = true;
        // The request time bounds the reading only: the server answers every request handed
        // on, some (a login waiting for its password to be compared) after a while.
        requestTimer_.cancel();
        // A client that has reset the connection while its request waited (the server was busy
        // with others) reads no answer: the request is dropped without building one.
        if (peerReset()) {
            stop();
            return;
        }
        owner_->deliver(shared_from_this(), *packet);
        return;
    }
    if (auto status = framer_.refusal()) return refuse(*status);
    if (framer_.takeContinue()) send("HTTP/1.1 100 Continue\r\n\r\n");
}

void Client::armRequestTimer() {
    if (gone_ || !owner_) return;
    requestTimer_.expires_after(owner_->options().requestTimeout);
    requestTimer_.async_wait([self = shared_from_this()](std::error_code ec) {
        if (!ec) self->requestTimedOut();
    });
}

void Client::requestTimedOut() {
    if (closing_ || gone_ || delivered_) return;
    if (framer_.pending())
        refuse(408);
    else
        stop();
}

void Client::refuse(int status) {
    const char* reason = status == 408   ? "Request Timeout"
                         : status == 413 ? "Content Too Large"
                         : status == 431 ? "Request Header Fields Too Large"
                         : status == 501 ? "Not Implemented"
                                         : "Bad Request";
    const std::string body = std::to_string(status) + " " + reason + "\r\n";
    send("HTTP/1.1 " + std::to_string(status) + " " + reason +
         "\r\nConnection: close\r\nContent-Type: text/plain\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body);
    closeConnection();
}

bool Client::peerReset() {
    // The connection's state as the system keeps it: a reset (or any other failure) closes it
    // at once, while the end of the peer's stream leaves it open for our answer (a client may
    // end its sending side and still read the answer). Before our own close only a failure can
    // have closed it. Unlike a look at what waits to be read, this sees a reset that follows
    // the end of the stream, which reading reports as the end of the stream alone.
    tcp_info info{};
    socklen_t size = sizeof info;
    if (::getsockopt(socket_.native_handle(), IPPROTO_TCP, TCP_INFO, &info, &size) != 0)
        return false;
    return info.tcpi_state == TCP_CLOSE;
}

void Client::watchForReset() {
    if (closed()) return;
    // A reset raises an error condition on the socket, which this wait sees; one that came
    // before it was armed shows in the state looked at right after.
    socket_.async_wait(asio::socket_base::wait_error,
                       [self = shared_from_this()](std::error_code ec) {
                           if (self->gone_ || ec) return;
                           if (!self->peerReset()) return self->watchForReset();
                           self->hungUp();
                           self->fail(asio::error::connection_reset);
                       });
    if (peerReset()) {
        hungUp();
        fail(asio::error::connection_reset);
    }
}

// ---- Sending and closing --------------------------------------------------------------------

void Client::onHangUp(std::function<void()> handler) {
    if (closed()) return;
    hangUp_ = std::move(handler);
}

void Client::hungUp() {
    if (closed() || !hangUp_) return;
    // Taken out first: the handler may set another, or end the connection.
    auto handler = std::move(hangUp_);
    hangUp_ = nullptr;
    handler();
}

void Client::send(std::string text) {
    if (closed() || text.empty()) return;
    hangUp_ = nullptr;
    queue_.push_back(std::move(text));
    if (!writing_) doWrite();
}

void Client::send(std::string first, std::string second) {
    if (closed()) return;
    hangUp_ = nullptr;
    if (!first.empty()) queue_.push_back(std::move(first));
    if (!second.empty()) queue_.push_back(std::move(second));
    if (!writing_ && !queue_.empty()) doWrite();
}

void Client::sendStream(std::function<std::string()> next) {
    if (closed() || !next) return;
    hangUp_ = nullptr;
    stream_ = std::move(next);
    if (!writing_) doWrite();
}

void Client::closeConnection() {
    if (closed()) return;
    closing_ = true;
    hangUp_ = nullptr;
    requestTimer_.cancel();
    if (!writing_) shutdownWrite();
}

void Client::doWrite() {
    if (gone_) return;
    if (queue_.empty() && stream_) {
        std::string piece = stream_();
        if (piece.empty())
            stream_ = nullptr;
        else
            queue_.push_back(std::move(piece));
    }
    if (queue_.empty()) {
        writing_ = false;
        if (closing_) shutdownWrite();
        return;
    }
    if (!writing_) touch(); // an answer starts: its progress is watched from now on
    writing_ = true;
    // The queued texts in one gathering write: a head and its body leave together.
    static constexpr std::size_t kMostBuffers = 16;
    std::vector<asio::const_buffer> buffers;
    buffers.reserve(std::min(queue_.size(), kMostBuffers));
    for (auto it = queue_.begin(); it != queue_.end() && buffers.size() < kMostBuffers; ++it) {
        const std::size_t skip = buffers.empty() ? written_ : 0;
        buffers.push_back(asio::buffer(it->data() + skip, it->size() - skip));
    }
    socket_.async_write_some(
        buffers, [self = shared_from_this()](std::error_code ec, std::size_t n) {
            if (self->gone_) return;
            if (ec) {
                self->writing_ = false;
                self->fail(ec);
                return;
            }
            self->touch(); // a slow reader that takes bytes is not idle
            // Drops the texts written whole; the next write starts where this one stopped.
            while (n > 0 && !self->queue_.empty()) {
                const std::size_t left = self->queue_.front().size() - self->written_;
                if (n < left) {
                    self->written_ += n;
                    break;
                }
                n -= left;
                self->queue_.pop_front();
                self->written_ = 0;
            }
            self->doWrite();
        });
}

void Client::shutdownWrite() {
    if (shutDown_ || gone_) return;
    shutDown_ = true;
    std::error_code ec;
    socket_.shutdown(asio::ip::tcp::socket::shutdown_send, ec);
    if (ec || peerDone_) {
        stop();
        return;
    }
    touch(); // the linger time now bounds the wait for the peer's end
}

void Client::fail(const std::error_code& ec) {
    auto self = shared_from_this();
    bool report = !closing_ && owner_ && ec != asio::error::operation_aborted;
    stop();
    if (report) owner_->socketError(self, ec);
}

} // namespace bvs::listener

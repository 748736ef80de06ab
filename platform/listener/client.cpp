// One client connection. See client.h.
//
// The life of a connection is a shared_ptr held by its pending operations and by the
// listener's set of open clients. Reading goes on while the connection lives, also after our
// close, so that the peer's last bytes are drained and our answer is not cut off by a reset.
#include "listener/client.h"
#include "listener/listener.h"

namespace bvs::listener {

Client::Client(asio::ip::tcp::socket socket, Listener& owner)
    : socket_(std::move(socket)), owner_(&owner), framer_(owner.options().maxPacket),
      idleTimer_(socket_.get_executor()), quietTimer_(socket_.get_executor()) {
    std::error_code ec;
    auto ep = socket_.remote_endpoint(ec);
    if (!ec) address_ = ep.address().to_string();
}

void Client::start() {
    touch();
    doRead();
}

void Client::stop() {
    if (gone_) return;
    gone_ = true;
    std::error_code ec;
    idleTimer_.cancel();
    quietTimer_.cancel();
    socket_.close(ec);
    queue_.clear();
    if (owner_) owner_->forget(shared_from_this());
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
                // The peer has finished sending: what it sent is taken whole, and nothing more can
                // come, so the connection closes once anything queued has gone out.
                if (!self->closing_ && self->framer_.pending()) {
                    self->quietTimer_.cancel();
                    if (self->owner_) self->owner_->deliver(self, self->framer_.flush());
                }
                if (self->shutDown_)
                    self->stop();
                else
                    self->closeConnection();
                return;
            }
            if (ec) {
                self->fail(ec);
                return;
            }
            self->touch();
            if (!self->closing_) {
                self->framer_.append(std::string_view(self->readBuffer_.data(), n));
                self->deliverComplete();
            }
            if (!self->gone_) self->doRead();
        });
}

void Client::deliverComplete() {
    quietTimer_.cancel();
    while (!closing_ && !gone_ && owner_) {
        auto packet = framer_.next();
        if (!packet) break;
        owner_->deliver(shared_from_this(), *packet);
    }
    if (closing_ || gone_ || !owner_ || !framer_.pending()) return;
    quietTimer_.expires_after(owner_->options().quietTime);
    quietTimer_.async_wait([self = shared_from_this()](std::error_code ec) {
        if (ec || self->closing_ || self->gone_ || !self->owner_ || !self->framer_.pending())
            return;
        self->owner_->deliver(self, self->framer_.flush());
    });
}

void Client::send(std::string_view text) {
    if (closed() || text.empty()) return;
    queue_.emplace_back(text);
    if (!writing_) doWrite();
}

void Client::closeConnection() {
    if (closed()) return;
    closing_ = true;
    quietTimer_.cancel();
    if (!writing_) shutdownWrite();
}

void Client::doWrite() {
    if (gone_) return;
    if (queue_.empty()) {
        writing_ = false;
        if (closing_) shutdownWrite();
        return;
    }
    writing_ = true;
    const std::string& front = queue_.front();
    socket_.async_write_some(asio::buffer(front.data() + written_, front.size() - written_),
                             [self = shared_from_this()](std::error_code ec, std::size_t n) {
                                 if (self->gone_) return;
                                 if (ec) {
                                     self->writing_ = false;
                                     self->fail(ec);
                                     return;
                                 }
                                 self->touch(); // a slow reader that takes bytes is not idle
                                 self->written_ += n;
                                 if (self->written_ == self->queue_.front().size()) {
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

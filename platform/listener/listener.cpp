// The listening socket. See listener.h.
#include "listener/listener.h"

#include <sys/resource.h>

#include <algorithm>
#include <charconv>

namespace bvs::listener {
namespace {

/// Files kept free of connections for the rest of the server: databases and their journals,
/// the registry, the logs, the service control and the event loop's own.
constexpr std::size_t kReservedFiles = 64;

} // namespace

std::size_t raiseOpenFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    return limit.rlim_cur == RLIM_INFINITY ? std::size_t{1} << 20
                                           : static_cast<std::size_t>(limit.rlim_cur);
}

Listener::Listener(asio::io_context& loop, Options options)
    : loop_(loop), options_(options), acceptor_(loop), retryTimer_(loop) {}

Listener::~Listener() {
    std::error_code ec;
    acceptor_.close(ec);
    retryTimer_.cancel();
    // Pending handlers of the clients end with operation_aborted and must not reach back here.
    auto clients = std::move(clients_);
    perAddress_.clear();
    for (auto& c : clients) {
        c->owner_ = nullptr;
        c->stop();
    }
}

int Listener::listenMode() const {
    return acceptor_.is_open() ? SERVER_MODE_ACTIVE : SERVER_MODE_INACTIVE;
}

void Listener::setPort(std::string_view text) {
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < 0 || value > 65535)
        throw ListenError(EINVAL, "Listener", "Invalid port: " + std::string(text));
    port_ = value;
}

int Listener::port() const {
    std::error_code ec;
    if (acceptor_.is_open()) {
        auto ep = acceptor_.local_endpoint(ec);
        if (!ec) return ep.port();
    }
    return port_;
}

void Listener::setListenMode(int mode) {
    if (mode == SERVER_MODE_INACTIVE) {
        std::error_code ec;
        acceptor_.close(ec);
        retryTimer_.cancel();
        return;
    }
    if (acceptor_.is_open()) return;
    const std::size_t files = raiseOpenFileLimit();
    connectionCap_ = files > 2 * kReservedFiles ? files - kReservedFiles : files / 2;
    if (options_.maxConnections > 0)
        connectionCap_ = std::min(connectionCap_, options_.maxConnections);
    std::error_code ec;
    // IPv4 only, so that every client's address is dotted text.
    auto address = asio::ip::make_address_v4(address_, ec);
    if (ec) throw ListenError(ec.value(), "Listener", "Invalid address: " + address_);
    asio::ip::tcp::endpoint endpoint(address, static_cast<unsigned short>(port_));
    acceptor_.open(endpoint.protocol(), ec);
    if (!ec) acceptor_.set_option(asio::ip::tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor_.bind(endpoint, ec);
    if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        std::error_code ignored;
        acceptor_.close(ignored);
        throw ListenError(ec.value(), "Listener", ec.message());
    }
    doAccept();
}

void Listener::doAccept() {
    acceptor_.async_accept([this](std::error_code ec, asio::ip::tcp::socket socket) {
        if (!acceptor_.is_open() || ec == asio::error::operation_aborted) return;
        if (ec) {
            // Out of descriptors or memory: the pending connection stays queued and accepting
            // again at once would fail again in a busy loop. Free a descriptor where one waits
            // idle, else try again after a pause while the open connections finish.
            if (closeOldestIdle()) return doAccept();
            retryTimer_.expires_after(std::chrono::milliseconds(100));
            retryTimer_.async_wait([this](std::error_code wait) {
                if (!wait && acceptor_.is_open()) doAccept();
            });
            return;
        }
        admit(std::move(socket));
        doAccept();
    });
}

// ---- Connection limits ------------------------------------------------------------------------

void Listener::admit(asio::ip::tcp::socket socket) {
    std::error_code ec;
    const auto peer = socket.remote_endpoint(ec);
    if (ec) return; // gone before it was taken: the socket closes here
    std::string address = peer.address().to_string();
    const auto at = perAddress_.find(address);
    if (at != perAddress_.end() && at->second >= options_.maxPerAddress) return;
    if (clients_.size() >= connectionCap_ && !closeOldestIdle()) return;
    auto client = std::make_shared<Client>(std::move(socket), *this, address);
    client->place_ = clients_.insert(clients_.end(), client);
    ++perAddress_[address];
    client->start();
}

bool Listener::closeOldestIdle() {
    for (const auto& c : clients_) {
        if (c->idle()) {
            auto victim = c; // stop() takes it out of the list
            victim->stop();
            return true;
        }
    }
    return false;
}

void Listener::forget(Client& client) {
    clients_.erase(client.place_);
    if (auto at = perAddress_.find(client.address()); at != perAddress_.end() && --at->second == 0)
        perAddress_.erase(at);
}

void Listener::deliver(const std::shared_ptr<Client>& client, const std::string& packet) {
    if (packetHandler_) packetHandler_(client, packet);
}

void Listener::socketError(const std::shared_ptr<Client>& client, const std::error_code& ec) {
    if (errorHandler_) errorHandler_(client, ec);
}

} // namespace bvs::listener

// A small HTTP (or HTTPS) server for download tests, on 127.0.0.1 at a port the system picks.
// It serves documents from memory with HEAD, GET and byte ranges, and can be told to misbehave
// the ways real servers do: ignore ranges, send no length, answer a path with an error status,
// want Basic credentials, send slowly. It also stands in for a forwarding proxy: a request whose
// target is an absolute URI is answered from the same documents, and it may want proxy
// credentials. Every request is logged. One thread accepts, one thread serves each connection;
// all of them end when the server is stopped or destroyed.
#pragma once

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace bvs::test {

// Serves in-memory documents over HTTP or HTTPS on a loopback port the kernel picks, with per-path
// statuses, redirects, Basic server and proxy credentials, and switches that ignore ranges, drop
// lengths or throttle bodies. The constructor builds the TLS context if given one, listens, and
// starts an acceptor thread that polls the listening socket and a wake pipe. Each accepted socket
// gets a thread that reads one request head, logs it, answers it and closes. Settings and the log
// share one mutex, while the switches read during a body are atomics. stop, which the destructor
// also calls, wakes the acceptor through the pipe, shuts down open sockets and joins every thread.
class HttpTestServer {
  public:
    /// A request as the server received it; header names in lower case.
    struct Logged {
        std::string method, target;
        std::map<std::string, std::string> headers;
        // Yields an empty string for a missing header; the name must be lower case, since keys are
        // stored lowered.
        std::string header(const std::string& name) const {
            auto it = headers.find(name);
            return it == headers.end() ? std::string() : it->second;
        }
    };

    /// A plain HTTP server; with a certificate and key (PEM), an HTTPS server.
    explicit HttpTestServer(const std::string& certPem = "", const std::string& keyPem = "") {
        // Building the TLS context first means a bad certificate throws before any socket or
        // thread exists.
        if (!certPem.empty()) setUpTls(certPem, keyPem);
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // a keeps port 0, so bind lets the kernel choose and getsockname writes the chosen port
        // back into a.
        socklen_t len = sizeof a;
        if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&a), len) != 0 ||
            ::listen(listen_, 16) != 0 ||
            ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            throw std::runtime_error("test server: cannot listen on 127.0.0.1");
        port_ = ntohs(a.sin_port);
        // The pipe is how stop wakes the acceptor out of its poll, which has no timeout.
        if (::pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("test server: pipe");
        acceptor_ = std::thread([this] { acceptLoop(); });
    }
    ~HttpTestServer() {
        // Connection threads are joined before the context is freed, since their SSL objects come
        // from it.
        stop();
        if (ctx_) SSL_CTX_free(ctx_);
    }
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    int port() const { return port_; }
    /// "http://127.0.0.1:PORT" + path (https for a TLS server).
    std::string url(const std::string& path) const {
        return std::string(ctx_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) +
               path;
    }

    /// Serves `content` at `path`.
    void serve(const std::string& path, std::string content) {
        std::lock_guard l(mutex_);
        documents_[path] = std::move(content);
    }
    /// Answers `path` with `status` (HEAD and GET alike); 0 clears.
    void answerWith(const std::string& path, int status) {
        std::lock_guard l(mutex_);
        // A zero status erases the entry, so the path falls back to its document or a 404.
        if (status)
            statuses_[path] = status;
        else
            statuses_.erase(path);
    }
    /// Answers `path` with a redirection (302) to `location`; empty clears.
    void redirect(const std::string& path, const std::string& location) {
        std::lock_guard l(mutex_);
        if (location.empty())
            redirects_.erase(path);
        else
            redirects_[path] = location;
    }
    /// Wants Basic credentials for every document.
    void requireCredentials(const std::string& user, const std::string& password) {
        std::lock_guard l(mutex_);
        // The encoded pair is stored once, so answer compares the header directly with "Basic "
        // plus it.
        credentials_ = base64(user + ":" + password);
    }
    /// Wants Basic proxy credentials for proxy requests (absolute targets).
    void requireProxyCredentials(const std::string& user, const std::string& password) {
        std::lock_guard l(mutex_);
        proxyCredentials_ = base64(user + ":" + password);
    }
    /// Sends whole documents (200) also when a range is asked for.
    void ignoreRanges(bool on) { ignoreRanges_ = on; }
    /// Sends no Content-Length: the body ends when the connection closes.
    void sendNoLength(bool on) { noLength_ = on; }
    /// Sends bodies in blocks of `block` bytes with `pause` after each.
    void throttle(size_t block, std::chrono::milliseconds pause) {
        // Atomic so a change also reaches a body being sent, from its next block on.
        block_ = block;
        pause_ = pause;
    }

    // A copy taken under the lock, so callers can read it while connection threads keep appending.
    std::vector<Logged> requests() const {
        std::lock_guard l(mutex_);
        return log_;
    }
    /// The number of requests with `method` (every request when empty).
    size_t count(const std::string& method = "") const {
        std::lock_guard l(mutex_);
        return static_cast<size_t>(std::count_if(log_.begin(), log_.end(), [&](const Logged& r) {
            return method.empty() || r.method == method;
        }));
    }
    void clearLog() {
        std::lock_guard l(mutex_);
        log_.clear();
    }

    /// Stops accepting, ends every connection and joins every thread.
    void stop() {
        // exchange lets only the first call run; the destructor's later call returns at once.
        if (stopping_.exchange(true)) return;
        // One byte on the pipe makes the acceptor's poll return.
        [[maybe_unused]] auto n = ::write(wake_[1], "x", 1);
        // The acceptor is joined first, so connections_ stops growing and can be joined below
        // without the lock.
        if (acceptor_.joinable()) acceptor_.join();
        {
            std::lock_guard l(mutex_);
            // shutdown instead of close: each connection thread still owns and closes its
            // descriptor, and this only makes its blocked reads and writes return.
            for (int fd : open_)
                ::shutdown(fd, SHUT_RDWR);
        }
        // Joined without the lock, since each thread takes mutex_ at its end to erase its
        // descriptor.
        for (auto& t : connections_)
            t.join();
        ::close(listen_);
        ::close(wake_[0]);
        ::close(wake_[1]);
    }

  private:
    // Standard base64 with padding: "a:b" is one 3-byte group giving "YTpi"; one leftover byte
    // adds two characters and "==", two add three and "=".
    static std::string base64(const std::string& in) {
        static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string out;
        size_t i = 0;
        for (; i + 2 < in.size(); i += 3) {
            const unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8 |
                               (unsigned char)in[i + 2];
            out += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], t[v & 63]};
        }
        if (i + 1 == in.size()) {
            const unsigned v = (unsigned char)in[i] << 16;
            out += {t[v >> 18], t[(v >> 12) & 63], '=', '='};
        } else if (i + 2 == in.size()) {
            const unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8;
            out += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], '='};
        }
        return out;
    }

    void setUpTls(const std::string& certPem, const std::string& keyPem) {
        ctx_ = SSL_CTX_new(TLS_server_method());
        BIO* c = BIO_new_mem_buf(certPem.data(), static_cast<int>(certPem.size()));
        BIO* k = BIO_new_mem_buf(keyPem.data(), static_cast<int>(keyPem.size()));
        X509* cert = PEM_read_bio_X509(c, nullptr, nullptr, nullptr);
        EVP_PKEY* key = PEM_read_bio_PrivateKey(k, nullptr, nullptr, nullptr);
        const bool ok = cert && key && SSL_CTX_use_certificate(ctx_, cert) == 1 &&
                        SSL_CTX_use_PrivateKey(ctx_, key) == 1;
        // The context took its own references, so the parsed certificate, key and buffers are
        // freed on every path.
        X509_free(cert);
        EVP_PKEY_free(key);
        BIO_free(c);
        BIO_free(k);
        if (!ok) throw std::runtime_error("test server: bad certificate or key");
    }

    void acceptLoop() {
        for (;;) {
            pollfd fds[2] = {{listen_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            // A failed poll, such as one interrupted by a signal, is simply retried.
            if (::poll(fds, 2, -1) < 0) continue;
            // A wake byte or the stop flag ends accepting even when a connection is waiting.
            if (fds[1].revents || stopping_) return;
            const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            // A client that stops sending or reading makes recv or send fail after 5 seconds
            // instead of holding its thread.
            timeval tv{5, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
            std::lock_guard l(mutex_);
            // Recorded so stop can shut this socket down; connection threads erase it again under
            // the same lock.
            open_.insert(fd);
            connections_.emplace_back([this, fd] { serveConnection(fd); });
        }
    }

    // One connection: its transport (plain or TLS) and one request answered.
    struct Link {
        int fd;
        SSL* ssl = nullptr;
        long read(char* buf, size_t n) {
            return ssl ? SSL_read(ssl, buf, static_cast<int>(n)) : ::recv(fd, buf, n, 0);
        }
        // Loops over partial writes and reports false at the first failure; MSG_NOSIGNAL turns a
        // closed peer into an error rather than SIGPIPE.
        bool write(const std::string& data) {
            size_t done = 0;
            while (done < data.size()) {
                const long w =
                    ssl ? SSL_write(ssl, data.data() + done, static_cast<int>(data.size() - done))
                        : ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
                if (w <= 0) return false;
                done += static_cast<size_t>(w);
            }
            return true;
        }
    };

    void serveConnection(int fd) {
        Link link{fd};
        bool ready = true;
        if (ctx_) {
            link.ssl = SSL_new(ctx_);
            SSL_set_fd(link.ssl, fd);
            ready = SSL_accept(link.ssl) == 1; // a client that refuses the certificate ends here
        }
        if (ready) answer(link);
        if (link.ssl) {
            // A TLS close is sent only on a connection whose handshake succeeded.
            if (ready) SSL_shutdown(link.ssl);
            SSL_free(link.ssl);
        }
        std::lock_guard l(mutex_);
        // Erasing before close keeps stop from shutting down a descriptor number that was closed
        // and possibly reused.
        open_.erase(fd);
        ::close(fd);
    }

    void answer(Link& link) {
        std::string head;
        char buf[4096];
        // Reads until the blank line ending the head, stopping at 64 KiB plus one buffer; any body
        // after it is ignored.
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
            const long n = link.read(buf, sizeof buf);
            // A peer that closes before the head is complete gets no answer and is not logged.
            if (n <= 0) return;
            head.append(buf, static_cast<size_t>(n));
        }
        Logged req;
        {
            const size_t eol = head.find("\r\n");
            const std::string line = head.substr(0, eol);
            // "GET /a HTTP/1.1" gives method "GET" and target "/a".
            const size_t s1 = line.find(' '), s2 = line.find(' ', s1 + 1);
            req.method = line.substr(0, s1);
            req.target = line.substr(s1 + 1, s2 - s1 - 1);
            size_t pos = eol + 2;
            // Header lines run up to the first empty line; names are lowered, leading blanks
            // stripped, and a repeated name keeps its last value.
            while (pos < head.size()) {
                const size_t end = head.find("\r\n", pos);
                if (end == pos || end == std::string::npos) break;
                const std::string h = head.substr(pos, end - pos);
                const size_t colon = h.find(':');
                if (colon != std::string::npos) {
                    std::string name = h.substr(0, colon);
                    for (char& c : name)
                        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                    std::string value = h.substr(colon + 1);
                    while (!value.empty() && value.front() == ' ')
                        value.erase(0, 1);
                    req.headers[name] = value;
                }
                pos = end + 2;
            }
        }
        std::string path = req.target;
        const bool viaProxy = path.rfind("http://", 0) == 0 || path.rfind("https://", 0) == 0;
        if (viaProxy) {
            const size_t slash = path.find('/', path.find("://") + 3);
            path = slash == std::string::npos ? "/" : path.substr(slash);
        }
        std::optional<std::string> document;
        int status = 200;
        std::string credentials, proxyCredentials, location;
        {
            // Settings are copied under the lock, so the answer below is decided and sent without
            // holding it.
            std::lock_guard l(mutex_);
            log_.push_back(req);
            credentials = credentials_;
            proxyCredentials = proxyCredentials_;
            if (auto it = statuses_.find(path); it != statuses_.end()) status = it->second;
            if (auto it = documents_.find(path); it != documents_.end()) document = it->second;
            if (auto it = redirects_.find(path); it != redirects_.end()) location = it->second;
        }
        const bool head_only = req.method == "HEAD";
        // Answers with body "status N\n", e.g. 404 gives "status 404\n" and Content-Length 11;
        // HEAD gets the same head without the body.
        auto simple = [&](int code, const std::string& extra) {
            const std::string body = "status " + std::to_string(code) + "\n";
            link.write("HTTP/1.1 " + std::to_string(code) + " Test\r\n" + extra +
                       "Content-Length: " + std::to_string(body.size()) +
                       "\r\nConnection: close\r\n\r\n" + (head_only ? "" : body));
        };
        // Checks run in order: proxy credentials, server credentials, redirect, forced status,
        // missing document; so 407 beats 401, and a redirect or status applies even to a path with
        // no document.
        if (viaProxy && !proxyCredentials.empty() &&
            req.header("proxy-authorization") != "Basic " + proxyCredentials)
            return simple(407, "Proxy-Authenticate: Basic realm=\"proxy\"\r\n");
        if (!credentials.empty() && req.header("authorization") != "Basic " + credentials)
            return simple(401, "WWW-Authenticate: Basic realm=\"test\"\r\n");
        if (!location.empty()) return simple(302, "Location: " + location + "\r\n");
        if (status != 200) return simple(status, "");
        if (!document) return simple(404, "");

        std::string body = *document;
        std::string extra;
        int code = 200;
        const std::string range = req.header("range");
        // Only the start of the range is used, since stoll stops at '-': with a 1000-byte
        // document, "bytes=100-" and "bytes=100-199" both give 206, "Content-Range: bytes
        // 100-999/1000" and 900 bytes.
        if (!range.empty() && !ignoreRanges_ && range.rfind("bytes=", 0) == 0) {
            const long long from = std::stoll(range.substr(6));
            // A start at or past the end, e.g. 1000 for a 1000-byte document, gets 416.
            if (from >= static_cast<long long>(body.size())) return simple(416, "");
            extra = "Content-Range: bytes " + std::to_string(from) + "-" +
                    std::to_string(body.size() - 1) + "/" + std::to_string(body.size()) + "\r\n";
            body = body.substr(static_cast<size_t>(from));
            code = 206;
        }
        std::string response = "HTTP/1.1 " + std::to_string(code) + " Test\r\n" + extra;
        // Without a length, the client can only find the body's end when the connection closes.
        if (!noLength_) response += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        response += "Connection: close\r\n\r\n";
        if (!link.write(response) || head_only) return;
        // block_ 0 sends the whole body in one write; an empty body sends nothing after the head.
        const size_t block = block_ ? block_.load() : body.size();
        // Stops between blocks once the server stops, leaving the body short.
        for (size_t at = 0; at < body.size() && !stopping_; at += block) {
            if (!link.write(body.substr(at, block))) return;
            // The pause ends early when the server stops.
            const auto until = std::chrono::steady_clock::now() + pause_.load();
            while (!stopping_ && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    int listen_ = -1;
    int port_ = 0;
    int wake_[2] = {-1, -1};
    SSL_CTX* ctx_ = nullptr;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    std::vector<std::thread> connections_; ///< guarded by mutex_ while the acceptor runs
    mutable std::mutex mutex_;
    // Descriptors of connections still being served, for stop to shut down.
    std::set<int> open_;
    std::map<std::string, std::string> documents_;
    std::map<std::string, int> statuses_;
    std::map<std::string, std::string> redirects_;
    // Base64 of "user:password"; empty means no credentials are wanted.
    std::string credentials_, proxyCredentials_;
    std::atomic<bool> ignoreRanges_{false}, noLength_{false};
    std::atomic<size_t> block_{0};
    std::atomic<std::chrono::milliseconds> pause_{std::chrono::milliseconds(0)};
    // Every request head that arrived complete, in arrival order, logged before it is answered.
    std::vector<Logged> log_;
};

} // namespace bvs::test

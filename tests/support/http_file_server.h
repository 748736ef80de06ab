// A small HTTP server on 127.0.0.1 for tests that download: it answers GET requests for the
// paths it holds with their bodies (200) and everything else with 404, one connection at a
// time, until it is destroyed.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace bvs::test {

// Serves in-memory bodies over HTTP on a loopback port the kernel picks. The constructor binds
// with port 0, reads back the port it got and starts one thread that accepts and answers
// connections in turn. put fills the path-to-body map under the mutex, which the serving thread
// reads once per request, and url builds the address from the stored port. The destructor shuts
// the listening socket down, which makes the blocked accept fail and ends the loop before the
// join.
class HttpFileServer {
  public:
    HttpFileServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        ::listen(fd_, 8);
        thread_ = std::thread([this] { serve(); });
    }
    ~HttpFileServer() {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    HttpFileServer(const HttpFileServer&) = delete;
    HttpFileServer& operator=(const HttpFileServer&) = delete;

    /// Serves `body` at `path` ("/name").
    void put(const std::string& path, const std::string& body) {
        std::lock_guard lock(mutex_);
        files_[path] = body;
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

  private:
    void serve() {
        // Each client is closed after its one answer; the loop ends when accept fails after the
        // destructor's shutdown.
        for (int client; (client = ::accept(fd_, nullptr, nullptr)) >= 0; ::close(client)) {
            std::string request;
            char buffer[4096];
            // Reads until the blank line that ends the head or until the peer stops sending; a
            // request body is never read.
            for (ssize_t n; request.find("\r\n\r\n") == std::string::npos &&
                            (n = ::recv(client, buffer, sizeof buffer, 0)) > 0;)
                request.append(buffer, static_cast<size_t>(n));
            // The path is the text between the first two spaces, e.g. "GET /a.txt HTTP/1.1" gives
            // "/a.txt", and it must equal a put key exactly.
            const size_t start = request.find(' ') + 1;
            const std::string path = request.substr(start, request.find(' ', start) - start);
            std::string answer;
            {
                std::lock_guard lock(mutex_);
                const auto it = files_.find(path);
                answer = it == files_.end() ? "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n"
                                              "Connection: close\r\n\r\n"
                                            : "HTTP/1.1 200 OK\r\nContent-Length: " +
                                                  std::to_string(it->second.size()) +
                                                  "\r\nConnection: close\r\n\r\n" + it->second;
            }
            (void)::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
        }
    }

    int fd_ = -1;
    int port_ = 0;
    std::mutex mutex_;
    std::map<std::string, std::string> files_; ///< path -> body
    std::thread thread_;
};

} // namespace bvs::test

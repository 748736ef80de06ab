// Loopback ports for tests that start a server: one free at the moment of asking, and whether a
// server accepts connections on one.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <random>

namespace bvs::test {

/// A port on 127.0.0.1 that is free at the moment of asking, for a server that binds it later.
/// It is drawn from below the kernel's ephemeral range (32768 and up), so the outgoing
/// connections of tests running alongside cannot take it in the meantime, and at random, so
/// two tests rarely draw the same one.
inline int freePort() {
    static std::mt19937 draw{std::random_device{}()};
    std::uniform_int_distribution<int> range(20000, 32000);
    for (;;) {
        const int port = range(draw);
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(port));
        const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::close(fd);
        if (free) return port;
    }
}

/// True when a TCP connection to 127.0.0.1:port is accepted.
inline bool canConnect(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

} // namespace bvs::test

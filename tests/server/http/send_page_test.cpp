// A page sent through the real listener over loopback reaches the browser whole, behind a head
// whose Content-Length counts the UTF-8 bytes sent, and the connection then closes.
#include "html/message_pages.h"
#include "http/page_client.h"
#include "http/response.h"
#include "listener/listener.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "page_kit_support.h"

namespace {

using bvs::listener::Client;
using bvs::listener::Listener;

/// The most bytes a TCP socket's send buffer grows to (the last value of tcp_wmem), 4 MiB when
/// it cannot be read; at most 32 MiB, so that a tuned host keeps the test quick.
std::size_t sendBufferLimit() {
    std::ifstream f("/proc/sys/net/ipv4/tcp_wmem");
    std::size_t low = 0, initial = 0, most = 0;
    if (f >> low >> initial >> most && most > 0) return std::min<std::size_t>(most, 32u << 20);
    return 4u << 20;
}

class SendPage : public bvs::test::PageKitTest {
  protected:
    void TearDown() override {
        asio::post(loop, [this] {
            listener.reset();
            loop.stop();
        });
        if (thread.joinable()) thread.join();
        PageKitTest::TearDown();
    }
    /// Starts the listener on loopback; every request is answered by `answer`.
    void start(std::function<void(PageClient&)> answer) {
        listener = std::make_unique<Listener>(loop);
        listener->onPacketReceived([answer](const std::shared_ptr<Client>& c, const std::string&) {
            ListenerPageClient client(*c);
            answer(client);
        });
        listener->setServerAddress("127.0.0.1");
        listener->setPort("0");
        listener->setListenMode(Listener::SERVER_MODE_ACTIVE);
        thread = std::thread([this] { loop.run(); });
    }
    /// Sends one GET and reads the answer until the server closes.
    std::string fetch() {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        timeval tv{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        int small = 16384; // the server's writes then go out part by part
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(listener->port()));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        const std::string request = "GET /00000036.htm HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        EXPECT_EQ(::write(fd, request.data(), request.size()),
                  static_cast<ssize_t>(request.size()));
        std::string out;
        char buf[4096];
        ssize_t n;
        while ((n = ::read(fd, buf, sizeof buf)) > 0)
            out.append(buf, static_cast<size_t>(n));
        ::close(fd);
        return out;
    }

    asio::io_context loop;
    std::unique_ptr<Listener> listener;
    std::thread thread;
};

TEST_F(SendPage, MessagePageArrivesWholeAndClosed) {
    // A long message with characters of one and of two UTF-8 bytes: the head counts the bytes,
    // not the characters. The page is larger than
    // the most the kernel keeps in a socket's send buffer, so the socket cannot take it in one
    // write and the rest has to follow part by part before the close.
    std::string message;
    const std::size_t words = sendBufferLimit() / 5 + 100000;
    message.reserve(words * 6);
    for (std::size_t i = 0; i < words; ++i)
        message += "Caf\xC3\xA9 ";
    start([&message](PageClient& client) { messagePage(message, client); });

    const std::string answer = fetch();
    const std::size_t end = answer.find("\r\n\r\n");
    ASSERT_NE(end, std::string::npos);
    const std::string body = answer.substr(end + 4);
    EXPECT_NE(answer.find("Content-Length: " + std::to_string(body.size()) + "\r\n"),
              std::string::npos);
    EXPECT_NE(body.find("Caf\xC3\xA9 Caf\xC3\xA9 "), std::string::npos);
    EXPECT_NE(answer.find("Content-Type: text/html; charset=utf-8\r\n"), std::string::npos);
    EXPECT_TRUE(body.ends_with("</body></HTML>\r\n\r\n"));
    // The footer bar shows the address the listener reports for the browser.
    EXPECT_NE(body.find("Accessing from Ip Address: 127.0.0.1&nbsp;"), std::string::npos);
}

} // namespace

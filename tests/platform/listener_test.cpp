// The listener over real loopback sockets: framing of requests split by the client, delivery
// of a large answer to a slow reader, the idle close, and send and close on a closed client.
#include "listener/listener.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <condition_variable>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace bvs::listener;
using namespace std::chrono_literals;

namespace {

// ---- Framing, as data --------------------------------------------------------------------

struct FrameCase {
    const char* what;
    std::vector<std::string> chunks;  ///< appended one after the other
    std::vector<std::string> packets; ///< expected whole requests, in order
    std::string leftOver;             ///< what a flush then gives
};

void PrintTo(const FrameCase& c, std::ostream* os) {
    *os << c.what;
}

class FramerTest : public ::testing::TestWithParam<FrameCase> {};

TEST_P(FramerTest, CutsRequests) {
    const auto& c = GetParam();
    RequestFramer framer(64);
    std::vector<std::string> got;
    for (const auto& chunk : c.chunks) {
        framer.append(chunk);
        while (auto p = framer.next())
            got.push_back(*p);
    }
    EXPECT_EQ(got, c.packets);
    EXPECT_EQ(framer.flush(), c.leftOver);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FramerTest,
    ::testing::Values(FrameCase{"whole GET",
                                {"GET /a HTTP/1.1\r\nHost: x\r\n\r\n"},
                                {"GET /a HTTP/1.1\r\nHost: x\r\n\r\n"},
                                ""},
                      FrameCase{"GET in three pieces",
                                {"GET /a HT", "TP/1.1\r\nHost: x\r", "\n\r\n"},
                                {"GET /a HTTP/1.1\r\nHost: x\r\n\r\n"},
                                ""},
                      FrameCase{"POST with its body apart",
                                {"POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\n", "ab", "cde"},
                                {"POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\nabcde"},
                                ""},
                      FrameCase{"length header in any case",
                                {"POST / HTTP/1.1\r\ncontent-LENGTH:3\r\n\r\nxyz"},
                                {"POST / HTTP/1.1\r\ncontent-LENGTH:3\r\n\r\nxyz"},
                                ""},
                      FrameCase{"two requests at once",
                                {"GET /1 H\r\n\r\nGET /2 H\r\n\r\n"},
                                {"GET /1 H\r\n\r\n", "GET /2 H\r\n\r\n"},
                                ""},
                      FrameCase{"bare line feeds", {"GET /b H\n\n"}, {"GET /b H\n\n"}, ""},
                      FrameCase{"POST without length waits for quiet",
                                {"POST / H\r\n\r\na=1"},
                                {},
                                "POST / H\r\n\r\na=1"},
                      FrameCase{"no head yet", {"GET /partial"}, {}, "GET /partial"},
                      FrameCase{
                          "oversized body cut at the cap and the rest dropped",
                          {"POST / H\r\nContent-Length: 100\r\n\r\n" + std::string(100, 'b'),
                           "GET /n H\r\n\r\n"},
                          {"POST / H\r\nContent-Length: 100\r\n\r\n" + std::string(64 - 33, 'b'),
                           "GET /n H\r\n\r\n"},
                          ""}),
    [](const auto& info) {
        std::string n = info.param.what;
        for (auto& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

// ---- Over loopback ------------------------------------------------------------------------

/// A listener on 127.0.0.1 and a free port, its loop on a thread of its own.
class LoopbackTest : public ::testing::Test {
  protected:
    void startListener(Options options = {}) {
        listener = std::make_unique<Listener>(loop, options);
        listener->onPacketReceived([this](const std::shared_ptr<Client>& c, const std::string& p) {
            {
                std::lock_guard lock(mutex);
                packets.push_back(p);
                addresses.push_back(c->address());
            }
            if (answer) answer(c, p);
            cv.notify_all();
        });
        listener->setServerAddress("127.0.0.1");
        listener->setPort("0");
        listener->setListenMode(Listener::SERVER_MODE_ACTIVE);
        port = listener->port();
        thread = std::thread([this] { loop.run(); });
    }
    ~LoopbackTest() override {
        asio::post(loop, [this] {
            listener.reset();
            loop.stop();
        });
        if (thread.joinable()) thread.join();
    }
    int connectClient() {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        timeval tv{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        return fd;
    }
    static void writeAll(int fd, const std::string& s) {
        ASSERT_EQ(::write(fd, s.data(), s.size()), static_cast<ssize_t>(s.size()));
    }
    /// Reads until the server closes; `pause` between reads makes a slow reader.
    static std::string readToEnd(int fd, std::chrono::milliseconds pause = 0ms,
                                 size_t chunk = 65536) {
        std::string out;
        std::vector<char> buf(chunk);
        ssize_t n;
        while ((n = ::read(fd, buf.data(), buf.size())) > 0) {
            out.append(buf.data(), static_cast<size_t>(n));
            if (pause > 0ms) std::this_thread::sleep_for(pause);
        }
        return out;
    }
    size_t packetCount() {
        std::lock_guard lock(mutex);
        return packets.size();
    }

    asio::io_context loop;
    std::unique_ptr<Listener> listener;
    std::thread thread;
    int port = 0;
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::string> packets;
    std::vector<std::string> addresses;
    std::function<void(const std::shared_ptr<Client>&, const std::string&)> answer;
};

TEST_F(LoopbackTest, RequestSplitInThreeWritesArrivesAsOnePacket) {
    answer = [](const std::shared_ptr<Client>& c, const std::string&) {
        c->send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
        c->closeConnection();
    };
    startListener();
    int fd = connectClient();
    const std::string body = "login=ann&password=x";
    const std::string head = "POST /login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\n\r\n";
    writeAll(fd, head.substr(0, 10));
    std::this_thread::sleep_for(30ms);
    writeAll(fd, head.substr(10));
    std::this_thread::sleep_for(30ms);
    writeAll(fd, body);
    EXPECT_EQ(readToEnd(fd), "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    ::close(fd);
    std::lock_guard lock(mutex);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0], head + body);
    EXPECT_EQ(addresses[0], "127.0.0.1");
}

TEST_F(LoopbackTest, LargeAnswerReachesSlowReaderWhole) {
    std::string page(1 << 20, 'x');
    for (size_t i = 0; i < page.size(); i += 1000)
        page[i] = static_cast<char>('a' + (i / 1000) % 26);
    answer = [&page](const std::shared_ptr<Client>& c, const std::string&) {
        c->send(page.substr(0, 100));
        c->send(page.substr(100));
        c->closeConnection();
    };
    startListener();
    int fd = connectClient();
    int small = 65536; // the server's writes can then only go out part by part
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    writeAll(fd, "GET /big HTTP/1.1\r\n\r\n");
    std::string got = readToEnd(fd, 2ms, 16384);
    ::close(fd);
    EXPECT_EQ(got.size(), page.size());
    EXPECT_TRUE(got == page);
}

TEST_F(LoopbackTest, SendAndCloseOnClosedClientDoNothing) {
    answer = [](const std::shared_ptr<Client>& c, const std::string&) {
        c->send("first");
        c->closeConnection();
        c->send("second");
        c->closeConnection();
        EXPECT_TRUE(c->closed());
    };
    startListener();
    int fd = connectClient();
    writeAll(fd, "GET / HTTP/1.1\r\n\r\n");
    EXPECT_EQ(readToEnd(fd), "first");
    ::close(fd);
}

TEST_F(LoopbackTest, UnansweredConnectionClosesAfterIdleTime) {
    Options o;
    o.idleTimeout = 200ms;
    o.quietTime = 50ms;
    startListener(o);
    int fd = connectClient();
    writeAll(fd, "POST /x HTTP/1.1\r\n\r\nbody-without-length");
    EXPECT_EQ(readToEnd(fd), ""); // ends with the server's close, not the 10 s read limit
    ::close(fd);
    std::lock_guard lock(mutex);
    ASSERT_EQ(packets.size(), 1u); // taken whole after the quiet time
    EXPECT_EQ(packets[0], "POST /x HTTP/1.1\r\n\r\nbody-without-length");
}

TEST_F(LoopbackTest, PeerFinishingItsSendDeliversWhatItSent) {
    Options o;
    o.quietTime = 60s; // only the end of the client's stream can hand this request on
    answer = [](const std::shared_ptr<Client>& c, const std::string&) {
        c->send("answer");
        c->closeConnection();
    };
    startListener(o);
    int fd = connectClient();
    writeAll(fd, "POST /x HTTP/1.1\r\n\r\na=1");
    ::shutdown(fd, SHUT_WR);
    EXPECT_EQ(readToEnd(fd), "answer");
    ::close(fd);
    std::lock_guard lock(mutex);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0], "POST /x HTTP/1.1\r\n\r\na=1");
}

TEST(ListenerStart, FailuresLeaveTheListenerInactive) {
    asio::io_context loop;
    Listener first(loop);
    first.setServerAddress("127.0.0.1");
    first.setPort("0");
    first.setListenMode(Listener::SERVER_MODE_ACTIVE);
    ASSERT_EQ(first.listenMode(), Listener::SERVER_MODE_ACTIVE);
    std::string inUse = std::to_string(first.port());

    struct Case {
        std::string address, port;
    };
    for (const auto& c : {Case{"127.0.0.1", inUse}, Case{"192.0.2.1", "0"}, Case{"localhost", "0"},
                          Case{"127.0.0.1", "x80"}, Case{"127.0.0.1", "70000"}}) {
        Listener l(loop);
        l.setServerAddress(c.address);
        try {
            l.setPort(c.port);
            l.setListenMode(Listener::SERVER_MODE_ACTIVE);
            ADD_FAILURE() << c.address << ":" << c.port << " listened";
        } catch (const ListenError& e) {
            EXPECT_NE(e.number(), 0);
            EXPECT_FALSE(std::string(e.what()).empty());
        }
        EXPECT_EQ(l.listenMode(), Listener::SERVER_MODE_INACTIVE) << c.address << ":" << c.port;
    }
}

} // namespace

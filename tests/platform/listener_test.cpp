// The listener over real loopback sockets: framing of requests split by the client, delivery
// of a large answer to a slow reader, the idle close, send and close on a closed client, and
// the request of a client that reset the connection before its turn; and the worker threads
// beside the event loop.
#include "listener/listener.h"
#include "listener/worker_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <stdexcept>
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
    int refusal = 0;                  ///< the status refusing what follows them (0: none)
};

void PrintTo(const FrameCase& c, std::ostream* os) {
    *os << c.what;
}

class FramerTest : public ::testing::TestWithParam<FrameCase> {};

// Each chunk is appended on its own and the framer is drained after each one, so a case can check
// that a request cut at any point still comes out once, whole and in order.
TEST_P(FramerTest, CutsRequests) {
    const auto& c = GetParam();
    // The caps are kept small so the refusal cases below can stay short. For example, the chunk
    // size 41 is hexadecimal, so it means 65 bytes, and that case expects 413.
    RequestFramer framer({128, 64});
    std::vector<std::string> got;
    for (const auto& chunk : c.chunks) {
        framer.append(chunk);
        // One append can complete several requests, as in "two requests at once", so next() is
        // called until it yields nothing. Calling it only once would leave the later requests
        // unread.
        while (auto p = framer.next())
            got.push_back(*p);
    }
    EXPECT_EQ(got, c.packets);
    // refusal() is empty when nothing was refused; mapping that to 0 lets it be compared with the
    // case's default of 0.
    EXPECT_EQ(framer.refusal().value_or(0), c.refusal);
}

const std::string kPostHead = "POST / HTTP/1.1\r\n";

// The last case expects the request before the faulty one to be delivered, and nothing after the
// refusal to be framed.
INSTANTIATE_TEST_SUITE_P(
    Cases, FramerTest,
    ::testing::Values(
        FrameCase{"whole GET",
                  {"GET /a HTTP/1.1\r\nHost: x\r\n\r\n"},
                  {"GET /a HTTP/1.1\r\nHost: x\r\n\r\n"}},
        FrameCase{"GET in three pieces",
                  {"GET /a HT", "TP/1.1\r\nHost: x\r", "\n\r\n"},
                  {"GET /a HTTP/1.1\r\nHost: x\r\n\r\n"}},
        FrameCase{"POST with its body apart",
                  {kPostHead + "Content-Length: 5\r\n\r\n", "ab", "cde"},
                  {kPostHead + "Content-Length: 5\r\n\r\nabcde"}},
        FrameCase{"length header in any case, without a blank",
                  {kPostHead + "content-LENGTH:3\r\n\r\nxyz"},
                  {kPostHead + "content-LENGTH:3\r\n\r\nxyz"}},
        FrameCase{"length after a tab and two blanks, blanks after it",
                  {kPostHead + "CONTENT-LENGTH:\t  3  \r\n\r\nxyz"},
                  {kPostHead + "CONTENT-LENGTH:\t  3  \r\n\r\nxyz"}},
        FrameCase{"the same length twice",
                  {kPostHead + "Content-Length: 2\r\nContent-Length: 2, 2\r\n\r\nab"},
                  {kPostHead + "Content-Length: 2\r\nContent-Length: 2, 2\r\n\r\nab"}},
        FrameCase{"two requests at once",
                  {"GET /1 H\r\n\r\nGET /2 H\r\n\r\n"},
                  {"GET /1 H\r\n\r\n", "GET /2 H\r\n\r\n"}},
        FrameCase{"bare line feeds", {"GET /b H\n\n"}, {"GET /b H\n\n"}},
        FrameCase{"empty lines before a request are passed over",
                  {"\r\n\r\nGET /c H\r\n\r\n"},
                  {"GET /c H\r\n\r\n"}},
        FrameCase{"POST without a length has no body",
                  {"POST / H\r\n\r\nGET /n H\r\n\r\n"},
                  {"POST / H\r\n\r\n", "GET /n H\r\n\r\n"}},
        FrameCase{"chunks decoded, extensions and trailers dropped",
                  {kPostHead + "Transfer-Encoding: Chunked\r\n\r\n", "3;x=y\r\nabc\r\n",
                   "2\r\nde\r\n0\r\nT: 1\r\n\r\n"},
                  {kPostHead + "Transfer-Encoding: Chunked\r\n\r\nabcde"}},
        FrameCase{"chunks cut anywhere",
                  {kPostHead + "Transfer-Encoding: chunked\r\n\r\nA", "\r\n01234", "56789\r",
                   "\n0\r", "\n\r\n"},
                  {kPostHead + "Transfer-Encoding: chunked\r\n\r\n0123456789"}},
        FrameCase{"no head yet", {"GET /partial"}, {}},
        FrameCase{"lengths that differ",
                  {kPostHead + "Content-Length: 2\r\nContent-length: 3\r\n\r\nabc"},
                  {},
                  400},
        FrameCase{"a negative length", {kPostHead + "Content-Length: -1\r\n\r\n"}, {}, 400},
        FrameCase{
            "a length that is no number", {kPostHead + "Content-Length: 1e3\r\n\r\n"}, {}, 400},
        FrameCase{"a length beyond the cap",
                  {kPostHead + "Content-Length: 99999999999999999999999\r\n\r\n"},
                  {},
                  413},
        FrameCase{"a length and chunks",
                  {kPostHead + "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n"},
                  {},
                  400},
        FrameCase{"a coding other than chunks",
                  {kPostHead + "Transfer-Encoding: gzip, chunked\r\n\r\n"},
                  {},
                  501},
        FrameCase{
            "a blank before the colon", {kPostHead + "Content-Length : 3\r\n\r\nabc"}, {}, 400},
        FrameCase{
            "a folded header line", {kPostHead + "X: a\r\n Content-Length: 3\r\n\r\nabc"}, {}, 400},
        FrameCase{
            "a header line without a colon", {"GET / H\r\nHost: x\r\nGarbage\r\n\r\n"}, {}, 400},
        FrameCase{"a head beyond the cap", {"GET / H\r\nX: " + std::string(200, 'x')}, {}, 431},
        FrameCase{"a chunk size that is no number",
                  {kPostHead + "Transfer-Encoding: chunked\r\n\r\nzz\r\n"},
                  {},
                  400},
        FrameCase{"chunk data longer than its size",
                  {kPostHead + "Transfer-Encoding: chunked\r\n\r\n2\r\nabc\r\n"},
                  {},
                  400},
        FrameCase{"chunks beyond the cap",
                  {kPostHead + "Transfer-Encoding: chunked\r\n\r\n41\r\n"},
                  {},
                  413},
        FrameCase{"a request after a refusal is not framed",
                  {"GET /1 H\r\n\r\n" + kPostHead + "Content-Length: x\r\n\r\nGET /2 H\r\n\r\n"},
                  {"GET /1 H\r\n\r\n"},
                  400}),
    [](const auto& info) {
        // gtest accepts only letters, digits and underscores in test names, so every other
        // character of the label becomes '_'. The cast to unsigned char keeps isalnum defined for
        // bytes above 127.
        std::string n = info.param.what;
        for (auto& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

TEST(Framer, AsksForTheBodyOnceWhenTheClientExpectsContinue) {
    RequestFramer framer;
    // The head is complete but the body is not; next() yields nothing, and exactly one "continue"
    // is owed.
    framer.append(kPostHead + "Expect: 100-Continue\r\nContent-Length: 3\r\n\r\n");
    EXPECT_FALSE(framer.next());
    EXPECT_TRUE(framer.takeContinue());
    // takeContinue() consumes what it reports, so asking twice gives true and then false.
    EXPECT_FALSE(framer.takeContinue());
    framer.append("abc");
    EXPECT_TRUE(framer.next());
    // HTTP/1.0 knows no interim answers; a body sent along needs none.
    framer.append("POST / HTTP/1.0\r\nExpect: 100-continue\r\nContent-Length: 3\r\n\r\n");
    EXPECT_FALSE(framer.next());
    EXPECT_FALSE(framer.takeContinue());
    // "abc" completes the HTTP/1.0 request. The HTTP/1.1 request after it arrives with its
    // one-byte body, so both frame at once and nothing is owed.
    framer.append("abc" + kPostHead + "Expect: 100-continue\r\nContent-Length: 1\r\n\r\nz");
    EXPECT_TRUE(framer.next());
    EXPECT_TRUE(framer.next());
    EXPECT_FALSE(framer.takeContinue());
}

TEST(Framer, BytesEndingBeforeTheRequestDoesAreRefused) {
    RequestFramer ended;
    ended.append(kPostHead + "Content-Length: 5\r\n\r\nab");
    EXPECT_FALSE(ended.next());
    // End of stream with 3 of the 5 announced body bytes is a truncated request, and the test
    // expects 400.
    ended.endOfStream();
    EXPECT_EQ(ended.refusal(), 400);
    RequestFramer blank;
    blank.append("\r\n");
    EXPECT_FALSE(blank.next());
    // A lone blank line counts as the empty lines passed over before a request, so ending there
    // refuses nothing.
    blank.endOfStream();
    EXPECT_FALSE(blank.refusal());
}

// ---- Over loopback ------------------------------------------------------------------------

/// A listener on 127.0.0.1 and a free port, its loop on a thread of its own.
class LoopbackTest : public ::testing::Test {
  protected:
    void startListener(Options options = {}) {
        // The packet callback runs on the loop thread. It records the packet under the mutex, then
        // calls the test's answer outside the lock, so an answer that blocks does not hold up
        // packetCount() or cv waits. The cv is notified only after the answer has run.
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
        // Port "0" lets the system pick a free port. port() is read after activation so that
        // connectClient uses the real one.
        listener->setPort("0");
        listener->setListenMode(Listener::SERVER_MODE_ACTIVE);
        port = listener->port();
        // The loop thread is started only after the listener is fully set up on the test thread.
        thread = std::thread([this] { loop.run(); });
    }
    ~LoopbackTest() override {
        // The listener is destroyed on its own loop thread, then the loop is stopped, and only
        // then is the thread joined.
        asio::post(loop, [this] {
            listener.reset();
            loop.stop();
        });
        if (thread.joinable()) thread.join();
    }
    int connectClient() {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // TCP_NODELAY sends each small write at once, so a request split over several writes
        // reaches the server in several reads.
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // A 10-second receive timeout makes a blocked read return -1 instead of hanging the test
        // when the server never closes.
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
        // The loop ends on 0 (the server closed) or -1 (timeout or error). A test whose server
        // never closes therefore waits out the 10 seconds and gets what arrived so far.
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
    // Built from the body length, the head here is 84 bytes. Cut at byte 10 and sent with 30 ms
    // pauses, it arrives in three reads that the framer must join.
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
    // Exactly one packet, holding the head and the body together.
    EXPECT_EQ(packets[0], head + body);
    EXPECT_EQ(addresses[0], "127.0.0.1");
}

TEST_F(LoopbackTest, LargeAnswerReachesSlowReaderWhole) {
    // A letter from a–z sits every 1000 bytes, so a lost, doubled or reordered piece of the 1 MiB
    // page changes the content, not just its length.
    std::string page(1 << 20, 'x');
    for (size_t i = 0; i < page.size(); i += 1000)
        page[i] = static_cast<char>('a' + (i / 1000) % 26);
    answer = [&page](const std::shared_ptr<Client>& c, const std::string&) {
        // Two sends in a row check that queued output keeps its order: the 100 bytes first, then
        // the rest.
        c->send(page.substr(0, 100));
        c->send(page.substr(100));
        c->closeConnection();
    };
    startListener();
    int fd = connectClient();
    int small = 65536; // the server's writes can then only go out part by part
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    writeAll(fd, "GET /big HTTP/1.1\r\n\r\n");
    // 16 KiB reads with 2 ms pauses make the client drain slowly, so the server's writes must wait
    // for room and resume.
    std::string got = readToEnd(fd, 2ms, 16384);
    ::close(fd);
    EXPECT_EQ(got.size(), page.size());
    // EXPECT_TRUE instead of EXPECT_EQ, so a failure does not print two 1 MiB strings.
    EXPECT_TRUE(got == page);
}

TEST_F(LoopbackTest, SendAndCloseOnClosedClientDoNothing) {
    answer = [](const std::shared_ptr<Client>& c, const std::string&) {
        c->send("first");
        c->closeConnection();
        // Once closed, the second send and close are expected to change nothing; only "first"
        // reaches the client.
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

TEST_F(LoopbackTest, TheRequestTimeBoundsTheReadingNotTheAnswer) {
    // The server answers later (a login whose password waits to be compared).
    std::shared_ptr<Client> waiting;
    // The client is kept for later instead of being answered, so its connection stays open past
    // the 200 ms request time.
    answer = [&](const std::shared_ptr<Client>& c, const std::string&) { waiting = c; };
    Options o;
    o.requestTimeout = 200ms;
    startListener(o);
    int fd = connectClient();
    writeAll(fd, "GET /x HTTP/1.1\r\n\r\n");
    {
        std::unique_lock lock(mutex);
        // The silent connection is opened only after the first request was handed on. That shows
        // its timer does not depend on the first connection.
        cv.wait(lock, [&] { return !packets.empty(); });
    }
    // A connection that sends nothing closes after the request time (the server's close, not
    // the 10 s read limit); it began after the first request was handed on.
    int silent = connectClient();
    // Empty and returned before the 10-second client timeout: the server closed the silent
    // connection after the request time.
    EXPECT_EQ(readToEnd(silent), "");
    ::close(silent);
    // The kept Client is used only on the loop thread, where it was stored. reset() drops the
    // test's hold on it.
    asio::post(loop, [&] {
        waiting->send("late");
        waiting->closeConnection();
        waiting.reset();
    });
    // The first connection outlived the request time because its request had already been read;
    // only the reading is timed.
    EXPECT_EQ(readToEnd(fd), "late");
    ::close(fd);
    EXPECT_EQ(packetCount(), 1u);
}

TEST_F(LoopbackTest, PeerFinishingItsSendIsAnsweredOrRefused) {
    answer = [](const std::shared_ptr<Client>& c, const std::string&) {
        c->send("answer");
        c->closeConnection();
    };
    startListener();
    int whole = connectClient();
    writeAll(whole, "POST /x HTTP/1.1\r\nContent-Length: 3\r\n\r\na=1");
    ::shutdown(whole, SHUT_WR);
    EXPECT_EQ(readToEnd(whole), "answer");
    ::close(whole);
    int cut = connectClient();
    // Content-Length announces 9 body bytes but only 3 are sent before the sending side ends, so
    // the framer refuses the request (400) instead of handing it on.
    writeAll(cut, "POST /x HTTP/1.1\r\nContent-Length: 9\r\n\r\na=1");
    ::shutdown(cut, SHUT_WR);
    // Only the 24-character status line is compared, which leaves the rest of the error answer
    // free.
    EXPECT_EQ(readToEnd(cut).substr(0, 24), "HTTP/1.1 400 Bad Request");
    ::close(cut);
    EXPECT_EQ(packetCount(), 1u);
}

TEST_F(LoopbackTest, SlowRequestArrivesWholeButTricklingCannotOutlastTheRequestTime) {
    answer = [](const std::shared_ptr<Client>& c, const std::string&) {
        c->send("ok");
        c->closeConnection();
    };
    Options o;
    o.requestTimeout = 1500ms;
    startListener(o);
    // Pieces 600 ms apart: one request, as long as it is whole within the request time.
    int slow = connectClient();
    const std::string req = "POST /s HTTP/1.1\r\nContent-Length: 4\r\n\r\nbody";
    // The request is 43 bytes, so the step is 43/2+1 = 22. Two pieces go out, bytes 0–21 and
    // 22–42, each followed by 600 ms, and the request is complete at about 600 ms, within the 1500
    // ms.
    for (size_t i = 0; i < req.size(); i += req.size() / 2 + 1) {
        writeAll(slow, req.substr(i, req.size() / 2 + 1));
        std::this_thread::sleep_for(600ms);
    }
    EXPECT_EQ(readToEnd(slow), "ok");
    ::close(slow);
    // A byte every 100 ms keeps nothing alive past the request time: 408 and closed.
    int trickle = connectClient();
    const auto started = std::chrono::steady_clock::now();
    std::string got;
    // 131 bytes at 100 ms each would take about 13 s, far past the 1.5 s request time. The head
    // never ends, so it never becomes a packet.
    for (char ch : std::string("GET /trickle HTTP/1.1\r\nX-Slow: " + std::string(100, 'x'))) {
        // MSG_NOSIGNAL makes a send to a connection the server already closed fail instead of
        // raising SIGPIPE and killing the test.
        if (::send(trickle, &ch, 1, MSG_NOSIGNAL) != 1) break;
        std::this_thread::sleep_for(100ms);
        char buf[256];
        // MSG_DONTWAIT gathers whatever the server has sent so far without blocking the trickle. A
        // return of 0 means the server closed.
        const ssize_t n = ::recv(trickle, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) got.append(buf, static_cast<size_t>(n));
        if (n == 0) break;
    }
    got += readToEnd(trickle);
    // The 5 s bound shows the server cut the trickle rather than waiting for it to end.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_EQ(got.substr(0, 28), "HTTP/1.1 408 Request Timeout");
    ::close(trickle);
    EXPECT_EQ(packetCount(), 1u);
}

TEST_F(LoopbackTest, ExpectContinueIsAnsweredBeforeTheBody) {
    answer = [](const std::shared_ptr<Client>& c, const std::string& p) {
        // Echoes the body: everything after the blank line that ends the head.
        c->send("got " + p.substr(p.find("\r\n\r\n") + 4));
        c->closeConnection();
    };
    startListener();
    int fd = connectClient();
    writeAll(fd, "POST /e HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 3\r\n\r\n");
    char buf[64];
    // The first read must return only the interim answer, sent before any body byte was written.
    const ssize_t n = ::read(fd, buf, sizeof buf);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), "HTTP/1.1 100 Continue\r\n\r\n");
    writeAll(fd, "a=1");
    EXPECT_EQ(readToEnd(fd), "got a=1");
    ::close(fd);
}

TEST_F(LoopbackTest, OneRequestPerConnectionAnsweredAlsoAfterThePeerEndsItsSending) {
    // The answer comes later from the loop (as an answer waiting for the disk does).
    answer = [this](const std::shared_ptr<Client>& c, const std::string& p) {
        asio::post(loop, [c, p] {
            // find(' ', 4) finds the blank after the path. For "GET /1 HTTP/1.1" it is at index 6,
            // so the answer names "GET /1".
            c->send("answer to " + p.substr(0, p.find(' ', 4)));
            c->closeConnection();
        });
    };
    startListener();
    int fd = connectClient();
    writeAll(fd, "GET /1 HTTP/1.1\r\nHost: x\r\n\r\nPOST /2 HTTP/1.1\r\nHost: x\r\n"
                 "Content-Length: 3\r\n\r\na=1");
    ::shutdown(fd, SHUT_WR);
    // The pipelined POST is read but never handed on; packetCount stays 1.
    EXPECT_EQ(readToEnd(fd), "answer to GET /1"); // the second request is never handled
    ::close(fd);
    EXPECT_EQ(packetCount(), 1u);
}

TEST_F(LoopbackTest, ConnectionsAreLimitedPerAddressAndInAll) {
    answer = [](const std::shared_ptr<Client>& c, const std::string&) {
        c->send("ok");
        c->closeConnection();
    };
    Options o;
    // Up to two connections per client address and three in all.
    o.maxPerAddress = 2;
    o.maxConnections = 3;
    startListener(o);
    EXPECT_EQ(listener->connectionCap(), 3u);
    auto connectFrom = [&](const char* from) {
        // Binding to a chosen 127.0.0.x address before connecting lets one machine appear to the
        // listener as several clients. Port 0 in the bind picks a free local port.
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        timeval tv{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &local.sin_addr);
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        return fd;
    };
    auto closedByServer = [](int fd) {
        char c;
        // 0 means the server closed; -1 covers a reset or the 10 s timeout.
        return ::read(fd, &c, 1) <= 0;
    };
    // Two idle connections from one address; its third is closed at once.
    int a1 = connectFrom("127.0.0.2"), a2 = connectFrom("127.0.0.2");
    // The pause lets the loop accept a1 and a2 before a3 arrives, so a3 is the third from
    // 127.0.0.2.
    std::this_thread::sleep_for(100ms);
    int a3 = connectFrom("127.0.0.2");
    EXPECT_TRUE(closedByServer(a3));
    // Another address is served meanwhile.
    int b1 = connectFrom("127.0.0.3");
    writeAll(b1, "GET / HTTP/1.1\r\n\r\n");
    EXPECT_EQ(readToEnd(b1), "ok");
    ::close(b1);
    // At the total, the oldest idle connection makes room for the newcomer.
    int c1 = connectFrom("127.0.0.4");
    std::this_thread::sleep_for(100ms);
    int c2 = connectFrom("127.0.0.5");
    EXPECT_TRUE(closedByServer(a1));
    writeAll(c2, "GET / HTTP/1.1\r\n\r\n");
    EXPECT_EQ(readToEnd(c2), "ok");
    for (int fd : {a1, a2, a3, c1, c2})
        ::close(fd);
}

TEST_F(LoopbackTest, ARequestWaitingForItsAnswerIsNeverTakenForIdle) {
    // The server answers later (a password compared on another thread): the connection waits
    // for its answer, not for a request, and a newcomer at the total finds no room.
    std::shared_ptr<Client> waiting;
    answer = [&](const std::shared_ptr<Client>& c, const std::string&) { waiting = c; };
    Options o;
    // One connection in all. Connection a, holding a request that waits for its answer, fills it.
    o.maxConnections = 1;
    startListener(o);
    int a = connectClient();
    writeAll(a, "GET / HTTP/1.1\r\n\r\n");
    {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return !packets.empty(); });
    }
    int b = connectClient();
    char c;
    // b finds no idle connection to replace, so it is closed at once. A read of 0 is an orderly
    // close.
    EXPECT_EQ(::read(b, &c, 1), 0); // closed at once
    asio::post(loop, [&] {
        waiting->send("ok");
        waiting->closeConnection();
        waiting.reset();
    });
    EXPECT_EQ(readToEnd(a), "ok");
    ::close(a);
    ::close(b);
}

TEST_F(LoopbackTest, StreamedAnswerGoesOutPieceByPiece) {
    answer = [](const std::shared_ptr<Client>& c, const std::string&) {
        // The counter lives behind a shared pointer so every copy of the generator shares it. The
        // post-decrement yields 50 pieces of 10000 bytes, for counts 50 down to 1; at 0 it returns
        // the empty string that ends the stream.
        auto left = std::make_shared<int>(50);
        c->send("head|");
        c->sendStream([left] { return (*left)-- > 0 ? std::string(10000, 'p') : std::string(); });
        // Closing right after sendStream still lets the whole stream out, as the expected 500005
        // bytes show.
        c->closeConnection();
    };
    startListener();
    int fd = connectClient();
    writeAll(fd, "GET / HTTP/1.1\r\n\r\n");
    EXPECT_EQ(readToEnd(fd), "head|" + std::string(500000, 'p'));
    ::close(fd);
}

TEST(ListenerStart, RaisesTheOpenFileLimitToTheHardLimit) {
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    // The soft limit is expected to be raised to the hard limit, and the new soft limit is
    // returned.
    const std::size_t limit = raiseOpenFileLimit();
    rlimit after{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &after), 0);
    EXPECT_EQ(after.rlim_cur, before.rlim_max);
    EXPECT_EQ(limit, static_cast<std::size_t>(after.rlim_cur));
}

/// The local port of the socket `fd`.
int localPort(int fd) {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
    // This is the client's own local port, which the server's side of the connection sees as the
    // remote port.
    return ntohs(local.sin_port);
}

/// The TCP state (as /proc/net/tcp numbers it) of the server's side of the connection from
/// `clientPort` to `serverPort`; 0 once the kernel has dropped that side (after a reset).
int serverSideState(int clientPort, int serverPort) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    // In each row, addresses and ports are hexadecimal "address:port" pairs followed by the state,
    // which is why they are parsed with %X. Only the IPv4 table is read, which suffices for
    // 127.0.0.1.
    std::getline(table, line); // the column heads
    while (std::getline(table, line)) {
        unsigned slot, localAddress, localPort, remoteAddress, remotePort, state;
        // The server's side is the row whose local port is the server's and whose remote port is
        // the client's. 0 is returned when no row matches, because it is never a state number.
        if (std::sscanf(line.c_str(), " %u: %X:%X %X:%X %X", &slot, &localAddress, &localPort,
                        &remoteAddress, &remotePort, &state) == 6 &&
            static_cast<int>(localPort) == serverPort && static_cast<int>(remotePort) == clientPort)
            return static_cast<int>(state);
    }
    return 0;
}

/// Waits (ten seconds at most) until `done` holds.
template <class Condition> bool waitFor(Condition done) {
    const auto until = std::chrono::steady_clock::now() + 10s;
    // Polls every millisecond and gives up with false after about 10 s, so a test fails instead of
    // hanging.
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST_F(LoopbackTest, RequestOfAClientThatResetBeforeItsTurnIsNotHandedOn) {
    // While the server is busy with one request, three clients send theirs: one whose connection
    // was taken before resets it, one not taken yet resets it, and one ends only its sending
    // side. The reset requests never reach the server; the third is answered.
    constexpr int kGone = 0, kCloseWait = 8;
    std::promise<void> busy, release;
    std::shared_future<void> released = release.get_future().share();
    // The /slow answer blocks the loop thread itself until released. Meanwhile no connection is
    // accepted or read, which lets the resets happen "before their turn".
    answer = [&busy, released](const std::shared_ptr<Client>& c, const std::string& p) {
        if (p.starts_with("GET /slow")) {
            busy.set_value();
            // Bounded at 10 s, so a failed test does not hang the loop forever.
            released.wait_for(10s);
        }
        c->send("answer");
        c->closeConnection();
    };
    startListener();
    auto openConnections = [this] {
        std::promise<std::size_t> count;
        // The count is read on the loop thread and awaited here. This works only while the loop is
        // not blocked in the /slow answer.
        asio::post(loop, [&] { count.set_value(listener->connectionCount()); });
        return count.get_future().get();
    };
    // Taken: the listener has accepted the connection and waits for its request.
    int taken = connectClient(), halfClosed = connectClient();
    // Both connections must be accepted before the loop blocks. That is what distinguishes "taken"
    // from "untaken", which the kernel completes but the blocked loop cannot accept.
    EXPECT_TRUE(waitFor([&] { return openConnections() == 2; }));
    int slow = connectClient();
    writeAll(slow, "GET /slow HTTP/1.1\r\n\r\n");
    busy.get_future().wait();

    int untaken = connectClient();
    const int takenPort = localPort(taken), untakenPort = localPort(untaken);
    // Linger on with a zero timeout makes close() send a reset instead of an orderly end,
    // discarding the request just written.
    const linger abortive{1, 0};
    for (int fd : {taken, untaken}) {
        writeAll(fd, "GET /reset HTTP/1.1\r\n\r\n");
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
        ::close(fd);
    }
    writeAll(halfClosed, "GET /half HTTP/1.1\r\n\r\n");
    ::shutdown(halfClosed, SHUT_WR);
    // Everything has reached the server's side before it goes on.
    EXPECT_TRUE(waitFor([&] { return serverSideState(takenPort, port) == kGone; }));
    EXPECT_TRUE(waitFor([&] { return serverSideState(untakenPort, port) == kGone; }));
    EXPECT_TRUE(
        waitFor([&] { return serverSideState(localPort(halfClosed), port) == kCloseWait; }));
    release.set_value();

    EXPECT_EQ(readToEnd(slow), "answer");
    EXPECT_EQ(readToEnd(halfClosed), "answer");
    ::close(slow);
    ::close(halfClosed);
    // Waiting for every connection to close ensures no packet is still on its way before the list
    // is checked.
    EXPECT_TRUE(waitFor([&] { return openConnections() == 0; }));
    std::lock_guard lock(mutex);
    EXPECT_EQ(packets, (std::vector<std::string>{"GET /slow HTTP/1.1\r\n\r\n",
                                                 "GET /half HTTP/1.1\r\n\r\n"}));
}

TEST(ListenerStart, FailuresLeaveTheListenerInactive) {
    asio::io_context loop;
    Listener first(loop);
    first.setServerAddress("127.0.0.1");
    first.setPort("0");
    first.setListenMode(Listener::SERVER_MODE_ACTIVE);
    ASSERT_EQ(first.listenMode(), Listener::SERVER_MODE_ACTIVE);
    // The first listener keeps this port busy, so binding it again must fail.
    std::string inUse = std::to_string(first.port());

    struct Case {
        std::string address, port;
    };
    // The cases are a port in use, an address not on this machine, a name instead of a numeric
    // address, a port that is not a number, and a port above 65535.
    for (const auto& c : {Case{"127.0.0.1", inUse}, Case{"192.0.2.1", "0"}, Case{"localhost", "0"},
                          Case{"127.0.0.1", "x80"}, Case{"127.0.0.1", "70000"}}) {
        Listener l(loop);
        l.setServerAddress(c.address);
        try {
            // setPort is inside the try because some cases may throw there rather than on
            // activation.
            l.setPort(c.port);
            l.setListenMode(Listener::SERVER_MODE_ACTIVE);
            // Reached only when nothing threw.
            ADD_FAILURE() << c.address << ":" << c.port << " listened";
        } catch (const ListenError& e) {
            EXPECT_NE(e.number(), 0);
            EXPECT_FALSE(std::string(e.what()).empty());
        }
        // Whichever step failed, the listener must remain inactive.
        EXPECT_EQ(l.listenMode(), Listener::SERVER_MODE_INACTIVE) << c.address << ":" << c.port;
    }
}

// ---- Work off the loop ----------------------------------------------------------------------

TEST(WorkerPool, WorkRunsOffTheLoopAndWhatFollowsOnIt) {
    asio::io_context loop;
    // The guard keeps run_one() from returning 0 while the loop has no handler yet. It blocks
    // until a worker posts the follow-up.
    auto guard = asio::make_work_guard(loop);
    // of() gives one pool per executor: asking again returns the same object.
    WorkerPool& pool = WorkerPool::of(loop.get_executor());
    EXPECT_GE(pool.size(), 2u);
    EXPECT_EQ(&WorkerPool::of(loop.get_executor()), &pool);
    std::thread::id worker, after;
    // The work runs on a worker thread and the follow-up is posted to the given executor, so it
    // runs on whichever thread runs the loop.
    pool.submit([&] { worker = std::this_thread::get_id(); },
                [&] { after = std::this_thread::get_id(); }, loop.get_executor());
    // A failure escaping the work drops nothing that follows it.
    bool followed = false;
    pool.submit([] { throw std::runtime_error("x"); }, [&] { followed = true; },
                loop.get_executor());
    // Two run_one calls run the two follow-ups, one per submit, here on the test thread.
    EXPECT_EQ(loop.run_one(), 1u);
    EXPECT_EQ(loop.run_one(), 1u);
    EXPECT_NE(worker, std::this_thread::get_id());
    EXPECT_EQ(after, std::this_thread::get_id());
    EXPECT_TRUE(followed);
}

TEST(WorkerPool, EndingTheLoopLetsRunningWorkEndAndDropsTheRest) {
    auto loop = std::make_unique<asio::io_context>();
    WorkerPool& pool = WorkerPool::of(loop->get_executor());
    // Its own loop, so the pool here is a fresh one whose size is known.
    const std::size_t workers = pool.size();
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t running = 0, ended = 0;
    bool go = false;
    std::atomic<int> waitingRan{0}, followed{0};
    // Every worker is kept busy until the work still waiting has been dropped: its state, which
    // lets the workers go once it is released.
    struct LetsGo {
        std::function<void()> release;
        ~LetsGo() {
            // Runs when the last copy goes away. The copies are held only by the three waiting
            // jobs, so the workers are released only when those jobs are destroyed.
            if (release) release();
        }
    };
    auto letsGo = std::make_shared<LetsGo>();
    letsGo->release = [&] {
        std::lock_guard lock(mutex);
        go = true;
        changed.notify_all();
    };
    auto handlerState = std::make_shared<int>(0); // held by every job's handler
    // One blocking job per worker occupies the whole pool.
    for (std::size_t i = 0; i < workers; ++i)
        pool.submit(
            [&] {
                std::unique_lock lock(mutex);
                ++running;
                changed.notify_all();
                changed.wait(lock, [&] { return go; });
                ++ended;
            },
            [&, handlerState] { ++followed; }, loop->get_executor());
    {
        std::unique_lock lock(mutex);
        // Every worker is inside a job, so what is submitted next has to wait.
        changed.wait(lock, [&] { return running == workers; });
    }
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(pool.submit([&, letsGo] { ++waitingRan; }, [&, handlerState] { ++followed; },
                                loop->get_executor(), 3));
    // Work beyond the most allowed to wait is not taken.
    EXPECT_FALSE(pool.submit([&] { ++waitingRan; }, [&] { ++followed; }, loop->get_executor(), 3));
    // From here the waiting jobs hold the only copies of LetsGo. If the pool kept them, nothing
    // would release the workers and loop.reset() would never return.
    letsGo.reset();
    // The loop ends while every worker is busy, and is never run again.
    loop.reset();
    // All workers finished their running jobs before loop.reset() returned. None of the waiting
    // work ran, and no follow-up was run on the ended loop.
    EXPECT_EQ(ended, workers);
    EXPECT_EQ(waitingRan, 0);
    EXPECT_EQ(followed, 0);
    // Nothing of the jobs is kept: what their handlers held is released.
    EXPECT_EQ(handlerState.use_count(), 1);
}

TEST(WorkerPool, ALineHoldingMoreWorkGetsItsTurnWhileOtherLinesKeepRefilling) {
    asio::io_context loop;
    WorkerPool& pool = WorkerPool::of(loop.get_executor());
    // The shared pool of this new loop. Its size sets how many workers must be kept busy.
    const std::size_t workers = pool.size();
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t busy = 0;
    bool go = false, end = false;
    std::vector<std::string> ran;
    // Every worker but one stays busy to the end; the last one runs the lines' work, one piece at
    // a time, once it may go.
    for (std::size_t i = 0; i < workers; ++i)
        pool.submit(
            [&, i] {
                std::unique_lock lock(mutex);
                ++busy;
                changed.notify_all();
                // The job with i == 0 is released by go and the others only by end, so a single
                // worker runs the queued line work, one piece at a time.
                changed.wait(lock, [&] { return end || (i == 0 && go); });
            },
            nullptr, loop.get_executor());
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return busy == workers; });
    }
    // Lines 1 and 2 each hold one piece, which brings the next piece of its line as it runs (as
    // users logging in again as soon as they are answered); line 3 holds two pieces at once.
    constexpr int kRefills = 20;
    // No limit on waiting jobs, so no submit here is refused.
    const auto most = std::numeric_limits<std::size_t>::max();
    std::function<void(WorkerPool::Line, int)> refilling = [&](WorkerPool::Line line, int left) {
        pool.submit(
            [&, line, left] {
                {
                    std::lock_guard lock(mutex);
                    ran.push_back("r" + std::to_string(line));
                    changed.notify_all();
                }
                if (left > 1) refilling(line, left - 1);
            },
            nullptr, loop.get_executor(), most, WorkerPool::Lane::Ahead, line);
    };
    refilling(1, kRefills);
    refilling(2, kRefills);
    for (const char* piece : {"v1", "v2"})
        pool.submit(
            [&, piece] {
                std::lock_guard lock(mutex);
                ran.push_back(piece);
                changed.notify_all();
            },
            nullptr, loop.get_executor(), most, WorkerPool::Lane::Ahead, 3);
    std::vector<std::string> order;
    {
        std::unique_lock lock(mutex);
        go = true;
        changed.notify_all();
        // 2 × 20 refills plus v1 and v2 make 42 pieces in all; the one-minute bound keeps a stuck
        // pool from hanging the test.
        changed.wait_for(lock, 1min, [&] { return ran.size() == 2 * kRefills + 2; });
        order = ran;
        // Ending releases the other workers so the pool is free when the loop goes away.
        end = true;
        changed.notify_all();
    }
    // Between the two pieces of line 3 each other line runs at most twice: once coming afresh,
    // once in turn; line 3 is not held back for as long as the others keep coming.
    const auto first = std::find(order.begin(), order.end(), "v1");
    const auto second = std::find(order.begin(), order.end(), "v2");
    ASSERT_NE(first, order.end());
    ASSERT_NE(second, order.end());
    EXPECT_LE(std::distance(first, second), 5) << ::testing::PrintToString(order);
}

} // namespace

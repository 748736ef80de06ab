// HTTP transfers against a server of the test's own on 127.0.0.1: heads, whole and resumed
// downloads, servers that ignore ranges or send no length, error statuses, credentials, a proxy,
// stopping a transfer, and TLS with a trusted and an untrusted authority.
#include "http/http_client.h"

#include "http_test_server.h"
#include "temp_machine.h"
#include "test_certificates.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

using namespace bvs::test;
namespace fs = std::filesystem;
namespace http = bvs::http;
using namespace std::chrono_literals;

namespace {

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeAll(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

// A document whose every byte depends on its place, so that a misplaced part shows.
std::string document(size_t size) {
    std::string d(size, '\0');
    for (size_t i = 0; i < size; ++i)
        d[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return d;
}

class HttpClient : public ::testing::Test {
  protected:
    http::Request request(const std::string& path) const {
        http::Request r;
        r.url = server_.url(path);
        r.userAgent = "Mozilla/3.0 (compatible)";
        return r;
    }
    http::Response get(const http::Request& r, std::int64_t from = 0,
                       const http::FileProgress& progress = {}) {
        return http::GetToFile(r, file_.string(), from, progress);
    }

    TempMachine dir_;
    fs::path file_ = dir_.root() / "download.bin";
    HttpTestServer server_;
    const std::string doc_ = document(10000);
};

} // namespace

TEST_F(HttpClient, HeadAndWholeAndResumedDownloads) {
    server_.serve("/a.7zip", doc_);
    http::Response head = http::Head(request("/a.7zip"));
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.contentLength, 10000);
    EXPECT_TRUE(head.error.empty()) << head.error;

    // From nothing, over an older and longer file.
    writeAll(file_, std::string(20000, 'z'));
    http::Response whole = get(request("/a.7zip"));
    EXPECT_EQ(whole.status, 200);
    EXPECT_TRUE(whole.error.empty()) << whole.error;
    EXPECT_EQ(readAll(file_), doc_);

    // Resumed: the bytes before the offset stay, the rest comes from the offset on.
    writeAll(file_, doc_.substr(0, 5000) + "garbage after the offset");
    server_.clearLog();
    http::Response part = get(request("/a.7zip"), 4000);
    EXPECT_EQ(part.status, 206);
    EXPECT_EQ(readAll(file_), doc_);
    ASSERT_EQ(server_.count("GET"), 1u);
    EXPECT_EQ(server_.requests()[0].header("range"), "bytes=4000-");
    EXPECT_EQ(server_.requests()[0].header("user-agent"), "Mozilla/3.0 (compatible)");

    // A server that ignores the range sends it all, which is written from the start.
    server_.ignoreRanges(true);
    writeAll(file_, doc_.substr(0, 5000) + "garbage");
    EXPECT_EQ(get(request("/a.7zip"), 4000).status, 200);
    EXPECT_EQ(readAll(file_), doc_);
}

TEST_F(HttpClient, NoLengthAndErrorStatuses) {
    server_.serve("/a.7zip", doc_);
    server_.sendNoLength(true);
    EXPECT_FALSE(http::Head(request("/a.7zip")).contentLength.has_value());
    EXPECT_TRUE(get(request("/a.7zip")).error.empty());
    EXPECT_EQ(readAll(file_), doc_);

    // An error status writes nothing: what the file held stays for a later resume.
    writeAll(file_, "partial");
    server_.answerWith("/a.7zip", 500);
    http::Response failed = get(request("/a.7zip"), 3);
    EXPECT_EQ(failed.status, 500);
    EXPECT_FALSE(failed.error.empty());
    EXPECT_EQ(readAll(file_), "partial");
    EXPECT_EQ(http::Head(request("/missing")).status, 404);

    // No server at all.
    const int port = server_.port();
    server_.stop();
    http::Request r;
    r.url = "http://127.0.0.1:" + std::to_string(port) + "/a.7zip";
    http::Response none = get(r);
    EXPECT_EQ(none.status, 0);
    EXPECT_FALSE(none.error.empty());
}

TEST_F(HttpClient, CredentialsAndProxy) {
    server_.serve("/a.7zip", doc_);
    server_.requireCredentials("u", "p");
    http::Request r = request("/a.7zip");
    EXPECT_EQ(get(r).status, 401);
    r.user = "u";
    r.password = "p";
    EXPECT_EQ(get(r).status, 200);
    EXPECT_EQ(server_.requests().back().header("authorization"), "Basic dTpw");
    EXPECT_EQ(server_.requests().back().target, "/a.7zip");

    // The same server as a forwarding proxy that wants its own credentials.
    HttpTestServer proxy;
    proxy.serve("/a.7zip", doc_);
    proxy.requireProxyCredentials("pu", "pp");
    http::Request viaProxy;
    viaProxy.url = "http://origin.test:8080/a.7zip";
    viaProxy.proxy = {http::Proxy::Kind::Server, "127.0.0.1", proxy.port(), "pu", "pp"};
    EXPECT_EQ(get(viaProxy).status, 200);
    EXPECT_EQ(readAll(file_), doc_);
    ASSERT_EQ(proxy.count(), 1u);
    EXPECT_EQ(proxy.requests()[0].target, "http://origin.test:8080/a.7zip");
    EXPECT_EQ(proxy.requests()[0].header("proxy-authorization"), "Basic cHU6cHA=");
    viaProxy.proxy.password = "wrong";
    EXPECT_EQ(get(viaProxy).status, 407);
}

TEST_F(HttpClient, ACallbackStopsTheTransferPromptly) {
    server_.serve("/a.7zip", doc_);
    server_.throttle(1000, 200ms); // two seconds for the whole document
    int blocks = 0;
    auto start = std::chrono::steady_clock::now();
    http::FileProgress stopAtTwo;
    stopAtTwo.onData = [&](std::int64_t, std::int64_t) { return ++blocks < 2; };
    http::Response r = get(request("/a.7zip"), 0, stopAtTwo);
    EXPECT_TRUE(r.stopped);
    EXPECT_FALSE(r.error.empty());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_EQ(readAll(file_), doc_.substr(0, 2000)); // kept for a resume

    // Also while nothing arrives.
    server_.throttle(10, 5s);
    start = std::chrono::steady_clock::now();
    http::FileProgress stopLater;
    stopLater.keepGoing = [&] { return std::chrono::steady_clock::now() - start < 300ms; };
    r = get(request("/a.7zip"), 0, stopLater);
    EXPECT_TRUE(r.stopped);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

TEST(HttpsClient, VerifiesTheServerAgainstTheTrustedAuthorities) {
    const TestCertificates certs = makeTestCertificates();
    HttpTestServer server(certs.serverPem, certs.serverKeyPem);
    server.serve("/a.7zip", "secure");
    TempMachine dir;
    const fs::path ca = dir.root() / "ca.pem";
    writeAll(ca, certs.authorityPem);
    const fs::path file = dir.root() / "a.7zip";

    http::Request r;
    r.url = server.url("/a.7zip");
    // The system's store does not know the test authority: refused before any request.
    http::Response refused = http::GetToFile(r, file.string(), 0, {});
    EXPECT_EQ(refused.status, 0);
    EXPECT_FALSE(refused.error.empty());
    EXPECT_EQ(server.count(), 0u);

    r.caFile = ca.string();
    http::Response trusted = http::GetToFile(r, file.string(), 0, {});
    EXPECT_EQ(trusted.status, 200) << trusted.error;
    EXPECT_EQ(readAll(file), "secure");

    // Another authority's certificate, even for the right address, is refused as well.
    const TestCertificates other = makeTestCertificates();
    writeAll(ca, other.authorityPem);
    EXPECT_FALSE(http::GetToFile(r, file.string(), 0, {}).error.empty());
}

// A transfer told to keep to https never follows a redirection to plain HTTP; others may.
TEST(HttpsClient, KeepHttpsRefusesARedirectionToPlainHttp) {
    const TestCertificates certs = makeTestCertificates();
    HttpTestServer secure(certs.serverPem, certs.serverKeyPem);
    HttpTestServer plain;
    plain.serve("/a.7zip", "plain");
    secure.redirect("/a.7zip", plain.url("/a.7zip"));
    TempMachine dir;
    const fs::path ca = dir.root() / "ca.pem";
    writeAll(ca, certs.authorityPem);
    const fs::path file = dir.root() / "a.7zip";

    http::Request r;
    r.url = secure.url("/a.7zip");
    r.caFile = ca.string();
    http::Response followed = http::GetToFile(r, file.string(), 0, {});
    EXPECT_EQ(followed.status, 200) << followed.error;
    EXPECT_EQ(readAll(file), "plain");

    fs::remove(file);
    plain.clearLog();
    r.keepHttps = true;
    http::Response refused = http::GetToFile(r, file.string(), 0, {});
    EXPECT_FALSE(refused.error.empty());
    EXPECT_EQ(plain.count(), 0u);
    EXPECT_NE(readAll(file), "plain");
}

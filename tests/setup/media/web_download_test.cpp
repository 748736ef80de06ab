// DownloadWebFile in the engine's own process against a server of the test's own on 127.0.0.1:
// resumes by the bytes already there, servers that ignore ranges or send no length, error
// statuses, credentials in the address, a proxy, cancels, TLS refusal, and the URL moniker road
// through the Internet cache.
#include "media/web_download.h"

#include "http_test_server.h"
#include "setup_fixture.h"
#include "test_certificates.h"

#include "machine/machine.h"
#include "system/file_system.h"

#include <chrono>

using namespace bvs::test;
using namespace std::chrono_literals;

namespace {

std::string document(size_t size) {
    std::string d(size, '\0');
    for (size_t i = 0; i < size; ++i)
        d[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return d;
}

// What a download reported.
struct Report {
    int percent;
    std::string status;
};

class WebDownload : public SetupMachine {
  protected:
    void SetUp() override {
        SetupMachine::SetUp();
        kst::UrlMonikerAvailable = true;
        server_.serve("/core.7zip", doc_);
    }
    /// Downloads into C:\dl\core.7zip, recording the reports; `stopAfter` reports cancel.
    bool download(const std::string& url, bool resume, size_t stopAfter = 0,
                  const kst::DownloadProxy& proxy = {}) {
        reports_.clear();
        return kst::DownloadWebFile(
            url, target_, proxy,
            [&](int percent, const std::string& status) {
                reports_.push_back({percent, status});
                return stopAfter == 0 || reports_.size() < stopAfter;
            },
            resume);
    }
    fs::path targetHost() const { return machine_->root() / "drive_c/dl/core.7zip"; }

    HttpTestServer server_;
    const std::string doc_ = document(10000);
    const std::string target_ = "C:\\dl\\core.7zip";
    std::vector<Report> reports_;
};

} // namespace

TEST_F(WebDownload, ResumesFromTheBytesPresent) {
    struct Case {
        size_t present;
        bool ignoreRanges;
        std::string range; ///< the Range header of the GET
    };
    for (const Case& c : std::vector<Case>{
             {5000, false, "bytes=2952-"}, {2048, false, ""}, {0, false, ""}, {5000, true, ""}}) {
        SCOPED_TRACE(std::to_string(c.present) + (c.ignoreRanges ? " ignoring ranges" : ""));
        server_.ignoreRanges(c.ignoreRanges);
        server_.clearLog();
        fs::remove(targetHost());
        if (c.present) writeFile(targetHost(), doc_.substr(0, c.present - 10) + "0123456789");
        ASSERT_TRUE(download(server_.url("/core.7zip"), true));
        EXPECT_EQ(readFile(targetHost()), doc_);
        ASSERT_EQ(server_.count("HEAD"), 1u);
        ASSERT_EQ(server_.count("GET"), 1u);
        const auto get = server_.requests().back();
        if (!c.ignoreRanges) {
            EXPECT_EQ(get.header("range"), c.range);
        }
        // Progress counts against the whole length, from where the file resumed.
        ASSERT_FALSE(reports_.empty());
        EXPECT_EQ(reports_.back().percent, 100);
        EXPECT_EQ(reports_.back().status, "10,000 bytes received, 100% complete");
    }
    // Without the resume flag a partial file is fetched whole.
    server_.clearLog();
    writeFile(targetHost(), doc_.substr(0, 5000));
    ASSERT_TRUE(download(server_.url("/core.7zip"), false));
    EXPECT_EQ(server_.requests().back().header("range"), "");
    EXPECT_EQ(readFile(targetHost()), doc_);
}

TEST_F(WebDownload, ErrorStatusesFailAndKeepThePartialFile) {
    writeFile(targetHost(), doc_.substr(0, 5000));
    EXPECT_FALSE(download(server_.url("/missing.7zip"), true));
    EXPECT_EQ(server_.count("GET"), 0u); // the HEAD's 404 ends it
    server_.answerWith("/core.7zip", 500);
    EXPECT_FALSE(download(server_.url("/core.7zip"), true));
    EXPECT_EQ(readFile(targetHost()), doc_.substr(0, 5000));

    const int port = server_.port();
    server_.stop();
    EXPECT_FALSE(download("http://127.0.0.1:" + std::to_string(port) + "/core.7zip", true));
    EXPECT_EQ(readFile(targetHost()), doc_.substr(0, 5000));
}

TEST_F(WebDownload, WithoutALengthThePercentageClimbsAndWraps) {
    server_.sendNoLength(true);
    server_.serve("/long.7zip", document(3000));
    server_.throttle(10, 1ms);
    ASSERT_TRUE(download(server_.url("/long.7zip"), false));
    ASSERT_GT(reports_.size(), 110u);
    bool wrapped = false;
    for (size_t i = 1; i < reports_.size(); ++i) {
        const int prev = reports_[i - 1].percent, now = reports_[i].percent;
        EXPECT_EQ(now, prev == 100 ? 0 : prev + 1) << "report " << i;
        wrapped = wrapped || (prev == 100 && now == 0);
    }
    EXPECT_TRUE(wrapped);
    EXPECT_EQ(reports_.back().status.find('%'), std::string::npos) << reports_.back().status;
}

TEST_F(WebDownload, CredentialsInTheAddressTravelAsAHeaderOnly) {
    server_.requireCredentials("user", "s3cretPW");
    const std::string url =
        "http://user:s3cretPW@127.0.0.1:" + std::to_string(server_.port()) + "/core.7zip";
    ASSERT_TRUE(download(url, false));
    EXPECT_EQ(readFile(targetHost()), doc_);
    for (const auto& r : server_.requests()) {
        EXPECT_EQ(r.header("authorization"), "Basic dXNlcjpzM2NyZXRQVw==");
        EXPECT_EQ(r.target, "/core.7zip");
    }
    for (const Report& r : reports_)
        EXPECT_EQ(r.status.find("s3cret"), std::string::npos) << r.status;

    struct Case {
        std::string url, bare, user, password;
    };
    for (const Case& c : std::vector<Case>{
             {"HTTPS://a:b@host/x", "HTTPS://host/x", "a", "b"},
             {"http://a@host/x", "http://host/x", "a", ""},
             {"http://host/x@y", "http://host/x@y", "", ""}, // an "@" of the path stays
             {"ftp://a:b@host/x", "ftp://a:b@host/x", "", ""},
         }) {
        const kst::AddressCredentials got = kst::SplitAddressCredentials(c.url);
        EXPECT_EQ(got.url, c.bare) << c.url;
        EXPECT_EQ(got.user, c.user) << c.url;
        EXPECT_EQ(got.password, c.password) << c.url;
    }
}

TEST_F(WebDownload, ThroughTheScriptsProxy) {
    HttpTestServer proxy;
    proxy.serve("/core.7zip", doc_);
    proxy.requireProxyCredentials("pu", "pp");
    ASSERT_TRUE(download("http://media.example/core.7zip", false, 0,
                         {"127.0.0.1", std::to_string(proxy.port()), "pu", "pp"}));
    EXPECT_EQ(readFile(targetHost()), doc_);
    ASSERT_EQ(proxy.count("GET"), 1u);
    EXPECT_EQ(proxy.requests().back().target, "http://media.example/core.7zip");
    EXPECT_EQ(proxy.requests().back().header("proxy-authorization"), "Basic cHU6cHA=");
}

TEST_F(WebDownload, ACancelEndsItPromptlyAndKeepsWhatArrived) {
    server_.throttle(1000, 300ms);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(download(server_.url("/core.7zip"), false, 1));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_EQ(readFile(targetHost()), doc_.substr(0, 1000));
}

TEST_F(WebDownload, AnUntrustedCertificateIsRefused) {
    const TestCertificates certs = makeTestCertificates();
    HttpTestServer tls(certs.serverPem, certs.serverKeyPem);
    tls.serve("/core.7zip", doc_);
    EXPECT_FALSE(download(tls.url("/core.7zip"), false));
    EXPECT_EQ(tls.count(), 0u);
}

TEST_F(WebDownload, TheMonikerRoadGoesThroughTheInternetCache) {
    // A machine without urlmon.dll takes the client road and keeps to it.
    ASSERT_TRUE(download(server_.url("/core.7zip"), false));
    EXPECT_FALSE(kst::UrlMonikerAvailable);
    EXPECT_EQ(server_.count("HEAD"), 1u);

    kst::UrlMonikerAvailable = true;
    writeFile(machine_->root() / "drive_c/Windows/System32/urlmon.dll", "MZ");
    server_.clearLog();
    fs::remove(targetHost());
    ASSERT_TRUE(download(server_.url("/core.7zip"), false));
    EXPECT_TRUE(kst::UrlMonikerAvailable);
    EXPECT_EQ(readFile(targetHost()), doc_);
    EXPECT_EQ(server_.count("HEAD"), 0u);
    const fs::path cache =
        kst::toHostPath(bvs::machine::knownFolder(bvs::machine::KnownFolder::InternetCache)) /
        "Content.IE5" / "core.7zip";
    EXPECT_EQ(readFile(cache), doc_);
    ASSERT_GE(reports_.size(), 3u);
    EXPECT_EQ(reports_[0].status, "Locating resource 127.0.0.1:" + std::to_string(server_.port()));
    EXPECT_EQ(reports_.back().status.rfind("Finishing data transfer", 0), 0u)
        << reports_.back().status;
    bool transferring = false;
    for (const Report& r : reports_)
        transferring = transferring || r.status == "10,000 bytes received, 100% complete";
    EXPECT_TRUE(transferring);

    // A resumed fetch takes up the cached copy where it ended.
    writeFile(cache, doc_.substr(0, 6000));
    server_.clearLog();
    ASSERT_TRUE(download(server_.url("/core.7zip"), true));
    EXPECT_EQ(server_.requests().back().header("range"), "bytes=6000-");
    EXPECT_EQ(readFile(targetHost()), doc_);
}

TEST(FormatThousands, GroupsOfThree) {
    struct Case {
        std::int64_t value;
        std::string text;
    };
    for (const Case& c : std::vector<Case>{{0, "0"},
                                           {999, "999"},
                                           {1000, "1,000"},
                                           {1234567, "1,234,567"},
                                           {-1234, "-1,234"},
                                           {9223372036854775807, "9,223,372,036,854,775,807"}})
        EXPECT_EQ(kst::FormatThousands(c.value), c.text);
}

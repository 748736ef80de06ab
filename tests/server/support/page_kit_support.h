// Shared pieces of the page kit tests: a client that records what is sent to it, a fixture that
// gives every test known settings, clock and database, and the runner of the Node script harness.
#pragma once

#include "dao/dao.h"
#include "golden_support.h"
#include "http/page_client.h"
#include "shipdb/shipdb.h"
#include "state/database.h"
#include "state/globals.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "run_process.h"
#include "temp_machine.h"

namespace bvs::test {

/// A connection that keeps what the page kit sends and whether it was closed.
class RecordingClient : public PageClient {
  public:
    explicit RecordingClient(std::string address = "10.1.2.77") : address_(std::move(address)) {}
    std::string Address() const override { return address_; }
    void Send(std::string bytes) override {
        ++sends;
        if (!closed) sent += bytes;
    }
    void CloseConnection() override { closed = true; }

    std::string sent;    ///< everything sent before the close
    int sends = 0;       ///< number of Send calls
    bool closed = false; ///< whether CloseConnection was called

  private:
    std::string address_; ///< the remote address it reports
};

/// Settings with the inputs of the link host.
inline ServerSettings linkSettings(std::string ip, std::string port, std::string proxy,
                                   std::string netClass, bool proxyEnabled) {
    ServerSettings s;
    s.IPaddress = std::move(ip);
    s.Port = std::move(port);
    s.Proxy = std::move(proxy);
    s.Class = std::move(netClass);
    s.proxyenabled = proxyEnabled;
    return s;
}

/// Writes a main database to `file` holding users 7 and 12 of group 3 and user 40 of group 7,
/// each checked in. Without a password and without waiting for the disk: the fixture only has
/// to be quick to write.
inline void writeFixtureDatabase(const std::filesystem::path& file) {
    auto ws = bvs::dao::CreateWorkspace("", "admin", "");
    auto db = ws->CreateDatabase(file);
    db->Execute("PRAGMA synchronous=OFF");
    bvs::shipdb::createMainSchema(*db);
    for (auto [id, group, last] :
         {std::tuple{7, 3, "Brown"}, std::tuple{12, 3, "Smith"}, std::tuple{40, 7, "Jones"}}) {
        db->Execute("INSERT INTO usertable (iuserid, iugroup, sulastname, sufirstname) "
                    "VALUES (?, ?, ?, 'Ann')",
                    {id, group, last});
        db->Execute("INSERT INTO status (iuserid, iStatus) VALUES (?, 2)", {id});
    }
    ws->Close();
}

/// Known settings (server 10.1.2.5 on port 8080, proxy off, class C), colours "c1" to "c10", a
/// clock fixed at Monday 5 January 2026 14:05:09 UTC (TZ set to UTC so local time and GMT agree)
/// and a real main database in a temporary program folder holding users 7 and 12 of group 3 and
/// user 40 of group 7, with the standing recordsets open and rsWork on user 7.
class PageKitTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        serverSettings = linkSettings("10.1.2.5", "8080", "203.0.113.9", "C", false);
        serverSettings.mainlogo = "DUVuror.gif";
        serverSettings.smalllogo = "DUVurorsm.gif";
        serverSettings.linkHostText = "10.1.2.5:8080";
        for (int i = 1; i <= 10; ++i)
            pageColours[i] = "c" + std::to_string(i);
        const std::time_t fixed = fixedPageTime();
        setServerClock([fixed] { return fixed; });

        const std::filesystem::path folder = machine.root() / "program";
        std::filesystem::create_directories(folder);
        setProgramFolder(folder);
        writeFixtureDatabase(folder / "bvs2k.mdb");
        openMainDatabase(folder, "", true);
        rsWork = dbMain->OpenRecordset(
            "SELECT * FROM usertable INNER JOIN status ON usertable.iuserid = status.iuserid "
            "WHERE usertable.iuserid = 7");
    }
    void TearDown() override {
        rsWork.reset();
        for (auto* rs :
             {&rsUsers, &rsGroups, &rsStatus, &rsStatusCodes, &rsAddresses, &rsLog, &rsColours})
            rs->reset();
        dbMain.reset();
        wsMain.reset();
        setProgramFolder({});
        setServerClock({});
        serverSettings = ServerSettings{};
        pageColours = {};
    }

    /// Adds a row to the groups table, seen by the group recordset at once.
    void addGroup(int id, const std::string& description, const std::string& remarks) {
        dbMain->Execute("INSERT INTO groups (igroupid, sgroupdescription, sgroupremarks) "
                        "VALUES (?, ?, ?)",
                        {id, description, remarks});
        rsGroups->Requery();
    }

    TempMachine machine; ///< the test's own machine root
};

/// What the harness reports for one page.
struct ScriptRun {
    std::string output;                    ///< the page as the browser builds it
    std::string cookie;                    ///< the cookie afterwards
    std::vector<std::string> cookieWrites; ///< texts assigned to document.cookie
    std::vector<std::string> replaced;     ///< addresses given to location.replace
    std::vector<std::pair<std::string, std::string>> timeouts; ///< timer code and delay
    std::vector<std::string> results;                          ///< values passed to result()
    std::vector<std::string> errors;                           ///< failed scripts
};

/// Whether node can be run.
inline bool haveNode() {
    return runProcess("node", {"--version"}).exitCode == 0;
}

inline std::string jsonString(std::string_view text) {
    std::string out = "\"";
    for (char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\')
            out += '\\', out += ch;
        else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else
            out += ch;
    }
    return out + "\"";
}

inline std::string percentDecode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

/// Runs the page's scripts under Node with `cookie`, then the snippets of `run`.
inline ScriptRun runScripts(const std::string& html, const std::string& cookie,
                            const std::vector<std::string>& run = {}) {
    char dir[] = "/tmp/bvs-scripts-XXXXXX";
    if (!::mkdtemp(dir)) throw std::runtime_error("mkdtemp failed");
    const std::filesystem::path input = std::filesystem::path(dir) / "input.json";
    {
        std::ofstream f(input, std::ios::binary);
        f << "{\"html\":" << jsonString(html) << ",\"cookie\":" << jsonString(cookie)
          << ",\"run\":[";
        for (std::size_t i = 0; i < run.size(); ++i)
            f << (i ? "," : "") << jsonString(run[i]);
        f << "]}";
    }
    const ProcessResult r =
        runProcess("node", {std::string(BVS_SOURCE_DIR) + "/tests/server/support/script_harness.js",
                            input.string()});
    std::filesystem::remove_all(dir);
    if (r.exitCode != 0) throw std::runtime_error("script harness failed: " + r.err);

    ScriptRun out;
    std::size_t start = 0;
    while (start < r.out.size()) {
        std::size_t end = r.out.find('\n', start);
        if (end == std::string::npos) end = r.out.size();
        const std::string line = r.out.substr(start, end - start);
        start = end + 1;
        const std::size_t space = line.find(' ');
        const std::string key = line.substr(0, space);
        const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
        if (key == "output")
            out.output = percentDecode(rest);
        else if (key == "cookie")
            out.cookie = percentDecode(rest);
        else if (key == "cookieWrite")
            out.cookieWrites.push_back(percentDecode(rest));
        else if (key == "replaced")
            out.replaced.push_back(percentDecode(rest));
        else if (key == "result")
            out.results.push_back(percentDecode(rest));
        else if (key == "error")
            out.errors.push_back(percentDecode(rest));
        else if (key == "timeout") {
            const std::size_t sp = rest.find(' ');
            out.timeouts.emplace_back(percentDecode(rest.substr(0, sp)),
                                      percentDecode(rest.substr(sp + 1)));
        }
    }
    return out;
}

} // namespace bvs::test

// Web media blocks in the engine's own process: the fetch of a block from mirrors on a server of
// the test's own, the archive beside the setup, the integrity checks, extraction failures with
// their retries and prompts, passwords, single files placed elsewhere, removal runs, the copy of
// the setup's own offline media, and cancels.
#include "media/web_media.h"

#include "http_test_server.h"
#include "setup_fixture.h"

#include "archive/archive_library.h"
#include "dialogs/retry_prompts.h"
#include "media/media_passphrase.h"
#include "msi/sha256.h"
#include "script/script_block.h"
#include "state/cancel_state.h"
#include "state/progress.h"
#include "state/setup_log.h"
#include "state/variables.h"
#include "system/file_system.h"
#include "system/startup_values.h"
#include "text/errors.h"
#include "text/messages.h"
#include "ui/message_box.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <random>
#include <thread>

using namespace bvs::test;
using namespace std::chrono_literals;

namespace {

const std::string kState = "{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}";

std::string sha256(const std::string& bytes) {
    bvs::msi::Sha256 h;
    h.update(bytes);
    return h.hex();
}

class WebMedia : public SetupMachine {
  protected:
    void SetUp() override {
        SetupMachine::SetUp();
        kst::ArchiveLibraryPath = std::string(BVS_BIN_DIR) + "/kst.lib";
        kst::ClearVariables();
        kst::EngineScript() = kst::ScriptTables{};
        kst::EngineScript().StateGuid = kState;
        kst::EngineScript().BuildMode = 2;
        kst::EngineFolder = "C:\\Setup\\";
        kst::DataFolder = "C:\\Setup\\data\\";
        kst::Startup().dataFolderStart = kst::DataFolder;
        kst::SupportFolder.clear();
        for (const auto& [name, value] :
             std::vector<std::pair<std::string, std::string>>{{"EXEDIR", "C:\\Setup\\"},
                                                              {"SFXPATH", ""},
                                                              {"SFXFILE", ""},
                                                              {"REMOVE", "FALSE"},
                                                              {"ALLUSERS", "TRUE"},
                                                              {"COPYWEBLOCK", ""}})
            kst::SetVariable(name, value, "Initialization");
        kst::SilentMode = true;
        kst::SetUserCancelled(false);
        kst::ResetWebMedia();
        kst::UrlMonikerAvailable = true;
        bvs::ui::SetPromptAnswerer([this](const std::string& caption) {
            prompts_.push_back(caption);
            std::optional<std::string> answer;
            if (!answers_.empty()) answer = answers_.front(), answers_.pop_front();
            return answer;
        });
        fs::create_directories(drive() / "Setup/data");
        core_ = archive({{"core/bin/app.exe", "program"}, {"core/readme.txt", "read me"}});
    }
    void TearDown() override {
        bvs::ui::SetPromptAnswerer({});
        kst::SetUserCancelled(false);
        kst::SilentMode = false;
        SetupMachine::TearDown();
    }

    fs::path drive() const { return machine_->root() / "drive_c"; }
    /// The per-product folder that build mode 2 makes the data folder.
    fs::path product() const { return drive() / "ProgramData" / kState; }

    /// The bytes of a media archive with `entries`.
    std::string archive(const std::vector<std::pair<std::string, std::string>>& entries,
                        bool zip = false, const std::string& password = "") {
        const fs::path file = machine_->root() / "built.archive";
        fs::remove(file);
        writeArchive(file, entries, zip, password);
        return readFile(file);
    }
    /// Serves a media archive at /<name>.7zip and names it in a "Web Media Block", checked.
    void publish(const std::string& name, const std::string& bytes, bool checked = true) {
        server_.serve("/" + name + ".7zip", bytes);
        block(name, server_.url("/" + name + ".7zip"), checked ? sha256(bytes) : "");
    }
    void block(const std::string& name, const std::string& addresses, const std::string& hash) {
        kst::SetWebMediaBlock(name, name, addresses, hash);
    }
    /// FetchStatementMedia's failure text, or "" when it succeeded.
    std::string fetchFailure(const std::string& block) {
        try {
            EXPECT_TRUE(kst::FetchStatementMedia(block));
            return "";
        } catch (const kst::EngineError& e) {
            return e.what();
        }
    }

    HttpTestServer server_;
    std::vector<std::string> prompts_;
    std::deque<std::string> answers_;
    std::string core_; ///< a media archive of two files in the folder core
};

} // namespace

TEST_F(WebMedia, DownloadsChecksExtractsAndMarksTheBlockOnce) {
    server_.serve("/core.7zip", core_);
    block("core", server_.url("/missing.7zip") + "\r\n" + server_.url("/core.7zip"), sha256(core_));
    ASSERT_TRUE(kst::FetchStatementMedia("core\\"));
    EXPECT_EQ(kst::DataFolder, "C:\\ProgramData\\" + kState + "\\");
    EXPECT_EQ(readFile(product() / "core/bin/app.exe"), "program");
    EXPECT_EQ(readFile(product() / "core/readme.txt"), "read me");
    EXPECT_TRUE(fs::exists(product() / "core" / kState));
    // The first mirror's HEAD failed, so only the second was fetched; the download is gone.
    EXPECT_EQ(server_.count("GET"), 1u);
    EXPECT_EQ(server_.requests().back().target, "/core.7zip");
    EXPECT_FALSE(fs::exists(drive() / "Setup/data/core.7zip"));
    EXPECT_FALSE(kst::WorkerRunning);

    // Marked: no request, also after the run starts again.
    server_.clearLog();
    kst::ResetWebMedia();
    ASSERT_TRUE(kst::FetchStatementMedia("core\\"));
    EXPECT_EQ(server_.count(), 0u);

    // With the first mirror good, the second is never asked.
    const std::string other = archive({{"other/o.txt", "o"}});
    server_.serve("/other.7zip", other);
    block("other", server_.url("/other.7zip") + "\r\n" + server_.url("/never.7zip"), sha256(other));
    ASSERT_TRUE(kst::FetchStatementMedia("other\\"));
    for (const auto& r : server_.requests())
        EXPECT_EQ(r.target, "/other.7zip");
    EXPECT_EQ(readFile(product() / "other/o.txt"), "o");
}

TEST_F(WebMedia, AnArchiveBesideTheSetupIsUsedWhenItIsTheRightOne) {
    writeFile(drive() / "Setup/core.7zip", core_);
    publish("core", core_);
    ASSERT_TRUE(kst::FetchStatementMedia("core\\"));
    EXPECT_EQ(server_.count(), 0u);
    EXPECT_EQ(readFile(product() / "core/readme.txt"), "read me");
    EXPECT_TRUE(fs::exists(drive() / "Setup/core.7zip")); // the setup's own file stays

    // One that does not match the block's hash is passed over for a download.
    const std::string two = archive({{"two/t.txt", "from the web"}});
    writeFile(drive() / "Setup/two.7zip", archive({{"two/t.txt", "planted"}}));
    publish("two", two);
    ASSERT_TRUE(kst::FetchStatementMedia("two\\"));
    EXPECT_EQ(server_.count("GET"), 1u);
    EXPECT_EQ(readFile(product() / "two/t.txt"), "from the web");
}

TEST_F(WebMedia, UncheckedOrMismatchedDownloadsFail) {
    // Each address's reason goes to the setup log.
    kst::LogFileName = logPath().string();
    const auto logged = [&](const std::string& line) {
        const std::vector<std::string> log = readWideLog(logPath());
        return std::find(log.begin(), log.end(), "      " + line) != log.end();
    };
    // The server's archive is not the one the block names.
    server_.serve("/core.7zip", archive({{"core/readme.txt", "tampered"}}));
    block("core", server_.url("/core.7zip"), sha256(core_));
    EXPECT_EQ(fetchFailure("core\\"), kst::StubMessage(14));
    EXPECT_EQ(kst::StubMessage(14), "Unable to download installation data from the web");
    EXPECT_FALSE(fs::exists(drive() / "Setup/data/core.7zip"));
    EXPECT_FALSE(fs::exists(product() / "core"));
    EXPECT_TRUE(
        logged(server_.url("/core.7zip") + ": the archive does not match its SHA-256 hash"));

    // A block without a hash is never fetched over plain http.
    server_.clearLog();
    publish("core", core_, false);
    EXPECT_EQ(fetchFailure("core\\"), kst::StubMessage(14));
    EXPECT_EQ(server_.count(), 0u);
    EXPECT_TRUE(
        logged(server_.url("/core.7zip") + ": a plain http address is not used without a hash"));
    kst::LogFileName.clear();
}

TEST_F(WebMedia, AnArchiveThatCannotBeOpenedIsRetriedThenFails) {
    const std::string garbage(4000, 'g');
    publish("core", garbage);
    EXPECT_EQ(fetchFailure("core\\"), kst::StubMessage(16));
    EXPECT_EQ(kst::StubMessage(16), "Unable to extract installation data downloaded from the web");
    EXPECT_TRUE(prompts_.empty()); // silent: no prompt
    EXPECT_FALSE(fs::exists(product() / "core"));

    // Unanswered, the prompt chooses a fresh download, three times, then the fetch fails.
    kst::SilentMode = false;
    server_.clearLog();
    EXPECT_EQ(fetchFailure("core\\"), kst::StubMessage(16));
    EXPECT_EQ(prompts_, std::vector<std::string>(4, "Retry Extraction?"));
    EXPECT_EQ(server_.count("GET"), 4u);

    // Answered: extract again (the archive is kept), then cancel.
    prompts_.clear();
    server_.clearLog();
    answers_ = {"extract", "cancel"};
    EXPECT_EQ(fetchFailure("core\\"), kst::StubMessage(16));
    EXPECT_EQ(prompts_.size(), 2u);
    EXPECT_EQ(server_.count("GET"), 1u);
}

TEST_F(WebMedia, AFailedDownloadOffersTheProxyAndRetries) {
    publish("core", core_);
    server_.answerWith("/core.7zip", 500);
    kst::SilentMode = false;
    // Unanswered: Yes with the same settings, three times.
    EXPECT_EQ(fetchFailure("core\\"), kst::StubMessage(14));
    EXPECT_EQ(prompts_, std::vector<std::string>(4, "Retry Download?"));

    // Answered with a proxy that can reach the media.
    HttpTestServer proxy;
    proxy.serve("/core.7zip", core_);
    prompts_.clear();
    answers_ = {"yes 127.0.0.1 " + std::to_string(proxy.port())};
    EXPECT_EQ(fetchFailure("core\\"), "");
    EXPECT_EQ(prompts_.size(), 1u);
    EXPECT_EQ(proxy.count("GET"), 1u);
    EXPECT_EQ(kst::MediaProxySettings().proxy.server, "127.0.0.1");
    EXPECT_EQ(readFile(product() / "core/readme.txt"), "read me");

    // No: the fetch fails at once.
    fs::remove_all(product() / "core");
    prompts_.clear();
    answers_ = {"no"};
    kst::MediaProxySettings().proxy = {};
    EXPECT_EQ(fetchFailure("core\\"), kst::StubMessage(14));
    EXPECT_EQ(prompts_.size(), 1u);

    // On the moniker road the prompt asks whether to resume; the choice stays for the run.
    writeFile(drive() / "Windows/System32/urlmon.dll", "MZ");
    kst::UrlMonikerAvailable = true;
    prompts_.clear();
    answers_ = {"newcopy", "cancel"};
    EXPECT_EQ(fetchFailure("core\\"), kst::StubMessage(14));
    EXPECT_EQ(prompts_, std::vector<std::string>(2, "Retry Download?"));
    EXPECT_FALSE(kst::MediaProxySettings().resume);
}

TEST_F(WebMedia, PasswordsAndFilesPlacedElsewhere) {
    const std::string locked =
        archive({{"core/a.txt", "secret"}, {"core/sub/f.txt", "placed"}}, true, "pw");
    kst::EngineScript().MediaPasswords = {"offline", kst::ScrambleMediaPassphrase("pw")};
    kst::EngineScript().WebMediaEntries.Add("CORE");
    kst::EngineScript().WebMediaEntries.Add("sub\\f.txt");
    kst::EngineScript().WebMediaEntries.Add("other");
    publish("core", locked); // no password of its own: the "offline" entry's
    EXPECT_EQ(kst::CurrentMediaBlock().MediaPassphrase, "pw");
    ASSERT_EQ(fetchFailure("core\\"), "");
    EXPECT_EQ(readFile(product() / "core/a.txt"), "secret");
    EXPECT_EQ(readFile(product() / "other/f.txt"), "placed");
    EXPECT_FALSE(fs::exists(product() / "core/sub/f.txt"));

    fs::remove_all(product() / "core");
    kst::EngineScript().MediaPasswords = {"Core", kst::ScrambleMediaPassphrase("wrong")};
    publish("core", locked);
    EXPECT_EQ(fetchFailure("core\\"), kst::StubMessage(16));
}

TEST(MediaPassphrase, RoundTripsAndLookUps) {
    for (const std::string clear : {"", "pw", "a longer passphrase with blanks", "ünï"}) {
        const std::string stored = kst::ScrambleMediaPassphrase(clear);
        EXPECT_EQ(stored.size(), clear.size() * 2);
        EXPECT_EQ(kst::UnscrambleMediaPassphrase(stored), clear);
    }
    EXPECT_EQ(kst::UnscrambleMediaPassphrase("ABC"), "");
    EXPECT_EQ(kst::UnscrambleMediaPassphrase("ZZ"), "");
    const std::vector<std::string> list = {"core", "A1", "CORE", "B2", "x"};
    EXPECT_EQ(kst::FindMediaPassphrase(list, "Core"), "A1");
    EXPECT_EQ(kst::FindMediaPassphrase(list, "A1"), ""); // only name lines are compared
    EXPECT_EQ(kst::FindMediaPassphrase(list, "x"), "");
}

TEST_F(WebMedia, RemovalFetchesNothingAndEmptyArchivesExtract) {
    publish("core", core_);
    kst::AssignVariable("REMOVE", "TRUE", "Initialization");
    ASSERT_TRUE(kst::FetchStatementMedia("core\\"));
    EXPECT_EQ(server_.count(), 0u);
    EXPECT_FALSE(fs::exists(product() / "core"));

    kst::AssignVariable("REMOVE", "FALSE", "Initialization");
    publish("empty", archive({{"empty/e1.txt", ""}, {"empty/e2.txt", ""}}));
    ASSERT_EQ(fetchFailure("empty\\"), "");
    EXPECT_TRUE(fs::exists(product() / "empty/e2.txt"));
}

TEST_F(WebMedia, OfflineMediaIsCopiedAndStaysForTheNextInstall) {
    writeFile(drive() / "Setup/data/offline/a/x.txt", "x");
    writeFile(drive() / "Setup/data/mergemod/y.txt", "y");
    for (int install = 0; install < 2; ++install) {
        SCOPED_TRACE(install);
        ASSERT_EQ(fetchFailure("OFFLINE\\"), "");
        EXPECT_EQ(readFile(product() / "offline/a/x.txt"), "x");
        EXPECT_EQ(readFile(product() / "y.txt"), "y");
        EXPECT_TRUE(fs::exists(product() / "offline" / kState));
        EXPECT_TRUE(fs::exists(drive() / "Setup/data/offline/a/x.txt"));
        EXPECT_TRUE(fs::exists(drive() / "Setup/data/mergemod/y.txt"));
        fs::remove_all(product()); // a removal deletes the per-product folder
        kst::ResetWebMedia();
    }
}

TEST_F(WebMedia, ACancelEndsTheFetch) {
    publish("core", core_);
    kst::SetUserCancelled(true);
    EXPECT_EQ(fetchFailure("core\\"), kst::StubMessage(14));
    EXPECT_EQ(server_.count("GET"), 0u);

    // While the archive arrives: the download stops, and what came stays for a resume.
    kst::SetUserCancelled(false);
    std::mt19937 random(7); // data that does not compress, so that it takes a while to send
    std::string noise(20000, '\0');
    for (char& c : noise)
        c = static_cast<char>(random());
    const std::string big = archive({{"core/big.bin", noise}});
    publish("core", big);
    server_.throttle(1000, 200ms);
    std::thread canceller([this] {
        for (int i = 0; i < 200 && server_.count("GET") == 0; ++i)
            std::this_thread::sleep_for(10ms);
        std::this_thread::sleep_for(100ms);
        kst::SetUserCancelled(true);
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(fetchFailure("core\\"), kst::StubMessage(14));
    canceller.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    // The first fetch made the product folder the data folder, where the archive now arrives.
    ASSERT_TRUE(fs::exists(product() / "core.7zip"));
    EXPECT_LT(fs::file_size(product() / "core.7zip"), big.size());
}

TEST_F(WebMedia, MediaMovesWithTheProductFolder) {
    publish("core", core_);
    ASSERT_EQ(fetchFailure("core\\"), "");
    // The next fetch finds the product folder elsewhere (a per-user installation).
    kst::AssignVariable("ALLUSERS", "FALSE", "Initialization");
    const std::string two = archive({{"two/t.txt", "t"}});
    publish("two", two);
    ASSERT_EQ(fetchFailure("two\\"), "");
    const fs::path user = kst::toHostPath(kst::DataFolder);
    EXPECT_NE(user, product());
    EXPECT_EQ(readFile(user / "core/readme.txt"), "read me");
    EXPECT_TRUE(fs::exists(user / "core" / kState));
    EXPECT_EQ(readFile(user / "two/t.txt"), "t");
    EXPECT_FALSE(fs::exists(product() / "core"));
}

TEST_F(WebMedia, CopyFolderTreeAndCopyIfDifferent) {
    writeFile(drive() / "src/a.txt", "a");
    writeFile(drive() / "src/deep/b.txt", "b");
    fs::create_directories(drive() / "src/empty");
    writeFile(drive() / "dst/a.txt", "old");
    ASSERT_TRUE(kst::CopyFolderTree("C:\\src", "C:\\dst", false));
    EXPECT_EQ(readFile(drive() / "dst/a.txt"), "a");
    EXPECT_EQ(readFile(drive() / "dst/deep/b.txt"), "b");
    EXPECT_FALSE(fs::exists(drive() / "dst/empty"));
    EXPECT_TRUE(fs::exists(drive() / "src/a.txt"));
    ASSERT_TRUE(kst::CopyFolderTree("C:\\src\\", "C:\\moved\\", true));
    EXPECT_EQ(readFile(drive() / "moved/deep/b.txt"), "b");
    EXPECT_FALSE(fs::exists(drive() / "src"));

    writeFile(drive() / "one.bin", "12345");
    kst::CopyIfDifferent("C:\\one.bin", "C:\\lock\\one.bin");
    EXPECT_EQ(readFile(drive() / "lock/one.bin"), "12345");
    writeFile(drive() / "lock/one.bin", "abcde"); // the same size: left alone
    kst::CopyIfDifferent("C:\\one.bin", "C:\\lock\\one.bin");
    EXPECT_EQ(readFile(drive() / "lock/one.bin"), "abcde");
    const fs::path host = machine_->root() / "hostcopy.bin";
    kst::CopyIfDifferent("C:\\one.bin", host.string()); // no drive, no share: nothing
    EXPECT_FALSE(fs::exists(host));
}

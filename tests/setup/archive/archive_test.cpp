// The archive library kst.lib through the engine's wrapper: 7z and zip archives, passwords,
// folders, overwrite answers, and archives whose entries try to reach outside the target.
#include "archive/archive_library.h"
#include "archive/worker_extraction.h"
#include "setup_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <dlfcn.h>

using namespace bvs::test;

// Fixture for the archive tests, built on SetupMachine: it points the wrapper at kst.lib in the
// build's binary folder and gives each test a work folder under the machine root with an empty
// target folder inside it. Archives are written into work_ and extracted into target_, so any file
// that turns up in work_ or the machine root after an extraction has escaped the target.
class Archive : public SetupMachine {
  protected:
    void SetUp() override {
        SetupMachine::SetUp();
        // The wrapper loads the library from this global path, so it is set before any kst call,
        // and every test's SetUp sets it again.
        kst::ArchiveLibraryPath = std::string(BVS_BIN_DIR) + "/kst.lib";
        work_ = machine_->root() / "work";
        target_ = work_ / "target";
        fs::create_directories(target_);
    }
    // Runs ExtractArchiveFiles with the target fixed to target_. The defaults are no password,
    // folders kept and overwrite on. The result is the wrapper's, and on a false return its
    // message is left in error.
    bool extract(const fs::path& archive, std::string& error, const std::string& password = "",
                 bool folders = true, bool overwrite = true) {
        return kst::ExtractArchiveFiles(archive.string(), password, target_.string(), folders,
                                        overwrite, error);
    }
    fs::path work_, target_;
};

TEST_F(Archive, SevenZipWithFoldersAndFlattened) {
    const fs::path a = work_ / "support.7z";
    writeArchive(
        a,
        {{"Welcome.dfm", "dialog"}, {"graphics/logo.gif", "GIF89a"}, {"graphics/deep/x.txt", ""}});
    std::string error;
    ASSERT_TRUE(extract(a, error)) << error;
    EXPECT_EQ(readFile(target_ / "Welcome.dfm"), "dialog");
    EXPECT_EQ(readFile(target_ / "graphics" / "logo.gif"), "GIF89a");
    EXPECT_TRUE(fs::exists(target_ / "graphics" / "deep" / "x.txt"));

    // The target is emptied between the runs so that files from the first run cannot satisfy the
    // checks of the flattened one.
    fs::remove_all(target_);
    fs::create_directories(target_);
    ASSERT_TRUE(extract(a, error, "", /*folders=*/false)) << error;
    EXPECT_EQ(readFile(target_ / "logo.gif"), "GIF89a");
    EXPECT_FALSE(fs::exists(target_ / "graphics"));

    // The listing fills the vectors whose pointers it is given; only names and sizes are asked for
    // here.
    std::vector<std::string> names, sizes;
    kst::ArchiveListing lists;
    lists.names = &names;
    lists.sizes = &sizes;
    ASSERT_TRUE(kst::ListArchiveContents(a.string(), "", error, nullptr, lists)) << error;
    EXPECT_EQ(names, (std::vector<std::string>{"Welcome.dfm", "graphics/logo.gif",
                                               "graphics/deep/x.txt"}));
    EXPECT_EQ(sizes, (std::vector<std::string>{"6", "6", "0"}));
}

// A missing file and a file that is no archive each give a plain text, while a wrong password
// gives a "#" code (see the zip test below).
TEST_F(Archive, OpeningFailuresGiveTheTableTexts) {
    std::string error;
    kst::ArchiveListing none;
    EXPECT_FALSE(
        kst::ListArchiveContents((work_ / "missing.7z").string(), "", error, nullptr, none));
    EXPECT_EQ(error, "The archive file was not found");
    // Extraction of a missing archive reports the listing's text, not a "#" code.
    EXPECT_FALSE(extract(work_ / "missing.7z", error));
    EXPECT_EQ(error, "The archive file was not found");
    writeFile(work_ / "junk.7z", "not an archive at all");
    EXPECT_FALSE(extract(work_ / "junk.7z", error));
    EXPECT_EQ(error, "The archive cannot be opened: unsupported archive or incorrect password");
}

// A wrong password and an empty one both fail with "#1003". The check that bin/server.exe is still
// absent after them shows that a refused password writes nothing.
TEST_F(Archive, ZipWithAesPassword) {
    const fs::path a = work_ / "media.zip";
    writeArchive(a, {{"bin/server.exe", "MZ payload"}, {"readme.txt", "hello"}}, /*zip=*/true,
                 "s3cret");
    std::string error;
    EXPECT_FALSE(extract(a, error, "wrong"));
    EXPECT_EQ(error, "#1003");
    EXPECT_FALSE(fs::exists(target_ / "bin" / "server.exe"));
    EXPECT_FALSE(extract(a, error, ""));
    EXPECT_EQ(error, "#1003");
    ASSERT_TRUE(extract(a, error, "s3cret")) << error;
    EXPECT_EQ(readFile(target_ / "bin" / "server.exe"), "MZ payload");
    EXPECT_EQ(readFile(target_ / "readme.txt"), "hello");
}

// With overwrite off, x.txt keeps "old" and nothing is written through the link at y.txt. With
// overwrite on, x.txt is replaced, and y.txt becomes a regular file instead of a followed link, so
// outside.txt still reads "keep me" after both runs.
TEST_F(Archive, OverwriteAnswerAndPlantedLinks) {
    const fs::path a = work_ / "a.7z";
    writeArchive(a, {{"x.txt", "new"}, {"y.txt", "new"}});
    writeFile(target_ / "x.txt", "old");
    // A link planted under the name of an entry, pointing outside the target.
    writeFile(work_ / "outside.txt", "keep me");
    fs::create_symlink(work_ / "outside.txt", target_ / "y.txt");
    std::string error;
    ASSERT_TRUE(extract(a, error, "", true, /*overwrite=*/false)) << error;
    EXPECT_EQ(readFile(target_ / "x.txt"), "old");
    EXPECT_EQ(readFile(work_ / "outside.txt"), "keep me");
    ASSERT_TRUE(extract(a, error, "", true, /*overwrite=*/true)) << error;
    EXPECT_EQ(readFile(target_ / "x.txt"), "new");
    EXPECT_FALSE(fs::is_symlink(target_ / "y.txt"));
    EXPECT_EQ(readFile(target_ / "y.txt"), "new");
    EXPECT_EQ(readFile(work_ / "outside.txt"), "keep me");
}

// Each case is rebuilt as a zip into a freshly emptied target. An entry whose content starts with
// "->" stands for a link, as the labels read it. Every case must fail with a non-empty message and
// leave no escaped file in work_, in the machine root or in /tmp.
TEST_F(Archive, EntriesThatLeadOutsideExtractNothingOutside) {
    struct Hostile {
        const char* label;
        std::vector<std::pair<std::string, std::string>> entries;
    };
    const Hostile cases[] = {
        {"dot-dot", {{"ok.txt", "fine"}, {"../escaped.txt", "evil"}}},
        {"deep dot-dot", {{"sub/../../escaped.txt", "evil"}}},
        {"backslash dot-dot", {{"..\\escaped.txt", "evil"}}},
        {"absolute", {{(fs::path("/") / "tmp" / "kst-escaped.txt").string().substr(0), "evil"}}},
        {"link out", {{"l", "->../"}, {"l/escaped.txt", "evil"}}},
        {"absolute link", {{"l", "->/tmp"}}},
        {"link up through inner link", {{"d/l", "->.."}, {"d/l/escaped.txt", "evil"}}},
        {"link with late dot-dot", {{"d/a", "->x/../../.."}}},
    };
    for (const auto& c : cases) {
        const fs::path a = work_ / "hostile.zip";
        fs::remove(a);
        writeArchive(a, c.entries, /*zip=*/true);
        fs::remove_all(target_);
        fs::create_directories(target_);
        std::string error;
        EXPECT_FALSE(extract(a, error)) << c.label;
        EXPECT_FALSE(error.empty()) << c.label;
        EXPECT_FALSE(fs::exists(work_ / "escaped.txt")) << c.label;
        EXPECT_FALSE(fs::exists(machine_->root() / "escaped.txt")) << c.label;
        EXPECT_FALSE(fs::exists("/tmp/kst-escaped.txt")) << c.label;
    }
}

// BVS_MACHINE maps drive C to inner/drive_c. Two ".." steps from the drive folder reach the
// machine root, so "C:\..\..\work" would name the real work_ folder if it were let through. The
// third case climbs from Target in three steps, and its lowercase drive letter names the same
// drive.
TEST_F(Archive, WindowsPathsThatClimbOutOfTheirDriveAreRefused) {
    // The machine lies one level below the test's folder: a path that got out would reach work_.
    const fs::path inner = machine_->root() / "m";
    ::setenv("BVS_MACHINE", inner.c_str(), 1);
    writeArchive(work_ / "a.7z", {{"x.txt", "x"}});
    fs::create_directories(inner / "drive_c" / "Archives");
    writeArchive(inner / "drive_c" / "Archives" / "a.7z", {{"x.txt", "x"}});
    const struct {
        std::string archive, target, refused;
    } cases[] = {
        {"C:\\..\\..\\work\\a.7z", "C:\\Target", "archive"},
        {"C:\\Archives\\a.7z", "C:\\..\\..\\work\\target", "target"},
        {"C:\\Archives\\a.7z", "c:\\Target\\..\\..\\..\\work\\target", "target"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(kst::ExtractArchiveFiles(c.archive, "", c.target, true, true, error));
        // The message quotes, exactly as given, whichever of the two paths the case expects to be
        // refused.
        const std::string& path = c.refused == "archive" ? c.archive : c.target;
        EXPECT_EQ(error, "The path \"" + path + "\" leads outside the folder of its drive");
        // Neither the real target reached by the climbing path nor the mapped Target folder may
        // receive x.txt.
        EXPECT_TRUE(fs::is_empty(target_)) << path;
        EXPECT_FALSE(fs::exists(inner / "drive_c" / "Target" / "x.txt")) << path;
    }
    // Listing applies the same drive check and adds no names when it refuses the path.
    std::string error;
    std::vector<std::string> names;
    kst::ArchiveListing lists;
    lists.names = &names;
    EXPECT_FALSE(kst::ListArchiveContents("C:\\..\\..\\work\\a.7z", "", error, nullptr, lists));
    EXPECT_NE(error.find("leads outside the folder of its drive"), std::string::npos) << error;
    EXPECT_TRUE(names.empty());
}

// The library is called directly: its two exports are looked up with dlsym and typed from their
// declarations. ExtractArchive returns 0 on failure and 1 on success, and GetLastArchiveError
// gives the code of the last failure.
TEST_F(Archive, LibraryRefusesUnsafeEntriesItself) {
    // Without a target list (the wrapper always gives one) the library checks every entry.
    void* h = ::dlopen(kst::ArchiveLibraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr);
    auto extractFn = reinterpret_cast<decltype(&::ExtractArchive)>(::dlsym(h, "ExtractArchive"));
    auto lastError =
        reinterpret_cast<decltype(&::GetLastArchiveError)>(::dlsym(h, "GetLastArchiveError"));
    ASSERT_TRUE(extractFn && lastError);
    const fs::path a = work_ / "hostile.zip";
    writeArchive(a, {{"ok.txt", "fine"}, {"../escaped.txt", "evil"}}, true);
    EXPECT_EQ(extractFn(a.c_str(), 1, target_.c_str(), nullptr, 0, "", nullptr, nullptr, nullptr,
                        nullptr),
              0);
    EXPECT_EQ(lastError(0), KST_ERR_UNSAFE_ENTRY);
    EXPECT_FALSE(fs::exists(work_ / "escaped.txt"));

    // A link inside the target is allowed.
    fs::remove(a);
    // alias.txt links to real.txt beside it and top links to the data folder. Both resolve inside
    // the target, so reading through either gives "real".
    writeArchive(
        a, {{"data/real.txt", "real"}, {"data/alias.txt", "->real.txt"}, {"top", "->data"}}, true);
    fs::remove_all(target_);
    fs::create_directories(target_);
    EXPECT_EQ(extractFn(a.c_str(), 1, target_.c_str(), nullptr, 0, "", nullptr, nullptr, nullptr,
                        nullptr),
              1)
        << lastError(0);
    EXPECT_EQ(readFile(target_ / "data" / "alias.txt"), "real");
    EXPECT_EQ(readFile(target_ / "top" / "real.txt"), "real");

    // A target list name that climbs out is refused before anything is read.
    char bad[] = "../x";
    // The target list is an array of names with its count, here one name that climbs out of the
    // target.
    char* names[] = {bad};
    TSZW_TARGETFILES files{names, 1};
    EXPECT_EQ(
        extractFn(a.c_str(), 1, target_.c_str(), &files, 0, "", nullptr, nullptr, nullptr, nullptr),
        0);
    EXPECT_EQ(lastError(0), KST_ERR_ILLEGAL_PATH);
    ::dlclose(h);
}

// A callback that returns 0 cancels the extraction. The wrapper reports "#1006", and one.txt is
// not left in the target.
TEST_F(Archive, ProgressCallbackCanCancel) {
    const fs::path a = work_ / "a.7z";
    writeArchive(a, {{"one.txt", "1"}, {"two.txt", "2"}});
    std::string error;
    auto cancel = [](const char*, int64_t, int64_t) -> int { return 0; };
    EXPECT_FALSE(kst::ExtractArchiveFiles(a.string(), "", target_.string(), true, true, error,
                                          nullptr, cancel));
    EXPECT_EQ(error, "#1006");
    EXPECT_FALSE(fs::exists(target_ / "one.txt"));
}

// Target lists match exact names without regard to case, and they accept wildcard patterns. A
// backslash in an exact name is taken as a literal character. A name the archive lacks still
// succeeds and extracts nothing.
TEST_F(Archive, TargetListsPickTheirEntriesAndListingsGiveEngineTimes) {
    const fs::path a = work_ / "media.7z";
    writeArchive(a, {{"bin/Server.exe", "MZ"},
                     {"bin/server.cfg", "cfg"},
                     {"docs/help.txt", "help"},
                     {"docs/notes.txt", "notes"},
                     {"a\\b", "backslash name"},
                     {"ab", "plain"}});
    struct Case {
        const char* label;
        std::vector<std::string> list;
        std::vector<std::string> extracted;
    };
    const Case cases[] = {
        {"exact names in any case",
         {"BIN/server.EXE", "docs/help.txt"},
         {"bin/Server.exe", "docs/help.txt"}},
        {"a pattern", {"docs/*.txt"}, {"docs/help.txt", "docs/notes.txt"}},
        {"a backslash is no escape in an exact name", {"a\\b"}, {"a\\b"}},
        {"a name that is not there", {"nothing.txt"}, {}},
    };
    const std::vector<std::string> all = {"bin/Server.exe", "bin/server.cfg", "docs/help.txt",
                                          "docs/notes.txt", "a\\b",           "ab"};
    for (const Case& c : cases) {
        fs::remove_all(target_);
        fs::create_directories(target_);
        std::string error;
        ASSERT_TRUE(
            kst::ExtractArchiveFiles(a.string(), "", target_.string(), true, true, error, &c.list))
            << c.label << ": " << error;
        // For every entry, its presence on disk must equal whether the case expects it.
        for (const std::string& name : all) {
            const bool wanted =
                std::find(c.extracted.begin(), c.extracted.end(), name) != c.extracted.end();
            // "a\b" lands as a\b (backslash taken as a separator), "ab" as ab.
            std::string host = name;
            std::replace(host.begin(), host.end(), '\\', '/');
            EXPECT_EQ(fs::exists(target_ / host), wanted) << c.label << ": " << name;
        }
    }

    // Entry times come in the engine's date and time texts, seconds even as in a DOS time.
    const char* oldTz = std::getenv("TZ");
    // TZ is forced to UTC so that the local-time text is fixed, and the old value is restored
    // afterwards, or TZ is unset if there was none.
    const std::string keepTz = oldTz ? oldTz : "";
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // 2026-01-05 15:04:07 UTC as a FILETIME.
    const std::uint64_t fileTime = (1767625447ULL + 11644473600ULL) * 10000000ULL;
    // A FILETIME counts 100 ns ticks from 1601, 11644473600 seconds before the Unix epoch, hence
    // the sum times 10^7. The 07 seconds come back as 06, rounded down to an even second.
    EXPECT_EQ(kst::ArchiveFileTimeToDateTime(fileTime), "1/5/2026 3:04:06 PM");
    if (oldTz)
        ::setenv("TZ", keepTz.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

namespace {
// recordProgress logs every call. It returns 0 on the call whose 1-based number equals
// cancelAtCall, and 1 otherwise. With cancelAtCall at 0 it never matches, because the log holds at
// least one call once it compares.
struct ProgressCall {
    std::string name;
    int64_t done, total;
};
std::vector<ProgressCall> progressCalls;
size_t cancelAtCall = 0; // 0: never
int recordProgress(const char* name, int64_t done, int64_t total) {
    progressCalls.push_back({name, done, total});
    return progressCalls.size() == cancelAtCall ? 0 : 1;
}
} // namespace

// The total is 3 MiB + 10 bytes for big.bin plus 1 byte for small.txt. done must never go down and
// must end at that total. At least two calls must fall strictly inside big.bin, which fits reports
// at the 1 MiB and 2 MiB marks.
TEST_F(Archive, ProgressComesPerMebibyteAndACancelStopsInsideAnEntry) {
    const int64_t mib = 1 << 20;
    const fs::path a = work_ / "big.7z";
    writeArchive(a, {{"big.bin", std::string(3 * mib + 10, 'x')}, {"small.txt", "s"}});
    progressCalls.clear();
    cancelAtCall = 0;
    std::string error;
    ASSERT_TRUE(kst::ExtractArchiveFiles(a.string(), "", target_.string(), true, true, error,
                                         nullptr, recordProgress))
        << error;
    // Before and after each entry, and inside the big one at least once per MiB.
    int64_t last = 0;
    int inside = 0;
    for (const auto& c : progressCalls) {
        EXPECT_EQ(c.total, 3 * mib + 11);
        EXPECT_GE(c.done, last);
        last = c.done;
        if (c.name == "big.bin" && c.done > 0 && c.done < 3 * mib) ++inside;
    }
    EXPECT_GE(inside, 2);
    EXPECT_EQ(last, 3 * mib + 11);

    // Stopped at the first MiB: the entry being written is not left behind half-written.
    fs::remove_all(target_);
    fs::create_directories(target_);
    progressCalls.clear();
    // The second call is the first MiB inside big.bin. Returning 0 there stops the extraction
    // after exactly two calls, and big.bin must not remain. cancelAtCall is reset afterwards so
    // that later uses of recordProgress do not cancel.
    cancelAtCall = 2;
    EXPECT_FALSE(kst::ExtractArchiveFiles(a.string(), "", target_.string(), true, true, error,
                                          nullptr, recordProgress));
    EXPECT_EQ(error, "#1006");
    EXPECT_EQ(progressCalls.size(), 2u);
    EXPECT_FALSE(fs::exists(target_ / "big.bin"));
    cancelAtCall = 0;
}

// A total of zero or less gives 100. Otherwise the cases fit the whole percent plus one, capped at
// 100: 100/200 gives 51, 199/200 gives 99+1=100, and 2^50/2^51 gives 51 with no overflow.
TEST(ExtractionPercent, CountsFromOneAndNeverDividesByZero) {
    struct Case {
        int64_t done, total;
        int percent;
    };
    for (const Case& c : std::vector<Case>{{0, 0, 100},
                                           {7, 0, 100},
                                           {0, -1, 100},
                                           {0, 200, 1},
                                           {100, 200, 51},
                                           {199, 200, 100},
                                           {200, 200, 100},
                                           {int64_t(1) << 50, int64_t(1) << 51, 51}})
        EXPECT_EQ(kst::ExtractionPercent(c.done, c.total), c.percent) << c.done << "/" << c.total;
}

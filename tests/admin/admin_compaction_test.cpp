// Compacting a database file in place, on real files: a failure injected before each step and
// a crash at each step leave the database whole, its password kept, at most one stray file
// that the next run removes, and the backup of before or the new one; a database that is
// missing, damaged or opened with a wrong password stops the run before any file is touched.
#include "crashing_child.h"
#include "database_fixture.h"
#include "temp_machine.h"

#include "database/compaction.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>

using namespace bvs;
using namespace bvs::test;
using admin::CompactionStep;

namespace {

namespace fs = std::filesystem;

std::string bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class CompactionTest : public ::testing::Test {
  protected:
    /// A program folder whose backup is from an earlier compaction, with fewer rows than the
    /// database has now, and free pages in the database that a compaction drops.
    fs::path makeFolder(const std::string& name) {
        const fs::path folder = machine.root() / name;
        makeDatabases(folder);
        addLogRows(folder, std::vector<std::string>(200, "2026-01-15 08:30:00"));
        dao::BackupDatabase(folder / "bvs2k.mdb", folder / "bvsbak.mdb", mainConnect());
        addLogRows(folder, std::vector<std::string>(300, "2026-02-15 08:30:00"));
        auto ws = dao::CreateWorkspace("", "admin", "");
        ws->OpenDatabase(folder / "bvs2k.mdb", false, false, mainConnect())
            ->Execute("DELETE FROM log WHERE rowid % 3 = 0");
        ws->Close();
        return folder;
    }
    static admin::CompactionFiles files(const fs::path& folder) {
        return admin::CompactionFiles::primary(folder, kTestDbPassword);
    }

    TempMachine machine;
};

} // namespace

TEST_F(CompactionTest, EveryFailureAndCrashLeavesTheDatabaseWhole) {
    const std::string kept = " bvsbak.mdb still holds the copy from the last compaction.";
    const std::string fresh = " bvsbak.mdb holds a copy of it made just now.";
    const std::string unchanged = "bvs2k.mdb was not compacted: injected\n\nbvs2k.mdb was not "
                                  "changed and holds the database.";
    struct Case {
        CompactionStep step;
        const char* name;
        std::string message; ///< of the injected failure
    };
    const Case cases[] = {
        {CompactionStep::Backup, "backup", unchanged + kept},
        {CompactionStep::PlaceBackup, "place-backup", unchanged + kept},
        {CompactionStep::Compact, "compact", unchanged + fresh},
        {CompactionStep::Check, "check", unchanged + fresh},
        {CompactionStep::Replace, "replace", unchanged + fresh},
        {CompactionStep::Replaced, "replaced",
         "The compaction of bvs2k.mdb did not finish: injected\n\nbvs2k.mdb holds the compacted "
         "database, bvsbak.mdb the copy from before the compaction."},
    };
    // Each case works on a copy of one folder.
    const fs::path original = makeFolder("original");
    const std::string before = contents(original / "bvs2k.mdb");
    const std::string oldBackup = contents(original / "bvsbak.mdb");
    auto copyOf = [&](const std::string& name) {
        fs::copy(original, machine.root() / name);
        return machine.root() / name;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The backup is the new one once it has taken the backup's name.
        const bool newBackup = c.step > CompactionStep::PlaceBackup;

        // A failure: it removes what the run wrote and says which file holds what.
        fs::path folder = copyOf(std::string("fail-") + c.name);
        try {
            admin::compactDatabaseFile(files(folder), [&](CompactionStep s) {
                if (s == c.step) throw std::runtime_error("injected");
            });
            ADD_FAILURE() << "no failure";
        } catch (const admin::CompactionFailure& e) {
            EXPECT_EQ(e.what(), c.message);
        }
        EXPECT_TRUE(contents(folder / "bvs2k.mdb") == before);
        EXPECT_TRUE(contents(folder / "bvsbak.mdb") == (newBackup ? before : oldBackup));
        EXPECT_EQ(strayFiles(folder), std::vector<std::string>{});

        // A crash: what it leaves, the next run cleans up.
        folder = copyOf(std::string("crash-") + c.name);
        inCrashingChild([&] {
            admin::compactDatabaseFile(files(folder), [&](CompactionStep s) {
                if (s == c.step) ::_exit(0);
            });
        });
        EXPECT_TRUE(contents(folder / "bvs2k.mdb") == before);
        EXPECT_TRUE(contents(folder / "bvsbak.mdb") == (newBackup ? before : oldBackup));
        EXPECT_LE(strayFiles(folder).size(), 1u);
        admin::compactDatabaseFile(files(folder));
        EXPECT_TRUE(contents(folder / "bvs2k.mdb") == before);
        EXPECT_TRUE(contents(folder / "bvsbak.mdb") == before);
        EXPECT_EQ(strayFiles(folder), std::vector<std::string>{});
    }
}

TEST_F(CompactionTest, CompactsInPlaceWithThePasswordAndAFreshBackup) {
    const fs::path folder = makeFolder("plain");
    const std::string before = contents(folder / "bvs2k.mdb");
    const auto size = fs::file_size(folder / "bvs2k.mdb");
    admin::compactDatabaseFile(files(folder));
    EXPECT_TRUE(contents(folder / "bvs2k.mdb") == before);
    EXPECT_TRUE(contents(folder / "bvsbak.mdb") == before);
    EXPECT_LT(fs::file_size(folder / "bvs2k.mdb"), size);
    EXPECT_EQ(strayFiles(folder), std::vector<std::string>{});
    EXPECT_NE(bytes(folder / "bvs2k.mdb").substr(0, 15), "SQLite format 3");
    auto ws = dao::CreateWorkspace("", "admin", "");
    EXPECT_THROW(ws->OpenDatabase(folder / "bvs2k.mdb", false, false, ";pwd=other"), dao::Error);
    ws->Close();

    // The archive has no password and stays a plain file.
    addLogRows(folder, {"2026-01-01 00:00:00"});
    {
        auto session = dao::CreateWorkspace("", "admin", "");
        auto archive = session->OpenDatabase(folder / "archive.mdb");
        archive->Execute("INSERT INTO log (sFirstName, ddate) VALUES ('Ann', '2025-01-01')");
        session->Close();
    }
    const std::string archived = contents(folder / "archive.mdb");
    admin::compactDatabaseFile(admin::CompactionFiles::archive(folder));
    EXPECT_TRUE(contents(folder / "archive.mdb") == archived);
    EXPECT_TRUE(contents(folder / "ARCbak.mdb") == archived);
    EXPECT_EQ(bytes(folder / "archive.mdb").substr(0, 15), "SQLite format 3");
    EXPECT_EQ(strayFiles(folder), std::vector<std::string>{});
    // The databases and their backups, the archive's unencrypted rows above all, are the
    // owner's alone.
    for (const char* file : {"bvs2k.mdb", "bvsbak.mdb", "archive.mdb", "ARCbak.mdb"})
        EXPECT_EQ(fs::status(folder / file).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write)
            << file;
}

TEST_F(CompactionTest, UnsoundDatabaseStopsTheRunBeforeAnyFileIsTouched) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& folder)> spoil;
        std::string password;
        const char* says; ///< part of the failure's text
    };
    const Case cases[] = {
        {"missing", [](const fs::path& f) { fs::remove(f / "bvs2k.mdb"); }, kTestDbPassword,
         "Could not find file"},
        {"damaged",
         [](const fs::path& f) {
             std::fstream file(f / "bvs2k.mdb", std::ios::in | std::ios::out | std::ios::binary);
             file.seekp(3 * 4096 + 100);
             file << std::string(2000, 'x');
         },
         kTestDbPassword, "bvs2k.mdb was not compacted: "},
        {"wrong password", [](const fs::path&) {}, "other", "Not a valid password."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = makeFolder(c.name);
        // What an interrupted run left, beside the backup of the last compaction.
        fs::copy_file(folder / "bvsbak.mdb", folder / "bvscomp.mdb");
        c.spoil(folder);
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::directory_iterator(folder))
            files[entry.path().filename().string()] = bytes(entry.path());
        try {
            admin::compactDatabaseFile(admin::CompactionFiles::primary(folder, c.password));
            ADD_FAILURE() << "no failure";
        } catch (const admin::CompactionFailure& e) {
            const std::string text = e.what();
            EXPECT_NE(text.find(c.says), std::string::npos) << text;
            EXPECT_NE(text.find("\n\nNo file was changed. bvsbak.mdb holds the copy from the last "
                                "compaction. bvscomp.mdb is left from an interrupted compaction."),
                      std::string::npos)
                << text;
        }
        std::map<std::string, std::string> after;
        for (const auto& entry : fs::directory_iterator(folder))
            after[entry.path().filename().string()] = bytes(entry.path());
        EXPECT_TRUE(after == files);
    }
}

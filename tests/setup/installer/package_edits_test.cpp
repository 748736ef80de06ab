// The engine's edits of a package that kstpkg built, in the engine's own process: the queued
// properties, a new instance's identity, the platform, the word count and the shortcut and
// ProgId texts.
#include "package_fixture.h"

#include "installer/package_edits.h"
#include "script/script_block.h"
#include "state/variables.h"

#include "msi/database.h"

using namespace bvs::test;
using namespace kst;
namespace msi = bvs::msi;

class PackageEdits : public PackageMachine {
  protected:
    void SetUp() override {
        PackageMachine::SetUp();
        ASSERT_EQ(build(sampleSource()).exitCode, 0);
        path_ = package().string();
        ResetPackageRunValues();
        RecordedProperties.clear();
    }

    /// The first column of every row of a query on the package.
    std::vector<std::string> column(const std::string& query) {
        msi::Database db;
        EXPECT_EQ(msi::MsiOpenDatabase(path_, msi::OpenMode::ReadOnly, db), msi::ERROR_SUCCESS);
        msi::View view;
        EXPECT_EQ(msi::MsiDatabaseOpenView(db, query, view), msi::ERROR_SUCCESS) << query;
        msi::MsiViewExecute(view, nullptr);
        std::vector<std::string> out;
        msi::Record row;
        while (msi::MsiViewFetch(view, row) == msi::ERROR_SUCCESS) {
            std::string value;
            msi::MsiRecordGetString(row, 1, value);
            out.push_back(value);
        }
        return out;
    }
    std::string property(const std::string& name) {
        const auto values = column("SELECT Value FROM Property WHERE Property = '" + name + "'");
        return values.empty() ? "(none)" : values.front();
    }
    std::string summary(int pid) {
        return column("SELECT Value FROM _SummaryInformation WHERE PID = " + std::to_string(pid))
            .at(0);
    }

    std::string path_;
};

TEST_F(PackageEdits, QueuedPropertiesLaterValuesWinAndApostrophesTravelAsQuoteMarks) {
    HandOverPackageProperty("A0000002B", "FALSE");
    HandOverPackageProperty("A0000002B", "TRUE");
    HandOverPackageProperty("P0000002B_3", "Bob's\r\nsecond");
    HandOverPackageProperty("P0000002B_2", "pa55word", /*secret=*/true);
    HandOverPackageProperty("ProductName", "Renamed");
    WritePackageProperties(path_);
    EXPECT_EQ(property("A0000002B"), "TRUE");
    EXPECT_EQ(property("P0000002B_3"), "Bob$QUOTE$s\r\nsecond");
    EXPECT_EQ(property("ProductName"), "Renamed");
    EXPECT_EQ(property("MsiHiddenProperties"), "P0000002B_2");
    EXPECT_TRUE(PendingPackageNames.empty());
    EXPECT_EQ(RecordedProperties.size(), 10u);

    // The secret keeps its place but not its value in what the engine writes down.
    EXPECT_EQ(MaskedRecordedProperties({}, false)[7], "**********");
    EXPECT_EQ(MaskedRecordedProperties({"ProductName"}, true),
              (std::vector<std::string>{"A0000002B", "FALSE", "A0000002B", "TRUE", "P0000002B_3",
                                        "Bob's$NEWLINE$second"}));
}

TEST_F(PackageEdits, ANewInstanceGetsItsIdentityAndFreshComponentIdsOnce) {
    const auto ids = column("SELECT ComponentId FROM Component ORDER BY Component");
    EngineScript().ProductGuid = "{99999999-2222-3333-4444-555555555555}";
    EngineScript().StateGuid = "{99999999-BBBB-CCCC-DDDD-EEEEEEEEEEEE}";
    NewInstancePending = true;
    HandOverPackageProperty("A0000002A", "TRUE");
    HandOverPackageProperty("A0000002B", "TRUE");
    WritePackageProperties(path_);
    const auto renewed = column("SELECT ComponentId FROM Component ORDER BY Component");
    ASSERT_EQ(renewed.size(), ids.size());
    for (size_t i = 0; i < ids.size(); ++i)
        EXPECT_NE(renewed[i], ids[i]);
    EXPECT_EQ(summary(9), "{99999999-BBBB-CCCC-DDDD-EEEEEEEEEEEE}");
    EXPECT_EQ(property("ProductCode"), "{99999999-2222-3333-4444-555555555555}");
    EXPECT_EQ(InstancePackagePath, path_);

    // A second Apply Changes of the run keeps the ids.
    HandOverPackageProperty("A0000002C", "TRUE");
    WritePackageProperties(path_);
    EXPECT_EQ(column("SELECT ComponentId FROM Component ORDER BY Component"), renewed);
}

TEST_F(PackageEdits, PlatformAndWordCount) {
    const auto attributes = [&] {
        return column("SELECT Attributes FROM Component ORDER BY Component");
    };
    const auto before = attributes();
    SetPackagePlatform(path_, "Win32"); // already Intel: nothing changes
    EXPECT_EQ(summary(7), "Intel;1033");
    EXPECT_EQ(attributes(), before);
    SetPackagePlatform(path_, "x64");
    EXPECT_EQ(summary(7), "x64;1033");
    for (const std::string& a : attributes())
        EXPECT_EQ(std::stoi(a) & 0x100, 0x100);
    SetPackagePlatform(path_, "ia64");
    EXPECT_EQ(summary(7), "Intel64;1033");
    SetPackagePlatform(path_, "Win32"); // back to 32-bit: the bit is cleared, not flipped
    EXPECT_EQ(summary(7), "Intel;1033");
    EXPECT_EQ(attributes(), before);
    SetPackageWordCount(path_);
    EXPECT_EQ(summary(15), "8");
}

TEST_F(PackageEdits, ShortcutAndProgIdTextsAreStoredAsTheyAre) {
    {
        msi::Database db;
        ASSERT_EQ(msi::MsiOpenDatabase(path_, msi::OpenMode::Direct, db), msi::ERROR_SUCCESS);
        msi::View view;
        ASSERT_EQ(
            msi::MsiDatabaseOpenView(
                db, "INSERT INTO ProgId (ProgId, Description) VALUES ('Bvs.Doc', 'old')", view),
            msi::ERROR_SUCCESS);
        ASSERT_EQ(msi::MsiViewExecute(view, nullptr), msi::ERROR_SUCCESS);
        msi::MsiDatabaseCommit(db);
    }
    RenameShortcuts(path_, {{"P0000002D_1", "Board~1|Board's \"In\" list", "It's 'here'"},
                            {"P_NONE", "x", "y"}});
    RenameProgIds(path_, {{"Bvs.Doc", "Bvs.Document.1", "O'Brien's file"}});
    EXPECT_EQ(column("SELECT Name FROM Shortcut"),
              (std::vector<std::string>{"Board~1|Board's \"In\" list"}));
    EXPECT_EQ(column("SELECT Description FROM Shortcut"),
              (std::vector<std::string>{"It's 'here'"}));
    EXPECT_EQ(column("SELECT ProgId || '|' || Description FROM ProgId"),
              (std::vector<std::string>{"Bvs.Document.1|O'Brien's file"}));
}

TEST_F(PackageEdits, AFileThatIsNoPackageIsLeftAlone) {
    writeFile(work_ / "text.msi", "package");
    const std::string text = (work_ / "text.msi").string();
    HandOverPackageProperty("A1", "TRUE");
    WritePackageProperties(text);
    SetPackagePlatform(text, "x64");
    SetPackageWordCount(text);
    RenameShortcuts(text, {{"a", "b", "c"}});
    EXPECT_EQ(readFile(work_ / "text.msi"), "package");
    EXPECT_TRUE(PackageHiddenProperties(text).empty());
    EXPECT_TRUE(PendingPackageNames.empty());
}

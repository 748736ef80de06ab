// File and folder utilities on Windows path text, the program image end of ELF files, and the
// setup log's encoding and truncation.
#include "archive/archive_library.h"
#include "run/statement.h"
#include "run/statement_families.h"
#include "setup_fixture.h"
#include "state/setup_log.h"
#include "state/variables.h"
#include "statements/families.h"
#include "system/file_system.h"
#include "system/image_size.h"
#include "system/startup_values.h"

#include "machine/machine.h"
#include "registry/registry.h"

#include <sys/stat.h>

using namespace bvs::test;

TEST(PathText, BackslashesAndNames) {
    struct Case {
        const char* in;
        const char* add;
        const char* remove;
        const char* nameNoExt;
        const char* ext;
    };
    const Case cases[] = {
        {"", "", "", "", ""},
        {"C:\\", "C:\\", "C:", "", ""},
        {"C:\\App", "C:\\App\\", "C:\\App", "App", ""},
        {"C:\\Media\\product.msi", "C:\\Media\\product.msi\\", "C:\\Media\\product.msi", "product",
         "msi"},
        {"C:\\a.b\\setup.exe", "C:\\a.b\\setup.exe\\", "C:\\a.b\\setup.exe", "setup", "exe"},
        // The first occurrence of the extension text goes, wherever it stands.
        {"x.msi.old.msi", "x.msi.old.msi\\", "x.msi.old.msi", "x.old.msi", "msi"},
        {"/tmp/My Media\\setup", "/tmp/My Media\\setup\\", "/tmp/My Media\\setup", "setup", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kst::AddBackslash(c.in), c.add) << c.in;
        EXPECT_EQ(kst::RemoveBackslash(kst::AddBackslash(c.in)), c.in[0] ? c.remove : "") << c.in;
        EXPECT_EQ(kst::ExtractFileNameNoExt(c.in), c.nameNoExt) << c.in;
        EXPECT_EQ(kst::ExtractFileExtNoDot(c.in), c.ext) << c.in;
    }
    EXPECT_EQ(kst::ExtractFilePath("C:\\Media\\setup.exe"), "C:\\Media\\");
    EXPECT_EQ(kst::ExtractFilePath("/tmp/x\\kst1\\"), "/tmp/x\\kst1\\");
}

TEST(PathText, FileMasksMatchTheWindowsWay) {
    struct Case {
        const char* name;
        const char* mask;
        bool match;
    };
    const Case cases[] = {
        {"a.txt", "*.txt", true},      {"A.TXT", "*.txt", true},     {"a.txt.bak", "*.txt", false},
        {"noext", "*.*", true},        {"abc", "a?c", true},         {"ac", "a?c", false},
        {"report 2.doc", "*2*", true}, {"[x].txt", "[x].txt", true}, {"x.txt", "[x].txt", false},
        {"aXbXc", "a*b*c", true},      {"aXbX", "a*b*c", false},     {"x.log", "X.LOG", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kst::MatchesFileMask(c.name, c.mask), c.match) << c.name << " " << c.mask;
}

class FolderUtils : public SetupMachine {};

TEST_F(FolderUtils, WindowsPathsMapWithoutRegardToCase) {
    writeFile(machine_->root() / "drive_c" / "Program Files" / "BVS" / "BVS.exe", "x");
    EXPECT_TRUE(kst::FileExistsAnsi("c:\\program files\\bvs\\bvs.EXE"));
    EXPECT_FALSE(kst::DirExistsAnsi("c:\\program files\\bvs\\bvs.EXE"));
    EXPECT_TRUE(kst::DirExistsAnsi("C:\\PROGRAM FILES\\BVS\\"));
    EXPECT_FALSE(kst::FileExistsAnsi("C:\\Program Files\\BVS"));
    // Host paths outside the drives: backslashes are separators, case is matched too.
    const std::string host = (machine_->root() / "Tmp").string();
    writeFile(machine_->root() / "Tmp" / "Sub" / "File.txt", "x");
    EXPECT_TRUE(kst::FileExistsAnsi(host + "\\sub\\FILE.txt"));
    EXPECT_TRUE(kst::ForceFoldersAnsi(host + "\\new\\deeper\\"));
    EXPECT_TRUE(fs::is_directory(machine_->root() / "Tmp" / "new" / "deeper"));
    EXPECT_GT(kst::GetDriveFreeBytes("C:\\does\\not\\exist"), 0);
}

TEST_F(FolderUtils, RelativePathsLieBelowTheSetupProgramsFolder) {
    writeFile(machine_->root() / "drive_c" / "Media" / "sub" / "x.txt", "x");
    kst::EngineFolder = "C:\\Media\\";
    EXPECT_EQ(kst::AbsolutePath("sub\\x.txt"), "C:\\Media\\sub\\x.txt");
    EXPECT_TRUE(kst::FileExistsAnsi("sub\\x.txt"));
    for (const char* absolute : {"C:\\x", "d:x", "\\x", "/tmp/x", ""})
        EXPECT_EQ(kst::AbsolutePath(absolute), absolute);

    // A setup run from a host folder: that folder stands for the drive, and no ".." climbs
    // above it.
    const std::string host = (machine_->root() / "Setup").string();
    kst::EngineFolder = host + "\\";
    EXPECT_EQ(kst::AbsolutePath("sub\\..\\x.txt"), host + "\\sub\\..\\x.txt");
    for (const std::string climbing : {"..\\x", "sub\\..\\..\\x", "./../x", "a/b\\../../../x"}) {
        try {
            kst::AbsolutePath(climbing);
            ADD_FAILURE() << climbing << " was taken";
        } catch (const bvs::machine::PathOutsideDrive& e) {
            EXPECT_EQ(std::string(e.what()),
                      "The path \"" + climbing + "\" leads outside the setup's folder");
        }
        EXPECT_FALSE(kst::FileExistsAnsi(climbing));
    }
    kst::EngineFolder.clear();
}

TEST_F(FolderUtils, ListsInFixedOrder) {
    const fs::path base = machine_->root() / "drive_c" / "L";
    for (const char* f : {"c/1.dat", "A/B/2.dat", "A/3.dat", "A/x.txt", "4.DAT", "b/5.dat"})
        writeFile(base / f, "");
    EXPECT_EQ(kst::ListSubfolders("C:\\L", true),
              (std::vector<std::string>{"C:\\L\\A\\B", "C:\\L\\A", "C:\\L\\b", "C:\\L\\c"}));
    EXPECT_EQ(kst::ListSubfolders("C:\\L\\", false),
              (std::vector<std::string>{"C:\\L\\A", "C:\\L\\b", "C:\\L\\c"}));
    const std::vector<std::string> deep = {"C:\\L\\A\\B\\2.dat", "C:\\L\\A\\3.dat",
                                           "C:\\L\\b\\5.dat", "C:\\L\\c\\1.dat", "C:\\L\\4.DAT"};
    EXPECT_EQ(kst::FindFilesDeep("C:\\L\\*.dat", true), deep);
    EXPECT_EQ(kst::ListFilesDeep("C:\\L\\*.dat", true), deep);
    EXPECT_EQ(kst::FindFilesDeep("C:\\L\\*.dat", false),
              (std::vector<std::string>{"C:\\L\\4.DAT"}));
    EXPECT_EQ(kst::FindFilesDeep("C:\\L\\A\\*.*", false),
              (std::vector<std::string>{"C:\\L\\A\\3.dat", "C:\\L\\A\\x.txt"}));
}

TEST_F(FolderUtils, EmptyFolderNeverFollowsLinksOut) {
    const fs::path outside = machine_->root() / "outside";
    writeFile(outside / "precious.txt", "keep");
    const fs::path f = machine_->root() / "drive_c" / "Support";
    writeFile(f / "a.txt", "");
    writeFile(f / "sub" / "deep" / "b.txt", "");
    writeFile(f / "readonly.txt", "");
    fs::permissions(f / "readonly.txt", fs::perms::owner_read);
    fs::create_directory_symlink(outside, f / "linkdir");
    fs::create_symlink(outside / "precious.txt", f / "sub" / "linkfile");

    kst::EmptyFolder("C:\\Support\\", /*withSubfolders=*/false);
    EXPECT_FALSE(fs::exists(f / "a.txt"));
    EXPECT_FALSE(fs::exists(f / "readonly.txt"));
    EXPECT_TRUE(fs::exists(f / "sub" / "deep" / "b.txt"));
    kst::EmptyFolder("C:\\Support", true);
    EXPECT_TRUE(fs::is_empty(f));
    EXPECT_TRUE(kst::RemoveFolder("C:\\Support\\"));
    EXPECT_EQ(readFile(outside / "precious.txt"), "keep");

    // A folder that is itself a link is left alone; a missing folder is no failure.
    fs::create_directory_symlink(outside, machine_->root() / "drive_c" / "Alias");
    kst::EmptyFolder("C:\\Alias", true);
    kst::EmptyFolder("C:\\Missing", true);
    EXPECT_EQ(readFile(outside / "precious.txt"), "keep");
}

TEST_F(FolderUtils, DeleteOnRebootIsRecordedInTheMachine) {
    kst::DeleteFileOnReboot("C:\\Temp\\a.tmp");
    kst::DeleteFileOnReboot("C:\\Temp\\b.tmp");
    bvs::reg::Registry reg;
    auto v = reg.get(bvs::reg::Root::HKLM, "SYSTEM\\CurrentControlSet\\Control\\Session Manager",
                     "PendingFileRenameOperations");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->strings,
              (std::vector<std::string>{"\\??\\C:\\Temp\\a.tmp", "", "\\??\\C:\\Temp\\b.tmp", ""}));
}

TEST_F(FolderUtils, ImageEndOfElfFilesFindsAppendedBytesExactly) {
    for (const char* name : {"kststub", "kst.lib"}) {
        const fs::path original = fs::path(BVS_BIN_DIR) / name;
        // The build puts the language file behind kst.lib's image.
        const std::string behind =
            std::string(name) == "kst.lib"
                ? readFile(fs::path(BVS_SOURCE_DIR) / "data/setup/language.loc")
                : std::string();
        const auto imageSize = fs::file_size(original) - behind.size();
        EXPECT_EQ(kst::ModuleImageSize(original.string()), imageSize) << name;
        const fs::path copy = machine_->root() / name;
        fs::copy_file(original, copy);
        std::ofstream(copy, std::ios::binary | std::ios::app) << "APPENDED\r\n";
        EXPECT_EQ(kst::ModuleImageSize(copy.string()), imageSize) << name;
        const fs::path out = machine_->root() / (std::string(name) + ".overlay");
        ASSERT_TRUE(kst::ExtractModuleOverlay(copy.string(), kst::ModuleImageSize(copy.string()),
                                              out.string()));
        EXPECT_TRUE(readFile(out) == behind + "APPENDED\r\n") << name;
        // The target is created exclusively: an existing file or link is not written through.
        EXPECT_FALSE(kst::ExtractModuleOverlay(copy.string(), kst::ModuleImageSize(copy.string()),
                                               out.string()));
        EXPECT_FALSE(kst::ExtractModuleOverlay(original.string(), fs::file_size(original),
                                               (machine_->root() / "none").string()));
        EXPECT_FALSE(fs::exists(machine_->root() / "none"));
    }
    writeFile(machine_->root() / "text.txt", "not elf");
    EXPECT_EQ(kst::ModuleImageSize((machine_->root() / "text.txt").string()), 0u);
}

TEST_F(FolderUtils, LogIsUtf16WithoutMarkTruncatedByTheFirstLineOnly) {
    const fs::path first = machine_->root() / "first.log";
    const fs::path second = machine_->root() / "second.log";
    writeFile(first, "old contents of an earlier run");
    writeFile(second, std::string("\x01\x00", 2));
    kst::LogFileName.clear();
    kst::WriteLogLine("not written: no log file named");
    kst::LogFileName = first.string();
    kst::WriteLogLine("<Kestrane>");
    kst::WriteLogLine("  Grüße");
    // A file named later in the run is appended to, not truncated.
    kst::LogFileName = second.string();
    kst::WriteLogLine("    <qzeh>");
    kst::LogFileName = (machine_->root() / "no" / "such" / "folder.log").string();
    kst::WriteLogLine("lost, and the run goes on");
    kst::LogFileName.clear();

    const std::string bytes = readFile(first);
    const std::string expected = std::string("<\0K\0e\0s\0t\0r\0a\0n\0e\0>\0\r\0\n\0", 24) +
                                 std::string(" \0 \0G\0r\0\xfc\0\xdf\0e\0\r\0\n\0", 18);
    EXPECT_EQ(bytes, expected);
    EXPECT_EQ(readWideLog(second),
              (std::vector<std::string>{std::string("\x01", 1) + "    <qzeh>"}));
}

// The statements that write, extract, save, delete and read files, each given a Windows path
// whose ".." climbs above its drive, run in the test's process as the executor runs them: every
// one fails with the mapping's error naming the path ("Extract 7Zip Archive" of such an archive
// gives it as its result), and nothing outside the machine is created, deleted or read; then
// once in the engine as a process. The machine lies one level below the test's folder, so that
// a path that did get out would still land inside the test's own folder, where the test looks.
class ConfinedStatements : public ScriptMachine {
  protected:
    // Runs one statement with its arguments through the handler the executor calls.
    static void runStatement(const std::string& name, const std::vector<std::string>& args) {
        kst::RegisterStatementFamilies();
        const std::string guid = "{00000000-0000-0000-0000-000000000001}";
        kst::TextList arguments;
        arguments.Add(guid);
        for (const auto& a : args)
            arguments.Add(a);
        const kst::ArgumentListSet lists{&arguments};
        const kst::ScriptStatement statement(lists, 0, name, guid);
        kst::FindStatementHandler(name)(statement);
    }
    // Whether a file or folder whose name begins with "escape-" lies anywhere below `folder`.
    static bool anyEscaped(const fs::path& folder) {
        for (const auto& e : fs::recursive_directory_iterator(folder))
            if (e.path().filename().string().rfind("escape-", 0) == 0) return true;
        return false;
    }
};

TEST_F(ConfinedStatements, PathsThatClimbOutOfTheirDriveAreRefused) {
    const fs::path outer = machine_->root();
    const fs::path inner = outer / "m";
    ::setenv("BVS_MACHINE", inner.c_str(), 1);
    kst::ArchiveLibraryPath = std::string(BVS_BIN_DIR) + "/kst.lib";
    writeFile(outer / "victim" / "keep.txt", "keep");
    writeFile(outer / "secret.txt", "secret line");
    writeArchive(outer / "outside.7z", {{"escape-entry.txt", "x"}});
    fs::create_directories(inner / "drive_c" / "Media");
    writeArchive(inner / "drive_c" / "Media" / "a.7z", {{"escape-entry.txt", "x"}});
    const struct {
        std::string path, statement;
        std::vector<std::string> args; // "$P$" stands for the path
        std::string named = path;      // the path the error names
    } cases[] = {
        {"C:\\..\\..\\escape-write.txt", "Write to Text File", {"$P$", "x", "FALSE"}},
        {"C:\\Stay\\..\\..\\..\\escape-extract",
         "Extract 7Zip Archive",
         {"C:\\Media\\a.7z", "$P$", "RESULT", "", "TRUE", "TRUE"}},
        {"C:\\..\\..\\outside.7z",
         "Extract 7Zip Archive",
         {"$P$", "C:\\Target", "RESULT", "", "TRUE", "TRUE"}},
        {"c:..\\..\\escape-state.ini", "Save Feature Selections", {"$P$"}},
        // The folder of the mask is what the mapping sees, and names.
        {"C:\\..\\..\\victim\\*.*", "Delete Files Recursive", {"$P$"}, "C:\\..\\..\\victim\\"},
        {"\\..\\..\\secret.txt", "Read from Text File", {"$P$", "LINE", ""}},
    };
    for (const auto& c : cases) {
        kst::ClearVariables();
        kst::SetVariable("P", c.path, "test");
        std::string failure;
        try {
            runStatement(c.statement, c.args);
        } catch (const std::exception& e) {
            failure = e.what();
        }
        if (failure.empty() && kst::VariableExists("RESULT")) failure = kst::GetVariable("RESULT");
        EXPECT_EQ(failure, "The path \"" + c.named + "\" leads outside the folder of its drive")
            << c.statement;
        EXPECT_FALSE(kst::VariableExists("LINE") && kst::GetVariable("LINE") == "secret line");
        EXPECT_FALSE(fs::exists(inner / "drive_c" / "Target" / "escape-entry.txt"));
        EXPECT_FALSE(anyEscaped(outer)) << c.statement;
        EXPECT_EQ(readFile(outer / "victim" / "keep.txt"), "keep") << c.statement;
    }

    // A relative path of a setup run from a host folder stays below that folder.
    kst::EngineFolder = (inner / "Setup").string() + "\\";
    try {
        runStatement("Write to Text File", {"..\\..\\escape-relative.txt", "x", "FALSE"});
        ADD_FAILURE() << "the relative path was written";
    } catch (const bvs::machine::PathOutsideDrive& e) {
        EXPECT_EQ(std::string(e.what()),
                  "The path \"..\\..\\escape-relative.txt\" leads outside the setup's folder");
    }
    kst::EngineFolder.clear();
    EXPECT_FALSE(anyEscaped(outer));

    // The engine as a process: the refusal is the runtime error that ends the script.
    ProcessResult r = runScript(
        st("Write to Text File", {"C:\\..\\..\\escape-run.txt", "x", "FALSE"}) + out("after"), {});
    EXPECT_NE(r.err.find("Runtime error in setup script:\r\rLine 1: The path "
                         "\"C:\\..\\..\\escape-run.txt\" leads outside the folder of its drive"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(inner / "drive_c" / "out.txt"));
    EXPECT_FALSE(anyEscaped(outer));
}

// kstpkg as a person or a script runs it: the package it builds from a script source (and
// what it refuses), and installs, advertisements, repairs and removals of that package on a
// temporary machine, checked against the machine as it was before.
#include "package_fixture.h"

#include "machine/machine.h"
#include "machine/pending_renames.h"
#include "msi/installer.h"
#include "msi/sql.h"
#include "sleeping_program.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <tuple>

using namespace bvs::test;

namespace {

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// The rows `kstpkg dump` prints for one table (header first).
std::vector<std::string> table(const ProcessResult& dump) {
    std::vector<std::string> out;
    for (const auto& line : lines(dump.out)) {
        if (line.empty()) break;
        if (line.rfind("Table: ", 0) != 0) out.push_back(line);
    }
    return out;
}

std::string installed(const std::string& code) {
    return "State: 5\nPackageCode: " + code + "\n";
}

// Writes a "Table|Column=value|..." row into a built package (replacing the row of its key), as
// a hand edit of the package would.
void editRow(const fs::path& package, const std::string& row) {
    std::vector<std::string> parts;
    for (size_t start = 0;;) {
        const size_t bar = row.find('|', start);
        parts.push_back(row.substr(start, bar - start));
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    std::string columns, marks;
    for (size_t i = 1; i < parts.size(); ++i) {
        columns += (i > 1 ? ", " : "") + parts[i].substr(0, parts[i].find('='));
        marks += i > 1 ? ", ?" : "?";
    }
    bvs::msi::sql::Connection db(package, bvs::msi::sql::Connection::Mode::ReadWrite);
    bvs::msi::sql::Statement st(db, "INSERT OR REPLACE INTO " + parts[0] + " (" + columns +
                                        ") VALUES (" + marks + ")");
    for (size_t i = 1; i < parts.size(); ++i)
        st.bind(static_cast<int>(i), parts[i].substr(parts[i].find('=') + 1));
    st.run();
}

// SQL that makes a package's table again without its key, as a hand-built package might be, and
// gives it a second copy of the rows `where` selects.
std::string withoutKey(const std::string& table, const std::string& where) {
    return "CREATE TABLE t AS SELECT * FROM " + table + "; DROP TABLE " + table +
           "; ALTER TABLE t RENAME TO " + table + "; INSERT INTO " + table + " SELECT * FROM " +
           table + " WHERE " + where + ";";
}

// Runs SQL on a package file.
void editPackage(const fs::path& package, const std::string& sql) {
    bvs::msi::sql::Connection db(package, bvs::msi::sql::Connection::Mode::ReadWrite);
    db.exec(sql);
}

// Whether a file or folder whose name begins with "escape-" lies anywhere below `folder`.
bool anyEscaped(const fs::path& folder) {
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.path().filename().string().rfind("escape-", 0) == 0) return true;
    return false;
}

// Every folder and file below `folder` by its path there: "folder" for a folder, a file's bytes.
std::map<std::string, std::string> contents(const fs::path& folder) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        out[fs::relative(e.path(), folder).string()] =
            e.is_directory() ? std::string("folder") : readFile(e.path());
    return out;
}

// The progress of an install's message stream, read as the setup's handler reads it: a reset
// sets the total, each ACTIONDATA advances the action's step, each "1: 2" its bytes.
struct Stream {
    long long total = -1, done = 0;
    std::vector<std::string> actions;
    std::map<std::string, std::vector<long long>> chunks; // file -> its "1: 2" ticks
};

Stream readStream(const std::vector<std::string>& trace) {
    Stream s;
    long long step = 0;
    std::string file;
    for (const auto& line : trace) {
        std::istringstream in(line);
        std::string kind;
        in >> kind;
        const std::string text = line.size() > kind.size() ? line.substr(kind.size() + 1) : "";
        if (kind == "ACTIONSTART") {
            EXPECT_NE(text.find(". "), std::string::npos) << text;
            EXPECT_EQ(text.rfind("Action ", 0), 0u) << text;
            const size_t name = text.find(": ") + 2; // after "Action HH:MM:SS: "
            s.actions.push_back(text.substr(name, text.find('.') - name));
            file.clear();
        } else if (kind == "ACTIONDATA") {
            s.done += step;
            if (text.rfind("File: ", 0) == 0) file = text.substr(6, text.find(',') - 6);
        } else if (kind == "PROGRESS") {
            long long f1 = 0, f2 = 0, f3 = 0;
            EXPECT_GE(std::sscanf(text.c_str(), "1: %lld 2: %lld 3: %lld", &f1, &f2, &f3), 2)
                << text;
            if (f1 == 0) s.total = f2, s.done = 0;
            if (f1 == 1) step = f3 == 1 ? f2 : 0;
            if (f1 == 2) {
                s.done += f2;
                s.chunks[file].push_back(f2);
            }
        }
    }
    return s;
}

} // namespace

class Kstpkg : public PackageMachine {};

TEST_F(Kstpkg, BuildDerivesTheRowsOfEveryStatement) {
    ProcessResult r = build(sampleSource());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto dump = [&](const std::string& name) {
        return table(kstpkg({"dump", package().string(), name}));
    };

    const auto components = dump("Component");
    ASSERT_EQ(components.size(), 6u);
    EXPECT_EQ(components[0], "Component\tComponentId\tDirectory_\tAttributes\tCondition\tKeyPath");
    EXPECT_EQ(components[1].substr(0, 10), "C0000002A\t");
    EXPECT_NE(components[1].find("\tP0000002A_1\t0\tA0000002A=\"TRUE\"\tF0000002A_1"),
              std::string::npos);
    EXPECT_NE(components[2].find("\tTARGETDIR\t4\tA0000002B=\"TRUE\"\tR0000002B"),
              std::string::npos);
    EXPECT_EQ(dump("File"),
              (std::vector<std::string>{
                  "File\tComponent_\tFileName\tFileSize\tVersion\tAttributes\tSequence\tSourcePath",
                  "F0000002A_1\tC0000002A\ta.txt\t6\t\t16384\t1\tbin\\a.txt",
                  "F0000002A_2\tC0000002A\tbig.dat\t200000\t\t16384\t2\tbin\\big.dat",
                  "F0000002A_3\tC0000002A\tempty.txt\t0\t\t16384\t3\tbin\\empty.txt"}));
    EXPECT_EQ(dump("Registry")[1],
              "R0000002B\t2\t[P0000002B_1]\t[P0000002B_2]\t[P0000002B_3]\tC0000002B");
    EXPECT_EQ(dump("Directory"),
              (std::vector<std::string>{"Directory\tDirectory_Parent\tDefaultDir",
                                        "TARGETDIR\t\tSourceDir", "P0000002A_1\tTARGETDIR\t.",
                                        "P0000002C_1\tTARGETDIR\t.", "P0000002D_1\tTARGETDIR\t."}));
    EXPECT_EQ(dump("CreateFolder")[1], "P0000002C_1\tC0000002C");
    EXPECT_EQ(dump("Shortcut")[1],
              "S0000002D\tP0000002D_1\tMy Too~1|My Tool\tC0000002D\t[P0000002D_2]\t[P0000002D_3]"
              "\tThe \"best\" tool\t[P0000002D_4]\t0\t1\t");
    EXPECT_EQ(dump("_FileData")[2], "F0000002A_2\t<200000 bytes>");
    EXPECT_EQ(dump("_FileHash")[1],
              "F0000002A_1\t5891b5b522d5df086d0ff0b110fbd9d21bb4fc7163af34d08286a2e846f6be03");
    EXPECT_EQ(dump("_FileHash").size(), 4u);
    const auto summary = dump("_SummaryInformation");
    EXPECT_EQ(summary, (std::vector<std::string>{"PID\tValue", "7\tIntel;1033",
                                                 "9\t" + kSampleState, "14\t200", "15\t0"}));
    const auto properties = dump("Property");
    EXPECT_EQ(properties[1], "ProductCode\t" + kSampleProduct);
    EXPECT_EQ(properties[3], "ProductVersion\t1.2.3");
    EXPECT_EQ(properties.back(), "P0000002B_3\tBob$QUOTE$s");
    EXPECT_EQ(kstpkg({"dump", package().string(), "IniFile"}).exitCode, 1);
}

TEST_F(Kstpkg, BuildRefusesWhatThePackageCannotCarry) {
    const std::string header =
        "product: " + kSampleProduct + "\nstate: " + kSampleState + "\nversion: 1.0\n\n";
    const struct {
        std::string body;
        std::string message;
    } cases[] = {
        {"statement: Install Service\npackage: 00000001\n| svc.exe\n| C:\\x\n|\n| S\n| S\n|\n|\n"
         "| maybe\n",
         "sample.kst:5: \"Install Service\" argument 8 is TRUE or FALSE"},
        {"statement: Control Service\npackage: 00000001\n| S\n|\n| start\n",
         "sample.kst:5: \"Control Service\" argument 3 is the events"},
        {"statement: Edit INI File\npackage: 00000001\n| x\n",
         "sample.kst:5: the package cannot carry \"Edit INI File\""},
        {"statement: Create Folder\n| C:\\x\n",
         "sample.kst:5: \"Create Folder\" needs a package id"},
        {"statement: Create Folder\npackage: 00000001\n| a\n\nstatement: Create Folder\npackage: "
         "00000001\n| b\n",
         "sample.kst:9: the package id 00000001 is used twice"},
        {"statement: Write Registry\npackage: 00000001\n| 0\n| 7\n| K\n",
         "sample.kst:5: \"Write Registry\" argument 2"},
        {"statement: Write Registry\npackage: 00000001\n| 0\n| 2\n| K\n| N\n| V\n| FALSE\n| "
         "DWORD\n",
         "sample.kst:5: \"Write Registry\" argument 7"},
        {"statement: Install Files\npackage: 00000001\n| bin\n| *.exe\n| C:\\x\n",
         "sample.kst:5: no file of"},
        {"statement: Install Files\npackage: 00000001\n| ..\n| *\n| C:\\x\n",
         "must lie inside the payload"},
        {"statement: Install Files\npackage: 00000001\n| bin\n| *\n|\n", "needs a target folder"},
        {"statement: Install Files\npackage: 00000001\n| bin\n| *\n| C:\\x\n| compressed\n",
         "unknown option"},
        {"row: IniFile|IniFile=x\n", "sample.kst:4: the package cannot carry IniFile rows"},
        {"row: Feature|Nonsense=1\n", "sample.kst:4: the row cannot be added"},
        {"row: Property|Property=X|Value=1\nrow: Property|Property=X|Value=2\n",
         "sample.kst:5: the Property row of the key \"X\" is given twice (first at line 4)"},
        {"row: File|File=F00000001_1|Component_=C00000001|FileName=a.txt|FileSize=2|"
         "Attributes=16384|SourcePath=bin\\a.txt\n\nstatement: Install Files\npackage: "
         "00000001\n| bin\n| a.txt\n| C:\\x\n",
         "sample.kst:4: the File row F00000001_1 says FileSize 2 but its data holds 6 bytes"},
        {"row: File|File=F00000001_2|Component_=C00000001|FileName=x.txt|FileSize=1|"
         "Attributes=8192|SourcePath=bin\\x.txt\n\nstatement: Install Files\npackage: "
         "00000001\n| bin\n| a.txt\n| C:\\x\n",
         "sample.kst:4: the File row F00000001_2 is external but the payload holds no bin\\x.txt"},
        // Two files or shortcuts of one name (without regard to case) in one folder, however
        // the folder is written or reached.
        {"statement: Install Files\npackage: 00000001\n| bin\n| a.txt\n| C:\\x\n\n"
         "statement: Install Files\npackage: 00000002\n| up\n| A.TXT\n| c:/X/\n",
         "sample.kst:11: two files of one name in one folder (names compared without regard to "
         "case): bin\\a.txt (line 5) and up\\A.TXT (line 11) both install C:\\x\\a.txt"},
        {"statement: Install Files\npackage: 00000001\n| bin\n| a.txt\n| $TARGETDIR$\n\n"
         "statement: Install Files\npackage: 00000002\n| bin\n| a.txt\n| $TARGETDIR$\\.\\\n",
         "bin\\a.txt (line 5) and bin\\a.txt (line 11) both install $TARGETDIR$\\a.txt"},
        {"row: Directory|Directory=D1|Directory_Parent=P00000002_1|DefaultDir=sub\n"
         "row: Component|Component=C00000002|Directory_=D1|KeyPath=F00000002_1\n\n"
         "statement: Install Files\npackage: 00000001\n| bin\n| a.txt\n| C:\\x\\sub\n\n"
         "statement: Install Files\npackage: 00000002\n| up\n| A.TXT\n| C:\\x\n",
         "bin\\a.txt (line 7) and up\\A.TXT (line 13) both install C:\\x\\sub\\a.txt"},
        {"statement: Create Shortcut\npackage: 00000001\n| C:\\t.exe\n| My Tool\n| C:\\menu\n\n"
         "statement: Create Shortcut\npackage: 00000002\n| C:\\u.exe\n| MY TOOL\n| "
         "C:\\Menu\\\n",
         "sample.kst:11: two files of one name in one folder (names compared without regard to "
         "case): the shortcut \"My Tool\" (line 5) and the shortcut \"MY TOOL\" (line 11) both "
         "install C:\\menu\\My Tool.lnk"},
    };
    for (const auto& c : cases) {
        // A header paragraph ends with a blank line, so a row: line joins the header.
        const std::string source = c.body.rfind("row:", 0) == 0
                                       ? header.substr(0, header.size() - 1) + c.body
                                       : header + c.body;
        ProcessResult r = build(source);
        EXPECT_EQ(r.exitCode, 1) << c.body;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.body << " -> " << r.err;
        EXPECT_FALSE(fs::exists(package())) << c.body;
    }
    // "package: -" leaves a statement out on purpose; commented statements are not read.
    ProcessResult r = build(header + "statement: Create Folder\npackage: -\n| x\n\n"
                                     "statement: Install Service\nflag: C\n| x\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;
}

TEST_F(Kstpkg, InstallThenRemoveLeavesTheMachineAsItWas) {
    ASSERT_EQ(build(sampleSource()).exitCode, 0);
    for (const std::string allUsers : {"1", ""}) {
        SCOPED_TRACE("ALLUSERS=" + allUsers);
        // What was there before stays: a value beside the product's and a folder it shares.
        ASSERT_EQ(runProcess(std::string(BVS_BIN_DIR) + "/bvsreg",
                             {"set", "HKLM\\SOFTWARE\\Sample", "Keep", "1"})
                      .exitCode,
                  0);
        writeFile(onC("Program Files/Other/x.txt"), "other");
        const auto before = snapshot();

        std::vector<std::string> props = sampleProperties();
        props.insert(props.end(), {"ADDLOCAL=ALL", "ALLUSERS=" + allUsers});
        ProcessResult r = install(props);
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ(lines(r.out).back(), "0: The operation completed successfully.");
        EXPECT_EQ(readFile(onC("Program Files/Sample/a.txt")), "hello\n");
        EXPECT_EQ(readFile(onC("Program Files/Sample/big.dat")), bigData());
        EXPECT_TRUE(fs::exists(onC("Program Files/Sample/empty.txt")));
        EXPECT_FALSE(fs::exists(onC("Program Files/Sample/skip.bin")));
        EXPECT_TRUE(fs::is_directory(onC("Program Files/Sample/logs")));
        EXPECT_EQ(
            readFile(onC("Users/Public/Desktop/My Tool.lnk")),
            "[Shortcut]\r\nTarget=C:\\Program Files\\Sample\\a.txt\r\nArguments=--fast\r\n"
            "WorkingDirectory=\r\nDescription=The \"best\" tool\r\nIconLocation=\r\nShowCmd=1\r\n");
        const auto get = [](const std::string& name) {
            return runProcess(std::string(BVS_BIN_DIR) + "/bvsreg",
                              {"get", "HKLM\\SOFTWARE\\Sample", name});
        };
        EXPECT_EQ(get("Owner").out, "Bob's\n");
        EXPECT_EQ(get("Skipped").exitCode, 1);
        EXPECT_EQ(query(), installed(kSampleState));
        const std::string uninstall =
            std::string(allUsers.empty() ? "HKCU" : "HKLM") +
            "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + kSampleProduct;
        EXPECT_EQ(
            runProcess(std::string(BVS_BIN_DIR) + "/bvsreg", {"get", uninstall, "DisplayVersion"})
                .out,
            "1.2.3\n");
        EXPECT_TRUE(fs::exists(onC("Windows/Installer/" + kSampleProduct + ".msi")));

        r = install({"REMOVE=ALL"});
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ(query(), "State: -1\n");
        EXPECT_EQ(snapshot(), before);
    }
}

// A drive whose folder is a link to another disk (a drive moved for room) is the machine's drive
// as any other: the package installs onto it and goes again, and bvssc answers as ever.
TEST_F(Kstpkg, ADriveMovedToAnotherDiskServesAsAnyOther) {
    ASSERT_EQ(build(sampleSource()).exitCode, 0);
    const fs::path disk = machine_.root() / "disk2" / "c";
    fs::create_directories(disk.parent_path());
    fs::rename(machine_.root() / "drive_c", disk);
    fs::create_directory_symlink(disk, machine_.root() / "drive_c");
    const auto before = snapshot();

    std::vector<std::string> props = sampleProperties();
    props.insert(props.end(), {"ADDLOCAL=ALL", "ALLUSERS=1"});
    ProcessResult r = install(props);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(lines(r.out).back(), "0: The operation completed successfully.");
    EXPECT_EQ(readFile(disk / "Program Files/Sample/a.txt"), "hello\n");
    r = runProcess(std::string(BVS_BIN_DIR) + "/bvssc", {"query", "BVSWebServer"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "NOT_INSTALLED\n");

    r = install({"REMOVE=ALL"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(snapshot(), before);
    EXPECT_TRUE(fs::is_symlink(machine_.root() / "drive_c"));
}

TEST_F(Kstpkg, RemovalKeepsTheFoldersThatHoldTheUsersFiles) {
    ASSERT_EQ(build(sampleSource()).exitCode, 0);
    std::vector<std::string> props = sampleProperties();
    props.insert(props.end(), {"ADDLOCAL=ALL", "ALLUSERS=1"});
    ASSERT_EQ(install(props).exitCode, 0);
    writeFile(onC("Program Files/Sample/logs/mine.log"), "the user's log");

    const ProcessResult r = install({"REMOVE=ALL"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    // The product's files go; the folder with the user's file stays, and so do its parents.
    EXPECT_FALSE(fs::exists(onC("Program Files/Sample/a.txt")));
    EXPECT_FALSE(fs::exists(onC("Users/Public/Desktop/My Tool.lnk")));
    EXPECT_EQ(readFile(onC("Program Files/Sample/logs/mine.log")), "the user's log");
    std::vector<std::string> left;
    for (const auto& e : fs::recursive_directory_iterator(onC("Program Files/Sample")))
        left.push_back(fs::relative(e.path(), onC("Program Files/Sample")).string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"logs", "logs/mine.log"}));
}

TEST_F(Kstpkg, AdvertiseRegistersWithoutInstalling) {
    ASSERT_EQ(build(sampleSource()).exitCode, 0);
    const auto before = snapshot();
    std::vector<std::string> props = sampleProperties();
    props.insert(props.end(), {"ADVERTISE=ALL", "ALLUSERS=1"});
    ASSERT_EQ(install(props).exitCode, 0);
    EXPECT_EQ(query(), "State: 1\nPackageCode: " + kSampleState + "\n");
    EXPECT_FALSE(fs::exists(onC("Program Files/Sample")));

    // The advertised product installs on request, and goes again.
    props.back() = "ALLUSERS=1";
    props.insert(props.end(), {"ADDLOCAL=ALL", "ADVERTISE="});
    ASSERT_EQ(install(props).exitCode, 0);
    EXPECT_EQ(query(), installed(kSampleState));
    EXPECT_TRUE(fs::exists(onC("Program Files/Sample/a.txt")));
    ASSERT_EQ(install({"REMOVE=ALL"}).exitCode, 0);
    EXPECT_EQ(snapshot(), before);
}

TEST_F(Kstpkg, MessageStreamKeepsItsArithmetic) {
    ASSERT_EQ(build(sampleSource()).exitCode, 0);
    std::vector<std::string> props = sampleProperties();
    props.insert(props.end(), {"ADDLOCAL=ALL", "ALLUSERS=1", "--trace"});
    ProcessResult r = install(props);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto trace = lines(r.out);
    ASSERT_GE(trace.size(), 6u);
    EXPECT_EQ(trace[0], "INITIALIZE ");
    EXPECT_EQ(trace[1], "COMMONDATA 1: 0 2: 1033 3: 1252");
    EXPECT_EQ(trace[2], "COMMONDATA 1: 1 2: Sample");

    const Stream stream = readStream(trace);
    const auto& [total, done, actions, chunks] = stream;
    EXPECT_EQ(actions, (std::vector<std::string>{"InstallValidate", "CreateFolders", "InstallFiles",
                                                 "CreateShortcuts", "WriteRegistryValues",
                                                 "RegisterProduct", "PublishProduct"}));
    EXPECT_EQ(total,
              200000 + 6 + 1 + 5 * 1000); // the empty file counts 1, the five other items 1000
    EXPECT_EQ(done, total);
    EXPECT_EQ(chunks.at("big.dat"),
              (std::vector<long long>{65536, 65536, 65536, 200000 - 3 * 65536}));
    EXPECT_EQ(chunks.at("a.txt"), (std::vector<long long>{6}));
    EXPECT_EQ(chunks.at("empty.txt"), (std::vector<long long>{1}));
    EXPECT_EQ(trace[trace.size() - 3],
              "INFO Product: Sample -- Installation completed successfully.");
    EXPECT_EQ(trace[trace.size() - 2], "TERMINATE ");
}

// A package whose file data was damaged, or whose File rows disagree with their data, or
// whose keyed tables hold a key twice, installs nothing: a damaged file's data is found while
// it is written (after other files, so the rollback has work to do) and the whole run is
// rolled back; a duplicate key is refused before anything changes.
TEST_F(Kstpkg, DamagedResizedOrDuplicatedRowsAreRefusedWithRollback) {
    const std::string flipBigByte =
        "UPDATE _FileData SET Data = substr(Data, 1, 99999) || x'FF' || substr(Data, 100001) "
        "WHERE File_ = 'F0000002A_2'";
    ASSERT_EQ(build(sampleSource()).exitCode, 0);
    const fs::path good = work_ / "good.msi";
    fs::copy_file(package(), good);
    const struct {
        const char* name;
        std::string edit; ///< SQL run on the package
        std::string code; ///< the result line's start
        std::string why;  ///< in the log (standard error)
    } cases[] = {
        {"a flipped byte", flipBigByte,
         "1603: ", "(F0000002A_2) does not match the checksum the package records for it"},
        // A package that records checksums needs one for each file: without it the damaged
        // byte would go unseen.
        {"a flipped byte and its checksum emptied",
         flipBigByte + "; UPDATE _FileHash SET SHA256 = '' WHERE File_ = 'F0000002A_2'", "1603: ",
         "no checksum of the data of the file C:\\Program Files\\Sample\\big.dat "
         "(F0000002A_2)"},
        {"a flipped byte and its checksum NULL (a table without the NOT NULL)",
         flipBigByte + "; CREATE TABLE t AS SELECT * FROM _FileHash; DROP TABLE _FileHash; "
                       "ALTER TABLE t RENAME TO _FileHash; UPDATE _FileHash SET SHA256 = NULL "
                       "WHERE File_ = 'F0000002A_2'",
         "1603: ", "no checksum of the data of the file C:\\Program Files\\Sample\\big.dat"},
        {"a flipped byte and its checksum row deleted",
         flipBigByte + "; DELETE FROM _FileHash WHERE File_ = 'F0000002A_2'",
         "1603: ", "(F0000002A_2)"},
        {"a flipped byte and its checksum row naming another key",
         flipBigByte + "; UPDATE _FileHash SET File_ = 'Elsewhere' WHERE File_ = 'F0000002A_2'",
         "1603: ", "(F0000002A_2)"},
        {"a size too large", "UPDATE File SET FileSize = 7 WHERE File = 'F0000002A_1'",
         "1603: ", "(F0000002A_1) holds 6 bytes where its File row says 7"},
        {"a negative size", "UPDATE File SET FileSize = -6 WHERE File = 'F0000002A_1'",
         "1603: ", "holds 6 bytes where its File row says -6"},
        {"a size of 999 for an empty file",
         "UPDATE File SET FileSize = 999 WHERE File = 'F0000002A_3'",
         "1603: ", "(F0000002A_3) holds 0 bytes where its File row says 999"},
        {"5 MB of data for a size of 2",
         "UPDATE _FileData SET Data = zeroblob(5242880) WHERE File_ = 'F0000002A_3';"
         "UPDATE File SET FileSize = 2 WHERE File = 'F0000002A_3'",
         "1603: ", "holds 5242880 bytes where its File row says 2"},
        {"a File key twice", withoutKey("File", "File = 'F0000002A_1'"),
         "1620: ", "the File table holds the key \"F0000002A_1\" twice"},
        {"a Registry key twice", withoutKey("Registry", "Registry = 'R0000002B'"),
         "1620: ", "the Registry table holds the key \"R0000002B\" twice"},
        {"a Property key twice", withoutKey("Property", "Property = 'ProductName'"),
         "1620: ", "the Property table holds the key \"ProductName\" twice"},
    };
    std::vector<std::string> props = sampleProperties();
    props.insert(props.end(), {"ADDLOCAL=ALL", "ALLUSERS=1"});
    const auto before = snapshot();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::copy_file(good, package(), fs::copy_options::overwrite_existing);
        editPackage(package(), c.edit);
        const ProcessResult r = install(props);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(lines(r.out).back().rfind(c.code, 0), 0u) << r.out;
        EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
        if (c.code == "1603: ") {
            EXPECT_NE(r.err.find("Error 1335. The cabinet file 'sample.msi' required for this "
                                 "installation is corrupt and cannot be used."),
                      std::string::npos)
                << r.err;
        }
        EXPECT_EQ(query(), "State: -1\n");
        EXPECT_EQ(snapshot(), before);
    }

    // A package built before the checksums were kept installs, and says what it could not check.
    fs::copy_file(good, package(), fs::copy_options::overwrite_existing);
    editPackage(package(), "DROP TABLE _FileHash");
    const ProcessResult r = install(props);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.err.find("The package records no checksums of its files' data"), std::string::npos)
        << r.err;
    EXPECT_EQ(readFile(onC("Program Files/Sample/big.dat")), bigData());
}

TEST_F(Kstpkg, PackagesThatCannotBeRun) {
    writeFile(work_ / "text.msi", "package");
    const struct {
        std::vector<std::string> args;
        std::string result;
    } cases[] = {
        {{"install", (work_ / "text.msi").string()},
         "1620: This installation package could not be opened. Contact"},
        {{"install", (work_ / "missing.msi").string()},
         "1619: This installation package could not be opened. Verify"},
        {{"install", (work_ / "text.msi").string(), "REMOVE=ALL"}, "1620: "},
    };
    for (const auto& c : cases) {
        ProcessResult r = kstpkg(c.args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out.rfind(c.result, 0), 0u) << r.out;
    }
    EXPECT_EQ(readFile(work_ / "text.msi"), "package");
    ASSERT_EQ(build(sampleSource()).exitCode, 0);
    for (const char* mode : {"REMOVE=ALL", "REINSTALL=ALL"}) {
        ProcessResult r = install({mode});
        EXPECT_EQ(r.out.rfind("1605: ", 0), 0u) << mode << ": " << r.out;
    }
}

TEST_F(Kstpkg, RepairWritesWhatIsMissingAndKeepsChanges) {
    ASSERT_EQ(build(sampleSource()).exitCode, 0);
    std::vector<std::string> props = sampleProperties();
    props.insert(props.end(), {"ADDLOCAL=ALL", "ALLUSERS=1"});
    ASSERT_EQ(install(props).exitCode, 0);
    fs::remove(onC("Program Files/Sample/big.dat"));
    writeFile(onC("Program Files/Sample/a.txt"), "changed by the user");
    ASSERT_EQ(runProcess(std::string(BVS_BIN_DIR) + "/bvsreg",
                         {"delete", "HKLM\\SOFTWARE\\Sample", "Owner"})
                  .exitCode,
              0);

    // A repair with none of the setup's properties works from the record.
    ProcessResult r = install({"REINSTALL=ALL", "REINSTALLMODE=vomus"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(readFile(onC("Program Files/Sample/big.dat")), bigData());
    EXPECT_EQ(readFile(onC("Program Files/Sample/a.txt")), "changed by the user");
    EXPECT_EQ(
        runProcess(std::string(BVS_BIN_DIR) + "/bvsreg", {"get", "HKLM\\SOFTWARE\\Sample", "Owner"})
            .out,
        "Bob's\n");

    // Another build of the product (another package code) is refused unless it reinstalls.
    ASSERT_EQ(build(sampleSource("{BBBBBBBB-BBBB-CCCC-DDDD-EEEEEEEEEEEE}"), "next").exitCode, 0);
    EXPECT_EQ(install({"ADDLOCAL=ALL"}, "next").out.rfind("1638: ", 0), 0u);
    EXPECT_EQ(install({"REINSTALL=ALL", "REINSTALLMODE=vomus"}, "next").exitCode, 0);
    EXPECT_EQ(query(), installed("{BBBBBBBB-BBBB-CCCC-DDDD-EEEEEEEEEEEE}"));
}

TEST_F(Kstpkg, PermanentAndNeverOverwriteFilesSurvive) {
    ASSERT_EQ(build(sampleSource(kSampleState, "permanent; neveroverwrite")).exitCode, 0);
    writeFile(onC("Program Files/Sample/a.txt"), "the user's data");
    std::vector<std::string> props = sampleProperties();
    props.insert(props.end(), {"ADDLOCAL=ALL", "ALLUSERS=1"});
    ASSERT_EQ(install(props).exitCode, 0);
    // The component's key path (a.txt) was there: its files are left alone.
    EXPECT_EQ(readFile(onC("Program Files/Sample/a.txt")), "the user's data");
    EXPECT_FALSE(fs::exists(onC("Program Files/Sample/big.dat")));

    fs::remove(onC("Program Files/Sample/a.txt"));
    ASSERT_EQ(install({"REMOVE=ALL"}).exitCode, 0);
    ASSERT_EQ(install(props).exitCode, 0);
    EXPECT_EQ(readFile(onC("Program Files/Sample/big.dat")), bigData());
    ASSERT_EQ(install({"REMOVE=ALL"}).exitCode, 0);
    // Permanent: removal keeps the files, the rest of the product goes.
    EXPECT_EQ(readFile(onC("Program Files/Sample/big.dat")), bigData());
    EXPECT_FALSE(fs::exists(onC("Users/Public/Desktop/My Tool.lnk")));
    EXPECT_EQ(query(), "State: -1\n");
}

TEST_F(Kstpkg, ExternalFilesComeFromTheDataFolder) {
    ASSERT_EQ(build(sampleSource(kSampleState, "external")).exitCode, 0);
    EXPECT_EQ(table(kstpkg({"dump", package().string(), "_FileData"})).size(), 1u); // header only
    std::vector<std::string> props = sampleProperties();
    props.insert(props.end(), {"ADDLOCAL=ALL", "ALLUSERS=1", "SRCDIR=C:\\Media\\data\\"});

    // Without the data folder the run fails before it changes anything.
    ProcessResult r = install(props);
    EXPECT_EQ(lines(r.out).back(), "1603: Fatal error during installation.");
    EXPECT_NE(r.err.find("Source file not found"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(onC("Program Files/Sample")));

    fs::create_directories(onC("Media/data"));
    fs::copy(work_ / "payload" / "bin", onC("Media/data/bin"));
    r = install(props);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(readFile(onC("Program Files/Sample/big.dat")), bigData());
}

TEST_F(Kstpkg, RegistryValueKinds) {
    // Argument 7 picks the kind; a text beginning with "#" and a number is a DWORD, as in the
    // installer's Registry table. Statement 0000003F removes a value on install.
    std::string source =
        "product: " + kSampleProduct + "\nstate: " + kSampleState + "\nversion: 1.0\n";
    const struct {
        const char* id;
        const char* name;
        const char* kind;
        const char* value;
    } rows[] = {{"00000031", "Number", "FALSE", "#16"},
                {"00000032", "Expand", "TRUE", "%SystemRoot%\\x"},
                {"00000033", "Bytes", "BINARY", "0A0bFF"},
                {"00000034", "List", "APPEND", "second"},
                {"00000035", "Hash", "FALSE", "##1"}};
    for (const auto& r : rows)
        source += std::string("row: Property|Property=P") + r.id + "_3|Value=" + r.value + "\n";
    source += "\n";
    std::vector<std::string> props = {"ALLUSERS=1", "A0000003F=TRUE", "P0000003F_1=SOFTWARE\\Kinds",
                                      "P0000003F_2=Old"};
    for (const auto& r : rows) {
        source += std::string("statement: Write Registry\npackage: ") + r.id +
                  "\n| 0\n| 2\n| K\n| N\n| V\n| FALSE\n| " + r.kind + "\n\n";
        props.insert(props.end(), {std::string("A") + r.id + "=TRUE",
                                   std::string("P") + r.id + "_1=SOFTWARE\\Kinds",
                                   std::string("P") + r.id + "_2=" + r.name});
    }
    source += "statement: Write Registry\npackage: 0000003F\n| 10\n| 2\n| K\n| N\n";
    ASSERT_EQ(build(source).exitCode, 0);

    const std::string bvsreg = std::string(BVS_BIN_DIR) + "/bvsreg";
    auto exported = [&] {
        std::string text = runProcess(bvsreg, {"export", "HKLM\\SOFTWARE\\Kinds"}).out;
        text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
        return text;
    };
    ASSERT_EQ(runProcess(bvsreg, {"set", "HKLM\\SOFTWARE\\Kinds", "List", "first", "--type",
                                  "REG_MULTI_SZ"})
                  .exitCode,
              0);
    ASSERT_EQ(runProcess(bvsreg, {"set", "HKLM\\SOFTWARE\\Kinds", "Old", "x"}).exitCode, 0);
    ProcessResult r = install(props);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(exported(),
              "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kinds]\n"
              "\"List\"=hex(7):66,00,69,00,72,00,73,00,74,00,00,00,73,00,65,00,63,00,6f,00,6e,00,"
              "64,00,00,00,00,00\n"
              "\"Number\"=dword:00000010\n"
              "\"Expand\"=hex(2):25,00,53,00,79,00,73,00,74,00,65,00,6d,00,52,00,6f,00,6f,00,74,00,"
              "25,00,5c,00,78,00,00,00\n"
              "\"Bytes\"=hex:0a,0b,ff\n"
              "\"Hash\"=\"#1\"\n\n");

    // Removal takes back what the run added, and leaves what was there.
    ASSERT_EQ(install({"REMOVE=ALL"}).exitCode, 0);
    EXPECT_EQ(exported(),
              "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kinds]\n"
              "\"List\"=hex(7):66,00,69,00,72,00,73,00,74,00,00,00,00,00\n\n");
}

TEST_F(Kstpkg, SettingKeptWhereItIsAlreadyAndAtRemoval) {
    // Argument 6 "permanent;neveroverwrite": a default setting that a removal keeps and a later
    // installation leaves as the user changed it.
    ASSERT_EQ(build("product: " + kSampleProduct + "\nstate: " + kSampleState +
                    "\nversion: 1.0\n\nstatement: Write Registry\npackage: 00000031\n| 0\n| "
                    "2\n| SOFTWARE\\Kept\n| Port\n| 80\n| permanent;neveroverwrite\n| FALSE\n")
                  .exitCode,
              0);
    const std::string bvsreg = std::string(BVS_BIN_DIR) + "/bvsreg";
    const std::vector<std::string> props = {"ALLUSERS=1", "A00000031=TRUE",
                                            "P00000031_1=SOFTWARE\\Kept", "P00000031_2=Port",
                                            "P00000031_3=80"};
    const auto port = [&] {
        return runProcess(bvsreg, {"get", "HKLM\\SOFTWARE\\Kept", "Port"}).out;
    };
    ASSERT_EQ(install(props).exitCode, 0);
    EXPECT_EQ(port(), "80\n");
    ASSERT_EQ(runProcess(bvsreg, {"set", "HKLM\\SOFTWARE\\Kept", "Port", "8081"}).exitCode, 0);
    ASSERT_EQ(install({"REMOVE=ALL"}).exitCode, 0);
    EXPECT_EQ(port(), "8081\n");
    ASSERT_EQ(install(props).exitCode, 0);
    EXPECT_EQ(port(), "8081\n");
}

namespace {

// A trace line with the time of an ACTIONSTART left out, so that runs compare.
std::string untimed(const std::string& line) {
    if (line.rfind("ACTIONSTART Action ", 0) != 0) return line;
    return "ACTIONSTART Action" + line.substr(line.find(": ", 19) + 1);
}

} // namespace

TEST_F(Kstpkg, CancelAtEveryMessageLeavesTheMachineAsItWas) {
    ASSERT_EQ(build(sampleSource()).exitCode, 0);
    std::vector<std::string> props = sampleProperties();
    props.insert(props.end(), {"ADDLOCAL=ALL", "ALLUSERS=1", "--trace"});
    const auto before = snapshot();
    const ProcessResult whole = install(props);
    ASSERT_EQ(whole.exitCode, 0) << whole.err;
    const auto messages = lines(whole.out);
    const size_t count = messages.size() - 1; // the result line is last
    ASSERT_EQ(install({"REMOVE=ALL"}).exitCode, 0);
    ASSERT_EQ(snapshot(), before);

    props.insert(props.end(), {"--cancel-at", ""});
    for (size_t k = 1; k <= count; ++k) {
        SCOPED_TRACE("cancel at " + std::to_string(k) + ": " + messages[k - 1]);
        props.back() = std::to_string(k);
        const ProcessResult r = install(props);
        const auto out = lines(r.out);
        ASSERT_GT(out.size(), k);
        for (size_t i = 0; i < k; ++i)
            EXPECT_EQ(untimed(out[i]), untimed(messages[i]));
        if (k + 2 > count) {
            // The closing INFO and TERMINATE come after the run has committed.
            EXPECT_EQ(out.back(), "0: The operation completed successfully.");
            ASSERT_EQ(install({"REMOVE=ALL"}).exitCode, 0);
            continue;
        }
        EXPECT_EQ(out.back(), "1602: User cancelled installation.");
        // The rollback's own stream follows the cancelled message: 1000 ticks per undo record.
        ASSERT_GT(out.size(), k + 4);
        EXPECT_EQ(untimed(out[k]), "ACTIONSTART Action Rollback. Rolling back action:");
        long long ticks = -1;
        ASSERT_EQ(std::sscanf(out[k + 1].c_str(), "PROGRESS 1: 0 2: %lld 3: 1 4: 0", &ticks), 1)
            << out[k + 1];
        size_t undone = 0;
        for (size_t i = k + 2; i + 3 < out.size(); i += 2, ++undone) {
            EXPECT_EQ(out[i].rfind("ACTIONDATA ", 0), 0u) << out[i];
            EXPECT_EQ(out[i + 1], "PROGRESS 1: 2 2: 1000");
        }
        EXPECT_EQ(ticks, static_cast<long long>(undone) * 1000);
        EXPECT_EQ(out[out.size() - 3], "INFO Product: Sample -- Installation operation failed.");
        EXPECT_EQ(out[out.size() - 2], "TERMINATE ");
        EXPECT_EQ(snapshot(), before);
    }
}

namespace {

// A small product in two builds, from the payload folders v1 and v2: a database the user
// writes to (unversioned), a versioned tool, and an owner text from the Property table.
// A build of the board product; its version is the product's and its tool.txt's.
std::string boardSource(const std::string& build, const std::string& state,
                        const std::string& owner, const std::string& version) {
    return "product: " + kSampleProduct + "\nstate: " + state +
           "\ntitle: Board\nversion: " + version +
           "\npublisher: Quedlowbet\n"
           "row: Property|Property=P00000052_3|Value=" +
           owner +
           "\nrow: File|File=F00000051_2|Component_=C00000051|FileName=tool.txt|FileSize=7|"
           "Version=" +
           version + "|Attributes=16384|Sequence=2|SourcePath=" + build +
           "\\tool.txt\n\n"
           "statement: Install Files\npackage: 00000051\n| " +
           build +
           "\n| *\n| $TARGETDIR$\n|\n\n"
           "statement: Write Registry\npackage: 00000052\n| 0\n| 2\n| SOFTWARE\\Board\n| Owner\n"
           "| $OWNER$\n| FALSE\n| FALSE\n";
}

const std::vector<std::string> kBoardProperties = {
    "A00000051=TRUE",    "P00000051_1=C:\\Board",
    "A00000052=TRUE",    "P00000052_1=SOFTWARE\\Board",
    "P00000052_2=Owner", "ALLUSERS=1",
    "ADDLOCAL=ALL"};

const std::string kBoardNext = "{BBBBBBBB-BBBB-CCCC-DDDD-EEEEEEEEEEEE}";

} // namespace

class KstpkgBoard : public Kstpkg {
  protected:
    void SetUp() override {
        Kstpkg::SetUp();
        for (const char* build : {"v1", "v2"}) {
            writeFile(work_ / "payload" / build / "bvs2k.mdb", std::string("db ") + build);
            writeFile(work_ / "payload" / build / "tool.txt", std::string("tool ") + build);
        }
        ASSERT_EQ(build(boardSource("v1", kSampleState, "Ann", "1.0"), "v1").exitCode, 0);
        ASSERT_EQ(build(boardSource("v2", kBoardNext, "Bea", "2.0"), "v2").exitCode, 0);
    }
    std::string owner() {
        return runProcess(std::string(BVS_BIN_DIR) + "/bvsreg",
                          {"get", "HKLM\\SOFTWARE\\Board", "Owner"})
            .out;
    }
};

TEST_F(KstpkgBoard, UpgradeKeepsTheUsersDatabaseAndReplacesWhatIsNewer) {
    ASSERT_EQ(install(kBoardProperties, "v1").exitCode, 0);
    writeFile(onC("Board/bvs2k.mdb"), "the user's boards");
    writeFile(onC("Board/tool.txt"), "patched by hand");

    // The next build, run with none of the setup's properties: the database the user wrote
    // is kept, the tool (version 2.0 over 1.0) is replaced, and the changed owner text of the
    // Property table is written.
    ProcessResult r = install({"REINSTALL=ALL", "REINSTALLMODE=vomus"}, "v2");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(readFile(onC("Board/bvs2k.mdb")), "the user's boards");
    EXPECT_EQ(readFile(onC("Board/tool.txt")), "tool v2");
    EXPECT_EQ(owner(), "Bea\n");
    EXPECT_EQ(query(), installed(kBoardNext));

    // A repair with the same build keeps what the user changed and restores what is missing.
    writeFile(onC("Board/tool.txt"), "patched by hand again");
    fs::remove(onC("Board/bvs2k.mdb"));
    ASSERT_EQ(install({"REINSTALL=ALL", "REINSTALLMODE=vomus"}, "v2").exitCode, 0);
    EXPECT_EQ(readFile(onC("Board/tool.txt")), "patched by hand again");
    EXPECT_EQ(readFile(onC("Board/bvs2k.mdb")), "db v2");
}

TEST_F(KstpkgBoard, PatchChangesAFileAndAValueAndKeepsThePackageCode) {
    const std::string code = "{CCCCCCCC-1111-2222-3333-444444444444}";
    const fs::path patch = work_ / "board.msp";
    ProcessResult r = kstpkg(
        {"patch", package("v1").string(), package("v2").string(), patch.string(), "--code", code});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto deleted = table(kstpkg({"dump", patch.string(), "_PatchDelete"}));
    EXPECT_EQ(deleted.size(), 1u); // header only: the builds have the same rows
    EXPECT_EQ(table(kstpkg({"dump", patch.string(), "_FileData"})).size(), 3u);

    const auto before = snapshot();
    r = kstpkg({"apply", patch.string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(lines(r.out).back().rfind("1642: The upgrade cannot be installed", 0), 0u) << r.out;
    EXPECT_EQ(snapshot(), before);

    ASSERT_EQ(install(kBoardProperties, "v1").exitCode, 0);
    writeFile(onC("Board/bvs2k.mdb"), "the user's boards");
    r = kstpkg({"apply", patch.string(), "ALLUSERS=1"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(readFile(onC("Board/tool.txt")), "tool v2");
    EXPECT_EQ(readFile(onC("Board/bvs2k.mdb")), "the user's boards");
    EXPECT_EQ(owner(), "Bea\n");
    EXPECT_EQ(query(), installed(kSampleState) + "Patch: " + code + "\n");
    const fs::path cachedPatch = onC("Windows/Installer/" + code + ".msp");
    EXPECT_EQ(readFile(cachedPatch), readFile(patch));

    // Another build replaces the patched one, and its patches go with it.
    r = install({"REINSTALL=ALL", "REINSTALLMODE=vomus"}, "v2");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(query(), installed(kBoardNext));
    EXPECT_FALSE(fs::exists(cachedPatch));

    // The product removes cleanly, from its record.
    ASSERT_EQ(install({"REMOVE=ALL"}, "v2").exitCode, 0);
    EXPECT_EQ(snapshot(), before);
}

// A patch for another version of the product is refused before anything changes, naming both
// versions. A repair from the package the product was installed from needs the product's cached
// patches: when one is gone or something else stands in its place, it is asked for as a missing
// source is and the run fails before anything changes, so the files, the record and the list of
// patches keep agreeing; with the patch back, Retry finds it. A later patch for the version the
// first one leaves applies, and repairs merge both.
TEST_F(KstpkgBoard, ARunNeedsItsPatchesAndAPatchItsVersion) {
    writeFile(work_ / "payload" / "v3" / "bvs2k.mdb", "db v3");
    writeFile(work_ / "payload" / "v3" / "tool.txt", "tool v3");
    ASSERT_EQ(build(boardSource("v3", "{CDCDCDCD-BBBB-CCCC-DDDD-EEEEEEEEEEEE}", "Cy", "3.0"), "v3")
                  .exitCode,
              0);
    const std::string code = "{CCCCCCCC-1111-2222-3333-444444444444}";
    const std::string later = "{DDDDDDDD-1111-2222-3333-444444444444}";
    const fs::path patch = work_ / "board.msp", next = work_ / "next.msp";
    for (const auto& [from, to, out, c] :
         {std::tuple{"v1", "v2", patch, code}, std::tuple{"v2", "v3", next, later}})
        ASSERT_EQ(kstpkg({"patch", package(from).string(), package(to).string(), out.string(),
                          "--code", c})
                      .exitCode,
                  0);
    ASSERT_EQ(install(kBoardProperties, "v1").exitCode, 0);
    auto before = snapshot();
    ProcessResult r = kstpkg({"apply", next.string(), "ALLUSERS=1"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(lines(r.out).back().rfind("1642: ", 0), 0u) << r.out;
    EXPECT_NE(r.err.find("the patch updates version 2.0 of " + kSampleProduct +
                         ", and version 1.0 is installed"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(snapshot(), before);

    ASSERT_EQ(kstpkg({"apply", patch.string(), "ALLUSERS=1"}).exitCode, 0);
    const fs::path cached = onC("Windows/Installer/" + code + ".msp");
    const std::string repair[] = {"REINSTALL=ALL", "REINSTALLMODE=vomus"};
    fs::remove(cached);
    before = snapshot();
    const struct {
        const char* name;
        std::function<void()> place; ///< puts it where the cached patch was
        std::string why;
    } cases[] = {
        {"the patch deleted", [] {}, "there is no such file"},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(cached.c_str(), 0600), 0); },
         "it is a FIFO, not a regular file"},
        {"a folder", [&] { fs::create_directory(cached); }, "it is a folder, not a regular file"},
        {"another patch", [&] { fs::copy_file(next, cached); },
         "it is the patch " + later + ", not " + code},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.place();
        r = install({repair[0], repair[1]}, "v1");
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(lines(r.out).back().rfind("1603: ", 0), 0u) << r.out;
        EXPECT_NE(r.err.find("Error 1311. Source file not found: C:\\Windows\\Installer\\" + code +
                             ".msp (" + c.why + ")"),
                  std::string::npos)
            << r.err;
        fs::remove_all(cached);
        EXPECT_EQ(snapshot(), before); // the patched files, the record and the patch list
    }

    // Asked again, the repair finds the patch put back and restores the patched tool.
    fs::remove(onC("Board/tool.txt"));
    int asked = 0;
    bvs::msi::MsiSetExternalUI(
        [&](void*, unsigned type, std::string_view) {
            if ((type & 0xFF000000) != bvs::msi::INSTALLMESSAGE_ERROR) return bvs::msi::IDOK;
            ++asked;
            fs::copy_file(patch, cached);
            return bvs::msi::IDRETRY;
        },
        bvs::msi::INSTALLLOGMODE_ERROR, nullptr);
    EXPECT_EQ(bvs::msi::MsiInstallProduct(package("v1").string(), "REINSTALL=ALL"),
              bvs::msi::ERROR_SUCCESS);
    bvs::msi::MsiSetExternalUI({}, 0, nullptr);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(readFile(onC("Board/tool.txt")), "tool v2");

    // The patch for the version the first one leaves applies; a repair merges both.
    r = kstpkg({"apply", next.string(), "ALLUSERS=1"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    fs::remove(onC("Board/tool.txt"));
    r = install({repair[0], repair[1]}, "v1");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(readFile(onC("Board/tool.txt")), "tool v3");
    EXPECT_EQ(owner(), "Cy\n");
    EXPECT_EQ(query(), installed(kSampleState) + "Patch: " + code + "\nPatch: " + later + "\n");
}

// A removal needs none of the product's cached patches: whatever link stands in a copy's place
// (to a host file, even a whole patch there, to a device, to nothing, to a file of a drive), the
// product is removed and the link stays, with what it leads to, unread. A repair still asks for
// a patch that it cannot read through the link.
TEST_F(KstpkgBoard, ARemovalLeavesALinkInItsCachedPatchsPlace) {
    const std::string code = "{CCCCCCCC-1111-2222-3333-444444444444}";
    const fs::path patch = work_ / "board.msp";
    ASSERT_EQ(kstpkg({"patch", package("v1").string(), package("v2").string(), patch.string(),
                      "--code", code})
                  .exitCode,
              0);
    const std::string named = "C:\\Windows\\Installer\\" + code + ".msp";
    const fs::path cached = onC("Windows/Installer/" + code + ".msp");
    const fs::path onHost = work_ / "host.msp", inDrive = onC("Kept/board.msp");
    fs::copy_file(patch, onHost);
    writeFile(inDrive, readFile(patch));
    const struct {
        const char* name;
        fs::path target;
        bool readable; ///< a repair reads the patch through the link
    } cases[] = {
        {"a link to a patch on the host", onHost, false},
        {"a link to /dev/zero", "/dev/zero", false},
        {"a link to nothing", work_ / "gone.msp", false},
        {"a link within the drive", inDrive, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(install(kBoardProperties, "v1").exitCode, 0);
        ASSERT_EQ(kstpkg({"apply", patch.string(), "ALLUSERS=1"}).exitCode, 0);
        fs::remove(cached);
        fs::create_symlink(c.target, cached);
        ProcessResult r = install({"REINSTALL=ALL", "REINSTALLMODE=vomus"}, "v1");
        if (c.readable) {
            EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        } else {
            EXPECT_EQ(lines(r.out).back().rfind("1603: ", 0), 0u) << r.out;
            EXPECT_NE(r.err.find("Error 1311. Source file not found: " + named), std::string::npos)
                << r.err;
        }
        r = install({"REMOVE=ALL"}, "v1");
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_NE(r.err.find("The file " + named + " is left alone: "), std::string::npos) << r.err;
        EXPECT_EQ(query(), "State: -1\n");
        EXPECT_FALSE(fs::exists(onC("Board")));
        EXPECT_EQ(fs::read_symlink(cached), c.target);
        fs::remove(cached);
    }
    EXPECT_EQ(readFile(onHost), readFile(patch));
    EXPECT_EQ(readFile(inDrive), readFile(patch));
    EXPECT_FALSE(fs::exists(work_ / "gone.msp"));
}

// A patch's file data is checked as a package's is, and its keys too. A patch from a build made
// before the checksums were kept brings the newer build's, which the patched product keeps.
TEST_F(KstpkgBoard, DamagedPatchChangesNothing) {
    editPackage(package("v1"), "DROP TABLE _FileHash");
    const fs::path patch = work_ / "board.msp", damaged = work_ / "damaged.msp";
    ProcessResult r = kstpkg({"patch", package("v1").string(), package("v2").string(),
                              patch.string(), "--code", "{CCCCCCCC-1111-2222-3333-444444444444}"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_EQ(install(kBoardProperties, "v1").exitCode, 0);
    const auto before = snapshot();
    const struct {
        const char* name;
        std::string edit, result, why;
    } cases[] = {
        {"a damaged byte",
         "UPDATE _FileData SET Data = x'00' || substr(Data, 2) WHERE File_ = 'F00000051_2'",
         "1603: ", "Error 1335. The cabinet file 'damaged.msp' required for this installation"},
        {"a damaged byte and its checksum emptied",
         "UPDATE _FileData SET Data = x'00' || substr(Data, 2) WHERE File_ = 'F00000051_2';"
         "UPDATE _FileHash SET SHA256 = '' WHERE File_ = 'F00000051_2'",
         "1603: ", "no checksum of the data of the file C:\\Board\\tool.txt (F00000051_2)"},
        {"a damaged byte and its checksum row deleted",
         "UPDATE _FileData SET Data = x'00' || substr(Data, 2) WHERE File_ = 'F00000051_2';"
         "DELETE FROM _FileHash WHERE File_ = 'F00000051_2'",
         "1603: ", "no checksum of the data of the file C:\\Board\\tool.txt (F00000051_2)"},
        {"a File key twice", withoutKey("File", "File = 'F00000051_2'"),
         "1636: ", "the File table holds the key \"F00000051_2\" twice"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::copy_file(patch, damaged, fs::copy_options::overwrite_existing);
        editPackage(damaged, c.edit);
        r = kstpkg({"apply", damaged.string(), "ALLUSERS=1"});
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_EQ(lines(r.out).back().rfind(c.result, 0), 0u) << r.out;
        EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
        EXPECT_EQ(snapshot(), before);
    }
    r = kstpkg({"apply", patch.string(), "ALLUSERS=1"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(readFile(onC("Board/tool.txt")), "tool v2");
    const auto sums = table(kstpkg(
        {"dump", onC("Windows/Installer/" + kSampleProduct + ".msi").string(), "_FileHash"}));
    EXPECT_EQ(sums.size(), 3u); // the header and the newer build's two files
}

// A patch between two builds that record no checksums leaves the product's package without
// them: its files are checked by their sizes, as the builds' own are.
TEST_F(KstpkgBoard, PatchBetweenBuildsWithoutChecksumsIsCheckedBySize) {
    for (const char* build : {"v1", "v2"})
        editPackage(package(build), "DROP TABLE _FileHash");
    const fs::path patch = work_ / "board.msp";
    ASSERT_EQ(kstpkg({"patch", package("v1").string(), package("v2").string(), patch.string(),
                      "--code", "{CCCCCCCC-1111-2222-3333-444444444444}"})
                  .exitCode,
              0);
    ASSERT_EQ(install(kBoardProperties, "v1").exitCode, 0);
    const ProcessResult r = kstpkg({"apply", patch.string(), "ALLUSERS=1"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.err.find("checked against its size only"), std::string::npos) << r.err;
    EXPECT_EQ(readFile(onC("Board/tool.txt")), "tool v2");
}

namespace {

// A product of one "Install Files" statement that puts every file of the payload folder `build`
// into one component, and a shortcut `shortcut` ("name|description") to one of them in a menu
// folder; with `extra`, a second statement puts the files of `build`-extra into a component of
// its own, of the same feature, in a folder of its own.
std::string updateSource(const std::string& build, const std::string& state, bool extra,
                         const std::string& shortcut) {
    const size_t bar = shortcut.find('|');
    std::string source =
        "product: " + kSampleProduct + "\nstate: " + state +
        "\ntitle: Board\nversion: 1.0\n\nstatement: Install Files\npackage: "
        "00000081\n| " +
        build + "\n| *\n| $TARGETDIR$\n" +
        "\nstatement: Create Shortcut\npackage: 00000083\n| $TARGETDIR$\\keep.txt\n| " +
        shortcut.substr(0, bar) + "\n| $TARGETDIR$\\menu\n| " + shortcut.substr(bar + 1) + "\n";
    if (extra)
        source += "\nstatement: Install Files\npackage: 00000082\n| " + build +
                  "-extra\n| *\n| $TARGETDIR$\\extra\n";
    return source;
}

const std::vector<std::string> kUpdateProperties = {"A00000081=TRUE",
                                                    "P00000081_1=C:\\Board",
                                                    "A00000083=TRUE",
                                                    "P00000083_1=C:\\Board\\menu",
                                                    "P00000083_2=C:\\Board\\keep.txt",
                                                    "ALLUSERS=1",
                                                    "ADDLOCAL=ALL"};
const std::string kShortcut = "Board|The in/out board";
const std::vector<std::string> kExtraProperties = {"A00000082=TRUE",
                                                   "P00000082_1=C:\\Board\\extra"};

} // namespace

// A patch leaves the machine as an install of the newer build would: every file added, changed
// or kept with its bytes, every shortcut as that build makes it, and the same install record,
// which a second patch, a repair and an upgrade to that build then keep. A patch whose data
// cannot do that fails and leaves the machine, the cached package and the record as they were.
// Each row drives kstpkg about a dozen times (build, patch, a fresh install to compare with, two
// patches, two repairs, the upgrade, the removal): some seconds in all.
TEST_F(Kstpkg, APatchInstallsWhatTheNewerBuildInstallsOrChangesNothing) {
    const std::map<std::string, std::string> base = {{"a.txt", "one\n"}, {"keep.txt", "kept\n"}};
    const std::string changed = "two, and longer\n";
    const struct {
        const char* name;
        std::map<std::string, std::string> next; ///< the newer build's payload ("extra/..." apart)
        std::string edit;                        ///< SQL run on the patch; "cut" cuts the file
        std::string restored;                    ///< a file a repair restores after the patch
        std::string result, why;                 ///< of a patch that fails: none when it applies
        std::string shortcut = kShortcut;        ///< the newer build's ("name|description")
        std::string nextEdit = {};               ///< SQL run on the newer build
    } cases[] = {
        {"a file added to an installed component",
         {{"a.txt", "one\n"}, {"keep.txt", "kept\n"}, {"new.txt", "new\n"}},
         "",
         "new.txt",
         "",
         ""},
        {"a file in a new component of an installed feature",
         {{"a.txt", "one\n"}, {"keep.txt", "kept\n"}, {"extra/x.txt", "extra\n"}},
         "",
         "extra/x.txt",
         "",
         ""},
        {"a file changed", {{"a.txt", changed}, {"keep.txt", "kept\n"}}, "", "a.txt", "", ""},
        // The rows are numbered by name: a file added among the others, or one left out,
        // gives the files after it other keys than the installed build's.
        {"a file added among the others",
         {{"a.txt", "one\n"}, {"b.txt", "bee\n"}, {"keep.txt", "kept\n"}},
         "",
         "b.txt",
         "",
         ""},
        {"a file the newer build no longer has", {{"keep.txt", "kept\n"}}, "", "keep.txt", "", ""},
        {"a file changed and one added, the added one's data left out",
         {{"a.txt", changed}, {"keep.txt", "kept\n"}, {"new.txt", "new\n"}},
         "DELETE FROM _FileData WHERE File_ IN (SELECT File FROM File WHERE FileName = 'new.txt')",
         "",
         "1603: ",
         "the patch brings no data for the file C:\\Board\\new.txt"},
        // b.txt takes the key of the installed build's keep.txt, whose data the package keeps:
        // the data is named by the file the newer build puts there.
        {"a file added among the others, its data left out",
         {{"a.txt", "one\n"}, {"b.txt", "bee\n"}, {"keep.txt", "kept\n"}},
         "DELETE FROM _FileData WHERE File_ IN (SELECT File FROM File WHERE FileName = 'b.txt')",
         "",
         "1603: ",
         "the data of the file C:\\Board\\b.txt (F00000081_2) holds 5 bytes where its File row "
         "says 4"},
        {"a patch without a hash table",
         {{"a.txt", changed}, {"keep.txt", "kept\n"}},
         "DROP TABLE _FileHash",
         "",
         "1603: ",
         "(F00000081_1) does not match the checksum the package records for it"},
        {"a damaged byte of a patch's data",
         {{"a.txt", changed}, {"keep.txt", "kept\n"}},
         "UPDATE _FileData SET Data = x'00' || substr(Data, 2)",
         "",
         "1603: ",
         "Error 1335. The cabinet file 'board.msp' required for this installation is corrupt"},
        {"a patch's data cut short",
         {{"a.txt", changed}, {"keep.txt", "kept\n"}},
         "UPDATE _FileData SET Data = substr(Data, 2)",
         "",
         "1603: ",
         "holds 15 bytes where its File row says 16"},
        {"a patch file cut short",
         {{"a.txt", changed}, {"keep.txt", "kept\n"}},
         "cut",
         "",
         "1636: ",
         "board.msp"},
        {"a shortcut's description changed", base, "", "menu/Board.lnk", "", "",
         "Board|Who is in, who is out"},
        {"a shortcut renamed", base, "", "menu/In-Out Board.lnk", "", "", "In-Out Board|The board"},
        // The same shortcut, in the same place, under another key.
        {"a shortcut's key changed", base, "", "menu/Board.lnk", "", "", kShortcut,
         "UPDATE Shortcut SET Shortcut = 'S00000084'"},
    };
    // The second patch brings the same difference under a patch code of its own.
    const fs::path patch = work_ / "board.msp", second = work_ / "second.msp";
    const fs::path cached = onC("Windows/Installer/" + kSampleProduct + ".msi");
    const auto payload = [&](const std::string& build,
                             const std::map<std::string, std::string>& files) {
        fs::remove_all(work_ / "payload" / build);
        fs::remove_all(work_ / "payload" / (build + "-extra"));
        for (const auto& [name, data] : files)
            writeFile(work_ / "payload" /
                          (name.rfind("extra/", 0) == 0 ? build + "-extra/" + name.substr(6)
                                                        : build + "/" + name),
                      data);
    };
    // The product's files and its install record: the record's files, components and folders.
    const auto product = [&] {
        std::map<std::string, std::string> out = contents(onC("Board"));
        bvs::msi::sql::Connection db(cached, bvs::msi::sql::Connection::Mode::ReadOnly);
        for (const char* t :
             {"_InstalledComponent", "_InstalledFile", "_InstalledShortcut", "_CreatedFolder"}) {
            bvs::msi::sql::Statement st(db, std::string("SELECT * FROM ") + t);
            while (st.step()) {
                std::string row = t;
                for (int c = 0; c < st.columns(); ++c)
                    row += "\t" + st.text(c);
                out[row] = "";
            }
        }
        return out;
    };
    const auto with = [](std::vector<std::string> props, const std::vector<std::string>& more) {
        props.insert(props.end(), more.begin(), more.end());
        return props;
    };
    payload("base", base);
    ASSERT_EQ(build(updateSource("base", kSampleState, false, kShortcut), "base").exitCode, 0);
    const auto empty = snapshot();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool extra = c.next.count("extra/x.txt") > 0;
        payload("next", c.next);
        ASSERT_EQ(build(updateSource("next", kBoardNext, extra, c.shortcut), "next").exitCode, 0);
        if (!c.nextEdit.empty()) editPackage(package("next"), c.nextEdit);
        ProcessResult r;
        for (const auto& [out, code] :
             {std::pair{patch, "{CCCCCCCC-1111-2222-3333-444444444444}"},
              std::pair{second, "{DDDDDDDD-1111-2222-3333-444444444444}"}}) {
            r = kstpkg({"patch", package("base").string(), package("next").string(), out.string(),
                        "--code", code});
            ASSERT_EQ(r.exitCode, 0) << r.err;
        }
        if (c.edit == "cut")
            fs::resize_file(patch, fs::file_size(patch) / 2);
        else if (!c.edit.empty())
            editPackage(patch, c.edit);
        const std::vector<std::string> patchProps =
            with({"ALLUSERS=1"}, extra ? kExtraProperties : std::vector<std::string>{});

        std::map<std::string, std::string> fresh;
        if (c.result.empty()) {
            ASSERT_EQ(install(with(kUpdateProperties,
                                   extra ? kExtraProperties : std::vector<std::string>{}),
                              "next")
                          .exitCode,
                      0);
            fresh = product();
            ASSERT_EQ(install({"REMOVE=ALL"}, "next").exitCode, 0);
        }
        ASSERT_EQ(install(kUpdateProperties, "base").exitCode, 0);
        const auto before = snapshot();
        r = kstpkg(with({"apply", patch.string()}, patchProps));
        if (!c.result.empty()) {
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_EQ(lines(r.out).back().rfind(c.result, 0), 0u) << r.out;
            EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
            EXPECT_EQ(snapshot(), before);
        } else {
            ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
            EXPECT_EQ(product(), fresh);
            r = kstpkg(with({"apply", second.string()}, patchProps));
            ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
            EXPECT_EQ(product(), fresh) << "the second patch";
            // The record is the newer build's: a repair restores a file of that build, from
            // the product's cached package as from the package it was installed from, and an
            // upgrade to that build changes nothing.
            for (const fs::path& repair : {cached, package("base"), package("next")}) {
                fs::remove(onC("Board/" + c.restored));
                r = kstpkg({"install", repair.string(), "REINSTALL=ALL", "REINSTALLMODE=vomus"});
                ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
                EXPECT_EQ(product(), fresh) << repair;
            }
        }
        ASSERT_EQ(install({"REMOVE=ALL"}, c.result.empty() ? "next" : "base").exitCode, 0);
        EXPECT_EQ(snapshot(), empty);
    }
}

TEST_F(Kstpkg, FileOfARunningProgramIsReplacedAtTheNextRestart) {
    // Two builds of a program (v2 is v1 with bytes appended, so it still runs).
    const std::string program = readFile(hostSleep());
    ASSERT_FALSE(program.empty());
    for (const auto& [folder, data] : {std::pair{"run1", program}, {"run2", program + "v2"}}) {
        writeFile(work_ / "payload" / folder / "tool", data);
        fs::permissions(work_ / "payload" / folder / "tool", fs::perms::owner_all);
    }
    auto source = [](const std::string& state, const std::string& folder) {
        return "product: " + kSampleProduct + "\nstate: " + state +
               "\ntitle: Tool\nversion: 1.0\n\nstatement: Install Files\npackage: 00000061\n| " +
               folder + "\n| tool\n| $TARGETDIR$\n";
    };
    ASSERT_EQ(build(source(kSampleState, "run1"), "tool1").exitCode, 0);
    ASSERT_EQ(build(source("{BBBBBBBB-BBBB-CCCC-DDDD-EEEEEEEEEEEE}", "run2"), "tool2").exitCode, 0);
    ASSERT_EQ(install({"A00000061=TRUE", "P00000061_1=C:\\Run", "ALLUSERS=1"}, "tool1").exitCode,
              0);

    const fs::path tool = onC("Run/tool");
    const SleepingProgram running(tool);
    ASSERT_TRUE(running.running());

    ProcessResult r = install({"REINSTALL=ALL", "REINSTALLMODE=vomus"}, "tool2");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(lines(r.out).back(), "3010: The requested operation is successful. Changes will not "
                                   "be effective until the system is rebooted.");
    EXPECT_EQ(readFile(tool), program);
    // The machine's pending renames hold the new file beside the old one, replacing it.
    const auto pending = bvs::machine::pendingRenames();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].source.rfind("C:\\Run\\.tool.", 0), 0u) << pending[0].source;
    EXPECT_EQ(pending[0].target, "C:\\Run\\tool");
    EXPECT_TRUE(pending[0].replace);
    EXPECT_EQ(readFile(bvs::machine::toHost(pending[0].source)), program + "v2");
}

TEST_F(Kstpkg, RowsThatLeaveTheirFolderAreRefusedAtBuildAndAtInstall) {
    const std::string file = "File|File=F0000002A_1|Component_=C0000002A|Attributes=16384|";
    const std::string dir = "Directory|Directory=P0000002C_1|Directory_Parent=TARGETDIR|";
    const struct {
        std::string row, message;
    } cases[] = {
        {file + "FileName=../../../escape-file.txt|SourcePath=bin\\a.txt",
         "the File row F0000002A_1: its name \"../../../escape-file.txt\" holds a separator"},
        {file + "FileName=..|SourcePath=bin\\a.txt", "its name \"..\" climbs out of its folder"},
        {file + "FileName=/tmp/escape-abs.txt|SourcePath=bin\\a.txt", "holds a separator"},
        {file + "FileName=C:escape-drive.txt|SourcePath=bin\\a.txt", "holds a drive"},
        {file + "FileName=a.txt|SourcePath=..\\..\\secret.txt",
         "its source path \"..\\..\\secret.txt\" climbs out of its folder"},
        {file + "FileName=a.txt|SourcePath=/etc/passwd", "begins at the root of a drive"},
        {"File|File=F0000002A_1|Component_=CMissing|Attributes=16384|FileName=a.txt",
         "the File row F0000002A_1 names the missing component CMissing"},
        {dir + "DefaultDir=..", "the Directory row P0000002C_1: its name \"..\" climbs out"},
        {dir + "DefaultDir=logs\\..\\..\\escape-dir", "holds a separator"},
        {dir + "DefaultDir=logs:..", "climbs out of its folder"},
        // A second row at one file's path, its name differing only in case.
        {"File|File=F0000002A_3|Component_=C0000002A|Attributes=16384|Sequence=3|FileName=A.TXT|"
         "SourcePath=bin\\empty.txt",
         "and the File row F0000002A_3"},
    };
    const std::string source = sampleSource();
    const size_t header = source.find("row: ");
    ASSERT_EQ(build(source).exitCode, 0);
    const fs::path good = work_ / "good.msi";
    fs::copy_file(package(), good);
    const auto before = snapshot();
    std::vector<std::string> props = sampleProperties();
    props.push_back("ADDLOCAL=ALL");
    for (const auto& c : cases) {
        fs::remove(package());
        ProcessResult r =
            build(source.substr(0, header) + "row: " + c.row + "\n" + source.substr(header));
        EXPECT_EQ(r.exitCode, 1) << c.row;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.row << " -> " << r.err;
        EXPECT_FALSE(fs::exists(package())) << c.row;

        fs::copy_file(good, package(), fs::copy_options::overwrite_existing);
        editRow(package(), c.row);
        r = install(props);
        EXPECT_EQ(lines(r.out).back().rfind("1620: ", 0), 0u) << c.row << " -> " << r.out;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.row << " -> " << r.err;
        EXPECT_EQ(snapshot(), before) << c.row;
        EXPECT_FALSE(anyEscaped(machine_.root())) << c.row;
    }
}

// Folders that only the setup's values make one (a build cannot see it) hold files of one name
// from two rows: the run is refused before anything changes, whatever case each is written in.
// Apart, both files install.
TEST_F(Kstpkg, FilesOfOneNameThatTheSetupPutsInOneFolderInstallNothing) {
    ASSERT_EQ(build("product: " + kSampleProduct + "\nstate: " + kSampleState +
                    "\ntitle: Two\nversion: 1.0\n\n"
                    "statement: Install Files\npackage: 00000071\n| bin\n| a.txt\n| $TARGETDIR$\n\n"
                    "statement: Install Files\npackage: 00000072\n| up\n| A.TXT\n| $DATADIR$\n")
                  .exitCode,
              0);
    const auto before = snapshot();
    auto run = [&](const std::string& second) {
        return install({"A00000071=TRUE", "P00000071_1=C:\\Board", "A00000072=TRUE",
                        "P00000072_1=" + second, "ALLUSERS=1"});
    };
    for (const char* folder : {"C:\\Board", "c:\\BOARD\\"}) {
        const ProcessResult r = run(folder);
        EXPECT_EQ(lines(r.out).back().rfind("1620: ", 0), 0u) << folder << " -> " << r.out;
        EXPECT_NE(r.err.find("the File row F00000071_1 and the File row F00000072_1 both install "
                             "C:\\Board\\a.txt"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(snapshot(), before) << folder;
    }
    ASSERT_EQ(run("C:\\Data").exitCode, 0);
    EXPECT_EQ(readFile(onC("Board/a.txt")), "hello\n");
    EXPECT_EQ(readFile(onC("Data/A.TXT")), "8 bytes!");
}

// A folder the setup would refuse, given to the package engine, installs nothing either: the
// run fails (1603) before anything changes, naming the property, its value and why.
TEST_F(Kstpkg, TargetsThatAreNoFoldersOfTheMachineInstallNothing) {
    ASSERT_EQ(build(sampleSource()).exitCode, 0);
    // The machine lies one level below the test's folder: a target that got out of its drive
    // would still land inside the test's folder, where the test looks for it.
    const fs::path root = machine_.root() / "m";
    ::setenv("BVS_MACHINE", root.c_str(), 1);
    const std::string outside = "leads outside the folder of its drive";
    const std::string device = "is a device of Windows";
    const struct {
        std::string property, value; // the statement's target folder
        std::string why;
    } cases[] = {
        {"P0000002A_1", "C:\\..\\..\\escape-files", outside}, // files
        {"P0000002C_1", "C:\\Program Files\\Sample\\..\\..\\..\\..\\escape-folder",
         outside},                                                       // folder
        {"P0000002D_1", "c:..\\..\\escape-shortcut", "not a full path"}, // shortcut
        {"P0000002A_1", "", "it names no folder"},
        {"P0000002A_1", "C:\\$NOPE$\\escape-x", "$NOPE$ is no variable"},
        {"P0000002A_1", "\\\\escape-server", "a network path names a server and its share"},
        {"P0000002A_1", "\\\\escape-server\\..\\escape-x", "leads outside its network share"},
        {"P0000002C_1", "\\\\escape-server\\share\\..\\..\\escape-x", "its network share"},
        {"P0000002A_1", "\\\\.\\C:\\escape-x", "a device or long-path name"},
        {"P0000002D_1", "\\\\?\\C:\\escape-x", "a device or long-path name"},
        {"P0000002A_1", "C:\\CON", device},
        {"P0000002A_1", "C:\\escape\\aux.txt", device},
        {"P0000002A_1", "C:\\escape-a|b", "holds |"},
        {"P0000002C_1", "C:\\escape-\x07", "control character 0x07"},
        {"P0000002A_1", "C:\\escape-x.", "ends in a dot or a blank"},
    };
    ASSERT_EQ(query(), "State: -1\n"); // the machine as a run first finds it
    const auto before = machineSnapshot(root);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.property + "=" + c.value);
        std::vector<std::string> props = sampleProperties();
        for (auto& p : props)
            if (p.rfind(c.property + "=", 0) == 0) p = c.property + "=" + c.value;
        props.push_back("ADDLOCAL=ALL");
        const ProcessResult r = install(props);
        EXPECT_EQ(lines(r.out).back().rfind("1603: ", 0), 0u) << r.out;
        EXPECT_NE(r.err.find("the folder property " + c.property + " is \"" + c.value + "\": "),
                  std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
        EXPECT_EQ(query(), "State: -1\n");
        EXPECT_FALSE(anyEscaped(machine_.root()));
        EXPECT_EQ(snapshotChanges(before, machineSnapshot(root)), std::vector<std::string>{});
    }
}

// A link in the product's folder is followed as a junction while it stays in the machine's
// drives. One that leads out of them (to a host folder, up beside the drives, through a link to
// a link) fails an install, and a repair of a product whose folder became such a link, before
// anything changes; a removal removes the product and leaves what lies behind the link alone.
// A link that took the place of the product's shortcut is never written through: a repair, a
// patch and an upgrade that make the shortcut leave one out of the drives as they find it, as
// the removal does, and replace one within the drive by the shortcut.
TEST_F(Kstpkg, LinksOutOfTheMachinesDrivesAreNeverFollowed) {
    ASSERT_EQ(build(sampleSource()).exitCode, 0);
    // The next build describes its shortcut anew, so that its patch makes the shortcut again.
    std::string next = sampleSource(kBoardNext);
    next.replace(next.find("\"best\""), 6, "\"better\"");
    ASSERT_EQ(build(next, "next").exitCode, 0);
    const fs::path patch = work_ / "next.msp";
    ASSERT_EQ(
        kstpkg({"patch", package().string(), package("next").string(), patch.string()}).exitCode,
        0);
    const fs::path host = machine_.root() / "host";
    writeFile(host / "a.txt", "the host's own\n");
    const auto hostBefore = contents(host);
    const struct {
        const char* what;
        fs::path target;  ///< of Program Files\Sample, of Program Files\Hop with `hop`, or of
                          ///< the shortcut with `shortcut`
        bool hop = false; ///< Program Files\Sample is a link to Program Files\Hop
        bool inside = false;
        bool shortcut = false; ///< the link takes the place of the product's shortcut
    } cases[] = {
        {"a link to a host folder", host},
        {"a link up beside the drives", "../.."},
        {"a link to a link", host, true},
        {"a link within the drive", "Real", false, true},
        {"a shortcut made a link to a host file", host / "a.txt", false, false, true},
        {"a shortcut made a link to no file of the host", host / "b.lnk", false, false, true},
        {"a shortcut made a link within the drive", "../notes.txt", false, true, true},
    };
    std::vector<std::string> props = sampleProperties();
    props.push_back("ADDLOCAL=ALL");
    const std::vector<std::string> repair = {"REINSTALL=ALL", "REINSTALLMODE=vomus"};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path root = machine_.root() / ("m" + std::to_string(++n));
        ::setenv("BVS_MACHINE", root.c_str(), 1);
        const fs::path programs = root / "drive_c" / "Program Files";
        const auto link = [&] {
            fs::create_directories(programs / "Real");
            fs::create_directory_symlink(c.hop ? fs::path("Hop") : c.target, programs / "Sample");
            if (c.hop) fs::create_directory_symlink(c.target, programs / "Hop");
        };
        const auto besideTheDrives = [&] {
            for (const char* name : {"a.txt", "big.dat", "empty.txt", "logs"})
                if (fs::exists(root / name)) return true;
            return false;
        };
        const auto refused = [&](const ProcessResult& r) {
            EXPECT_EQ(lines(r.out).back().rfind("1603: ", 0), 0u) << r.out;
            EXPECT_NE(r.err.find("leads outside the machine's drives: the link \"C:\\Program "
                                 "Files\\Sample\" leads to "),
                      std::string::npos)
                << r.err;
        };
        if (c.shortcut) {
            const fs::path shortcut =
                root / "drive_c" / "Users" / "Public" / "Desktop" / "My Tool.lnk";
            const fs::path notes = root / "drive_c" / "Users" / "Public" / "notes.txt";
            ASSERT_EQ(install(props).exitCode, 0);
            writeFile(notes, "the user's notes\n");
            const std::pair<const char*, std::function<ProcessResult()>> runs[] = {
                {"repair", [&] { return install(repair); }},
                {"patch",
                 [&] {
                     return kstpkg({"apply", patch.string()});
                 }},
                {"upgrade", [&] { return install(repair, "next"); }},
                {"removal", [&] { return install({"REMOVE=ALL"}, "next"); }},
            };
            for (const auto& [run, go] : runs) {
                SCOPED_TRACE(run);
                fs::remove(shortcut);
                fs::create_symlink(c.target, shortcut);
                const ProcessResult r = go();
                EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
                if (c.inside) {
                    // The shortcut took the link's place; the removal took the link.
                    EXPECT_FALSE(fs::is_symlink(shortcut));
                    EXPECT_EQ(fs::exists(shortcut), std::string(run) != "removal");
                } else {
                    EXPECT_EQ(fs::read_symlink(shortcut), c.target);
                    EXPECT_NE(r.err.find("C:\\Users\\Public\\Desktop\\My Tool.lnk is left alone: "),
                              std::string::npos)
                        << r.err;
                }
            }
            EXPECT_EQ(query(), "State: -1\n");
            EXPECT_EQ(readFile(notes), "the user's notes\n");
        } else if (c.inside) {
            link();
            ProcessResult r = install(props);
            ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
            EXPECT_EQ(readFile(programs / "Real" / "a.txt"), "hello\n");
            fs::remove(programs / "Real" / "big.dat");
            r = install(repair);
            EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
            EXPECT_EQ(readFile(programs / "Real" / "big.dat"), bigData());
            r = install({"REMOVE=ALL"});
            EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
            EXPECT_TRUE(fs::is_empty(programs / "Real"));
            EXPECT_TRUE(fs::is_symlink(programs / "Sample"));
        } else {
            // An install through the link.
            ASSERT_EQ(query(), "State: -1\n");
            link();
            auto before = machineSnapshot(root);
            refused(install(props));
            EXPECT_EQ(query(), "State: -1\n");
            EXPECT_EQ(snapshotChanges(before, machineSnapshot(root)), std::vector<std::string>{});

            // A product installed in a folder that a link then takes the place of.
            fs::remove(programs / "Sample");
            fs::remove(programs / "Hop");
            ASSERT_EQ(install(props).exitCode, 0);
            fs::rename(programs / "Sample", programs / "Moved");
            link();
            before = machineSnapshot(root);
            refused(install(repair));
            EXPECT_EQ(query(), installed(kSampleState));
            EXPECT_EQ(snapshotChanges(before, machineSnapshot(root)), std::vector<std::string>{});
            const ProcessResult r = install({"REMOVE=ALL"});
            EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
            EXPECT_NE(r.err.find("The file C:\\Program Files\\Sample\\a.txt is left alone: "),
                      std::string::npos)
                << r.err;
            EXPECT_EQ(query(), "State: -1\n");
            EXPECT_TRUE(fs::is_symlink(programs / "Sample"));
        }
        EXPECT_FALSE(besideTheDrives());
        EXPECT_EQ(contents(host), hostBefore);
    }
}

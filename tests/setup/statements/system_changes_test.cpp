// The system-changing, share and access-control, scheduled-task and IIS statements, as a
// process: kstpack-built scripts run by kststub on a temporary machine, read back with
// bvsmachine, the registry and the files of the machine.
#include "background_run.h"
#include "setup_fixture.h"
#include "type_library_writer.h"

#include "run/statement.h"
#include "run/statement_families.h"
#include "script/script_block.h"
#include "state/variables.h"
#include "statements/families.h"
#include "text/errors.h"

#include "accounts/accounts.h"
#include "registry/registry.h"
#include "machine/profile.h"
#include "msi/package.h"
#include "services/services.h"
#include "windows/window_table.h"

#include <chrono>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

using namespace bvs::test;
using bvs::reg::Root;

namespace {

// Value name 11111111 under this key, in HKLM or HKCU, is where the reboot tests expect the resume
// command line to be kept.
const std::string kRunKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

// "Set Access Control" granting `account` (or Everyone when empty) on an object of `kind`
// (12 file, 13 share, 14 key, 15 service, 16 printer); `level` 7 read, 8 full.
std::string grant(const std::string& object, const std::string& account, int kind, int level = 7) {
    // Builds the 11 fixed arguments: an empty account selects the Everyone flag (second);
    // otherwise the fifth flag selects the named account in the sixth. Level 7 sets the seventh,
    // level 8 the eighth, and the ninth is always TRUE.
    std::vector<std::string> a = {object,
                                  account.empty() ? "TRUE" : "FALSE",
                                  "FALSE",
                                  "FALSE",
                                  account.empty() ? "FALSE" : "TRUE",
                                  account,
                                  level == 7 ? "TRUE" : "FALSE",
                                  level == 8 ? "TRUE" : "FALSE",
                                  "TRUE",
                                  "FALSE",
                                  "FALSE"};
    // Appends one flag per kind from 12 to 16, so exactly the chosen kind is TRUE;
    // grant("C:\\Web", "bvsweb", 12) ends in TRUE, FALSE, FALSE, FALSE, FALSE, giving 16
    // arguments.
    for (int k = 12; k <= 16; ++k)
        a.push_back(k == kind ? "TRUE" : "FALSE");
    return st("Set Access Control", a);
}

// A 16-argument "Set Access Control" with no account and no level: only the deny-all and allow-all
// flags vary, and the first kind flag, the file kind in grant's order, is TRUE.
std::string reset(const std::string& object, bool denyAll, bool allowAll) {
    return st("Set Access Control",
              {object, "FALSE", "FALSE", "FALSE", "FALSE", "", "FALSE", "FALSE", "FALSE",
               denyAll ? "TRUE" : "FALSE", allowAll ? "TRUE" : "FALSE", "TRUE", "FALSE", "FALSE",
               "FALSE", "FALSE"});
}

// Fills a weekly "Schedule Task" with a fixed folder, the argument /update and the account
// UPDATE_USER; `boot` goes in as given, so "true" and "TRUE" reach the statement differently.
std::string scheduleTask(const std::string& name, const std::string& day, const std::string& time,
                         const std::string& program, const std::string& password,
                         const std::string& boot = "FALSE") {
    return st("Schedule Task",
              {name, "", boot, "FALSE", "TRUE", day, time, "FALSE", "TRUE", program,
               "C:\\Program Files\\BVS", "/update", "UPDATE_USER", password});
}

} // namespace

// Fixture shared by the tests below: host paths on C:, the bvsmachine tool and small shell
// programs that log their arguments under the machine root.
class SystemChanges : public ScriptMachine {
  protected:
    fs::path c(const std::string& path) const { return machine_->root() / "drive_c" / path; }
    // bvsmachine is the inspection tool built next to the engine; it reads the same machine root
    // as the scripts do.
    ProcessResult tool(const std::vector<std::string>& args) {
        return runProcess(std::string(BVS_BIN_DIR) + "/bvsmachine", args);
    }
    // Runs "bvsmachine acl <object>", expects success and drops the output's last character, the
    // trailing line end, so the result can be compared with a plain string.
    std::string acl(const std::vector<std::string>& args) {
        auto r = tool([&] {
            std::vector<std::string> a = {"acl"};
            a.insert(a.end(), args.begin(), args.end());
            return a;
        }());
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return r.out.empty() ? r.out : r.out.substr(0, r.out.size() - 1);
    }
    // A program for the machine: a shell script that appends its arguments to `record` under
    // the machine root and exits with `code`.
    void program(const std::string& windowsPath, const std::string& record, int code = 0) {
        const fs::path file = c(windowsPath);
        // For program("Lib/Bad.exe", "exe.txt", 1) run with /unregserver, the script appends
        // "/unregserver\n" to <root>/exe.txt and exits 1; each argument goes on its own line.
        writeFile(file,
                  "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> \"$BVS_MACHINE/" +
                      record + "\"\nexit " + std::to_string(code) + "\n");
        // owner_all gives the owner execute permission, without which the engine could not start
        // the script.
        fs::permissions(file, fs::perms::owner_all);
    }
    // Reads back one of those record files as lines; a program that never ran leaves the file
    // absent.
    std::vector<std::string> recorded(const std::string& record) {
        return lines(readFile(machine_->root() / record));
    }
};

// Seeds keys in three roots, then deletes whole keys and single values, including a key that does
// not exist, and checks what remains.
TEST_F(SystemChanges, DeleteRegistryTable) {
    {
        bvs::reg::Registry r;
        r.setValue(Root::HKLM, "SOFTWARE\\T\\Tree\\Sub", "v", bvs::reg::Value::sz("x"));
        r.setValue(Root::HKLM, "SOFTWARE\\T\\Keep", "v", bvs::reg::Value::sz("x"));
        r.setValue(Root::HKLM, "SOFTWARE\\T\\Keep", "w", bvs::reg::Value::sz("y"));
        r.setValue(Root::HKCU, "Software\\T\\User", "v", bvs::reg::Value::sz("x"));
        r.setValue(Root::HKCR, ".tst", "", bvs::reg::Value::sz("tstfile"));
    }
    // Arguments are root number, key, value name and whether the whole key goes; the roots used
    // here are 2 for HKLM, 7 for HKCU and 0 for HKCR.
    const auto del = [](const char* root, const char* key, const char* value, const char* whole) {
        return st("Delete Registry", {root, key, value, whole});
    };
    ProcessResult r = runScript(
        del("2", "SOFTWARE\\T\\Tree", "", "TRUE") + del("2", "SOFTWARE\\T\\Missing", "v", "FALSE") +
        del("2", "SOFTWARE\\T\\Keep", "v", "FALSE") + del("7", "Software\\T\\User", "v", "FALSE") +
        del("0", ".tst", "", "TRUE") + out("after"));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The script reaches "after", so deleting a missing value is no error.
    EXPECT_EQ(output(), std::vector<std::string>{"after"});
    bvs::reg::Registry reg;
    EXPECT_FALSE(reg.keyExists(Root::HKLM, "SOFTWARE\\T\\Tree"));
    EXPECT_FALSE(reg.keyExists(Root::HKLM, "SOFTWARE\\T\\Missing")) << "no key is created";
    EXPECT_FALSE(reg.get(Root::HKLM, "SOFTWARE\\T\\Keep", "v"));
    EXPECT_TRUE(reg.get(Root::HKLM, "SOFTWARE\\T\\Keep", "w"));
    // Deleting HKCU's only value v leaves the key itself in place.
    EXPECT_TRUE(reg.keyExists(Root::HKCU, "Software\\T\\User"));
    EXPECT_FALSE(reg.get(Root::HKCU, "Software\\T\\User", "v"));
    // The .tst key written through HKCR is checked for under HKLM\Software\Classes.
    EXPECT_FALSE(reg.keyExists(Root::HKLM, "Software\\Classes\\.tst"));
}

// In 64-bit mode a whole-key deletion removes a key without subkeys but refuses one with subkeys
// and logs why; a later 32-bit run removes the whole tree.
TEST_F(SystemChanges, DeleteRegistryOfA64BitPackageDeletesOneKeyAlone) {
    {
        bvs::reg::Registry r;
        r.setValue(Root::HKLM, "SYSTEM\\BVSMachine\\Profile", "ProcessorArchitecture",
                   bvs::reg::Value::dword(9));
        r.setValue(Root::HKLM, "SOFTWARE\\T\\Tree\\Sub", "v", bvs::reg::Value::sz("x"));
        r.setValue(Root::HKLM, "SOFTWARE\\T\\Leaf", "v", bvs::reg::Value::sz("x"));
    }
    const auto del = [](const char* key) { return st("Delete Registry", {"2", key, "", "TRUE"}); };
    // The third argument switches the script into 64-bit mode for the deletions that follow it.
    const std::string x64 = st("Set 64 Bit Mode", {"FALSE", "FALSE", "TRUE"});
    ProcessResult r =
        runScript(x64 + del("SOFTWARE\\T\\Tree") + del("SOFTWARE\\T\\Leaf"), {"/s", logArg()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    bvs::reg::Registry reg;
    // Tree keeps its Sub subkey while Leaf, which has none, is gone.
    EXPECT_TRUE(reg.keyExists(Root::HKLM, "SOFTWARE\\T\\Tree\\Sub"));
    EXPECT_FALSE(reg.keyExists(Root::HKLM, "SOFTWARE\\T\\Leaf"));
    EXPECT_NE(r.err.find("Delete Registry: the key HKEY_LOCAL_MACHINE\\SOFTWARE\\T\\Tree is not "
                         "deleted: in 64-bit mode"),
              std::string::npos)
        << r.err;
    // A 32-bit package deletes the whole tree, also on 64-bit Windows.
    r = runScript(del("SOFTWARE\\T\\Tree"));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_FALSE(reg.keyExists(Root::HKLM, "SOFTWARE\\T\\Tree"));
}

// Calls the "Delete Registry" handler directly for keys whose deletion would remove much of the
// system, expects each one refused by name, and then sees the same refusal end a real setup.
TEST_F(SystemChanges, DeleteRegistryRefusesTheKeysTheMachineStandsOn) {
    // Canaries deep below the keys: a refused deletion leaves them.
    const struct {
        Root root;
        const char* key;
    } canaries[] = {
        {Root::HKLM, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Canary"},
        {Root::HKLM, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Canary"},
        {Root::HKLM, "SOFTWARE\\Classes\\.canary"},
        {Root::HKLM, "SYSTEM\\CurrentControlSet\\Services\\Canary"},
        {Root::HKLM, "SYSTEM\\CurrentControlSet\\Control\\Canary"},
        {Root::HKCU, "Software\\Microsoft\\Windows\\CurrentVersion\\Canary"},
    };
    {
        bvs::reg::Registry r;
        for (const auto& c : canaries)
            r.setValue(c.root, c.key, "v", bvs::reg::Value::sz("x"));
    }
    // Checked after every refused case, so a deletion that got through despite its error would
    // show up at the first case that took a canary.
    auto intact = [&](const std::string& label) {
        bvs::reg::Registry reg;
        for (const auto& c : canaries)
            EXPECT_TRUE(reg.get(c.root, c.key, "v")) << label << " took " << c.key;
    };
    // The key is built as scripts build theirs: a variable, then a part that expands to nothing.
    const struct {
        const char* root;
        const char* key;
        const char* shown; // the key as the refusal names it
    } refused[] = {
        {"2", "SOFTWARE\\", "HKEY_LOCAL_MACHINE\\SOFTWARE\\"},
        {"2", "", "HKEY_LOCAL_MACHINE\\\\"},
        {"2", "SYSTEM", "HKEY_LOCAL_MACHINE\\SYSTEM\\"},
        {"7", "Software", "HKEY_CURRENT_USER\\Software\\"},
        {"0", "", "HKEY_CLASSES_ROOT\\\\"},
        {"2", "SOFTWARE\\Microsoft", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\"},
        {"2", "software\\\\microsoft\\\\windows",
         "HKEY_LOCAL_MACHINE\\software\\microsoft\\windows\\"},
        {"2", "SOFTWARE\\Microsoft\\Windows\\CurrentVersion",
         "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\"},
        {"2", "SOFTWARE\\Microsoft\\Windows NT",
         "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\"},
        {"2", "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
         "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\"},
        {"2", "SOFTWARE\\Classes", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\"},
        {"2", "SYSTEM\\CurrentControlSet", "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\"},
        {"2", "SYSTEM\\CurrentControlSet\\Services",
         "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\"},
        {"2", "SYSTEM\\CurrentControlSet\\Control",
         "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\"},
        {"1", "Software\\Microsoft\\Windows\\CurrentVersion",
         "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\"},
    };
    // Makes the statement handlers available, so FindStatementHandler can find "Delete Registry"
    // outside a running setup.
    kst::RegisterStatementFamilies();
    for (const auto& c : refused) {
        // Variables are cleared for each case, so no KEY value from an earlier case can reach this
        // one.
        kst::ClearVariables();
        kst::SetVariable("KEY", c.key, "test");
        kst::SetVariable("COMPANY", "", "test");
        const std::string guid = "{00000000-0000-0000-0000-000000000001}";
        kst::TextList arguments;
        for (const char* a : {guid.c_str(), c.root, "$KEY$\\$COMPANY$", "", "TRUE"})
            arguments.Add(a);
        const kst::ArgumentListSet lists{&arguments};
        try {
            kst::FindStatementHandler("Delete Registry")(
                kst::ScriptStatement(lists, 0, "Delete Registry", guid));
            // Reached only if the handler returned normally, which counts as a deletion that was
            // not refused.
            ADD_FAILURE() << c.shown << " was not refused";
        } catch (const kst::EngineError& e) {
            EXPECT_EQ(std::string(e.what()),
                      std::string("\"Delete Registry\" does not delete the system key ") + c.shown);
        }
        intact(c.shown);
    }

    // In a setup as the issue's script wrote it: the refusal is a runtime error that ends it.
    ProcessResult r =
        runScript(set("APPKEY", "SOFTWARE\\") +
                      st("Delete Registry", {"2", "$APPKEY$", "", "TRUE"}) + out("after"),
                  {});
    EXPECT_NE(r.err.find("Runtime error in setup script:\r\rLine 2: \"Delete Registry\" does not "
                         "delete the system key HKEY_LOCAL_MACHINE\\SOFTWARE\\"),
              std::string::npos)
        << r.err;
    // No output file exists, so the statement after the refusal never ran.
    EXPECT_FALSE(fs::exists(outPath()));
    intact("the setup");
}

// A failure that ends its statement quietly leaves one line with its reason in the setup log
// (and on standard error, the run being silent) and the script goes on; deleting what is not
// there is no failure and says nothing. A root of "Delete Registry" that is no number stops the
// script, as every integer argument does.
TEST_F(SystemChanges, QuietFailuresSayWhyAndARootThatIsNoNumberStops) {
    fs::create_directories(c("Pub"));
    // Fifteen valid "Create IIS Site" arguments; the copy below changes only the seventh, "120",
    // to "soon", which is then reported as not a valid integer.
    const std::vector<std::string> site = {"Shop",  "next", "",     "",     "80",
                                           "443",   "120",  "TRUE", "TRUE", "FALSE",
                                           "FALSE", "TRUE", "TRUE", "0",    "1"};
    std::vector<std::string> lateSite = site;
    lateSite[6] = "soon";
    const struct {
        std::string statement;
        std::string said; ///< the line in the log; "" for none
    } cases[] = {
        {st("Write to Text File", {"C:\\nodir\\deeper\\w.txt", "x", "FALSE"}),
         "Write to Text File: C:\\nodir\\deeper\\w.txt is not written: its folder does not exist"},
        {scheduleTask("sub\\GoodTask", "monday", "", "C:\\a.exe", ""),
         "Schedule Task \"sub\\GoodTask\": \"sub\\GoodTask\" is not a legal task name (it names "
         "a file of the tasks folder: not empty, no \\ / : * ? \" < > | or control character); "
         "the task is not scheduled"},
        {st("Delete Scheduled Task", {"Any", "OTHERPC"}),
         "Delete Scheduled Task \"Any\": the computer OTHERPC cannot be reached; the task is not "
         "deleted"},
        {st("Create Share", {"C:\\NoFolder", "NoFolder", ""}),
         "Create Share \"NoFolder\": the folder C:\\NoFolder does not exist; the share is not "
         "created"},
        {st("Create Share", {"C:\\Pub|OTHERPC", "Other", ""}),
         "Create Share \"Other\": the computer OTHERPC cannot be reached; the share is not "
         "created"},
        {st("Delete Share", {"Pub|OTHERPC"}),
         "Delete Share \"Pub\": the computer OTHERPC cannot be reached; the share is not deleted"},
        {grant("C:\\Pub", "nobody", 12),
         "Set Access Control \"C:\\Pub\": there is no account nobody; nothing is granted to it"},
        {grant("C:\\Missing", "", 12),
         "Set Access Control \"C:\\Missing\": there is no such file or folder; nothing is "
         "changed"},
        {grant("NOROOT\\X", "", 14),
         "Set Access Control \"NOROOT\\X\": the registry key begins with no root (HKLM, HKCU, "
         "HKU, HKCR, HKCC); nothing is changed"},
        {st("Generate Native Images", {"C:\\A\\x.dll"}),
         "Generate Native Images: no .NET Framework (v2.0.50727, v1.1.4322) has ngen.exe; "
         "nothing is run"},
        {st("Create IIS Site", site),
         "Create IIS Site \"Shop\": IIS is not installed; the site is not made"},
        {st("Create IIS Site", lateSite),
         "Create IIS Site \"Shop\": 'soon' is not a valid integer value; the site is not made"},
        {st("Control IIS Site", {"x", "1"}),
         "Control IIS Site: the site index \"x\" is no number; nothing is done"},
        {st("Set IIS Property", {"TRUE", "", "2", "", "Marker", "yes"}),
         "Set IIS Property Marker: IIS is not installed; it is not set"},
        {st("Delete Share", {"Missing"}), ""},
        {st("Delete Scheduled Task", {"Missing", ""}), ""},
        {st("Delete Registry", {"2", "SOFTWARE\\Missing", "v", "FALSE"}), ""},
        {st("Delete Registry", {"2", "SOFTWARE\\Missing", "", "TRUE"}), ""},
        {st("Delete IIS Site", {"7"}), ""},
    };
    // Builds one script from all cases and collects, in the same order, the lines expected from
    // those that report something.
    std::string script;
    std::vector<std::string> said;
    for (const auto& c : cases) {
        script += c.statement;
        if (!c.said.empty()) said.push_back(c.said);
    }
    ProcessResult r = runScript(script + out("after"), {"/s", logArg()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(output(), std::vector<std::string>{"after"});
    std::vector<std::string> reported, logged;
    // Standard error lines have their 9-character "kststub: " prefix removed.
    for (const auto& line : lines(r.err))
        if (line.rfind("kststub: ", 0) == 0) reported.push_back(line.substr(9));
    // Log lines count when they start with six spaces and the seventh character is not '<'; the
    // six spaces are removed.
    for (const auto& line : readWideLog(logPath()))
        if (line.size() > 6 && line.rfind("      ", 0) == 0 && line[6] != '<')
            logged.push_back(line.substr(6));
    EXPECT_EQ(reported, said);
    EXPECT_EQ(logged, said);

    // Even "$R$", with R set to 2, is refused: the message quotes '$R$' as written, so the root is
    // not expanded before it is read as an integer.
    for (const std::string root : {"abc", "$R$"}) {
        r = runScript(set("R", "2") + st("Delete Registry", {root, "SOFTWARE\\Seed", "", "TRUE"}) +
                          out("after"),
                      {"/s", logArg()});
        EXPECT_NE(r.err.find("kststub: Runtime error in setup script: Line 2: \"Delete Registry\": "
                             "the root '" +
                             root + "' is not a valid integer value"),
                  std::string::npos)
            << r.err;
        // The runtime error ends the script before the out statement, so no output file is
        // written.
        EXPECT_FALSE(fs::exists(outPath())) << root;
    }
}

// "Reboot Computer" adds a single event-log entry and ends the script at once, so the line after
// it never runs.
TEST_F(SystemChanges, RebootIsRecordedAndEndsTheScript) {
    // Reads where the event log ends before the run; reading from that point returns only the
    // entries this run adds.
    const auto before = bvs::svc::eventLogEnd();
    ProcessResult r = runScript(out("before") + st("Reboot Computer") + out("after"));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(output(), std::vector<std::string>{"before"});
    const auto entries = bvs::svc::readEventLog(before);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].source, "USER32");
    EXPECT_EQ(entries[0].id, 1074);
    EXPECT_NE(entries[0].text.find("restart"), std::string::npos);

    // With an exit code, the restart is asked for all the same and the engine ends with it;
    // a code that is no number leaves the usual end.
    for (const auto& [given, code] : {std::pair{"$FAILED$", 1}, std::pair{"none", 0}}) {
        const auto from = bvs::svc::eventLogEnd();
        r = runScript(st("Set Variable", {"FAILED", "1"}) + st("Reboot Computer", {given}) +
                      out("after"));
        EXPECT_EQ(r.exitCode, code) << given << r.err;
        EXPECT_EQ(bvs::svc::readEventLog(from).size(), 1u) << given;
        EXPECT_TRUE(output().empty()) << given;
    }
}

// The first run finds no C:\resumed.txt, creates it and asks for a reboot and resume; the boot
// command then reruns the setup, which finds the file and takes the other branch.
TEST_F(SystemChanges, RebootAndResumeThenBootRunsTheSetupAgain) {
    const std::string script =
        st("Does File/Folder Exist", {"R", "C:\\resumed.txt", "TRUE"}) +
        st("If", {"R", "0", "TRUE", "FALSE"}) + out("resumed $CMDLINE$") + st("Else") +
        st("Write to Text File", {"C:\\resumed.txt", "x", "FALSE"}) + out("first $CMDLINE$") +
        st("Reboot and Resume") + out("not reached") + st("End");
    // The arguments come back in the stored command: "MODE=x y" contains a space and so is stored
    // in quotes.
    ProcessResult r = runScript(script, {"/s", "MODE=x y"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    bvs::reg::Registry reg;
    EXPECT_EQ(reg.getText(Root::HKLM, kRunKey, "11111111").value_or("(none)"),
              "\"C:\\Media\\setup\" /s \"MODE=x y\"");

    // "bvsmachine boot" runs what the Run key holds, so the second output line comes from the
    // resumed run.
    ProcessResult boot = tool({"boot"});
    EXPECT_EQ(boot.exitCode, 0) << boot.err << boot.out;
    EXPECT_EQ(output(),
              (std::vector<std::string>{"first /s \"MODE=x y\"", "resumed /s \"MODE=x y\""}));
    EXPECT_FALSE(reg.get(Root::HKLM, kRunKey, "11111111")) << "the resumed run removes it";

    // A per-user setup resumes through HKCU.
    fs::remove(c("resumed.txt"));
    r = runScript(set("ALLUSERS", "FALSE") + script);
    EXPECT_EQ(reg.getText(Root::HKCU, kRunKey, "11111111").value_or("(none)"),
              "\"C:\\Media\\setup\" /s");
    EXPECT_FALSE(reg.get(Root::HKLM, kRunKey, "11111111"));
}

// Seeds PendingFileRenameOperations as source and target pairs: new.txt replaces old.txt (the !
// prefix), and gone.txt, with an empty target, is deleted.
TEST_F(SystemChanges, BootCarriesOutPendingRenames) {
    writeFile(c("old.txt"), "old");
    writeFile(c("new.txt"), "new");
    writeFile(c("gone.txt"), "x");
    {
        bvs::reg::Registry r;
        r.setValue(Root::HKLM, "SYSTEM\\CurrentControlSet\\Control\\Session Manager",
                   "PendingFileRenameOperations",
                   bvs::reg::Value::multi(
                       {"\\??\\C:\\new.txt", "!\\??\\C:\\old.txt", "\\??\\C:\\gone.txt", ""}));
    }
    // After boot, old.txt holds new.txt's text, both sources are gone and the pending value is
    // removed.
    ProcessResult boot = tool({"boot"});
    EXPECT_EQ(boot.exitCode, 0) << boot.err;
    EXPECT_EQ(readFile(c("old.txt")), "new");
    EXPECT_FALSE(fs::exists(c("new.txt")));
    EXPECT_FALSE(fs::exists(c("gone.txt")));
    EXPECT_FALSE(bvs::reg::Registry().get(Root::HKLM,
                                          "SYSTEM\\CurrentControlSet\\Control\\Session Manager",
                                          "PendingFileRenameOperations"));
    // The test expects the last event-log entry after boot to carry id 6005.
    const auto log = bvs::svc::readEventLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().id, 6005);
}

namespace {

// The end of the last loadable segment of the ELF library at `path` and where it starts.
std::pair<std::uint64_t, std::uint64_t> lastLoadableSegment(const fs::path& path) {
    // Reads the 64-bit ELF header and walks its program headers in order, keeping the offset and
    // file end of the last PT_LOAD seen, so the pair is (start, end) of that segment in the file.
    const std::string image = readFile(path);
    Elf64_Ehdr eh;
    std::memcpy(&eh, image.data(), sizeof eh);
    std::pair<std::uint64_t, std::uint64_t> last;
    for (int i = 0; i < eh.e_phnum; ++i) {
        Elf64_Phdr ph;
        std::memcpy(&ph, image.data() + eh.e_phoff + i * sizeof ph, sizeof ph);
        if (ph.p_type == PT_LOAD) last = {ph.p_offset, ph.p_offset + ph.p_filesz};
    }
    return last;
}

} // namespace

// Registers and unregisters libraries, type libraries and programs of many kinds, checking the
// TRUE/FALSE each gives, the exact reason each failure logs and what the registering code
// recorded.
TEST_F(SystemChanges, RegisterLibraryByKind) {
    fs::create_directories(c("Lib"));
    fs::copy_file(TEST_REGISTER, c("Lib/Reg.dll"));
    fs::copy_file(TEST_REGISTER, c("Lib/Caps.DLL"));
    writeFile(c("Lib/Text.dll"), "not a library");
    // A library cut before its data segment, which the loader would map past the file's end.
    const auto [dataStart, dataEnd] = lastLoadableSegment(TEST_REGISTER);
    writeFile(c("Lib/Cut.dll"), readFile(TEST_REGISTER).substr(0, dataStart));
    // What is no regular file is refused without being read: reading it would never end (a
    // FIFO waits for a writer, /dev/zero has no end), nor would reading a huge sparse file be
    // of any use; a link to /dev/zero is not even followed, as it leads out of the machine.
    ASSERT_EQ(::mkfifo(c("Lib/Fifo.dll").c_str(), 0644), 0);
    ASSERT_EQ(::mkfifo(c("Lib/Fifo.tlb").c_str(), 0644), 0);
    fs::create_symlink("/dev/zero", c("Lib/Zero.tlb"));
    writeFile(c("Lib/Big.tlb"), "");
    // 3ULL << 30 is 3221225472 bytes, all a sparse hole; the expected reason is only that it is
    // not a type library.
    fs::resize_file(c("Lib/Big.tlb"), 3ULL << 30);
    bvs::typelib::LibraryAttributes mac;
    mac.guid = "{3C2B1A09-8F7E-4D6C-B5A4-938271605F4E}";
    mac.name = "MacLib";
    mac.sysKind = bvs::typelib::SysKind::Mac;
    writeFile(c("Lib/Mac.tlb"), bvs::test::msftTypeLibrary(mac));
    program("Lib/Good.exe", "exe.txt", 0);
    program("Lib/Bad.exe", "exe.txt", 1);
    // Each call appends "label=TRUE" or "label=FALSE" from R; the second argument TRUE registers
    // and FALSE unregisters.
    const auto reg = [](const std::string& file, const char* registering,
                        const std::string& label) {
        return st("Register Library", {file, registering, "R"}) + out(label + "=$R$");
    };
    ProcessResult r = runScript(
        reg("C:\\Lib\\Reg.dll", "TRUE", "dll") + reg("C:\\Lib\\Reg.dll", "FALSE", "undll") +
            reg("C:\\Lib\\Caps.DLL", "TRUE", "caps") + reg("C:\\Lib\\Text.dll", "TRUE", "text") +
            reg("C:\\Lib\\Cut.dll", "TRUE", "cut") + reg("C:\\Lib\\Fifo.dll", "TRUE", "fifodll") +
            reg("C:\\Lib\\Missing.tlb", "TRUE", "tlb") + reg("C:\\Lib\\Fifo.tlb", "TRUE", "fifo") +
            reg("C:\\Lib\\Zero.tlb", "TRUE", "zero") + reg("C:\\Lib\\Big.tlb", "TRUE", "big") +
            reg("C:\\Lib\\Mac.tlb", "TRUE", "mac") + reg("C:\\Lib\\Good.exe", "TRUE", "good") +
            reg("C:\\Lib\\Bad.exe", "FALSE", "bad") + reg("C:\\Lib\\None.exe", "TRUE", "none"),
        {"/s", logArg()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Caps.DLL registers like Reg.dll although its extension is upper case.
    EXPECT_EQ(output(), (std::vector<std::string>{
                            "dll=TRUE", "undll=FALSE", "caps=TRUE", "text=FALSE", "cut=FALSE",
                            "fifodll=FALSE", "tlb=FALSE", "fifo=FALSE", "zero=FALSE", "big=FALSE",
                            "mac=FALSE", "good=TRUE", "bad=FALSE", "none=FALSE"}));
    // Each failure says why, in the log and (silent) on standard error.
    const std::string fifo = ": it is a FIFO, not a regular file; it is not registered";
    // Reasons are listed in script order; successes say nothing, and unregistering Reg.dll fails
    // with DllUnregisterServer returning 1.
    const std::vector<std::string> said = {
        "Register Library \"C:\\Lib\\Reg.dll\": DllUnregisterServer returned 1; it is not "
        "unregistered",
        "Register Library \"C:\\Lib\\Text.dll\": it cannot be loaded as a library: it is not an "
        "ELF file; it is not registered",
        "Register Library \"C:\\Lib\\Cut.dll\": it cannot be loaded as a library: it is cut "
        "short: a loadable segment ends at byte " +
            std::to_string(dataEnd) + ", past the end of the file (" + std::to_string(dataStart) +
            " bytes); it is not registered",
        "Register Library \"C:\\Lib\\Fifo.dll\": it cannot be loaded as a library" + fifo,
        "Register Library \"C:\\Lib\\Missing.tlb\": there is no such file; it is not registered",
        "Register Library \"C:\\Lib\\Fifo.tlb\"" + fifo,
        "Register Library \"C:\\Lib\\Zero.tlb\": The path \"C:\\Lib\\Zero.tlb\" leads outside the "
        "machine's drives: the link \"C:\\Lib\\Zero.tlb\" leads to \"/dev/zero\"; it is not "
        "registered",
        "Register Library \"C:\\Lib\\Big.tlb\": it is not a type library; it is not registered",
        "Register Library \"C:\\Lib\\Mac.tlb\": it is made for another system (the Macintosh), "
        "whose type libraries Windows does not register; it is not registered",
        "Register Library \"C:\\Lib\\Bad.exe\": it ended with the exit code 1; it is not "
        "unregistered",
        "Register Library \"C:\\Lib\\None.exe\": there is no such file; it is not registered"};
    std::vector<std::string> reported, logged;
    for (const auto& line : lines(r.err))
        if (line.rfind("kststub: ", 0) == 0) reported.push_back(line.substr(9));
    // Only lines starting with six spaces and "Register Library" are taken from the log, the six
    // spaces removed.
    for (const auto& line : readWideLog(logPath()))
        if (line.rfind("      Register Library", 0) == 0) logged.push_back(line.substr(6));
    EXPECT_EQ(reported, said);
    EXPECT_EQ(logged, said);
    // The test library recorded register, unregister and register (Reg.dll twice, then Caps.DLL),
    // even for the unregistering that answered FALSE.
    EXPECT_EQ(recorded("registration.txt"),
              (std::vector<std::string>{"registered", "unregistered", "registered"}));
    // Good.exe got /regserver and Bad.exe /unregserver; the program form passes only this switch.
    EXPECT_EQ(recorded("exe.txt"), (std::vector<std::string>{"/regserver", "/unregserver"}));
}

// A program that registers while the run is signalled: the first SIGTERM stops it, with what it
// started (which ignores SIGTERM), the statement answers FALSE with the reason, and a
// registration that the script runs after the cancel runs to its end; the run ends with the
// cancel's code. A killed engine takes the program and what it started with it.
namespace {

// Whether the group that `leader` leads holds the watcher that ends it with its caller.
bool groupWatched(pid_t leader) {
    // Scans the numeric /proc entries and parses each stat line: the name sits between the first
    // '(' and the last ')', so brackets inside the name do not break the parse, and state, parent
    // and group follow after ") ".
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "stat");
        std::string stat;
        std::getline(in, stat);
        // pid (comm) state ppid pgrp ...
        const size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        char state;
        pid_t parent, group;
        // Matches only a process named group-watcher whose group id equals `leader`.
        if (stat.substr(open + 1, close - open - 1) == "group-watcher" &&
            rest >> state >> parent >> group && group == leader)
            return true;
    }
    return false;
}

} // namespace

// Signals the engine while Slow.exe is being registered, first with SIGTERM and then with SIGKILL,
// and checks that both the script and its TERM-ignoring child end.
TEST_F(SystemChanges, RegisterLibraryEndsItsProgramWithTheRun) {
    fs::create_directories(c("Lib"));
    // The pid pair is written to slow.part and then moved to slow.pid, so slow.pid only appears
    // once the line is complete.
    writeFile(c("Lib/Slow.exe"), "#!/bin/sh\n"
                                 "(trap '' TERM; exec sleep 600) &\n"
                                 "echo \"$$ $!\" > \"$BVS_MACHINE/slow.part\"\n"
                                 "mv \"$BVS_MACHINE/slow.part\" \"$BVS_MACHINE/slow.pid\"\n"
                                 "wait\n");
    fs::permissions(c("Lib/Slow.exe"), fs::perms::owner_all);
    program("Lib/Good.exe", "exe.txt", 0);
    ASSERT_EQ(pack(scriptHeader() + st("Register Library", {"C:\\Lib\\Slow.exe", "TRUE", "R"}) +
                       out("slow=$R$") +
                       st("Register Library", {"C:\\Lib\\Good.exe", "FALSE", "R"}) +
                       out("good=$R$ ABORT=$ABORT$"),
                   {})
                  .exitCode,
              0);
    writeFile(media_ / "setup.msi", "package");
    const std::string said =
        "Register Library \"C:\\Lib\\Slow.exe\": the cancel stopped it; it is not registered";
    // SIGKILL is checked only for ending the processes; output, exit code and log are checked for
    // SIGTERM alone.
    for (const int signal : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(signal);
        fs::remove(machine_->root() / "slow.pid");
        BackgroundRun engine(media_ / "setup", {"/s", logArg()}, machine_->root() / "errors.txt");
        ASSERT_TRUE(waitUntil([&] { return fs::exists(machine_->root() / "slow.pid"); }));
        // started[0] is the shell running Slow.exe ($$) and started[1] the sleep it left in the
        // background ($!).
        const std::vector<pid_t> started = processIds(machine_->root() / "slow.pid");
        ASSERT_EQ(started.size(), 2u);
        // The program runs before the engine's watcher of its group has joined the group: the
        // engine is signalled once it has (a kill in that instant is not what this tests).
        ASSERT_TRUE(waitUntil([&] { return groupWatched(started[0]); }));
        engine.signal(signal);
        const std::optional<int> status = engine.wait();
        ASSERT_TRUE(status) << "the engine did not end";
        EXPECT_TRUE(processesEnd(started));
        if (signal == SIGKILL) continue;
        ASSERT_TRUE(WIFEXITED(*status));
        // Under SIGTERM the engine exits with 12, Slow.exe's registration answers FALSE and the
        // Good.exe unregistration after it still runs, with ABORT set to TRUE.
        EXPECT_EQ(WEXITSTATUS(*status), 12);
        EXPECT_EQ(output(), (std::vector<std::string>{"slow=FALSE", "good=TRUE ABORT=TRUE"}));
        EXPECT_EQ(recorded("exe.txt"), std::vector<std::string>{"/unregserver"});
        const std::vector<std::string> log = readWideLog(logPath());
        for (const std::string& reason : {said, std::string("cancelled by a signal")}) {
            EXPECT_NE(std::find(log.begin(), log.end(), "      " + reason), log.end()) << reason;
            EXPECT_NE(engine.errors().find("kststub: " + reason + "\n"), std::string::npos)
                << engine.errors();
        }
    }
}

// A signal that comes while the program is being started is a cancel during its registration,
// not one before it: the program is stopped.
TEST_F(SystemChanges, RegisterLibraryStopsAProgramSignalledAsItStarts) {
    // Here the engine signals itself through BVS_TEST_SIGNAL_AT once the registration has started,
    // so there is no race with an outside signal.
    fs::create_directories(c("Lib"));
    writeFile(c("Lib/Slow.exe"), "#!/bin/sh\nexec sleep 600\n");
    fs::permissions(c("Lib/Slow.exe"), fs::perms::owner_all);
    ASSERT_EQ(pack(scriptHeader() + st("Register Library", {"C:\\Lib\\Slow.exe", "TRUE", "R"}) +
                       out("slow=$R$"),
                   {})
                  .exitCode,
              0);
    writeFile(media_ / "setup.msi", "package");
    const ProcessResult r = runProcess((media_ / "setup").string(), {"/s", logArg()},
                                       {{"BVS_TEST_SIGNAL_AT", "registration-started"}});
    EXPECT_EQ(r.exitCode, 12) << r.err;
    EXPECT_EQ(output(), std::vector<std::string>{"slow=FALSE"});
    EXPECT_NE(r.err.find("Register Library \"C:\\Lib\\Slow.exe\": the cancel stopped it"),
              std::string::npos)
        << r.err;
}

// Registers an MSFT and an SLTG type library into HKLM\SOFTWARE\Classes\TypeLib, checks each
// subkey's value, then unregisters one of them twice.
TEST_F(SystemChanges, RegisterLibraryRegistersAndUnregistersTypeLibraries) {
    bvs::typelib::LibraryAttributes board;
    board.guid = "{3C2B1A09-8F7E-4D6C-B5A4-938271605F4E}";
    board.major = 3;
    board.minor = 1;
    board.lcid = 0x409;
    board.name = "BoardLib";
    board.helpFile = "C:\\Help\\board.hlp";
    // Starts as a copy of board, so its name stays BoardLib; its helpString is what later becomes
    // the version key's default value.
    bvs::typelib::LibraryAttributes old = board;
    old.guid = "{11111111-2222-3333-4444-555555555555}";
    old.major = 1;
    old.minor = 0;
    old.lcid = 0;
    old.flags = 4;
    old.helpString = "Old Board Library";
    old.helpFile.clear();
    fs::create_directories(c("Lib"));
    writeFile(c("Lib/Board.tlb"), bvs::test::msftTypeLibrary(board));
    writeFile(c("Lib/Old.TLB"), bvs::test::sltgTypeLibrary(old));
    writeFile(c("Lib/Text.tlb"), "not a type library");
    const auto reg = [](const std::string& file, const char* registering) {
        return st("Register Library", {"C:\\Lib\\" + file, registering, "R"}) + out("$R$");
    };
    ProcessResult r = runScript(reg("Board.tlb", "TRUE") + reg("Old.TLB", "TRUE") +
                                reg("Text.tlb", "TRUE") + reg("Text.tlb", "FALSE"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(output(), (std::vector<std::string>{"TRUE", "TRUE", "FALSE", "FALSE"}));
    bvs::reg::Registry registry;
    // The version subkey is major.minor, 3.1 here; the locale 0x409 appears below it as 409, and
    // locale 0 as 0.
    const std::string boardKey = "SOFTWARE\\Classes\\TypeLib\\" + board.guid + "\\3.1";
    const std::string oldKey = "SOFTWARE\\Classes\\TypeLib\\" + old.guid + "\\1.0";
    EXPECT_EQ(registry.getText(Root::HKLM, boardKey, ""), "BoardLib");
    EXPECT_EQ(registry.getText(Root::HKLM, boardKey + "\\409\\win32", ""), "C:\\Lib\\Board.tlb");
    EXPECT_EQ(registry.getText(Root::HKLM, boardKey + "\\FLAGS", ""), "0");
    EXPECT_EQ(registry.getText(Root::HKLM, boardKey + "\\HELPDIR", ""), "C:\\Help\\");
    // With a help string the default value is that string, not the library name; board has none
    // and gets BoardLib.
    EXPECT_EQ(registry.getText(Root::HKLM, oldKey, ""), "Old Board Library");
    EXPECT_EQ(registry.getText(Root::HKLM, oldKey + "\\0\\win32", ""), "C:\\Lib\\Old.TLB");
    EXPECT_EQ(registry.getText(Root::HKLM, oldKey + "\\FLAGS", ""), "4");
    EXPECT_EQ(registry.getText(Root::HKLM, oldKey + "\\HELPDIR", ""), "");

    // Unregistering takes the library's keys away; a second time finds nothing and still
    // answers TRUE, as the library itself reads.
    r = runScript(reg("Board.tlb", "FALSE") + reg("Board.tlb", "FALSE"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(output(), (std::vector<std::string>{"TRUE", "TRUE"}));
    EXPECT_FALSE(registry.keyExists(Root::HKLM, "SOFTWARE\\Classes\\TypeLib\\" + board.guid));
    // Removing Board's GUID key leaves Old's registration as it was.
    EXPECT_TRUE(registry.keyExists(Root::HKLM, oldKey + "\\0\\win32"));
}

// v2.0.50727 has all three tools and v1.1.4322 has only installutil, so each .NET statement runs
// the tools present in that order and skips the rest.
TEST_F(SystemChanges, DotNetToolsRunInOrderAndMissingOnesArePassedOver) {
    const std::string v2 = "Windows/Microsoft.NET/Framework/v2.0.50727/";
    const std::string v1 = "Windows/Microsoft.NET/Framework/v1.1.4322/";
    for (const char* tool : {"ngen.exe", "installutil.exe", "regasm.exe"})
        program(v2 + tool, "tools.txt");
    program(v1 + "installutil.exe", "tools.txt");
    ProcessResult r = runScript(st("Generate Native Images", {"C:\\A\\x.dll"}) +
                                st("Run .NET Installer Class", {"C:\\A\\x.dll", "FALSE"}) +
                                st("Run .NET Installer Class", {"C:\\A\\x.dll", "TRUE"}) +
                                st("Register Assembly", {"C:\\A\\x.dll"}) + out("done"));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(output(), std::vector<std::string>{"done"});
    // ngen gives one line. Installer class FALSE gives /u and the path from v2 and then v1, TRUE
    // gives just the path from both. regasm adds the path and /silent.
    EXPECT_EQ(
        recorded("tools.txt"),
        (std::vector<std::string>{"C:\\A\\x.dll", "/u", "C:\\A\\x.dll", "/u", "C:\\A\\x.dll",
                                  "C:\\A\\x.dll", "C:\\A\\x.dll", "C:\\A\\x.dll", "/silent"}));
}

// "Remove Assemblies" uninstalls the assemblies the package lists, in the package's row order,
// with each framework's installutil; a package that does not open, or whose names and versions
// do not pair up, runs nothing.
TEST_F(SystemChanges, RemoveAssembliesUninstallsWhatThePackageLists) {
    const std::string v2 = "Windows/Microsoft.NET/Framework/v2.0.50727/installutil.exe";
    const std::string v1 = "Windows/Microsoft.NET/Framework/v1.1.4322/installutil.exe";
    program(v2, "tools.txt");
    program(v1, "tools.txt");
    // Web comes before Core because that is their order in MsiAssembly, not in MsiAssemblyName;
    // only Name and Version make up each string, so the Culture row is not in it.
    const std::vector<std::string> both = {"/u", "Board.Web,Version=1.3.1.0", "/u",
                                           "Board.Core,Version=1.3.0.0"};
    struct {
        const char* name;
        std::string rows; ///< SQL filling the two tables; empty: no package database at all
        std::vector<std::string> runs;
    } cases[] = {
        {"two assemblies",
         "INSERT INTO MsiAssembly (Component_) VALUES ('Web'), ('Core');"
         "INSERT INTO MsiAssemblyName VALUES ('Core', 'Version', '1.3.0.0'),"
         "('Core', 'Name', 'Board.Core'), ('Web', 'Name', 'Board.Web'),"
         "('Web', 'Version', '1.3.1.0'), ('Web', 'Culture', 'neutral');",
         [&] {
             // Each framework's installutil gets the whole list, v2 then v1, so the record holds
             // `both` twice.
             std::vector<std::string> twice = both;
             twice.insert(twice.end(), both.begin(), both.end());
             return twice;
         }()},
        {"a name without its version",
         "INSERT INTO MsiAssembly (Component_) VALUES ('Web'), ('Core');"
         "INSERT INTO MsiAssemblyName VALUES ('Core', 'Name', 'Board.Core'),"
         "('Web', 'Name', 'Board.Web'), ('Web', 'Version', '1.3.1.0');",
         {}},
        {"no assemblies", ";", {}},
        {"not a package", "", {}},
    };
    // Each case repacks the setup and replaces setup.msi, clearing tools.txt and the output first
    // so that one case's results cannot count for another.
    for (const auto& c : cases) {
        std::error_code ec;
        fs::remove(machine_->root() / "tools.txt", ec);
        ASSERT_EQ(pack(scriptHeader() + st("Remove Assemblies", {}) + out("done"),
                       {{"Welcome.dfm", kNextPage}, {"Welcome.dfm.kstf", ""}})
                      .exitCode,
                  0);
        fs::remove(media_ / "setup.msi", ec);
        // An empty rows string stands for a setup.msi that is plain text; ";" creates a package
        // whose assembly tables have no rows.
        if (c.rows.empty()) {
            writeFile(media_ / "setup.msi", "not a package");
        } else {
            bvs::msi::sql::Connection db = bvs::msi::createPackage(media_ / "setup.msi");
            db.exec(c.rows);
        }
        fs::remove(outPath(), ec);
        ProcessResult r = run({"/s"});
        EXPECT_EQ(r.exitCode, 0) << c.name << ": " << r.err;
        EXPECT_EQ(output(), std::vector<std::string>{"done"}) << c.name;
        EXPECT_EQ(recorded("tools.txt"), c.runs) << c.name;
    }
}

// A window gets a close-request file only when both given parts match: ("board", "Main") matches
// "BVS board" in a QMainWindow, while pairs with an empty part close nothing.
TEST_F(SystemChanges, TerminateProgramAsksTheFirstMatchingWindowToClose) {
    const std::string board = bvs::windows::registerWindow("QMainWindow", "BVS board");
    const std::string other = bvs::windows::registerWindow("QDialog", "Settings");
    ProcessResult r = runScript(st("Terminate Program", {"", ""}) +
                                st("Terminate Program", {"BOARD", ""}) + out("none"));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_FALSE(fs::exists(bvs::windows::closeRequestFile(board)));
    EXPECT_FALSE(fs::exists(bvs::windows::closeRequestFile(other)));
    r = runScript(st("Terminate Program", {"board", "Main"}));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(fs::exists(bvs::windows::closeRequestFile(board)));
    EXPECT_FALSE(fs::exists(bvs::windows::closeRequestFile(other)));
    bvs::windows::unregisterWindow(board);
    bvs::windows::unregisterWindow(other);
}

TEST_F(SystemChanges, TerminateProgramClosesARunningAdministrationProgram) {
    // The administration program as installed, run without a screen.
    const fs::path admin = c("Program Files/BVS/BVSAdmin");
    fs::create_directories(admin.parent_path());
    fs::copy_file(fs::path(BVS_BIN_DIR) / "BVSAdmin", admin);
    posix_spawn_file_actions_t output;
    posix_spawn_file_actions_init(&output);
    const std::string log = (machine_->root() / "admin.txt").string();
    // Standard output goes to admin.txt and standard error is joined to it, so a failing wait can
    // show what the program wrote.
    posix_spawn_file_actions_addopen(&output, 1, log.c_str(), O_WRONLY | O_CREAT, 0644);
    posix_spawn_file_actions_adddup2(&output, 1, 2);
    std::string path = admin.string();
    char* argv[] = {path.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, path.c_str(), &output, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&output);
    // Ended whatever the outcome; `exited` holds the exit code once the program has ended.
    std::optional<int> exited;
    // Kills and reaps the program when the test leaves before it has been seen to exit, for
    // example through a failed ASSERT; it does nothing once `exited` is set.
    struct Reaper {
        pid_t pid;
        std::optional<int>& exited;
        ~Reaper() {
            if (exited) return;
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    } reaper{pid, exited};
    // The window is found by its class and by the title its status poll gives it.
    const auto shownWithStatus = [] {
        for (const auto& w : bvs::windows::listWindows())
            if (w.className == "AdminFrm" && w.title.find("Web Server Status") == 0) return true;
        return false;
    };
    ASSERT_TRUE(waitUntil(shownWithStatus, 1000)) << readFile(log);
    ProcessResult r = runScript(st("Terminate Program", {"Status", "Admin"}));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    ASSERT_TRUE(waitUntil(
        [&] {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid)
                exited = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return exited.has_value();
        },
        1000))
        << readFile(log);
    EXPECT_EQ(*exited, 0) << readFile(log);
    // The window table folder being empty shows the program removed its window when it closed.
    EXPECT_TRUE(fs::is_empty(bvs::windows::tableFolder()));
}

// A silent setup grants an account rights on a folder, a key and a service, makes a share and
// schedules a task; bvsmachine and the registry then show each of them, and no file holds a
// password.
TEST_F(SystemChanges, SilentSetupGrantsAccessSharesAndSchedulesAndBvsmachineShowsThem) {
    fs::create_directories(c("Web"));
    bvs::reg::Registry().createKey(Root::HKLM, "SOFTWARE\\BVS");
    bvs::svc::createService("BVSWebServer", "BVS Web Server", "/bin/true");
    writeFile(machine_->root() / "pw.txt", "s3cret\\\\pass\n");
    // The account is added through bvsmachine, which reads the password from pw.txt; its SID is
    // looked up for the expected ACL entries.
    ASSERT_EQ(tool({"accounts", "add", "bvsweb", (machine_->root() / "pw.txt").string()}).exitCode,
              0);
    const std::string sid = bvs::accounts::findAccount("bvsweb")->sid;
    // "MACHINE\software\bvs" and ".\BVSWEB" name the key HKEY_LOCAL_MACHINE\SOFTWARE\BVS and the
    // account bvsweb. Level 8 on the service gives the mask the base gives SY and BA, while level
    // 7 gives BU's.
    const std::string script = grant("C:\\Web", "bvsweb", 12) +
                               grant("MACHINE\\software\\bvs", "bvsweb", 14) +
                               grant("BVSWebServer", ".\\BVSWEB", 15, 8) +
                               st("Create Share", {"C:\\Web", "Board", "The board's files"}) +
                               scheduleTask("bvsweb Updates", "Every Sunday", "3:00 AM",
                                            "C:\\Program Files\\BVS\\setup.exe", "Upd\\\\ate!");
    ProcessResult r = runScript(script, {"/s", logArg()});
    ASSERT_EQ(r.exitCode, 0) << r.err;

    const std::string entry = "(A;OICI;0x1200a9;;;" + sid + ")";
    const std::string base =
        "O:BAG:SYD:(A;OICI;0x1f01ff;;;SY)(A;OICI;0x1f01ff;;;BA)(A;OICI;0x1200a9;;;BU)";
    EXPECT_EQ(acl({"C:\\Web"}), base + entry);
    EXPECT_EQ(acl({"HKEY_LOCAL_MACHINE\\SOFTWARE\\BVS"}), base + entry);
    EXPECT_EQ(acl({"BVSWebServer"}), base + "(A;OICI;0x1f01ff;;;" + sid + ")");
    EXPECT_TRUE(bvs::reg::Registry().get(
        Root::HKLM, "SYSTEM\\CurrentControlSet\\Services\\BVSWebServer\\Security", "Security"));
    // A file below the folder has the entries the folder passes down.
    writeFile(c("Web/index.htm"), "x");
    // The folder's entry carries OICI, so a file created after the grant lists it as inherited
    // (ID).
    EXPECT_NE(acl({"C:\\Web\\index.htm"}).find("(A;ID;0x1200a9;;;" + sid + ")"), std::string::npos);

    auto share = bvs::reg::Registry().get(
        Root::HKLM, "SYSTEM\\CurrentControlSet\\Services\\LanmanServer\\Shares", "Board");
    ASSERT_TRUE(share);
    EXPECT_EQ(share->strings,
              (std::vector<std::string>{"CSCFlags=0", "MaxUses=4294967295", "Path=C:\\Web",
                                        "Permissions=0", "Remark=The board's files", "Type=0"}));
    // Each share is printed tab-separated; MaxUses 4294967295 is shown as unlimited.
    EXPECT_EQ(tool({"shares"}).out, "Board\tC:\\Web\tThe board's files\tmax users unlimited\n");

    const ProcessResult tasks = tool({"tasks"});
    EXPECT_NE(tasks.out.find("bvsweb Updates\n"), std::string::npos) << tasks.out;
    EXPECT_NE(tasks.out.find("program: C:\\Program Files\\BVS\\setup.exe"), std::string::npos);
    EXPECT_NE(tasks.out.find("account: UPDATE_USER"), std::string::npos);
    // "Every Sunday" at "3:00 AM" becomes a weekly trigger at 03:00.
    EXPECT_NE(tasks.out.find("trigger: weekly every 1 week(s) on Sunday at 03:00"),
              std::string::npos);
    EXPECT_TRUE(fs::exists(c("Windows/Tasks/bvsweb Updates.job")));
    // The task's password, and the account's, appear in no file of the machine but the script
    // and the password file the test wrote.
    for (const auto& file : fs::recursive_directory_iterator(machine_->root())) {
        // Only the test's own password file, the script and the media folder may hold the
        // passwords.
        if (!file.is_regular_file() || file.path() == machine_->root() / "pw.txt" ||
            file.path() == machine_->root() / "script.kst" || file.path().parent_path() == media_)
            continue;
        const std::string content = readFile(file.path());
        EXPECT_EQ(content.find("ate!"), std::string::npos) << file.path();
        EXPECT_EQ(content.find("s3cret"), std::string::npos) << file.path();
    }
    EXPECT_EQ(tasks.out.find("ate!"), std::string::npos);
    for (const auto& line : readWideLog(logPath()))
        EXPECT_EQ(line.find("ate!"), std::string::npos) << line;
}

// Covers replacing Everyone's entry, a missing account, a key row, the deny-all and allow-all
// resets, and a statement with no kind flag.
TEST_F(SystemChanges, AccessControlRowsAndAMissingAccount) {
    fs::create_directories(c("Data"));
    fs::create_directories(c("Open"));
    fs::create_directories(c("Closed"));
    bvs::reg::Registry().createKey(Root::HKLM, "SOFTWARE\\X");
    const std::string base =
        "O:BAG:SYD:(A;OICI;0x1f01ff;;;SY)(A;OICI;0x1f01ff;;;BA)(A;OICI;0x1200a9;;;BU)";
    ProcessResult r = runScript(
        grant("C:\\Data", "", 12, 8) + grant("C:\\Data", "", 12, 7) + // Everyone's entry replaced
        grant("C:\\Data", "nobody", 12, 8) +                          // no such account
        st("Set Access Control", {"HKLM\\SOFTWARE\\X", "FALSE", "FALSE", "TRUE", "FALSE", "",
                                  "TRUE", "TRUE", "TRUE", "FALSE", "FALSE", "TRUE", "FALSE", "TRUE",
                                  "FALSE", "FALSE"}) + // 12 and 14: the key; 7+8: full
        reset("C:\\Open", false, true) +
        reset("C:\\Closed", true, true) +
        st("Set Access Control",
           {"C:\\Open", "TRUE", "FALSE", "FALSE", "FALSE", "", "TRUE", "FALSE", "TRUE", "FALSE",
            "FALSE", "FALSE", "FALSE", "FALSE", "FALSE", "FALSE"})); // no kind: nothing
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Everyone's full entry is replaced, not added to: only the later read entry for WD remains,
    // and nobody adds none.
    EXPECT_EQ(acl({"C:\\Data"}), base + "(A;OICI;0x1200a9;;;WD)");
    EXPECT_EQ(acl({"HKLM\\SOFTWARE\\X"}), base + "(A;OICI;0x1f01ff;;;AU)");
    // Allow-all alone gives an ACL with no access control; deny-all with allow-all gives an empty
    // one.
    EXPECT_EQ(acl({"C:\\Open"}), "O:BAG:SYD:NO_ACCESS_CONTROL");
    EXPECT_EQ(acl({"C:\\Closed"}), "O:BAG:SYD:");
    // The last statement selects no kind, so C:\Open is checked above unchanged; bvsmachine fails
    // with 1 on an object that does not exist.
    EXPECT_EQ(tool({"acl", "C:\\Missing"}).exitCode, 1);
}

TEST_F(SystemChanges, SharesOnThisComputerOnly) {
    fs::create_directories(c("Pub"));
    const std::string key = "SYSTEM\\CurrentControlSet\\Services\\LanmanServer\\Shares";
    // Of the four creations only Pub is left: Other names another computer, NoFolder has no
    // folder, and Gone is deleted. Deleting Missing says nothing.
    ProcessResult r = runScript(st("Create Share", {"C:\\Pub|OTHERPC", "Other", ""}) +
                                st("Create Share", {"C:\\NoFolder", "NoFolder", ""}) +
                                st("Create Share", {"C:\\Pub", "Pub", "r"}) +
                                st("Create Share", {"C:\\Pub", "Gone", "r"}) +
                                st("Delete Share", {"Gone"}) + st("Delete Share", {"Missing"}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<bvs::reg::Value> values;
    bvs::reg::Registry().enumValues(Root::HKLM, key, values);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].name, "Pub");
}

// Statements that name another computer do nothing here and log one "cannot be reached" line; the
// local share and task are still made.
TEST_F(SystemChanges, AnotherComputerIsLeftAloneAndTheLogSaysSo) {
    fs::create_directories(c("Pub"));
    const std::string other = "\\\\OTHERPC";
    // Fourteen arguments with the computer second and the boot flag TRUE, so no day or time is
    // needed.
    const auto task = [](const std::string& name, const std::string& computer) {
        return st("Schedule Task", {name, computer, "TRUE", "FALSE", "FALSE", "", "", "FALSE",
                                    "FALSE", "C:\\a.exe", "", "", "", ""});
    };
    ProcessResult r =
        runScript(st("Create Share", {"C:\\Pub", "Pub", ""}) +
                      st("Create Share", {"C:\\Pub|OTHERPC", "Far", ""}) +
                      st("Create Share", {"C:\\Pub|" + other, "Farther", ""}) +
                      st("Delete Share", {"Pub|" + other}) + task("Here", "") +
                      task("There", other) + st("Delete Scheduled Task", {"Here", "otherpc"}) +
                      grant("C:\\Pub", "OTHERPC\\bob", 12) +
                      st("Check Service", {"BVSWebServer", other, "STATE"}) + out("$STATE$"),
                  {"/s", logArg()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // A service asked about on another computer reports NOTINSTALLED.
    EXPECT_EQ(output(), std::vector<std::string>{"NOTINSTALLED"});
    std::vector<bvs::reg::Value> shares;
    bvs::reg::Registry().enumValues(
        Root::HKLM, "SYSTEM\\CurrentControlSet\\Services\\LanmanServer\\Shares", shares);
    ASSERT_EQ(shares.size(), 1u);
    EXPECT_EQ(shares[0].name, "Pub");
    EXPECT_TRUE(fs::exists(c("Windows/Tasks/Here.job")));
    EXPECT_FALSE(fs::exists(c("Windows/Tasks/There.job")));

    std::vector<std::string> notes;
    for (const std::string& line : readWideLog(logPath()))
        if (line.find("cannot be reached") != std::string::npos) notes.push_back(line);
    EXPECT_EQ(
        notes,
        (std::vector<std::string>{
            "      Create Share \"Far\": the computer OTHERPC cannot be reached; the share "
            "is not created",
            // a name written with its leading pair is shown as written
            "      Create Share \"Farther\": the computer " + other +
                " cannot be reached; the share is not created",
            "      Delete Share \"Pub\": the computer " + other +
                " cannot be reached; the share is not deleted",
            "      Schedule Task \"There\": the computer " + other +
                " cannot be reached; the task is not scheduled",
            "      Delete Scheduled Task \"Here\": the computer otherpc cannot be reached; "
            "the task is not deleted",
            "      Set Access Control \"C:\\Pub\": the computer OTHERPC cannot be reached; "
            "nothing is granted to OTHERPC\\bob",
            "      Check Service: the computer " + other + " cannot be reached; nothing was done",
        }));
}

// Schedules daily, weekly, boot and start tasks, tries bad names and days, and deletes and changes
// tasks, checking the .job files and their triggers.
TEST_F(SystemChanges, ScheduledTasksTriggersNamesAndDeletion) {
    const auto task = [&](const std::string& name) {
        return bvs::test::readFile(c("Windows/Tasks/" + name));
    };
    // X.JOB keeps its name without another .job; ..\Evil must not land in C:\Windows; Gone is
    // deleted as "gone", so names match without case.
    ProcessResult r = runScript(
        scheduleTask("Daily", "EVERY DAY", "14:30", "C:\\a.exe", "") +
            scheduleTask("Weekly", "Monday and Friday", "2:30 PM", "C:\\a.exe", "") +
            scheduleTask("Boot", "sunday", "soon", "C:\\a.exe", "", "true") +
            scheduleTask("Start", "sunday", "1:00", "C:\\a.exe", "", "TRUE") +
            scheduleTask("X.JOB", "monday", "", "C:\\a.exe", "") +
            scheduleTask("..\\Evil", "monday", "", "C:\\a.exe", "") +
            scheduleTask("Gone", "monday", "", "C:\\a.exe", "") +
            st("Delete Scheduled Task", {"gone", ""}) +
            st("Delete Scheduled Task", {"Missing", ""}) +
            // A weekly task on a day that is none would never run: refused, and said why.
            scheduleTask("Funday", "Every Funday", "3:00", "C:\\a.exe", "") +
            scheduleTask("Weekly", "", "3:00", "C:\\a.exe", "") +     // leaves the task as it was
            scheduleTask("Daily", "sunday", "3:00", "C:\\b.exe", ""), // changes the task
        {"/s", logArg()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("kststub: Schedule Task \"Funday\": \"Every Funday\" names no day of the "
                         "week; the task is not scheduled"),
              std::string::npos)
        << r.err;
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(c("Windows/Tasks")))
        files.push_back(e.path().filename().string());
    // Sorted because directory order is unspecified.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"Boot.job", "Daily.job", "Start.job", "Weekly.job",
                                               "X.JOB"}));
    EXPECT_FALSE(fs::exists(c("Windows/Evil.job")));
    EXPECT_NE(task("Daily.job").find("Program=C:\\b.exe"), std::string::npos);
    // Keeps each Trigger line's text from after "Trigger=" up to " Begin" plus everything from "
    // Start" on, leaving out the begin part.
    const auto triggers = [&](const std::string& name) {
        std::vector<std::string> t;
        for (const auto& l : lines(task(name)))
            if (l.rfind("Trigger=", 0) == 0)
                t.push_back(l.substr(8, l.find(" Begin") - 8) + l.substr(l.find(" Start")));
        return t;
    };
    EXPECT_EQ(triggers("Daily.job"),
              std::vector<std::string>{"Type:2 Start:03:00 Interval:1 Days:1"});
    EXPECT_EQ(triggers("Weekly.job"),
              std::vector<std::string>{"Type:2 Start:14:30 Interval:1 Days:2"});
    // Only the exact "TRUE" asks for a boot task, so "true" leaves Boot with the weekly Type:2
    // while Start gets Type:6.
    EXPECT_EQ(triggers("Boot.job")[0].substr(0, 6), "Type:2") << "\"true\" is not TRUE";
    EXPECT_EQ(triggers("Start.job")[0].substr(0, 6), "Type:6");
    EXPECT_NE(task("Weekly.job").find("Flags=8193"), std::string::npos); // logged on + interactive

    // With the scheduler disabled nothing changes.
    bvs::reg::Registry().setValue(Root::HKLM, "SYSTEM\\CurrentControlSet\\Services\\Schedule",
                                  "Start", bvs::reg::Value::dword(4));
    r = runScript(scheduleTask("Later", "monday", "", "C:\\a.exe", "") +
                  st("Delete Scheduled Task", {"Daily", ""}));
    EXPECT_FALSE(fs::exists(c("Windows/Tasks/Later.job")));
    EXPECT_TRUE(fs::exists(c("Windows/Tasks/Daily.job")));
}

namespace {

// Reads the site list, the index of "Shop" in two casings, the anonymous user and four properties;
// each result goes on one output line.
std::string iisQueries() {
    return st("Get IIS Site List", {"L"}) + out("list=$L$") +
           st("Get IIS Site Index", {"Shop", "$I$"}) + out("index=$I$") +
           st("Get IIS Site Index", {"shop", "I"}) + out("lower=$I$") +
           st("IIS Anonymous User", {"A"}) + out("anonymous=$A$") +
           st("Get IIS Property", {"TRUE", "", "2", "", "ServerState", "P"}) + out("state=$P$") +
           st("Get IIS Property", {"FALSE", "", "2", "app", "AccessScript", "P"}) +
           out("script=$P$") +
           st("Get IIS Property", {"FALSE", "", "2", "app", "AccessExecute", "P"}) +
           out("execute=$P$") + st("Get IIS Property", {"FALSE", "", "2", "app", "Marker", "P"}) +
           out("marker=$P$") + st("Get IIS Property", {"TRUE", "", "x", "", "ServerState", "P"}) +
           out("bad=$P$");
}

// The virtual folder arguments list two MIME entries and ShopPool; it is created twice so a rerun
// can be checked for duplicates.
std::string iisChanges() {
    std::vector<std::string> folder = {"app",   "C:\\Shop",      "FALSE", "TRUE",       "FALSE",
                                       "FALSE", "TRUE",          "FALSE", "2|ShopPool", "2|2",
                                       "TRUE",  "index.htm",     "",      "TRUE",       "FALSE",
                                       "FALSE", ".a=x/a,.b=x/b", "2"};
    return st("Create IIS Site", {"Shop", "next", "", "", "80", "443", "120", "TRUE", "TRUE",
                                  "FALSE", "FALSE", "TRUE", "TRUE", "0", "1"}) +
           st("Create Virtual Folder", folder) + st("Create Virtual Folder", folder) +
           st("Control IIS Site", {"2", "1"}) + st("Control IIS Site", {"2", "2"}) +
           st("Set IIS Property", {"FALSE", "", "2", "app", "Marker", "yes"});
}

} // namespace

TEST_F(SystemChanges, IisStatementsOnASeededMetabase) {
    // Seeding gives the machine a metabase holding the default site, so Shop becomes site 2.
    ASSERT_EQ(tool({"iis", "seed"}).exitCode, 0);
    program("Windows/Microsoft.NET/Framework/v2.0.50727/aspnet_regiis.exe", "regiis.txt");
    ProcessResult r = runScript(iisChanges() + iisQueries());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string computer = bvs::machine::computerName();
    EXPECT_EQ(output(),
              (std::vector<std::string>{"list=Default Web Site", "Shop", "index=2", "lower=0",
                                        "anonymous=IUSR_" + computer, "state=6", "script=True",
                                        "execute=True", "marker=yes", "bad=!ERROR!"}));
    // Each virtual-folder creation runs aspnet_regiis once with -s and the folder's metabase path.
    EXPECT_EQ(recorded("regiis.txt"),
              (std::vector<std::string>{"-s", "w3svc/2/Root/app", "-s", "w3svc/2/Root/app"}));
    const std::string show = tool({"iis", "show"}).out;
    EXPECT_NE(show.find("ServerBindings = :80:\n"), std::string::npos) << show;
    EXPECT_NE(show.find("SecureBindings = :443:\n"), std::string::npos);
    EXPECT_NE(show.find("MimeMap = .a,x/a|.b,x/b\n"), std::string::npos)
        << "a rerun adds no copies";
    EXPECT_NE(show.find("[LM/W3SVC/AppPools/ShopPool]"), std::string::npos);
    // No site 3 exists, so the anonymous-user query created nothing.
    EXPECT_EQ(show.find("[LM/W3SVC/3]"), std::string::npos) << "the anonymous query makes no site";
}

TEST_F(SystemChanges, IisStatementsWithoutIis) {
    ProcessResult r = runScript(iisChanges() + iisQueries());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Without IIS the list and anonymous user are empty, both indexes are 0 and every property
    // query gives !ERROR!.
    EXPECT_EQ(output(), (std::vector<std::string>{
                            "list=", "index=0", "lower=0", "anonymous=", "state=!ERROR!",
                            "script=!ERROR!", "execute=!ERROR!", "marker=!ERROR!", "bad=!ERROR!"}));
    EXPECT_EQ(tool({"iis", "show"}).exitCode, 1);
    // The failed statements did not create a metabase key.
    EXPECT_FALSE(bvs::reg::Registry().keyExists(Root::HKLM, "SYSTEM\\BVSMachine\\Metabase"));
}

// bvsreg as a person or a script runs it.
#include "run_process.h"
#include "temp_machine.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace bvs::test;

namespace {
// Runs the built bvsreg binary from the build's bin folder as a separate process and returns its
// exit code and captured output. Each test makes a TempMachine first and keeps it alive for all of
// its runs.
ProcessResult bvsreg(const std::vector<std::string>& args) {
    return runProcess(std::string(BVS_BIN_DIR) + "/bvsreg", args);
}
} // namespace

TEST(Bvsreg, SetThenGetIgnoresCase) {
    TempMachine m;
    // The key path and the value name are matched without regard to case: the value set as
    // HKLM\SOFTWARE\BVS and Port is found again as hklm\software\bvs and PORT.
    EXPECT_EQ(bvsreg({"set", "HKLM\\SOFTWARE\\BVS", "Port", "8080"}).exitCode, 0);
    auto r = bvsreg({"get", "hklm\\software\\bvs", "PORT"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "8080\n");
    EXPECT_EQ(
        bvsreg({"set", "HKEY_LOCAL_MACHINE\\SOFTWARE\\BVS", "D", "0x10", "--type", "REG_DWORD"})
            .exitCode,
        0);
    // The long root HKEY_LOCAL_MACHINE names the same key as HKLM, and "0x10" stored as REG_DWORD
    // is read as hex and printed in decimal, 16.
    EXPECT_EQ(bvsreg({"get", "HKLM\\SOFTWARE\\BVS", "D"}).out, "16\n");
    auto list = bvsreg({"list", "HKLM\\SOFTWARE\\BVS"});
    // list prints name, type and data separated by tabs, one value per line, in the order they
    // were set. The untyped set stored REG_SZ.
    EXPECT_EQ(list.out, "Port\tREG_SZ\t8080\nD\tREG_DWORD\t16\n");
}

TEST(Bvsreg, AFreshMachineShowsItsProfileValues) {
    TempMachine m;
    const auto get = [](const char* key, const char* name) {
        return bvsreg({"get", key, name}).out;
    };
    EXPECT_EQ(get("HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "CurrentVersion"),
              "6.0\n");
    EXPECT_EQ(get("HKLM\\SOFTWARE\\Microsoft\\Internet Explorer", "Version"), "7.0.6002.18005\n");
    // A value removed stays removed.
    ASSERT_EQ(
        bvsreg({"delete", "HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "CSDVersion"})
            .exitCode,
        0);
    // A value that was deleted gives exit code 1 on get, as any value that is not there does.
    EXPECT_EQ(bvsreg({"get", "HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "CSDVersion"})
                  .exitCode,
              1);
}

TEST(Bvsreg, ExitCodes) {
    TempMachine m;
    struct Case {
        std::vector<std::string> args;
        int exitCode;
    };
    // Exit 1 is for a key or file that is not there. Exit 2 is for a command line that cannot be
    // run: no arguments, a missing value name, an unknown root, a DWORD that does not parse, an
    // unknown type or an unknown verb.
    const Case cases[] = {
        {{"get", "HKLM\\SOFTWARE\\None", "x"}, 1},
        {{"delete", "HKLM\\SOFTWARE\\None"}, 1},
        {{"list", "HKLM\\SOFTWARE\\None"}, 1},
        {{"import", "/nonexistent/file.reg"}, 1},
        {{}, 2},
        {{"get", "HKLM\\x"}, 2},
        {{"get", "HKXX\\x", "y"}, 2},
        {{"set", "HKLM\\x", "y", "notanumber", "--type", "REG_DWORD"}, 2},
        {{"set", "HKLM\\x", "y", "1", "--type", "REG_WHATEVER"}, 2},
        {{"frobnicate"}, 2},
    };
    for (const auto& c : cases) {
        auto r = bvsreg(c.args);
        // The verb is streamed so that a failing case can be told apart. The empty case prints
        // nothing.
        EXPECT_EQ(r.exitCode, c.exitCode) << (c.args.empty() ? "" : c.args[0]);
        // Every failure, of either code, must also write something to standard error.
        EXPECT_FALSE(r.err.empty());
    }
}

TEST(Bvsreg, ExportImportRoundTrip) {
    TempMachine m;
    bvsreg({"set", "HKLM\\SOFTWARE\\BVS", "Port", "8080"});
    bvsreg({"set", "HKLM\\SOFTWARE\\BVS\\Sub", "M", "a\\0b", "--type", "REG_MULTI_SZ"});
    // The export file goes under the temporary machine's root folder.
    std::string file = (m.root() / "out.reg").string();
    ASSERT_EQ(bvsreg({"export", "HKLM\\SOFTWARE\\BVS", file}).exitCode, 0);
    // After this delete, only Port is checked to be gone. Sub's value M is checked after the
    // import.
    ASSERT_EQ(bvsreg({"delete", "HKLM\\SOFTWARE\\BVS"}).exitCode, 0);
    EXPECT_EQ(bvsreg({"get", "HKLM\\SOFTWARE\\BVS", "Port"}).exitCode, 1);
    ASSERT_EQ(bvsreg({"import", file}).exitCode, 0);
    EXPECT_EQ(bvsreg({"get", "HKLM\\SOFTWARE\\BVS", "Port"}).out, "8080\n");
    EXPECT_EQ(bvsreg({"get", "HKLM\\SOFTWARE\\BVS\\Sub", "M"}).out, "a\\0b\n");
}

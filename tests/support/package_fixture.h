// A temporary machine for package engine tests: a sample script source with its payload, the
// package kstpkg builds from it, kstpkg run as a process, and a snapshot of the machine
// (machine_snapshot.h) to compare before and after.
#pragma once

#include "machine_snapshot.h"
#include "run_process.h"
#include "temp_machine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace bvs::test {

namespace fs = std::filesystem;

inline const std::string kSampleProduct = "{11111111-2222-3333-4444-555555555555}";
inline const std::string kSampleState = "{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}";

/// The sample source: files (one of 200000 bytes, one empty), a registry value whose text
/// comes from the package's Property table, a second value whose statement does not run, a
/// folder and a shortcut. `installOptions` is argument 4 of "Install Files".
inline std::string sampleSource(const std::string& state = kSampleState,
                                const std::string& installOptions = "") {
    return "product: " + kSampleProduct + "\nstate: " + state +
           "\ntitle: Sample\nversion: 1.2.3\npublisher: Quedlowbet\n"
           "row: Property|Property=P0000002B_3|Value=Bob$QUOTE$s\n\n"
           "statement: Install Files\npackage: 0000002A\n| bin\n| *.txt;*.dat\n| $TARGETDIR$\n| " +
           installOptions +
           "\n\n"
           "statement: Write Registry\npackage: 0000002B\n| 0\n| 2\n| SOFTWARE\\Sample\n| Owner\n| "
           "$OWNER$\n| FALSE\n| FALSE\n\n"
           "statement: Write Registry\npackage: 0000002E\n| 0\n| 2\n| SOFTWARE\\Sample\n| "
           "Skipped\n| x\n"
           "| FALSE\n| FALSE\n\n"
           "statement: Create Folder\npackage: 0000002C\n| $TARGETDIR$\\logs\n\n"
           "statement: Create Shortcut\npackage: 0000002D\n| $TARGETDIR$\\a.txt\n| My Tool\n| "
           "$STARTMENU$\n| The \"best\" tool\n| --fast\n|\n\n"
           "statement: Display Dialog\n| Welcome\n";
}

/// The properties a setup would hand over after running the sample's statements (all but
/// 0000002E), for `kstpkg install`.
inline std::vector<std::string> sampleProperties() {
    return {"A0000002A=TRUE",
            "P0000002A_1=C:\\Program Files\\Sample",
            "A0000002B=TRUE",
            "P0000002B_1=SOFTWARE\\Sample",
            "P0000002B_2=Owner",
            "A0000002E=FALSE",
            "A0000002C=TRUE",
            "P0000002C_1=C:\\Program Files\\Sample\\logs",
            "A0000002D=TRUE",
            "P0000002D_1=C:\\Users\\Public\\Desktop",
            "P0000002D_2=C:\\Program Files\\Sample\\a.txt",
            "P0000002D_3=--fast"};
}

inline std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

/// The 200000 bytes of the sample's big.dat.
inline std::string bigData() {
    std::string data(200000, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>((i * 7919) % 251);
    return data;
}

class PackageMachine : public ::testing::Test {
  protected:
    void SetUp() override {
        work_ = machine_.root() / "work";
        writeFile(work_ / "payload" / "bin" / "a.txt", "hello\n");
        writeFile(work_ / "payload" / "bin" / "big.dat", bigData());
        writeFile(work_ / "payload" / "bin" / "empty.txt", "");
        writeFile(work_ / "payload" / "bin" / "skip.bin", "not matched");
        // A name that differs from bin's a.txt only in case, in a folder of its own.
        writeFile(work_ / "payload" / "up" / "A.TXT", "8 bytes!");
        // A machine has its hives before anything is installed.
        for (const char* key : {"HKLM\\SOFTWARE\\Seed", "HKCU\\Software\\Seed"})
            ASSERT_EQ(runProcess(std::string(BVS_BIN_DIR) + "/bvsreg", {"set", key, "Value", "1"})
                          .exitCode,
                      0);
    }

    static ProcessResult kstpkg(const std::vector<std::string>& args) {
        return runProcess(std::string(BVS_BIN_DIR) + "/kstpkg", args);
    }

    /// Builds `source` into work/<name>.msi; returns kstpkg's result.
    ProcessResult build(const std::string& source, const std::string& name = "sample") {
        writeFile(work_ / (name + ".kst"), source);
        return kstpkg({"build", (work_ / (name + ".kst")).string(), package(name).string(),
                       "--payload", (work_ / "payload").string()});
    }

    fs::path package(const std::string& name = "sample") const { return work_ / (name + ".msi"); }

    /// `kstpkg install` of the package with `properties` (plus extra arguments).
    ProcessResult install(const std::vector<std::string>& properties,
                          const std::string& name = "sample") {
        std::vector<std::string> args = {"install", package(name).string()};
        args.insert(args.end(), properties.begin(), properties.end());
        return kstpkg(args);
    }

    /// The state and package code `kstpkg query` prints.
    std::string query() { return kstpkg({"query", kSampleProduct}).out; }

    /// Every folder and file below the drives (files with their contents), and the registry.
    std::map<std::string, std::string> snapshot() const { return machineSnapshot(machine_.root()); }

    /// The host path of a Windows path on the machine's drive C.
    fs::path onC(const std::string& rest) const { return machine_.root() / "drive_c" / rest; }

    TempMachine machine_;
    fs::path work_; ///< script sources, payload and packages (outside the drives)
};

} // namespace bvs::test

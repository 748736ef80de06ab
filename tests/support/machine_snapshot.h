// A snapshot of a machine for tests that compare it before and after: every folder and file of
// its drives (files with their contents) and the registry's HKLM and HKU as `bvsreg export`
// writes them.
#pragma once

#include "run_process.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace bvs::test {

using MachineSnapshot = std::map<std::string, std::string>;

inline MachineSnapshot machineSnapshot(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    MachineSnapshot out;
    const auto content = [](const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    for (const auto& drive : fs::directory_iterator(root)) {
        if (drive.path().filename().string().rfind("drive_", 0) != 0) continue;
        out[drive.path().filename().string()] = "folder";
        for (const auto& e : fs::recursive_directory_iterator(drive.path()))
            out[fs::relative(e.path(), root).string()] =
                e.is_directory() ? std::string("folder") : content(e.path());
    }
    for (const char* hive : {"HKLM", "HKU"}) {
        const ProcessResult r = runProcess(std::string(BVS_BIN_DIR) + "/bvsreg", {"export", hive});
        out[std::string("registry ") + hive] = std::to_string(r.exitCode) + "\n" + r.out;
    }
    return out;
}

/// The entries that are in only one snapshot or differ between them ("+ name" for an entry
/// only `after` has, "- name" for one only `before` has, "~ name" for a changed one): a short
/// list where comparing the whole snapshots would print file contents.
inline std::vector<std::string> snapshotChanges(const MachineSnapshot& before,
                                                const MachineSnapshot& after) {
    std::vector<std::string> changes;
    for (const auto& [name, content] : after) {
        const auto it = before.find(name);
        if (it == before.end())
            changes.push_back("+ " + name);
        else if (it->second != content)
            changes.push_back("~ " + name);
    }
    for (const auto& [name, content] : before)
        if (!after.count(name)) changes.push_back("- " + name);
    return changes;
}

} // namespace bvs::test

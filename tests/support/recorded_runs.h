// What the test recorder program (tests/platform/test_recorder.cpp) wrote about each of its
// runs into <machine root>/recorded.txt, read back for tests of how programs are started.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace bvs::test {

/// One run of the recorder.
struct RecordedRun {
    std::vector<std::string> args;          ///< its arguments after the program
    std::string cwd;                        ///< its working folder
    std::string standardOutput;             ///< where its standard output went
    std::vector<int> descriptors;           ///< its open descriptors
    std::map<std::string, std::string> env; ///< its environment
};

/// The recorder's runs on the machine, in order.
inline std::vector<RecordedRun> recordedRuns(const std::filesystem::path& machineRoot) {
    std::vector<RecordedRun> runs(1);
    std::ifstream in(machineRoot / "recorded.txt");
    for (std::string line; std::getline(in, line);) {
        if (line == "---") {
            runs.emplace_back();
            continue;
        }
        const size_t eq = line.find('=');
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        RecordedRun& run = runs.back();
        if (key == "arg") run.args.push_back(value);
        if (key == "cwd") run.cwd = value;
        if (key == "stdout") run.standardOutput = value;
        if (key == "fd") run.descriptors.push_back(std::stoi(value));
        if (key == "env") {
            const size_t e = value.find('=');
            run.env[value.substr(0, e)] = e == std::string::npos ? "" : value.substr(e + 1);
        }
    }
    runs.pop_back();
    return runs;
}

} // namespace bvs::test

// Runs a program of the build as a process and collects its exit code and output, for tests
// that drive the tools and programs the way a person or a script would.
#pragma once

#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace bvs::test {

struct ProcessResult {
    int exitCode = -1; ///< the exit status, or -1 when the process did not exit normally
    std::string out;   ///< standard output
    std::string err;   ///< standard error
};

/// Quotes one argument for /bin/sh.
inline std::string shellQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s)
        out += (c == '\'') ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

/// Runs `program` (a path) with `args` in the folder `workingFolder` (empty: the test's own);
/// standard input is empty.
inline ProcessResult runProcessIn(const std::string& workingFolder, const std::string& program,
                                  const std::vector<std::string>& args) {
    char errName[] = "/tmp/bvs-stderr-XXXXXX";
    int fd = ::mkstemp(errName);
    if (fd >= 0) ::close(fd);
    std::string cmd =
        workingFolder.empty() ? std::string() : "cd " + shellQuote(workingFolder) + " && ";
    cmd += shellQuote(program);
    for (const auto& a : args)
        cmd += " " + shellQuote(a);
    cmd += " </dev/null 2>" + std::string(errName);
    ProcessResult r;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return r;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0)
        r.out.append(buf.data(), n);
    int status = ::pclose(p);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (FILE* e = std::fopen(errName, "rb")) {
        while ((n = std::fread(buf.data(), 1, buf.size(), e)) > 0)
            r.err.append(buf.data(), n);
        std::fclose(e);
    }
    std::remove(errName);
    return r;
}

/// Runs `program` (a path) with `args`; standard input is empty.
inline ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args) {
    return runProcessIn({}, program, args);
}

/// Runs `program` as runProcess does, with the variables of `environment` (name, value) set for
/// it alone, the way a caller hands a program its secrets outside its command line.
inline ProcessResult
runProcess(const std::string& program, const std::vector<std::string>& args,
           const std::vector<std::pair<std::string, std::string>>& environment) {
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    for (const auto& [name, value] : environment) {
        const char* old = std::getenv(name.c_str());
        saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    ProcessResult r = runProcess(program, args);
    for (const auto& [name, old] : saved) {
        if (old)
            ::setenv(name.c_str(), old->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    return r;
}

} // namespace bvs::test

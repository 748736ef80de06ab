// Runs a program of the build as a process and collects its exit code and output, for tests
// that drive the tools and programs the way a person or a script would.
#pragma once

#include <array>
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace bvs::test {

struct ProcessResult {
    int exitCode = -1;  ///< the exit status, or -1 when the process did not exit normally
    std::string out;    ///< standard output
    std::string err;    ///< standard error
};

/// Quotes one argument for /bin/sh.
inline std::string shellQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += (c == '\'') ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

/// Runs `program` (a path) with `args`; standard input is empty.
inline ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args) {
    char errName[] = "/tmp/bvs-stderr-XXXXXX";
    int fd = ::mkstemp(errName);
    if (fd >= 0) ::close(fd);
    std::string cmd = shellQuote(program);
    for (const auto& a : args) cmd += " " + shellQuote(a);
    cmd += " </dev/null 2>" + std::string(errName);
    ProcessResult r;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return r;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
    int status = ::pclose(p);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (FILE* e = std::fopen(errName, "rb")) {
        while ((n = std::fread(buf.data(), 1, buf.size(), e)) > 0) r.err.append(buf.data(), n);
        std::fclose(e);
    }
    std::remove(errName);
    return r;
}

} // namespace bvs::test

// Whether the processes a test saw started are gone: for tests of what outlives a program, a
// call or a run.
#pragma once

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/types.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace bvs::test {

/// Whether process `pid` has ended: there is no such process, or it is a zombie that its new
/// parent has not reaped yet.
inline bool processEnded(pid_t pid) {
    // Read with read(2): a process reaped between the open and the read fails the read with
    // ESRCH, which a stream would raise as an exception.
    std::string stat;
    if (const int fd = ::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY);
        fd >= 0) {
        char buffer[1024];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) stat.assign(buffer, static_cast<size_t>(n));
        ::close(fd);
    }
    const size_t close = stat.rfind(')');
    return close == std::string::npos || stat.substr(close + 2, 1) == "Z";
}

/// The process ids written in `file`, separated by blanks or lines.
inline std::vector<pid_t> processIds(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::vector<pid_t> pids;
    for (long pid; in >> pid;)
        pids.push_back(static_cast<pid_t>(pid));
    return pids;
}

/// Waits (10 seconds at most) until every process of `pids` has ended; whether they have.
/// Those still running are killed, so that a failing test leaves nothing behind.
inline bool processesEnd(const std::vector<pid_t>& pids) {
    const auto allEnded = [&] { return std::all_of(pids.begin(), pids.end(), processEnded); };
    for (int i = 0; i < 1000 && !allEnded(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const bool ended = allEnded();
    for (pid_t pid : pids)
        if (!processEnded(pid)) ::kill(pid, SIGKILL);
    return ended;
}

} // namespace bvs::test

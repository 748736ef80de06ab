// The setup log (see setup_log.h).
#include "state/setup_log.h"

#include "state/variables.h"
#include "system/file_system.h"
#include "system/startup_values.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace kst {

std::string LogFileName;

namespace {

// The package-install worker writes its section while the main thread may log too: one line
// at a time, and only one of them truncates the file.
std::mutex logMutex;
bool firstLogWrite = true; // cleared by the first line written in this process

// The lines ReportFailure wrote, so that the run's end knows whether it said why it failed.
std::mutex reportedMutex;
std::vector<std::string> reported;

// The text on one line: each run of line breaks becomes one blank, trailing blanks go.
std::string oneLine(std::string_view text) {
    std::string line;
    for (const char c : text) {
        const bool lineBreak = c == '\r' || c == '\n';
        if (!lineBreak)
            line += c;
        else if (!line.empty() && line.back() != ' ')
            line += ' ';
    }
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    return line;
}

// UTF-8 to UTF-16LE bytes; a malformed byte becomes U+FFFD.
std::string toUtf16le(std::string_view s) {
    std::string out;
    auto put = [&](unsigned u) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>((u >> 8) & 0xFF);
    };
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        unsigned cp = 0xFFFD;
        size_t len = 1;
        if (c < 0x80)
            cp = c;
        else if ((c >> 5) == 0x6)
            len = 2, cp = c & 0x1F;
        else if ((c >> 4) == 0xE)
            len = 3, cp = c & 0x0F;
        else if ((c >> 3) == 0x1E)
            len = 4, cp = c & 0x07;
        else
            len = 0;
        if (len == 0 || i + len > s.size()) {
            cp = 0xFFFD;
            len = 1;
        } else {
            for (size_t k = 1; k < len; ++k) {
                unsigned char cc = static_cast<unsigned char>(s[i + k]);
                if ((cc >> 6) != 0x2) {
                    cp = 0xFFFD;
                    len = 1;
                    break;
                }
                cp = (cp << 6) | (cc & 0x3F);
            }
        }
        i += len;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            put(0xD800 + (cp >> 10));
            put(0xDC00 + (cp & 0x3FF));
        } else {
            put(cp);
        }
    }
    return out;
}

} // namespace

bool WriteWideLine(int fd, std::string_view text) {
    std::string bytes = toUtf16le(std::string(text) + "\r\n");
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        done += static_cast<size_t>(w);
    }
    return true;
}

void WriteLogLine(std::string_view text) {
    std::lock_guard lock(logMutex);
    if (LogFileName.empty()) return;
    std::string host = toHostPath(LogFileName).string();
    int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC;
    if (firstLogWrite) flags |= O_TRUNC;
    firstLogWrite = false;
    int fd = ::open(host.c_str(), flags, 0644);
    if (fd < 0) return;
    WriteWideLine(fd, text);
    ::close(fd);
}

void ReportFailure(std::string_view text) {
    const std::string line = oneLine(text);
    {
        std::lock_guard lock(reportedMutex);
        reported.push_back(line);
    }
    WriteLogLine("      " + line);
    if (SilentMode) {
        std::fprintf(stderr, "kststub: %s\n", line.c_str());
        std::fflush(stderr);
    }
}

bool FailureReported(std::string_view text) {
    const std::string line = oneLine(text);
    std::lock_guard lock(reportedMutex);
    for (const std::string& r : reported)
        if (r.find(line) != std::string::npos) return true;
    return false;
}

void ReportExitReason(int exitCode, bool cancelled) {
    if (exitCode == 0) return;
    // The code as the caller sees it: Linux keeps 8 bits of it.
    const std::string code = "The setup ended with exit code " + std::to_string(exitCode & 0xFF);
    const std::string lastError = oneLine(GetVariableExpanded("LASTERROR"));
    if (!lastError.empty()) {
        if (!FailureReported(lastError)) ReportFailure(code + ": " + lastError);
        return;
    }
    {
        std::lock_guard lock(reportedMutex);
        if (!reported.empty()) return;
    }
    if (cancelled) {
        ReportFailure(code + ": the run was cancelled.");
        return;
    }
    ReportFailure(
        code + "; the script gave no reason. " +
        (LogFileName.empty()
             ? std::string("Run it again with /l=FILE for a log of how far it came.")
             : "Its log " + toHostPath(LogFileName).string() + " shows how far it came."));
}

} // namespace kst

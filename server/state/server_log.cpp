// The server log writer and its time stamps (see server_log.h).
#include "state/server_log.h"

#include "state/globals.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>

namespace {

/// What a continuation line of a log entry starts with: no entry starts with a blank.
constexpr std::string_view kContinuation = "    ";
/// The longest piece of a line that a snapshot gives at once.
constexpr std::size_t kPieceLimit = 64 * 1024;

std::filesystem::path logPath() {
    return programFolder() / "BVS.log";
}

/// The length of the longest start of `text` of at most `limit` bytes that does not end inside
/// a UTF-8 sequence.
std::size_t utf8Cut(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text.size();
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return cut == 0 ? limit : cut; // no character start in reach: cut through the bytes
}

void appendHex(std::string& out, unsigned value) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    out += "\\x";
    out += kDigits[(value >> 4) & 0xF];
    out += kDigits[value & 0xF];
}

std::tm localTime(std::time_t when) {
    std::tm tm{};
    ::localtime_r(&when, &tm);
    return tm;
}

std::string twoDigits(int n) {
    std::string s = std::to_string(n);
    return s.size() < 2 ? "0" + s : s;
}

} // namespace

std::string logTime(std::time_t when, bool military) {
    std::tm tm = localTime(when);
    std::string date = twoDigits(tm.tm_mon + 1) + "/" + twoDigits(tm.tm_mday) + "/" +
                       std::to_string(tm.tm_year + 1900) + " ";
    if (military)
        return date + twoDigits(tm.tm_hour) + ":" + twoDigits(tm.tm_min) + ":" +
               twoDigits(tm.tm_sec);
    int hour = tm.tm_hour % 12 == 0 ? 12 : tm.tm_hour % 12;
    return date + twoDigits(hour) + ":" + twoDigits(tm.tm_min) + ":" + twoDigits(tm.tm_sec) +
           (tm.tm_hour < 12 ? " AM" : " PM");
}

std::string logTime() {
    return logTime(serverNow(), serverSettings.MilitaryTime);
}

std::string generalDateTime(std::time_t when) {
    std::tm tm = localTime(when);
    int hour = tm.tm_hour % 12 == 0 ? 12 : tm.tm_hour % 12;
    return std::to_string(tm.tm_mon + 1) + "/" + std::to_string(tm.tm_mday) + "/" +
           std::to_string(tm.tm_year + 1900) + " " + std::to_string(hour) + ":" +
           twoDigits(tm.tm_min) + ":" + twoDigits(tm.tm_sec) + (tm.tm_hour < 12 ? " AM" : " PM");
}

std::string generalDate(std::time_t when) {
    const std::tm tm = localTime(when);
    if (tm.tm_hour != 0 || tm.tm_min != 0 || tm.tm_sec != 0) return generalDateTime(when);
    return std::to_string(tm.tm_mon + 1) + "/" + std::to_string(tm.tm_mday) + "/" +
           std::to_string(tm.tm_year + 1900);
}

std::string logSafeText(std::string_view message) {
    std::string out;
    out.reserve(message.size());
    for (std::size_t i = 0; i < message.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(message[i]);
        if (c == '\n' || (c == '\r' && i + 1 < message.size() && message[i + 1] == '\n')) {
            if (c == '\r') ++i;
            out += "\r\n";
            out += kContinuation;
        } else if (c < 0x20 || c == 0x7F) {
            appendHex(out, c);
        } else if (c == 0xC2 && i + 1 < message.size() &&
                   static_cast<unsigned char>(message[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(message[i + 1]) <= 0x9F) {
            appendHex(out, static_cast<unsigned char>(message[++i])); // a C1 control character
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

namespace {

/// BVS.log as the writer holds it open between lines.
struct OpenLog {
    std::mutex mutex;           ///< lines come from the server's one thread; tests may add more
    int fd = -1;                ///< the file, or -1
    std::filesystem::path path; ///< the path it was opened under
    std::uint64_t size = 0;     ///< its size as last seen
    dev_t device = 0;           ///< the file's device and inode, to see whether the path
    ino_t inode = 0;            ///< still names it
};
OpenLog openLog;

void closeLog() {
    if (openLog.fd >= 0) ::close(openLog.fd);
    openLog.fd = -1;
}

/// Opens (creating it for its owner only) the log file at `path`; false when it cannot be.
bool openLogAt(const std::filesystem::path& path) {
    openLog.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (openLog.fd < 0) return false;
    openLog.path = path;
    struct stat st {};
    const bool known = ::fstat(openLog.fd, &st) == 0;
    openLog.size = known ? static_cast<std::uint64_t>(st.st_size) : 0;
    openLog.device = known ? st.st_dev : 0;
    openLog.inode = known ? st.st_ino : 0;
    return true;
}

} // namespace

void appendLogLine(std::string_view line) {
    // A log file that cannot be opened loses the line; the server's work does not depend on it.
    std::lock_guard lock(openLog.mutex);
    const std::filesystem::path path = logPath();
    std::string text(line);
    text += "\r\n";
    // The file stays open between lines. When the path no longer names it (deleted by the
    // purge or by hand, renamed or replaced by another program) or names another program
    // folder's, the log is opened anew by its path, so the next line goes where BVS.log is.
    if (openLog.fd >= 0) {
        struct stat st {};
        if (openLog.path != path || ::stat(path.c_str(), &st) != 0 ||
            st.st_dev != openLog.device || st.st_ino != openLog.inode)
            closeLog();
        else
            openLog.size = static_cast<std::uint64_t>(st.st_size);
    }
    if (openLog.fd < 0 && !openLogAt(path)) return;
    if (openLog.size > 0 && openLog.size + text.size() > serverSettings.maxLogBytes) {
        closeLog();
        std::error_code ec;
        std::filesystem::rename(path, path.string() + ".1", ec);
        if (!openLogAt(path)) return;
    }
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(openLog.fd, text.data() + done, text.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
        openLog.size += static_cast<std::uint64_t>(n);
    }
}

void writeLog(std::string_view message) {
    if (!serverSettings.extendedlogging) return;
    appendLogLine(logTime() + " " + logSafeText(message));
}

void writeRequestLog(std::string_view head) {
    const std::size_t kept = utf8Cut(head, kLoggedHeadLimit);
    if (kept == head.size()) return writeLog(head);
    writeLog(std::string(head.substr(0, kept)) + "\r\n... (" + std::to_string(head.size() - kept) +
             " more bytes not logged)");
}

// ---- Reading the log --------------------------------------------------------------------------

ServerLogSnapshot::ServerLogSnapshot() {
    fd_ = ::open(logPath().c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd_ >= 0 && ::fstat(fd_, &st) == 0) size_ = static_cast<std::uint64_t>(st.st_size);
}

ServerLogSnapshot::~ServerLogSnapshot() {
    if (fd_ >= 0) ::close(fd_);
}

void ServerLogSnapshot::rewind() {
    offset_ = 0;
    buffer_.clear();
}

std::optional<ServerLogSnapshot::Piece> ServerLogSnapshot::next() {
    std::size_t lf;
    while ((lf = buffer_.find('\n')) == std::string::npos && buffer_.size() < kPieceLimit &&
           offset_ < size_) {
        char block[16384];
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(sizeof block, size_ - offset_));
        const ssize_t n = ::pread(fd_, block, want, static_cast<off_t>(offset_));
        if (n <= 0) {
            size_ = offset_; // the file got shorter than it was: read no further
            break;
        }
        buffer_.append(block, static_cast<std::size_t>(n));
        offset_ += static_cast<std::uint64_t>(n);
    }
    Piece piece;
    if (lf != std::string::npos) {
        piece.text = buffer_.substr(0, lf);
        if (!piece.text.empty() && piece.text.back() == '\r') piece.text.pop_back();
        buffer_.erase(0, lf + 1);
    } else if (buffer_.size() >= kPieceLimit) {
        const std::size_t cut = utf8Cut(buffer_, kPieceLimit);
        piece.text = buffer_.substr(0, cut);
        piece.ended = false;
        buffer_.erase(0, cut);
    } else if (!buffer_.empty()) {
        piece.text = std::move(buffer_);
        buffer_.clear();
    } else {
        return std::nullopt;
    }
    return piece;
}

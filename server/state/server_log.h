// The server log BVS.log in the program folder and the time stamps of its lines. The writer
// keeps the file open between lines; the purge of the log can still delete it at any time, and
// the next line then starts a new file.
//
// No client can write a line that looks like an entry: every line of a message after its first
// is indented, control characters are shown as \xNN, and a logged request head is cut to a few
// KiB. The file is readable by its owner only, and it is capped: a line that would take it past
// the maxlogsize setting first moves it to BVS.log.1 (replacing the one before), so a flood of
// requests cannot fill the disk.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

/// The longest request head written to the log; the rest is cut off.
inline constexpr std::size_t kLoggedHeadLimit = 4096;

/// Appends "<logTime> <message>" to BVS.log while extendedlogging is on; the message's further
/// lines are indented under it and its control characters escaped.
void writeLog(std::string_view message);
/// Writes a request's head lines as one entry, cut to kLoggedHeadLimit. The caller passes the
/// head without the body, which may hold passwords (the request's loggedHead).
void writeRequestLog(std::string_view head);
/// Appends one line to BVS.log as it stands (CR LF added), whatever extendedlogging says.
void appendLogLine(std::string_view line);
/// The message as the log holds it: every line after the first indented, every control
/// character other than the line breaks shown as \xNN.
std::string logSafeText(std::string_view message);
/// The time stamp of log lines: "mm/dd/yyyy hh:mm:ss", or with MilitaryTime off the 12-hour
/// hour followed by " AM" or " PM".
std::string logTime();
/// The same for a given time and form.
std::string logTime(std::time_t when, bool military);
/// The general date-and-time form of US English: "M/d/yyyy h:mm:ss AM".
std::string generalDateTime(std::time_t when);
/// The general date form of a stored date-time: the date alone ("M/d/yyyy") at exactly
/// midnight, else generalDateTime.
std::string generalDate(std::time_t when);

/// BVS.log as it stood when this was made, read line by line: a purge or a move to BVS.log.1
/// meanwhile changes nothing of what it reads, and lines written meanwhile are not read.
class ServerLogSnapshot {
  public:
    /// Opens BVS.log; a missing file reads as empty.
    ServerLogSnapshot();
    ~ServerLogSnapshot();
    ServerLogSnapshot(const ServerLogSnapshot&) = delete;
    ServerLogSnapshot& operator=(const ServerLogSnapshot&) = delete;

    /// One piece of a line: a whole line without its line end (`ended` true), or, of a line
    /// longer than the piece limit, the next part of it (`ended` false).
    struct Piece {
        std::string text;
        bool ended = true;
    };
    /// The next piece; nullopt at the end of the snapshot.
    std::optional<Piece> next();
    /// Starts again at the first line.
    void rewind();

  private:
    int fd_ = -1;              ///< the file as opened
    std::uint64_t size_ = 0;   ///< its size then
    std::uint64_t offset_ = 0; ///< where the next read starts
    std::string buffer_;       ///< bytes read and not yet given
};

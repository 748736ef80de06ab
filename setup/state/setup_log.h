// The setup log: nested, XML-like phase lines written as UTF-16LE text without a byte-order
// mark, CR LF after each line, the first line of a process truncating the file.
#pragma once

#include <string>
#include <string_view>

namespace kst {

/// The engine's log file name (Windows path text); empty means no logging. Set from the
/// command line and re-read from LOGGED by the executor before every statement.
extern std::string LogFileName;

/// Writes one log line when `LogFileName` is set. The first line of the process truncates the
/// file; later lines are appended. Each line opens and closes the file. A file that cannot be
/// written loses the line; the installation goes on.
void WriteLogLine(std::string_view text);
/// Appends `text` and CR LF as UTF-16LE (without byte-order mark) to the open file `fd`.
bool WriteWideLine(int fd, std::string_view text);
/// Leaves the reason of a failure where its user finds it: one line in the setup log (indented
/// as the statements' lines) and, in a silent run, where nobody sees a box, one line on standard
/// error ("kststub: " + text). Line breaks in the text become blanks.
void ReportFailure(std::string_view text);

} // namespace kst

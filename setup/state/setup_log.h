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
/// Whether a line that ReportFailure wrote in this process holds `text` (its line breaks read as
/// blanks, as ReportFailure writes them).
bool FailureReported(std::string_view text);
/// The last word of a run that ends with `exitCode`: a run that ends with another code than 0
/// says why, also when its script ended it without a word. When the script keeps a reason in
/// LASTERROR that no reported line holds, that reason is reported with the code; when nothing at
/// all was reported, a line names the code and the log, or says that the run was `cancelled`.
/// Nothing for 0.
void ReportExitReason(int exitCode, bool cancelled);

} // namespace kst

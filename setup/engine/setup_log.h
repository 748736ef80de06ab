// Path queries that keep working whatever characters a name holds, the engine's view of its
// command line, and the setup log: nested, XML-like phase lines written as UTF-16LE text without
// a byte-order mark, CR LF after each line, the first line of a process truncating the file.
//
// On Linux names are UTF-8 bytes and every name can be represented, so the getters never need
// the short-name fallback that code-page systems need; they keep their names for the callers.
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

/// Remembers the program's arguments (called once by the program entry).
void SetProgramArguments(int argc, char** argv);
/// The number of arguments after the program path.
int ParamCount();
/// Argument `index`: 0 is the program's own path, others the command-line arguments.
std::string ParamStrUnicode(int index);
/// The same; all command-line parsing of the engine goes through it.
std::string ParamStrSafe(int index);
/// The full path of the running engine executable, as Windows path text when it lies on a
/// drive of the machine, else as the host path.
std::string ModuleFileNameSafe();
/// The host path of the running engine executable.
std::string ModuleHostPath();

/// A shell folder by its Windows folder code (CSIDL), as Windows path text without trailing
/// backslash. False for a code this machine does not know.
bool GetSpecialFolderSafe(int folderCode, std::string& path);

} // namespace kst

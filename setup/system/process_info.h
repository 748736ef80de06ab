// The engine's view of its own process: its command line, its own path, and the shell folders,
// as queries that keep working whatever characters a name holds.
//
// On Linux names are UTF-8 bytes and every name can be represented, so the getters never need
// the short-name fallback that code-page systems need; they keep their names for the callers.
#pragma once

#include <string>

namespace kst {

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

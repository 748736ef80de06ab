// Opening a file the way the Windows shell opens it: a program runs itself, and a document is
// opened by the program that the machine's file associations name (HKEY_CLASSES_ROOT: the
// extension's key names a program identifier, whose shell\<verb>\command holds the command).
//
// The command of an association is split into its program and arguments first; only then is
// the document's path put in place of %1 (or %L) inside each argument, so a path can never
// change where one argument ends. A command without %1 gets the path as its last argument. A
// whole argument %* stands for the parameters, split into their own arguments.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bvs::process {

/// What opening a file starts.
struct Launch {
    std::filesystem::path program;      ///< host path of the program
    std::vector<std::string> arguments; ///< its arguments
};

/// What opening `file` (Windows path text or a host path, not relative) with `parameters`
/// starts under `verb` ("open"; empty: the association's default verb). A file the host may run
/// is started itself with the parameters split; any other file through its association. Nullopt
/// when the file is missing or a folder, when its association has no such command, or when the
/// file or the association's program is a path the machine's mapping refuses.
std::optional<Launch> shellLaunch(std::string_view file, std::string_view parameters,
                                  std::string_view verb);

} // namespace bvs::process

// The engine's command line as the start-up road reads it: the switches, the values after
// "/g=", "/m=", "/l=" and "/p=", the NAME=VALUE overrides, and the raw line that CMDLINE holds.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kst {

/// What the command line says, as the road reads it.
struct ParsedCommandLine {
    bool silent = false;                ///< "/s", "-qn", ... as a whole argument
    bool update = false;                ///< "/update" or "/updatesetup" as a whole argument
    std::string groupPolicyPath;        ///< first argument containing "/g=", lower-cased, cut by 3
    std::string selfExtractorPath;      ///< first argument containing "/m="
    std::string logFileName;            ///< first argument containing "/l=" or "-l="
    std::string sourceFolder;           ///< first argument containing "/p=" or "-p="
    std::vector<std::string> overrides; ///< NAME, VALUE pairs
};
/// Reads the arguments (without the program path). Empty arguments are skipped.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args);

/// The raw command line as Windows hands it to a program started with these arguments: the
/// program path in double quotes, then each argument written so that the Windows rules split it
/// back (bvs::process::quoteArgument).
std::string RawCommandLine(std::string_view programPath, const std::vector<std::string>& args);
/// CMDLINE: the raw command line without the program path.
std::string CommandLineText(std::string_view rawLine);

} // namespace kst

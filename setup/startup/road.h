// The setup engine's start-up road: the program's whole life from its folders and command line,
// through the start-up forms, the script cut from behind the engine's own image, the support
// folder and archive and the package check, to the dialog preload, the script run and the
// removal of the support folder, with the engine's exit codes:
//
//   0   normal end (or the code the script set)   13  nothing appended to the engine
//   11  a failure escaped the script run          14  support archive missing
//   314 the script's compile check failed         15  support archive extraction failed
//                                                 16  package (.msi or .msp) missing
//
// Linux keeps 8 bits of an exit status, so 314 arrives as 58.
#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

namespace kst {

/// The folder of the running engine, with trailing backslash (EXEDIR).
extern std::string EngineFolder;
/// The support folder: temporary folder + "kst" + N + "\" (SUPPORTDIR); empty until created.
extern std::string SupportFolder;
/// EngineFolder + "data\"; may move later in the run.
extern std::string DataFolder;
/// Set by the "s" or "qn" switch: no start-up forms, no message boxes of the road. The
/// executor refreshes it from SILENT on the main thread while worker threads read it (the
/// override rule of every assignment), hence atomic.
extern std::atomic<bool> SilentMode;
/// NAME, VALUE line pairs from the command line (names upper-cased, values as typed).
extern std::vector<std::string> CommandLineOverrides;
/// The exit code the process ends with (the script may set another).
extern int EngineExitCode;

/// The other values the road fixes for later parts of the engine.
struct StartupValues {
    std::string baseName;           ///< engine file name without folder and extension
    std::string tempFolder;         ///< the temporary folder with trailing backslash (TEMPDIR)
    std::string supportArchivePath; ///< EngineFolder + base name + ".res"
    std::string commandLineText;    ///< the raw command line without the program (CMDLINE)
    std::string groupPolicyPath;    ///< the "/g=" value
    std::string selfExtractorPath;  ///< the "/m=" value
    std::string sourceFolder;       ///< the "/p=" value
    std::string dataFolderStart;    ///< DataFolder's start value
    int dialogCount = 0;            ///< the number of preloaded dialogs
};
StartupValues& Startup();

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
/// program path in double quotes, then each argument, itself in double quotes when it is
/// empty or holds a blank, a tab or a double quote (inner double quotes written as \").
std::string RawCommandLine(std::string_view programPath, const std::vector<std::string>& args);
/// CMDLINE: the raw command line without the program path.
std::string CommandLineText(std::string_view rawLine);

/// Runs the road with the program's arguments (SetProgramArguments first) and gives the exit
/// code. Exit codes 13 to 16 and 314 end the process at once.
int RunStartupRoad();

/// Ends the process at once with `code`, without clean-up.
[[noreturn]] void EndProcess(int code);

} // namespace kst

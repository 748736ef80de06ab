// The values the start-up road fixes for the rest of the engine: its folders, the silent mode,
// the command-line overrides, the exit code, and the way the process ends at once.
#pragma once

#include <atomic>
#include <string>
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
/// Set when the script chose the exit code ("Terminate with Exit Code"): a cancel then leaves
/// it as it is.
extern bool ExitCodeFromScript;

/// The exit code of a failure that ended the script or the road (a runtime error).
inline constexpr int kRuntimeErrorExitCode = 11;
/// The exit code of a run that its user, a page that could not be shown or a signal cancelled.
inline constexpr int kCancelledExitCode = 12;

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

/// Ends the process at once with `code`, without clean-up.
[[noreturn]] void EndProcess(int code);

} // namespace kst

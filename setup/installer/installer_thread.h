// One installer job of the setup engine: "Apply Changes" and "Apply Patch" run the package (or
// the patch) through the installer on a worker thread while the main thread keeps the dialogs
// alive (RunWorker, state/progress.h).
//
// The job reports "Windows Installer" (at 0 of 100) on the progress record as it starts, in place
// of whatever the record held, so that the page on screen never shows a blank status while the
// job runs. The thread, in order: clears the installer's temporary package values of the
// product; works out the package, data and source folders (a folder holding a blank, or
// missing, is quoted on the command line); writes the property handoff file and reports 100 of
// 100; writes the queued package properties into the package and sets its platform and word
// count (not for a patch, whose summary holds its target products); asks whether the product is
// installed; unless the job was cancelled already, appends its section to the setup log,
// installs the external user-interface handler and runs the command line that fits: a first
// install, a repair (or the install of a product only advertised), a removal, an advertisement
// or a patch. The installer's result code becomes the job's result: 0 complete, 3010 and 1641 a
// restart needed, anything else an error with the system's text for the code (the last error
// message the installer sent, else "General setup failure"); a text whose only dot is its last
// character loses that dot.
//
// The handler turns the installer's messages into message boxes (none while the job is quiet:
// the variable SILENT is "TRUE") and into the progress record: the action text and the ticks
// done of the total. A box is shown on the main thread while the wait there handles events; a
// silent wait shows none and takes the quiet answer. After every message the progress callback
// stores the feed and answers the user's cancel. It stores only what the installer has said:
// the action text once there is one (an empty text keeps the text shown), the ticks once the
// installer has counted a total; until then the record keeps the job's own report. After the
// user's cancel the handler answers Cancel, and the installer rolls back. A cancel, before the
// install or during it, makes the job's result "cancelled", whatever else happened; but once
// the installer has committed, nothing takes the changes back: a cancel it took too late is
// withdrawn (state/cancel_state.h), and the job is complete.
//
// The handoff file (the product GUID as its name, in the run's private support folder, created
// exclusively with mode 0600 and never through a link, deleted when the job ends) holds the
// folders, the recorded properties and the script variables that are not installer properties
// of their own, as triples of lines: name, value, "$ex". Secret values arrive masked
// (script/secrets.h); no part of the engine reads the file back.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace kst {

/// What one job is asked to do.
struct MsiJobRequest {
    bool patch = false;             ///< "Apply Patch": the package is a patch (".msp")
    std::string packagePath;        ///< the package or patch in the support folder
    std::string variablesText;      ///< comma text of the script variables, secrets masked
    std::string propertiesText;     ///< comma text of the recorded properties, secrets masked
    std::string productGuid;        ///< the product GUID
    bool install = false;           ///< install or repair (also set when advertising)
    bool advertise = false;         ///< advertise only
    bool allUsers = false;          ///< the variable ALLUSERS is exactly "TRUE"
    std::string targetFolder;       ///< TARGETDIR in path form
    std::string dataFolder;         ///< the engine's data folder
    std::string sourceFolder;       ///< the folder of the setup sources
    std::string cacheFolder;        ///< the engine cache folder of the product
    std::string handoffFolder;      ///< the private folder of the handoff file
    std::string caption;            ///< the wizard caption, for the log section
    std::uintptr_t ownerWindow = 0; ///< the window of the dialog shown last, or 0
};

/// The job while it runs: the request and its outcome.
struct MsiJob {
    MsiJobRequest request;
    bool quiet = false;              ///< SILENT is "TRUE": no message boxes
    std::string caption;             ///< TITLE: the caption of the message boxes
    std::atomic<bool> cancel{false}; ///< the user's cancel reached the job
    bool error = false;              ///< the installer failed
    bool reboot = false;             ///< the installer asks for a restart
    bool committed = false;          ///< the installer committed its changes
    unsigned status = 0;             ///< the installer's result code
    std::string resultText;          ///< the error text of a failed run
    std::string lastErrorText;       ///< the last fatal-exit or error message of the installer
    std::string firstErrorText;      ///< the first of them: what went wrong first
};

/// What RunMsiThread gives back.
struct MsiResult {
    int code = 1;        ///< -1 error, 0 cancelled, 1 complete, 2 complete but a restart is needed
    std::string text;    ///< the error text
    unsigned status = 0; ///< the installer's result code (0 when it did not run)
    /// The first error message the installer sent during a run that failed: the cause, where
    /// `text` says how the run ended (empty when it sent none).
    std::string firstError;
};

/// Runs one job on its worker thread and waits for it.
MsiResult RunMsiThread(const MsiJobRequest& request);
/// The user's cancel, handed to the running job by the progress display's refresh.
void SetInstallerCancelRequest(bool cancelled);
/// Whether the job's cancel request is set.
bool InstallerCancelRequest();

/// The pieces a job's command line is made of.
struct MsiCommandInputs {
    bool patch = false, install = false, advertise = false;
    bool installed = false;      ///< the product is installed (state 5)
    bool advertisedOnly = false; ///< installed, but only advertised before this run
    bool allUsers = false;
    bool packageQuote = false; ///< the package folder has a blank or no short form
    bool folderQuote = false;  ///< the data or source folder has a blank or no short form
    std::string targetFolder, dataFolder, sourceFolder, mediaPath, packageFolder;
};
/// The property command line of a job.
std::string MsiCommandLine(const MsiCommandInputs& in);

/// Whether a name is one of the installer's own properties, which script variables never
/// set (compared without regard to case).
bool IsMsiReservedProperty(std::string_view name);
/// Writes the handoff file of a job at `path` (Windows path text); false with `error` set when
/// it cannot be created.
bool WritePropertyHandoffFile(const std::string& path, const MsiJobRequest& request,
                              const std::string& mediaPath, std::string& error);
/// The folder above the data folder, with a trailing backslash and without its drive
/// (C:\Setup\data\ gives \Setup\).
std::string MediaPathOf(std::string_view dataFolder);

/// The system's text for an installer result code, without trailing blanks, control characters
/// and dots.
std::string InstallerErrorText(unsigned code);
/// The text without its dot when its first dot is its last character.
std::string CutLoneFinalDot(std::string text);
/// The engine's account as domain\user.
std::string CurrentUserName();

// --- the user-interface callback ---------------------------------------------------------------

/// Answers one installer message for the job `context` points to (see the file comment).
int MsiExternalUiHandler(void* context, unsigned messageType, std::string_view message);
/// The up to four numbered fields ("1: a 2: b 3: c 4: d") of a progress message; all 0 when a
/// field is no number.
std::array<std::int64_t, 4> ParseProgressFields(std::string_view message);
/// The text an action-start message shows: from two characters after its first "." on.
std::string ActionStartText(std::string_view message);

/// The progress the handler keeps from the installer's messages.
struct ProgressFeed {
    std::string actionText;
    std::int64_t total = 0;
    std::int64_t done = 0;
    std::int32_t step = 0;
    int direction = 1;
    std::int64_t third = 0;
};
/// The feed now; and a fresh one (each job starts with one).
ProgressFeed CurrentProgressFeed();
void ResetProgressFeed();

} // namespace kst

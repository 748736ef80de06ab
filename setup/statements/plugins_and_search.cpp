// Plug-in statements and the file searches. A statement whose name is in the script's plug-in
// list calls the library that its argument 2 names (plugin_calls/plugin_call.h): the library gets
// every variable and the statement's parameter text and answers with the new set of variables,
// which replaces the store. "Find All Files" lists the files (and folders) a pattern finds;
// "Delete Files Recursive" deletes what it finds below a folder, never the folder itself and
// never anything behind a link. Plug-in calls and searches run in the worker wait and stop
// early after the user's cancel.
#include "dialogs/dialog_answers.h"
#include "media/web_media.h"
#include "plugin_calls/plugin_call.h"
#include "run/statement.h"
#include "run/statement_families.h"
#include "script/script_block.h"
#include "state/progress.h"
#include "state/setup_log.h"
#include "state/variables.h"
#include "statements/families.h"
#include "system/file_system.h"
#include "system/startup_values.h"
#include "system/system_info.h"
#include "text/code_page.h"
#include "text/errors.h"
#include "text/messages.h"

#include "ui/message_box.h"

#include <cstdio>
#include <string>
#include <vector>

namespace kst {
namespace {

// --- locating the library ---------------------------------------------------------------------

// The source folder of an installed product, from its uninstall command: the folder of the
// program between the command's first two double quotes (the whole command without them), with
// a trailing backslash; empty when there is none.
std::string uninstallSourceFolder() {
    const bool machine = IsTrueText(GetVariableExpanded("ALLUSERS")) || !GetOSVersion().NT;
    std::string command =
        ReadRegistryText(machine ? bvs::reg::Root::HKLM : bvs::reg::Root::HKCU,
                         "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" +
                             GetVariableExpanded("TITLE"),
                         "UninstallString")
            .value_or("");
    if (const size_t open = command.find('"'); open != std::string::npos) {
        const size_t close = command.find('"', open + 1);
        command = command.substr(open + 1, close == std::string::npos ? close : close - open - 1);
    }
    return command.empty() ? std::string() : ExtractFilePath(command);
}

// Asks for the setup's original sources until a folder holding the product's marker file (in
// itself or in its "data\" subfolder) is chosen; that folder, with a trailing backslash, or
// empty when the user gives up (a silent run gives up at once).
std::string askForSources() {
    const std::string& marker = EngineScript().ProductGuid;
    std::string chosen;
    while (!SilentMode && ChooseFolder(nullptr, chosen, StubMessage(17))) {
        const std::string folder = AddBackslash(chosen);
        if (FileExistsAnsi(folder + marker)) return folder;
        if (FileExistsAnsi(folder + "data\\" + marker)) return folder + "data\\";
    }
    return {};
}

// The media block the script names for the statement; empty when none.
std::string statementMediaBlock(const ScriptStatement& s) {
    const TextList& blocks = EngineScript().StatementMediaBlocks;
    return s.index() < blocks.Count() ? blocks.At(s.index()) : std::string();
}

// Where the plug-in library of the statement lies: without a media block in the support folder
// (by its file name); with one in the media folder (the data folder, where media blocks are
// placed) + block + argument 2, looking for the setup's sources when it is not there.
std::string PluginLibraryPath(const ScriptStatement& s) {
    const ScriptTables& script = EngineScript();
    const std::string relative = s.Raw(2);
    const std::string block = statementMediaBlock(s);
    if (block.empty()) return SupportFolder + ExtractFileName(relative);
    const auto inMedia = [&] { return DataFolder + block + relative; };
    // Something under the name that is no regular file is there, and is refused by its name
    // rather than sought in the setup's sources.
    const auto present = [&] {
        return FileExistsAnsi(inMedia()) || !NotRegularFileFault(inMedia()).empty();
    };
    if (script.BuildMode == 2) return inMedia(); // the web media fetch placed the block there
    if (script.BuildMode == 3 && !present()) {
        std::string source = uninstallSourceFolder();
        if (!Startup().sourceFolder.empty()) source = AddBackslash(Startup().sourceFolder);
        if (FileExistsAnsi(DataFolder + script.ProductGuid)) source = DataFolder;
        if (!source.empty()) DataFolder = source;
    }
    if (!present()) {
        const std::string sources = askForSources();
        if (sources.empty()) throw EngineError(StubMessage(18), 0, s.name());
        DataFolder = sources;
    }
    return inMedia();
}

// --- the call ---------------------------------------------------------------------------------

// A library that is missing or no regular file (`why` names it and says which) skips the
// statement: a box says so, or, in a silent run where nobody could answer a box, standard error;
// the setup log has it either way.
void reportMissingLibrary(const std::string& why) {
    const std::string text = "Unable to load plug-in library. Please rebuild your project and "
                             "make sure all required plug-ins are installed.";
    ReportFailure(text + " Action skipped: " + why);
    if (SilentMode) return;
    bvs::ui::ShowMessageBox({text + "\r\rAction skipped: " + why, GetWizardCaption(),
                             bvs::ui::MsgIcon::Stop, bvs::ui::MsgButtons::Ok, nullptr});
}

// What a plug-in (or its helper) wrote on its standard streams goes into the setup log, a line
// each after the library's name; a run with pages also leaves it on standard error, a silent
// one keeps its standard error for the engine's own lines.
void logPluginOutput(const std::string& library, const std::string& output) {
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        std::string line = output.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find_first_not_of(" \t") != std::string::npos) {
            WriteLogLine("      " + library + ": " + line);
            if (!SilentMode) std::fprintf(stderr, "%s\n", line.c_str());
        }
        start = end + 1;
    }
    if (!SilentMode) std::fflush(stderr);
}

void pluginStatement(const ScriptStatement& s) {
    // A setup built for the web fetches the statement's media block first.
    if (EngineScript().BuildMode == 2 && !statementMediaBlock(s).empty() &&
        !FetchMediaOrEndScript(statementMediaBlock(s)))
        return;
    const std::string library = PluginLibraryPath(s);
    const std::string variables = SerializeVariables();
    const std::string parameters = s.Raw(1);
    if (const std::string fault = SupportFileFault(library); !fault.empty()) {
        reportMissingLibrary(fault);
        return;
    }
    const std::int64_t owner = parseInt32(GetVariableExpanded("WINDOWHANDLE")).value_or(0);
    const std::string host = toHostPath(library).string();
    std::string answer, failure, output;
    int result = -1;
    {
        RedirectionOffScope redirection;
        RegistryViewScope view;
        RunWorker(
            [&](const WorkerThread& thread) {
                // PluginProgress: the plug-in's report, and whether it should go on.
                const auto progress = [&](int position, const std::string& text) {
                    UpdateProgress(text, position, 100, 1);
                    return !thread.TerminateRequested();
                };
                // A cancel reaches the plug-in through its progress calls; one that does not
                // answer within the grace time is ended, so that a hanging plug-in cannot hold
                // the run.
                const auto stop = [&thread] { return thread.TerminateRequested(); };
                result = CallPlugin(owner, host, variables, parameters, progress, stop, answer,
                                    failure, output);
            },
            {.cancellable = true});
    }
    logPluginOutput(ExtractFileName(library), output);
    // A failed call, and an answer that is no set of name and value pairs, leave the store as
    // it was; the log says why.
    const auto report = [&](const std::string& why) {
        ReportFailure(s.name() + " (" + ExtractFileName(library) + "): " + why);
    };
    if (result == -1) {
        report(failure);
        return;
    }
    if (answer.empty()) throw EngineError(StubMessage(19), 0, s.name());
    if (parseCommaText(answer).size() % 2 != 0) {
        report("the plug-in's answer is malformed (a name without its value)");
        return;
    }
    DeserializeVariables(answer);
}

// --- the searches -----------------------------------------------------------------------------

void findAllFiles(const ScriptStatement& s) {
    RedirectionOffScope redirection;
    const std::string result = BareName(s.Raw(4));
    const std::string pattern = s.Path(1);
    const bool recurse = s.Boolean(2);
    const bool folders = s.Boolean(3);
    std::vector<std::string> found;
    RunWorker(
        [&](const WorkerThread& thread) {
            // Each folder moves the bar (its text kept), each entry found becomes the text.
            found = FindAllFiles(
                pattern, recurse, folders,
                {.searching =
                     [](int position) { UpdateProgress(kProgressKeepText, position, 100, 0); },
                 .found = [](const std::string& path) { UpdateProgress(path, -1, 0, 0); },
                 .stop = [&thread] { return thread.TerminateRequested(); }});
        },
        {.cancellable = true});
    s.AssignResult(result, delimitedText(found, '|'));
}

// Passes of search and delete, last entry first, until a pass deletes nothing more: files
// (read-only ones too) and links go, then the folders that became empty. The named folder is
// never among the entries, and no link below it is followed.
void deleteFilesRecursive(const ScriptStatement& s) {
    RedirectionOffScope redirection;
    const std::string pattern = AbsolutePath(s.Path(1));
    const std::string folder = ExtractFilePath(pattern);
    std::vector<std::string> entries = FindFiles(pattern, true, true);
    for (;;) {
        const size_t count = entries.size();
        for (auto it = entries.rbegin(); it != entries.rend(); ++it)
            RemoveEntryBelow(folder, *it, EntryRemoval::File);
        for (auto it = entries.rbegin(); it != entries.rend(); ++it)
            RemoveEntryBelow(folder, *it, EntryRemoval::EmptyFolder);
        entries = FindFiles(pattern, true, true);
        if (entries.size() == count) break;
    }
}

} // namespace

void RegisterPluginAndSearchStatements() {
    StatementFamily family;
    family.handlers = {
        {"Find All Files", findAllFiles},
        {"Delete Files Recursive", deleteFilesRecursive},
    };
    family.beginRun = ResetSearchCounter;
    family.plugin = pluginStatement;
    RegisterStatementFamily(family);
}

} // namespace kst

// The start-up road (see road.h).
#include "startup/road.h"

#include "archive/archive_library.h"
#include "dialogs/dialog_runtime.h"
#include "dialogs/progress_form.h"
#include "dialogs/splash_form.h"
#include "product/components.h"
#include "run/executor.h"
#include "script/script_block.h"
#include "startup/command_line.h"
#include "state/cancel_state.h"
#include "state/qt_messages.h"
#include "state/setup_log.h"
#include "statements/families.h"
#include "system/file_system.h"
#include "system/image_size.h"
#include "system/process_info.h"
#include "system/startup_values.h"
#include "text/code_page.h"
#include "text/errors.h"
#include "text/messages.h"

#include "machine/machine.h"
#include "machine/regular_file.h"
#include "process/folder_owner.h"
#include "ui/message_box.h"

#include <QApplication>
#include <QProgressBar>
#include <QScreen>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace kst {

namespace {

// The start-up forms while they live (steps 7 to 18).
struct StartupForms {
    std::unique_ptr<TSetupSplash> splash;
    std::unique_ptr<TSetupInit> init;
    bool splashVisible = false;
};

void repaint(QWidget* w) {
    if (!w) return;
    w->repaint();
    QCoreApplication::processEvents();
}

void createForms(StartupForms& forms) {
    forms.splash = std::make_unique<TSetupSplash>();
    forms.init = std::make_unique<TSetupInit>();
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
    const std::string picture = EngineFolder + "setup.bmp";
    if (FileExistsAnsi(picture) &&
        forms.splash->LoadPicture(QString::fromStdString(toHostPath(picture).string()))) {
        QWidget& s = *forms.splash;
        s.move(area.x() + (area.width() - s.width()) / 2,
               area.y() + (area.height() - s.height()) / 2);
        s.show();
        forms.splashVisible = true;
        repaint(&s);
        QWidget& f = *forms.init;
        int left = s.x() + s.width() / 2 + 50;
        int top = s.y() + s.height() + 25;
        if (top > area.height() - f.height() - 45) top = area.height() - f.height() - 45;
        if (left > area.width() - f.width() - 25) left = area.width() - f.width() - 25;
        f.move(left, top);
    } else {
        QWidget& f = *forms.init;
        f.move(area.x() + (area.width() - f.width()) / 2,
               area.y() + (area.height() - f.height()) / 2);
    }
    forms.init->show();
    repaint(forms.init.get());
}

// A message box of the road: stop icon, OK, the wizard caption; none while silent. The log
// (and, silent, standard error) has the text either way.
void roadMessage(const std::string& text, QWidget* owner) {
    ReportFailure(text);
    if (SilentMode) return;
    bvs::ui::ShowMessageBox(
        {text, GetWizardCaption(), bvs::ui::MsgIcon::Stop, bvs::ui::MsgButtons::Ok, owner});
}

// Ends the road at once with a message-table entry, what caused it when known, and an exit code
// (14 to 16).
[[noreturn]] void failRoad(int entry, int code, StartupForms& forms,
                           const std::string& cause = "") {
    roadMessage(StubMessage(entry) + (cause.empty() ? "" : ". " + cause), forms.init.get());
    EndProcess(code);
}

// A script whose checksum line does not match: nothing of it may run. The reason goes into the
// log and, unless silent, into a box; a silent run writes it on standard error. Exit code 13,
// as for an engine without a script.
[[noreturn]] void damagedScript(StartupForms& forms) {
    roadMessage("The setup is damaged: its script does not match the checksum stored with it. "
                "Get a new copy of the setup.",
                forms.init.get());
    EndProcess(13);
}

// A failure that escaped the protected block: the forms go, the message shows without an
// owner window (unless silent), and the exit code becomes 11.
void runtimeFailure(const std::string& what, StartupForms& forms) {
    forms.init.reset();
    forms.splash.reset();
    ReportFailure(StubMessage(5) + what);
    if (!SilentMode)
        bvs::ui::ShowMessageBox({StubMessage(5) + what, GetWizardCaption(), bvs::ui::MsgIcon::Stop,
                                 bvs::ui::MsgButtons::Ok, nullptr});
    EngineExitCode = kRuntimeErrorExitCode;
}

// Step 3: the language file behind the archive library's image.
void loadLanguageFromLibrary(const StartupValues& v) {
    // A damaged library, or one behind a link out of the machine's drives, is never loaded; the
    // support archive's extraction names the fault.
    std::string lib;
    try {
        lib = toHostPath(ArchiveLibraryPath).string();
    } catch (const bvs::machine::PathOutsideDrive&) {
        return;
    }
    LibraryFault fault;
    void* module = LoadCheckedLibrary(lib, RTLD_LAZY | RTLD_LOCAL, fault);
    if (!module) return;
    const std::string langFile = toHostPath(v.tempFolder + "lang.loc").string();
    ::unlink(langFile.c_str()); // our own leftover; another user's file stays and is not used
    if (ExtractModuleOverlay(lib, ModuleImageSize(lib), langFile)) {
        LoadLanguageFile(langFile);
        ::unlink(langFile.c_str());
    }
    ::dlclose(module);
}

// Whether `name` is that of a support folder: "kst" followed by digits.
bool supportFolderName(const std::string& name) {
    return name.size() > 3 && name.compare(0, 3, "kst") == 0 &&
           name.find_first_not_of("0123456789", 3) == std::string::npos;
}

// Step 12, first: the support folders that runs which no longer live left behind (killed, or
// ended at once by a failure of the road) go. A folder whose owner runs, or whose owner is not
// known, stays.
void removeLeftoverSupportFolders(const std::string& tempFolder) {
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(toHostPath(tempFolder), ec)) {
        if (supportFolderName(entry.path().filename().string()))
            bvs::process::removeIfOwnerEnded(entry.path());
    }
}

// Step 12: the first free "kst" + N, created atomically so that nothing planted is used, and
// marked as this run's for as long as it lives.
std::string createSupportFolder(const std::string& tempFolder) {
    static std::unique_ptr<bvs::process::FolderOwnerMark> mark;
    for (int n = 1;; ++n) {
        std::string folder = tempFolder + "kst" + std::to_string(n);
        if (DirExistsAnsi(folder)) continue;
        const fs::path host = toHostPath(folder);
        if (::mkdir(host.c_str(), 0700) == 0) {
            try {
                mark = std::make_unique<bvs::process::FolderOwnerMark>(host);
            } catch (const std::system_error& e) {
                throw EngineError(e.what(), e.code().value(), "SupportDir");
            }
            return folder + "\\";
        }
        if (errno != EEXIST)
            throw EngineError("Cannot create the support folder " + folder, errno, "SupportDir");
    }
}

// Step 15: copies the package beside the engine into the support folder, when it exists. The
// file copied is the one opened (a regular file, opened without waiting), so one put in its
// place after step 14 is refused, not read.
void copyPackage(const std::string& extension) {
    const std::string from = EngineFolder + Startup().baseName + extension;
    if (!FileExistsAnsi(from)) return;
    const fs::path source = toHostPath(from);
    const fs::path to = toHostPath(SupportFolder) / (Startup().baseName + extension);
    const bvs::machine::RegularFile package(source);
    std::error_code ec;
    fs::remove(to, ec); // one the support archive brought is replaced, never written through
    if (!package.ok() || !package.copyTo(to, 0, 0644)) {
        const int error = errno;
        throw EngineError("The package " + source.string() + " cannot be copied to " + to.string() +
                              ": " +
                              (!package.ok() ? package.why()
                               : error       ? std::strerror(error)
                                             : "it became shorter while it was copied"),
                          error, "ResourcePath");
    }
}

// Step 20: removes the support folder.
void removeSupportFolder() {
    WriteLogLine("  <CachedSupportDir>");
    if (!SupportFolder.empty() && DirExistsAnsi(SupportFolder)) {
        // The owner mark goes last: a run killed meanwhile leaves a folder the next run removes.
        bvs::process::removeAllButMark(toHostPath(SupportFolder));
        for (int pass = 0; pass < 3; ++pass)
            EmptyFolder(SupportFolder, true);
        RemoveFolder(SupportFolder);
    }
    WriteLogLine("  </CachedSupportDir>");
    WriteLogLine("</Kestrane>");
    CloseQtMessageLog();
}

} // namespace

int RunStartupRoad() {
    StartupValues& v = Startup();
    RegisterStatementFamilies();
    CancelOnSignals();

    // 1-2: one processor; the folders.
    SetAffinityMask(1);
    const std::string exe = ModuleFileNameSafe();
    EngineFolder = ExtractFilePath(exe);
    if (!EngineFolder.empty() && EngineFolder.back() == '/') EngineFolder.pop_back();
    EngineFolder = AddBackslash(EngineFolder);
    v.baseName = ExtractFileNameNoExt(exe);
    v.tempFolder = AddBackslash(bvs::machine::knownFolder(bvs::machine::KnownFolder::Temp));
    ForceFoldersAnsi(v.tempFolder);
    ArchiveLibraryPath = EngineFolder + "kst.lib";

    // 3-5: the language file, the archive path, the command line.
    loadLanguageFromLibrary(v);
    v.supportArchivePath = EngineFolder + v.baseName + ".res";
    std::vector<std::string> args;
    for (int i = 1; i <= ParamCount(); ++i)
        args.push_back(ParamStrSafe(i));
    v.commandLineText = CommandLineText(RawCommandLine(exe, args));
    ParsedCommandLine cmd = ParseCommandLine(args);
    SilentMode = cmd.silent;
    v.groupPolicyPath = cmd.groupPolicyPath;
    v.selfExtractorPath = cmd.selfExtractorPath;
    LogFileName = cmd.logFileName;
    v.sourceFolder = cmd.sourceFolder;
    CommandLineOverrides = cmd.overrides;

    // 6-7: the first log lines and the start-up forms.
    WriteLogLine("<Kestrane>");
    WriteLogLine("  <SetupSplash>");
    OpenQtMessageLog();
    StartupForms forms;
    if (!SilentMode && !cmd.update && qApp) createForms(forms);
    const bool formsShown = forms.init != nullptr;

    // 8-19: the protected block.
    try {
        WriteLogLine("    <StubSize>");
        const std::string self = ModuleHostPath();
        std::error_code ec;
        const std::uint64_t fileSize = fs::file_size(self, ec);
        const std::uint64_t imageSize = ModuleImageSize(self);
        if (ec || fileSize <= imageSize || imageSize == 0) {
            roadMessage("For internal use only", forms.init.get());
            EndProcess(13);
        }
        WriteLogLine("    </StubSize>");

        WriteLogLine("    <StubData>");
        const std::string block = toHostPath(v.tempFolder + "kst.tmp").string();
        ::unlink(block.c_str());
        if (!ExtractModuleOverlay(self, imageSize, block))
            throw EngineError("Cannot write the setup script to " + block, errno, "StubData");
        WriteLogLine("    </StubData>");

        WriteLogLine("    <GlobalLists>");
        ScriptTables& script = EngineScript();
        bool intact = false;
        try {
            intact = ReadScriptFile(block, script);
        } catch (...) {
            ::unlink(block.c_str());
            throw;
        }
        if (!intact) {
            ::unlink(block.c_str());
            damagedScript(forms);
        }
        ArgumentLists().push_back(&script.StatementArguments);
        LoadComponentSizes(script.ComponentSizes);
        ::unlink(block.c_str());
        WriteLogLine("    </GlobalLists>");

        WriteLogLine("    <SupportDir>");
        removeLeftoverSupportFolders(v.tempFolder);
        SupportFolder = createSupportFolder(v.tempFolder);
        WriteLogLine("    </SupportDir>");

        // A support file that is no regular file counts as missing (Windows finds no file where
        // a device stands), and is never opened; the reason names it, as it names a missing one.
        WriteLogLine("    <ExtractArchive>");
        if (const std::string fault = SupportFileFault(v.supportArchivePath); !fault.empty())
            failRoad(2, 14, forms, "The support archive " + fault);
        std::string archiveError;
        if (!ExtractArchiveFiles(v.supportArchivePath, "", SupportFolder, true, true, archiveError))
            failRoad(3, 15, forms, ArchiveLibraryFault()); // a library that does not load, first
        WriteLogLine("    </ExtractArchive>");

        WriteLogLine("    <ExtractResource>");
        const std::string package = EngineFolder + v.baseName + ".msi";
        const std::string patch = EngineFolder + v.baseName + ".msp";
        for (const std::string& file : {package, patch})
            if (const std::string fault = NotRegularFileFault(file); !fault.empty())
                failRoad(4, 16, forms, "The package " + fault);
        if (!FileExistsAnsi(package) && !FileExistsAnsi(patch))
            failRoad(4, 16, forms,
                     "The package " + SupportFileFault(package) + ", nor is there a patch " +
                         PlatformPath(patch));
        WriteLogLine("    </ExtractResource>");

        WriteLogLine("    <ResourcePath>");
        copyPackage(".msi");
        copyPackage(".msp");
        WriteLogLine("    </ResourcePath>");

        DataFolder = EngineFolder + "data\\";
        v.dataFolderStart = DataFolder;

        WriteLogLine("    <Dialogs>");
        // Every dialog the script can display, and whether it is shown as a page: its third
        // argument says so, and a wizard loop shows all its dialogs as pages.
        std::vector<std::pair<int, bool>> dialogs;
        bool inWizardLoop = false;
        for (int i = 0; i < script.StatementNames.Count(); ++i) {
            if (i < script.StatementFlags.Count() && script.StatementFlags.At(i) == "C") continue;
            const std::string& name = script.StatementNames.At(i);
            if (name == "Wizard Loop") inWizardLoop = true;
            if (name == "End") inWizardLoop = false;
            if (name == "Display Dialog") {
                const std::string modal =
                    FindStatementArgument(ArgumentLists(), script.StatementIds.At(i), 3);
                dialogs.emplace_back(i, inWizardLoop || IsTrueText(modal));
            }
        }
        v.dialogCount = static_cast<int>(dialogs.size());
        if (formsShown) {
            forms.init->ProgressBar->setRange(0, v.dialogCount);
            forms.init->ProgressBar->setValue(1);
            repaint(forms.init->ProgressBar);
        }
        InitDialogRuntime(SupportFolder);
        for (const auto& [i, modal] : dialogs) {
            const std::string name =
                FindStatementArgument(ArgumentLists(), script.StatementIds.At(i), 1);
            LoadDialogFile(std::to_string(i), DialogFileName(name), modal);
            if (formsShown) {
                forms.init->ProgressBar->setValue(forms.init->ProgressBar->value() + 1);
                repaint(forms.init->ProgressBar);
                if (forms.splashVisible) repaint(forms.splash.get());
            }
        }
        WriteLogLine("    </Dialogs>");

        if (formsShown) {
            forms.init->hide();
            forms.init.reset();
            if (forms.splashVisible) forms.splash->hide();
            forms.splash.reset();
        }
        WriteLogLine("  </SetupSplash>");

        WriteLogLine("  <RunScript>");
        RunScript(script.StatementNames, script.StatementIds, script.StatementFlags,
                  script.StatementMediaBlocks, ArgumentLists(),
                  SupportFolder + v.baseName + ".msi");
        WriteLogLine("  </RunScript>");
        WriteLogLine("  <Free>");
        ArgumentLists().clear();
        script = ScriptTables{};
        WriteLogLine("  </Free>");
    } catch (const std::exception& ex) {
        runtimeFailure(ex.what(), forms);
    } catch (...) {
        // Whatever a plug-in or library throws still ends the run the same way.
        runtimeFailure("unknown failure", forms);
    }

    // A cancelled run says so, unless the script chose its code or the run failed; a signal
    // that came during the last statement is reported here, and one that came after the
    // package's commit, too late to cancel, is noted.
    CancelledBySignal();
    if (RunCancelled() && !ExitCodeFromScript && EngineExitCode == 0)
        EngineExitCode = kCancelledExitCode;
    ReportExitReason(EngineExitCode, RunCancelled());
    removeSupportFolder();
    return EngineExitCode;
}

} // namespace kst

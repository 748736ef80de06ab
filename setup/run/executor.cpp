// The statement executor (see executor.h).
#include "run/executor.h"

#include "installer/package_properties.h"
#include "product/components.h"
#include "product/product_state.h"
#include "run/statement.h"
#include "run/statement_families.h"
#include "script/compile_check.h"
#include "script/localization.h"
#include "script/predefined_variables.h"
#include "state/cancel_state.h"
#include "state/setup_log.h"
#include "state/variables.h"
#include "system/file_system.h"
#include "system/process_info.h"
#include "system/startup_values.h"
#include "system/system_info.h"
#include "text/code_page.h"
#include "text/errors.h"
#include "text/messages.h"
#include "text/text_helpers.h"

#include "machine/machine.h"
#include "registry/registry.h"
#include "ui/message_box.h"

#include <QCoreApplication>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <unordered_map>

namespace kst {

// ExecuteScript walks the statements from the first to the last, one per pass. The position is
// the number of statements consumed: the statement being run is the one at position - 1. The
// control flow lives in the block state below; every skip and every advance passes over
// statements flagged "C", and the advance also over those named "Ignore".

namespace {

// The executor's block state; "GoTo Label" clears all of it, and the wizard loop's state in
// RunValues() too.
struct BlockState {
    bool SkipToBranchEnd = false;  ///< a false condition: skip to the branch's end
    bool SkipToBlockEnd = false;   ///< a running branch reached its "Else" / "Else If"
    bool ElseIfToEvaluate = false; ///< a skip stopped at an "Else If" that must evaluate
};

class Executor {
  public:
    Executor(const TextList& names, const TextList& ids, const TextList& flags,
             const ArgumentListSet& lists)
        : names_(names), ids_(ids), flags_(flags), lists_(lists) {}

    void buildLabels();
    /// False when the user cancelled the language choice: the script does not run.
    bool languageAtStart(const std::string& packagePath, bool havePatch);
    void loop();
    int position() const { return position_; }

  private:
    int count() const { return names_.Count(); }
    bool commented(int i) const { return i < flags_.Count() && flags_.At(i) == "C"; }
    bool passedOver(int i) const { return commented(i) || names_.At(i) == "Ignore"; }
    const std::string& nameAt(int i) const { return names_.At(i); }
    ScriptStatement statementAt(int i) const {
        return ScriptStatement(lists_, i, names_.At(i), ids_.At(i));
    }

    void refreshEngineState();
    void switchLanguage();
    void refreshUninstallValues();
    void advance();
    void skipToBranchEnd();
    void skipToBlockEnd();
    void moveInWizardLoop();
    void leaveWizardLoopAtNextEnd();
    void dispatch(const ScriptStatement& s);
    void ifStatement(const ScriptStatement& s);
    void wizardLoop(const ScriptStatement& s);
    void gotoLabel(const ScriptStatement& s);

    const TextList& names_;
    const TextList& ids_;
    const TextList& flags_;
    const ArgumentListSet& lists_;
    int position_ = 0;                            ///< statements consumed
    BlockState block_;                            ///< control-flow state
    std::unordered_map<std::string, int> labels_; ///< upper-cased label name -> index (first wins)
    std::string lastLanguage_ = "ZILCH";          ///< the language whose tables were loaded last
};

std::string variableOrEmpty(std::string_view name) {
    return VariableExists(name) ? GetVariable(name) : std::string();
}

// A patch updates an installed product: the product's state GUID is the name of the folder that
// holds its uninstall program. Its stored selection counts as installed, so that the required
// space counts only what this run adds, and its recorded package properties are this run's.
void loadPatchedProductState(const std::string& packagePath) {
    const std::string program =
        UninstallProgram(EngineScript().Title, {bvs::reg::Root::HKCU, bvs::reg::Root::HKLM});
    const std::string guid = ExtractFileName(RemoveBackslash(ExtractFilePath(program)));
    if (guid.empty()) return;
    PatchTargetStateGuid = guid;
    const std::string file = GetAppDataFolder(ProductStateMissing(packagePath, guid)) + guid +
                             "\\" + ExtractFileNameNoExt(packagePath);
    LoadProductState(file + ".dat", false, false);
    // The whole stored selection, each component counted once (a maintenance run counted part
    // of it already).
    InstalledBaseSize = 0;
    InstalledBaseSize = SelectedComponentsSize();
    LoadRecordedProperties(file + ".par");
}

// Removes the Run entry that "Reboot and Resume" may have left; failures are ignored.
void deleteResumeEntry() {
    const std::string& guid = EngineScript().ProductGuid;
    if (guid.size() < 9) return;
    try {
        bvs::reg::Registry reg;
        const std::string key = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
        for (auto root : {bvs::reg::Root::HKCU, bvs::reg::Root::HKLM})
            reg.deleteValue(root, key, guid.substr(1, 8));
    } catch (const std::exception&) {
    }
}

/// The language choice the dialogs registered; without one the preselected language is taken.
LanguageChooser languageChooser = nullptr;

bool Executor::languageAtStart(const std::string& packagePath, bool havePatch) {
    ScriptRunValues& run = RunValues();
    const ScriptTables& script = EngineScript();
    run.CurrentLanguage.clear();
    lastLanguage_ = "ZILCH";
    SetVariable("LANGUAGE", "", "Initialization");

    // The languages offered: the support folder's "translations.<language>" files.
    std::vector<std::string> languages;
    if (FileExistsAnsi(SupportFolder + script.Title + ".mtx")) {
        std::error_code ec;
        for (const auto& entry :
             std::filesystem::directory_iterator(toHostPath(SupportFolder), ec)) {
            const std::string name = entry.path().filename().string();
            constexpr std::string_view prefix = "translations.";
            if (name.size() <= prefix.size() || !sameText(name.substr(0, prefix.size()), prefix))
                continue;
            if (sameText(name, "translations.Map") || sameText(name, "translations.Original"))
                continue;
            if (name.find("shared") != std::string::npos) continue;
            const std::string language = name.substr(prefix.size());
            if (sameText(language, script.Language)) run.CurrentLanguage = script.Language;
            languages.push_back(language);
        }
    }
    if (languages.empty()) return true;
    // In the order a folder listing gives them on Windows: by name.
    std::sort(languages.begin(), languages.end(), [](const std::string& a, const std::string& b) {
        return upperCase(a) < upperCase(b);
    });

    const bool maintenance = IsTrueText(variableOrEmpty("MAINTENANCE"));
    if (script.LanguageChoice == "TRUE" && !maintenance && !havePatch) {
        // Preselect the user's language, else the script's, else the first; a silent run takes
        // the preselected one.
        const std::string userLanguage =
            LCIDToLanguageName(GetDefaultLangID(LocaleKind::User, LocaleField::DefaultLanguage));
        std::string chosen;
        for (const auto& l : languages)
            if (chosen.empty() && !userLanguage.empty() && sameText(l, userLanguage)) chosen = l;
        for (const auto& l : languages)
            if (chosen.empty() && sameText(l, script.Language)) chosen = l;
        if (chosen.empty()) chosen = languages.front();
        if (!SilentMode && languageChooser) {
            const auto answer = languageChooser(languages, chosen);
            if (!answer) return false;
            chosen = *answer;
        }
        run.CurrentLanguage = chosen;
    } else if (maintenance || havePatch) {
        std::ifstream lan(toHostPath(StateFolder(packagePath, script.StateGuid) +
                                     ExtractFileNameNoExt(packagePath) + ".lan"));
        std::string line;
        if (lan && std::getline(lan, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            run.CurrentLanguage = line;
        }
    }
    SetVariable("LANGUAGE", run.CurrentLanguage, "Initialization");
    return true;
}

void Executor::buildLabels() {
    labels_.clear();
    for (int i = 0; i < count(); ++i)
        if (nameAt(i) == "Label") labels_.try_emplace(upperCase(statementAt(i).Raw(1)), i);
}

void Executor::refreshEngineState() {
    LogFileName = variableOrEmpty("LOGGED");
    SilentMode = IsTrueText(variableOrEmpty("SILENT"));
    CaptionTitle = variableOrEmpty("TITLE");
    WizardCaptionPlain = variableOrEmpty("QZEHLOGO") == "TRUE";
    SetDateAndTimeVariables();
}

void Executor::switchLanguage() {
    ScriptRunValues& run = RunValues();
    run.CurrentLanguage = variableOrEmpty("LANGUAGE");
    if (!run.CurrentLanguage.empty() && run.CurrentLanguage != lastLanguage_) {
        lastLanguage_ = run.CurrentLanguage;
        try {
            const std::string support = toHostPath(SupportFolder).string();
            ActiveTranslations =
                LoadTranslationTables(support, EngineScript().Title, run.CurrentLanguage);
            const std::string shared = SupportFolder + "shared.translations." + run.CurrentLanguage;
            if (FileExistsAnsi(shared)) LoadLanguageFile(toHostPath(shared).string());
        } catch (const std::exception&) {
            run.CurrentLanguage.clear();
        }
    }
    SetVariable("LANGUAGE", run.CurrentLanguage, "Initialization");
}

void Executor::refreshUninstallValues() {
    const ScriptTables& script = EngineScript();
    if (script.BuildMode != 3) {
        const std::string folder =
            GetAppDataFolder(IsTrueText(variableOrEmpty("ALLUSERS"))) + script.StateGuid + "\\";
        SetVariable("UNINSTALLLINK", folder + ExtractFileName(ModuleFileNameSafe()),
                    "Initialization");
        SetVariable("ENGINECACHE", folder, "Initialization");
    } else {
        const std::string program = UninstallProgram(
            EngineScript().Title, {IsTrueText(variableOrEmpty("ALLUSERS")) ? bvs::reg::Root::HKLM
                                                                           : bvs::reg::Root::HKCU});
        SetVariable("UNINSTALLLINK", program, "Initialization");
        SetVariable("ENGINECACHE",
                    program.empty() ? std::string() : AddBackslash(ExtractFilePath(program)),
                    "Initialization");
    }
}

void Executor::advance() {
    ++position_;
    while (position_ < count() && passedOver(position_ - 1))
        ++position_;
}

// After a false "If" or "Else If": stop at the "Else", "Else If" or "End" of this block.
void Executor::skipToBranchEnd() {
    block_.SkipToBranchEnd = false;
    int depth = 0;
    for (;;) {
        ++position_;
        const std::string& name = nameAt(position_ - 1); // past the last statement: a failure
        if (commented(position_ - 1)) continue;
        if (name == "If" || name == "Wizard Loop") {
            ++depth;
        } else if (name == "End") {
            if (depth == 0) {
                --position_; // the advance runs the "End"
                return;
            }
            --depth;
        } else if ((name == "Else" || name == "Else If") && depth == 0) {
            if (name == "Else If") {
                --position_; // the advance runs the "Else If", which evaluates
                block_.ElseIfToEvaluate = true;
            }
            return;
        }
    }
}

// A running branch reached its "Else" or "Else If": stop at the block's "End".
void Executor::skipToBlockEnd() {
    block_.SkipToBlockEnd = false;
    int depth = 0;
    for (;;) {
        ++position_;
        const std::string& name = nameAt(position_ - 1);
        if (commented(position_ - 1)) continue;
        if (name == "If" || name == "Wizard Loop") {
            ++depth;
        } else if (name == "End") {
            if (depth == 0) break;
            --depth;
        }
    }
    --position_;
}

// Moves to the next "End" after the current position and leaves the wizard loop there; the
// "End" is the statement of this pass (it does nothing).
void Executor::leaveWizardLoopAtNextEnd() {
    do {
        ++position_;
    } while (passedOver(position_ - 1) || nameAt(position_ - 1) != "End");
    RunValues().WizardLoopActive = false;
}

// Inside a wizard loop only its dialogs run: step forward or back to the next "Display
// Dialog"; at the loop's "End", or back at its "Wizard Loop", the loop is left.
void Executor::moveInWizardLoop() {
    if (RunValues().WizardStep == 0) {
        leaveWizardLoopAtNextEnd();
        return;
    }
    for (;;) {
        position_ += RunValues().WizardStep;
        if (position_ < 1) nameAt(-1); // before the first statement: a failure
        if (passedOver(position_ - 1)) continue;
        const std::string& name = nameAt(position_ - 1);
        if (name == "Display Dialog") return;
        if (name == "End") {
            RunValues().WizardLoopActive = false;
            return;
        }
        if (name == "Wizard Loop") {
            leaveWizardLoopAtNextEnd();
            return;
        }
    }
}

void Executor::ifStatement(const ScriptStatement& s) {
    const bool language = !RunValues().CurrentLanguage.empty();
    std::string variable = s.Raw(1);
    if (language) variable = LocalizeArgument(variable, s.guid(), 1);
    const std::string op = s.Raw(2);
    bool result = false;
    if (op == "5") {
        result = VariableExists(variable);
    } else {
        std::string compareWith = s.Raw(3);
        if (language) compareWith = LocalizeArgument(compareWith, s.guid(), 2);
        const std::string a = GetVariable(BareName(variable));
        const std::string b = ExpandVariables(compareWith);
        const auto na = parseInt32(a), nb = parseInt32(b);
        if (na && nb) {
            if (op == "0" || op == "1" || op == "3" || op == "4")
                result = *na == *nb;
            else if (op == "2")
                result = *na > *nb;
        } else if (op == "0") {
            result = a == b;
        } else if (op == "1") {
            result = a.find(b) != std::string::npos;
        } else if (op == "2") {
            result = compareCodePage(a, b) > 0; // character codes, a proper prefix is smaller
        } else if (op == "3") {
            result = ansiUpperCase(a).find(ansiUpperCase(b)) != std::string::npos;
        } else if (op == "4") {
            result = ansiUpperCase(a) == ansiUpperCase(b);
        }
    }
    if (s.Boolean(4)) result = !result;
    if (!result) block_.SkipToBranchEnd = true;
}

void Executor::wizardLoop(const ScriptStatement& s) {
    // The loop needs its "End".
    int i = s.index() + 1;
    while (i < count() && (passedOver(i) || nameAt(i) != "End"))
        ++i;
    if (i >= count()) throw EngineError("WIZARD LOOP without END", 0, "Wizard Loop");
    RunValues().WizardLoopActive = true;
    RunValues().WizardStep = 1;
}

void Executor::gotoLabel(const ScriptStatement& s) {
    const std::string name = s.Raw(1);
    auto it = labels_.find(upperCase(name));
    if (it == labels_.end()) throw EngineError("LABEL undefined: " + name, 0, "GoTo Label");
    position_ = it->second; // the "Label" is consumed next, the statement after it runs
    block_ = BlockState{};
    RunValues().WizardLoopActive = false;
    RunValues().WizardStep = 0;
}

void Executor::dispatch(const ScriptStatement& s) {
    const std::string& name = s.name();
    for (const auto& plugin : EngineScript().PluginNames)
        if (sameText(plugin, name)) { // a plug-in shadows a built-in statement of its name
            if (const StatementHandler handler = PluginStatementHandler()) handler(s);
            return;
        }
    if (name == "If") {
        ifStatement(s);
    } else if (name == "Else If") {
        if (block_.ElseIfToEvaluate) {
            block_.ElseIfToEvaluate = false;
            ifStatement(s);
        } else {
            block_.SkipToBlockEnd = true;
        }
    } else if (name == "Else") {
        block_.SkipToBlockEnd = true;
    } else if (name == "Wizard Loop") {
        wizardLoop(s);
    } else if (name == "GoTo Label") {
        gotoLabel(s);
    } else if (const StatementHandler handler = FindStatementHandler(name)) {
        handler(s);
    }
    // "End", "Label", "Comment", "Ignore" and names without a handler do nothing.
}

void Executor::loop() {
    while (position_ < count()) {
        if (position_ % 314 == 0 && QCoreApplication::instance()) QCoreApplication::processEvents();
        refreshEngineState();
        switchLanguage();
        refreshUninstallValues();

        if (block_.SkipToBranchEnd) skipToBranchEnd();
        if (block_.SkipToBlockEnd) skipToBlockEnd();
        if (RunValues().WizardLoopActive)
            moveInWizardLoop();
        else
            advance();

        if (position_ > count()) return;
        if (commented(position_ - 1)) continue;

        CancelledBySignal(); // reported once, before the first statement that sees it
        AssignVariable("ABORT", UserCancelState() == -1 ? "TRUE" : "FALSE", kCancelStateSource);
        BeforeStatementRuns();
        dispatch(statementAt(position_ - 1));
        if (RunValues().EndRequested) return;
    }
}

} // namespace

void SetLanguageChooser(LanguageChooser chooser) {
    languageChooser = chooser;
}

void ExitScript() {
    EndStatementRuns();
}

void ExecuteScript(const TextList& names, const TextList& ids, const TextList& flags,
                   const TextList& mediaBlocks, const ArgumentListSet& argumentLists,
                   const std::string& packagePath) {
    WriteLogLine("    <Variables>");
    RunValues() = ScriptRunValues{};
    RunValues().PackagePath = packagePath;
    PackagePlatform = "Win32";
    EngineCached = false;
    ProductRemoved = false;
    PatchTargetStateGuid.clear();
    BeginStatementRuns();
    WriteLogLine("    </Variables>");

    WriteLogLine("    <CompileScript>");
    std::string compileMessage;
    if (PreInitializeScript(names, ids, flags, compileMessage, argumentLists) != -1) {
        ReportFailure("The script fails its compile check: " + compileMessage);
        EndProcess(kCompileCheckExitCode);
    }
    WriteLogLine("    </CompileScript>");

    // The script finds the machine as a freshly installed Windows leaves it, on its first use.
    bvs::machine::seedFreshMachine();
    DefinePreInitializationVariables();
    ClearComponents();
    WriteLogLine("    <BootStrap>");
    DetectMaintenance(packagePath);
    WriteLogLine("    </BootStrap>");

    Executor executor(names, ids, flags, argumentLists);
    executor.buildLabels();

    const std::string patch =
        ExtractFilePath(packagePath) + ExtractFileNameNoExt(packagePath) + ".msp";
    const bool havePatch = FileExistsAnsi(patch);
    if ((packagePath.empty() || !FileExistsAnsi(packagePath)) && !havePatch) return;

    WriteLogLine("    <qzeh>");
    try {
        DefineComponent(kPredefinedComponent, "", true);
        DefinePredefinedVariables(packagePath);
        if (havePatch) loadPatchedProductState(packagePath);
        deleteResumeEntry();
        MarkPackageStatements(names.Count());
        if (!executor.languageAtStart(packagePath, havePatch)) {
            ConfirmRunCancel(); // cancelled at the language choice: no statement runs
            ExitScript();
            return;
        }
        InjectCommandLineOverrides();
        RunValues().StartProductGuid = EngineScript().ProductGuid;
        executor.loop();
    } catch (const std::exception& ex) {
        // The run failed: its reason goes to the log (and, silent, to standard error), and the
        // exit code says so.
        const std::string where = "Line " + std::to_string(executor.position()) + ": " + ex.what();
        ReportFailure(StubMessage(20) + " " + where);
        EngineExitCode = kRuntimeErrorExitCode;
        if (!SilentMode)
            bvs::ui::ShowMessageBox({StubMessage(20) + "\r\r" + where, GetWizardCaption(),
                                     bvs::ui::MsgIcon::Stop, bvs::ui::MsgButtons::Ok, nullptr});
        ExitScript();
        return;
    }
    WriteLogLine("    </qzeh>");
    WriteLogLine("    <ExitScript>");
    ExitScript();
    WriteLogLine("    </ExitScript>");
}

void RunScript(const TextList& names, const TextList& ids, const TextList& flags,
               const TextList& mediaBlocks, const ArgumentListSet& argumentLists,
               const std::string& packagePath) {
    try {
        ExecuteScript(names, ids, flags, mediaBlocks, argumentLists, packagePath);
    } catch (...) {
        // The state is written on the way out too; the failure that ended the run is the one
        // reported, also when the write fails.
        try {
            WriteProductStateAtEnd(packagePath);
        } catch (const std::exception&) {
        }
        throw;
    }
    WriteProductStateAtEnd(packagePath);
}

} // namespace kst

// The statements that the package describes, and the small package statements. The sixteen
// package-described statements change nothing when they run: each marks its statement as run,
// queues "A" + its package id = "TRUE" and hands its arguments over as "P" + id + "_" + n, in
// path form (translated first where the argument is localisable), for "Apply Changes" to write
// into the package (installer/package_properties.h). The shortcut statements also rename their
// shortcut rows, "Advertised File Type" its ProgId row. In a setup built for the web, the
// installing statements fetch their media block first (media/web_media.h).
//
// Also here: "Set 64 Bit Mode" (the package's platform), "Transform Instance" (a new instance
// of the product), "Save Feature Selections" and "Load Feature Selections" (the product state
// file's selections at a path of the script's choice) and "Is MSI Setup Installed".

#include "installer/package_properties.h"
#include "media/web_media.h"
#include "product/product_state.h"
#include "run/statement.h"
#include "run/statement_families.h"
#include "script/compile_check.h"
#include "script/secrets.h"
#include "state/variables.h"
#include "statements/families.h"
#include "system/file_system.h"
#include "system/startup_values.h"
#include "system/system_info.h"
#include "text/code_page.h"
#include "text/messages.h"

#include "msi/installer.h"
#include "msi/package.h"

#include <initializer_list>

namespace kst {
namespace {

/// An argument handed over: its number, and its localisable item number (0: not localised).
struct Handed {
    int argument;
    int item = 0;
};

/// Argument `n`, translated as item `item` while a language is active, in path form.
std::string handedValue(const ScriptStatement& s, const Handed& h) {
    const std::string expanded = s.Expanded(h.argument);
    return CollapseBackslashes(h.item ? s.Localized(expanded, h.item) : expanded);
}

/// The common road: the statement is marked as run and its "A" property queued; the media
/// block is fetched when `fetch`; then each value is handed over as P1, P2, ... Gives the
/// statement's package id, or an empty text when the script ended at the fetch.
std::string handOver(const ScriptStatement& s, std::initializer_list<Handed> values,
                     bool fetch = false) {
    const std::string id = StatementPackageId(s.index());
    if (s.index() >= 0 && static_cast<size_t>(s.index()) < StatementMarks.size())
        StatementMarks[static_cast<size_t>(s.index())] = "TRUE";
    HandOverPackageProperty("A" + id, "TRUE");
    if (fetch) {
        const ScriptTables& script = EngineScript();
        const std::string block =
            script.BuildMode == 2 && s.index() < script.StatementMediaBlocks.Count()
                ? script.StatementMediaBlocks.At(s.index())
                : std::string();
        if (!block.empty() && !FetchMediaOrEndScript(block)) return {};
    }
    int n = 0;
    for (const Handed& h : values)
        HandOverPackageProperty("P" + id + "_" + std::to_string(++n), handedValue(s, h),
                                ReferencesSecretVariable(s.Raw(h.argument)));
    return id;
}

void writeRegistry(const ScriptStatement& s) {
    handOver(s, {{3}, {4}, {5}});
}

void createFileType(const ScriptStatement& s) {
    handOver(s, {{1, 1}, {2}, {3, 2}, {4}, {5}});
}

void advertisedFileType(const ScriptStatement& s) {
    handOver(s, {});
    ProgIdRenames.push_back(
        {s.Raw(1), s.Localized(s.Expanded(1), 1), s.Localized(s.Expanded(3), 2)});
}

void createFolder(const ScriptStatement& s) {
    handOver(s, {{1}});
}

void createShortcut(const ScriptStatement& s) {
    const std::string id = handOver(s, {{3}, {1}, {5}, {6}});
    const std::string name = s.Localized(s.Expanded(2), 1);
    const std::string description = s.Localized(s.Expanded(4), 2);
    ShortcutRenames.push_back({"P" + id + "_1", bvs::msi::shortLongName(name), description});
}

void copyMoveLocalFiles(const ScriptStatement& s) {
    handOver(s, {{1}, {3}});
}

void deleteFiles(const ScriptStatement& s) {
    handOver(s, {{1}});
}

void editIniFile(const ScriptStatement& s) {
    handOver(s, {{1}, {4}, {5}, {6}});
}

void setEnvironment(const ScriptStatement& s) {
    RedirectionOffScope redirection;
    handOver(s, {{2}});
}

void installFiles(const ScriptStatement& s) {
    handOver(s, {{3}}, true);
}

void installAssembly(const ScriptStatement& s) {
    handOver(s, {{3}}, true);
}

void installOdbcDriver(const ScriptStatement& s) {
    handOver(s, {{4}}, true);
}

void createOdbcDsn(const ScriptStatement& s) {
    handOver(s, {});
}

void controlService(const ScriptStatement& s) {
    handOver(s, {{1, 1}, {2}});
}

void installService(const ScriptStatement& s) {
    handOver(s, {{2}, {4, 1}, {5, 2}, {9, 4}, {10, 5}, {13}, {14}, {15}, {6, 3}}, true);
}

void set64BitMode(const ScriptStatement& s) {
    if (s.Raw(1) == "TRUE") PackagePlatform = "Win32";
    if (s.Raw(2) == "TRUE") PackagePlatform = "ia64";
    if (s.Raw(3) == "TRUE") PackagePlatform = "x64";
}

void transformInstance(const ScriptStatement&) {
    if (!IsTrueText(GetVariableExpanded("NEWINSTANCE"))) return;
    const std::string& package = RunValues().PackagePath;
    if (FileExistsAnsi(SupportFolder + ExtractFileNameNoExt(package) + ".msp")) return;
    ScriptTables& script = EngineScript();
    script.ProductGuid = NewGuidText();
    script.StateGuid = NewGuidText();
    NewInstancePending = true;
    ComponentIdsRenewed = false;
    DetectMaintenance(package);
}

void saveFeatureSelections(const ScriptStatement& s) {
    RedirectionOffScope redirection;
    WriteProductState(s.Expanded(1), /*leaveOutDataFolder=*/true, /*fullWrite=*/true);
}

void loadFeatureSelections(const ScriptStatement& s) {
    RedirectionOffScope redirection;
    const std::string path = s.Expanded(1);
    if (FileExistsAnsi(path)) LoadProductState(path, /*selectionsOnly=*/true, /*dropSizes=*/false);
}

void isMsiSetupInstalled(const ScriptStatement& s) {
    const std::string variable = s.Raw(2);
    s.DefineResult(variable);
    int state = bvs::msi::INSTALLSTATE_UNKNOWN;
    try {
        state = bvs::msi::MsiQueryProductState(s.Path(1));
    } catch (const std::exception&) {
    }
    AssignVariable(variable, state == bvs::msi::INSTALLSTATE_DEFAULT ? "TRUE" : "FALSE",
                   "MsiQueryProductState");
}

void beginRun() {
    ResetPackageRunValues();
    const ScriptTables& script = EngineScript();
    MarkScriptSecrets(script.StatementNames, script.StatementIds);
}

} // namespace

void RegisterPackageStatements() {
    StatementFamily family;
    family.handlers = {
        {"Write Registry", writeRegistry},
        {"Create File Type", createFileType},
        {"Advertised File Type", advertisedFileType},
        {"Create Folder", createFolder},
        {"Create Shortcut", createShortcut},
        {"Advertised Shortcut", createShortcut},
        {"Copy/Move Local Files", copyMoveLocalFiles},
        {"Delete Files", deleteFiles},
        {"Edit INI File", editIniFile},
        {"Set Environment", setEnvironment},
        {"Install Files", installFiles},
        {"Install Assembly", installAssembly},
        {"Install ODBC Driver", installOdbcDriver},
        {"Create ODBC DSN", createOdbcDsn},
        {"Control Service", controlService},
        {"Install Service", installService},
        {"Set 64 Bit Mode", set64BitMode},
        {"Transform Instance", transformInstance},
        {"Save Feature Selections", saveFeatureSelections},
        {"Load Feature Selections", loadFeatureSelections},
        {"Is MSI Setup Installed", isMsiSetupInstalled},
    };
    family.beginRun = beginRun;
    RegisterStatementFamily(family);
}

} // namespace kst

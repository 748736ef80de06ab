// "Apply Changes" and "Apply Patch": where what the package-described statements queued reaches
// the machine. The statement finds the setup sources (asking for them in a maintenance run or a
// patch when they are missing), queues its last properties, edits the shortcut and ProgId texts
// into the package and runs the installer job (installer/installer_thread.h); its result word goes
// into the result variable: COMPLETE, REBOOT (REBOOTCOMPUTER becomes "TRUE"), CANCEL or ERROR
// (LASTERROR then holds the reason).
//
// After a successful "Apply Changes" the engine caches itself per product, in the application
// data folder + state GUID + "\": the engine, the package, the support archive, the archive
// library, the plug-in helper and the splash picture (everything a run from the cache needs),
// with the product state file (.dat), the recorded properties
// (.par, never a secret), the language (.lan) and instance.dat (product GUID, state GUID,
// title). It registers an uninstall entry named by the title whose UninstallString starts the
// cached engine with REMOVE=TRUE, and the identity key whose default value names the cache. A
// removal deletes the uninstall entry and the identity key under both roots, and then the cache
// (a folder that cannot go is moved aside and deleted at the next restart): an uninstall entry
// never outlives the engine it names.
//
// The cache of another version of the product (another state GUID: the version an upgrade
// replaced) goes once this engine is registered, and with a removal: the uninstall entry names
// the one engine left. It goes only after the registration, so that at every moment some
// uninstall entry names an engine that is there; a cache that a kill left is found and deleted
// by the next Apply Changes that succeeds. Such a cache is a folder (no link) of the
// application-data folders that is named by a GUID other than this script's state GUID and
// whose instance.dat names this product and that GUID; the running engine's own folder never
// is one.
//
// A removal can be finished from any moment at which an earlier one was stopped: when the
// installer answers that the product is not installed (its package was removed already) and the
// machine still holds a cache folder, an uninstall entry or the identity key of the product,
// the removal takes them away and is complete. With nothing left it fails: there is nothing to
// remove. A failed Apply Changes leaves its reason in the log (and on standard error in a silent
// run), whatever the script does with the result.

#include "archive/archive_library.h"
#include "dialogs/dialog_answers.h"
#include "dialogs/dialog_runtime.h"
#include "installer/installer_thread.h"
#include "installer/package_edits.h"
#include "installer/package_properties.h"
#include "media/web_media.h"
#include "plugin_calls/plugin_call.h"
#include "product/product_state.h"
#include "run/statement.h"
#include "run/statement_families.h"
#include "script/secrets.h"
#include "state/setup_log.h"
#include "state/variables.h"
#include "statements/families.h"
#include "system/file_system.h"
#include "system/process_info.h"
#include "system/startup_values.h"
#include "system/system_info.h"
#include "text/code_page.h"
#include "text/errors.h"
#include "text/messages.h"
#include "text/text_helpers.h"

#include "machine/machine.h"
#include "machine/regular_file.h"
#include "machine/replacement_file.h"
#include "msi/guid.h"
#include "msi/status.h"
#include "process/crash_point.h"
#include "registry/registry.h"
#include "ui/message_box.h"

#include <QWidget>

#include <algorithm>
#include <cstdint>
#include <filesystem>

namespace kst {
namespace {

namespace fs = std::filesystem;
using bvs::reg::Root;

constexpr std::string_view kUninstallKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

std::string variableOrEmpty(std::string_view name) {
    return VariableExists(name) ? GetVariableExpanded(name) : std::string();
}

bool allUsers() {
    return IsTrueText(variableOrEmpty("ALLUSERS"));
}

/// Where the product's uninstall entries and identity key live.
Root registrationRoot() {
    return allUsers() || !GetOSVersion().NT ? Root::HKLM : Root::HKCU;
}

/// The engine's cache folder of the product for all users or for the user alone.
std::string cacheFolder(bool forAllUsers) {
    return GetAppDataFolder(forAllUsers) + EngineScript().StateGuid + "\\";
}

std::string engineCacheFolder() {
    return cacheFolder(allUsers());
}

QWidget* ownerWindow() {
    return ActiveDialogWindow ? QWidget::find(static_cast<WId>(ActiveDialogWindow)) : nullptr;
}

/// Whether a folder holds the setup sources: the file named after the product GUID as it was
/// when the script started.
bool holdsSources(const std::string& folder) {
    return !folder.empty() && FileExistsAnsi(AddBackslash(folder) + RunValues().StartProductGuid);
}

/// The folder of the installed product's uninstall program, with a trailing backslash; empty
/// when there is none.
std::string installedSourceFolder() {
    const std::string program = UninstallProgram(variableOrEmpty("TITLE"), {registrationRoot()});
    return program.empty() ? std::string() : ExtractFilePath(program);
}

/// Asks for the folder of the setup sources until the user picks one that holds them (itself or
/// its "data\" subfolder), which becomes the data folder; false when cancelled (and at once in
/// a silent run).
bool SetupSourcesPrompt() {
    if (SilentMode) return false;
    for (;;) {
        std::string chosen;
        if (!ChooseFolder(ownerWindow(), chosen, StubMessage(17))) return false;
        chosen = AddBackslash(chosen);
        for (const std::string& folder : {chosen, chosen + "data\\"}) {
            if (holdsSources(folder)) {
                DataFolder = folder;
                return true;
            }
        }
    }
}

/// Stores the result word unless the statement names no result variable.
void storeWord(const ScriptStatement& s, const std::string& variable, std::string_view word) {
    if (variable.empty()) return;
    s.AssignResult(variable, word);
    if (word == "REBOOT") SetVariable("REBOOTCOMPUTER", "TRUE", s.source());
}

// --- the engine cache and the registration ----------------------------------------------------

/// Copies a file into the cache under a fresh name and renames it into place, so that nothing
/// planted there is written through. A missing source, one that is no regular file (never
/// opened), or a file that already is the target (a run from the cache), is passed over; so is
/// a failed copy.
void copyIntoCache(const fs::path& from, const std::string& to, fs::perms mode) {
    std::error_code ec;
    const fs::path target = toHostPath(to);
    const bvs::machine::RegularFile source(from);
    if (!source.ok() || fs::equivalent(from, target, ec)) return;
    try {
        bvs::machine::ReplacementFile file(target);
        // A copy that fails is abandoned: its temporary file goes with `file`.
        if (source.appendTo(file.descriptor(), 0, source.size()))
            file.commit(static_cast<mode_t>(mode));
    } catch (const std::exception&) {
    }
}

/// Writes a small text file of the cache whole.
void writeCacheFile(const std::string& path, const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    try {
        bvs::machine::ReplacementFile file(toHostPath(path));
        file.write(text);
        file.commit(0644);
    } catch (const std::exception& ex) {
        throw EngineError(ex.what(), 0, "Apply Changes");
    }
}

/// Deletes a key with its subkeys, and then its parents up to `keepBelow` while they are left
/// empty; failures are passed over. A parent already gone is passed over too: a removal stopped
/// half-way up leaves the ones above it empty, and the next removal takes them.
void deleteKey(bvs::reg::Registry& registry, Root root, const std::string& key,
               std::string_view keepBelow) {
    registry.deleteTree(root, key);
    for (std::string parent = key.substr(0, key.rfind('\\'));
         parent.size() > keepBelow.size() && parent.find('\\') != std::string::npos;
         parent = parent.substr(0, parent.rfind('\\'))) {
        if (!registry.keyExists(root, parent)) continue;
        std::vector<std::string> keys;
        std::vector<bvs::reg::Value> values;
        if (registry.enumKeys(root, parent, keys) != bvs::reg::ERROR_SUCCESS ||
            registry.enumValues(root, parent, values) != bvs::reg::ERROR_SUCCESS || !keys.empty() ||
            !values.empty())
            break;
        registry.deleteKey(root, parent);
        bvs::process::crashPoint("identity-parent-removed"); // test hook: the ones above are left
    }
}

/// The keys of the product's registration, under either root.
struct RegistrationKeys {
    std::string titleEntry;   ///< the uninstall entry named by the title
    std::string productEntry; ///< the uninstall key of the product GUID
    std::string identity;     ///< the identity key, which names the cache
};

RegistrationKeys registrationKeys() {
    const std::string& guid = EngineScript().ProductGuid;
    return {std::string(kUninstallKey) + variableOrEmpty("TITLE"),
            std::string(kUninstallKey) + guid, IdentityCacheKey(guid)};
}

/// Deletes the product's registration under both roots: the uninstall entry of its title and
/// the identity key, and with `productKeyToo` the uninstall key of the product GUID (which the
/// installer's removal takes away with the product's own values); failures are passed over.
void removeRegistration(bool productKeyToo) {
    const RegistrationKeys keys = registrationKeys();
    try {
        bvs::reg::Registry registry;
        for (const Root root : {Root::HKLM, Root::HKCU}) {
            registry.deleteTree(root, keys.titleEntry);
            if (productKeyToo) registry.deleteTree(root, keys.productEntry);
            // The identity keys are the engine's own: their empty parents go with them.
            deleteKey(registry, root, keys.identity, "SOFTWARE");
        }
    } catch (const std::exception&) {
    }
}

/// Deletes a cache folder (a folder that cannot go now moves aside and goes at the next
/// restart).
void removeCacheFolder(const std::string& cache, const std::string& exeName) {
    const ScriptTables& script = EngineScript();
    if (!DirExistsAnsi(cache)) return;
    if (script.BuildMode == 2) ::unlink(toHostPath(cache + script.ProductGuid).c_str());
    EmptyFolder(cache, true);
    RemoveFolder(cache);
    if (DirExistsAnsi(cache)) {
        const std::string parent = ExtractFilePath(RemoveBackslash(cache));
        for (int n = 0;; ++n) {
            const std::string moved = parent + "~" + std::to_string(n);
            if (DirExistsAnsi(moved) || FileExistsAnsi(moved)) continue;
            std::error_code ec;
            fs::rename(toHostPath(RemoveBackslash(cache)), toHostPath(moved), ec);
            if (ec) break;
            DeleteFileOnReboot(moved + "\\" + exeName);
            DeleteFileOnReboot(moved + "\\" + ExtractFileName(ArchiveLibraryPath));
            DeleteFileOnReboot(moved + "\\" + fs::path(PluginHelperPath()).filename().string());
            DeleteFileOnReboot(moved);
            break;
        }
    }
}

/// The lines of a cache's instance.dat (product GUID, state GUID, title); empty when it is no
/// regular file or cannot be read.
std::vector<std::string> instanceLines(const std::string& path) {
    const bvs::machine::RegularFile file(toHostPath(path));
    constexpr std::uint64_t kMost = 4096; // three short lines
    if (!file.ok() || file.size() > kMost) return {};
    std::string text(file.size(), '\0');
    if (!text.empty() && !file.readAt(text.data(), text.size(), 0)) return {};
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        at = end + 1;
    }
    return lines;
}

/// The cache folders, with trailing backslash, that other versions of the product left in the
/// application-data folders (see the top of this file).
std::vector<std::string> otherVersionCaches() {
    const ScriptTables& script = EngineScript();
    std::vector<std::string> found;
    for (const bool forAllUsers : {true, false}) {
        // Real folders only: ListSubfolders passes over a link.
        for (const std::string& folder : ListSubfolders(GetAppDataFolder(forAllUsers), false)) {
            const std::string name = ExtractFileName(folder);
            if (!bvs::msi::isGuid(name) || sameText(name, script.StateGuid)) continue;
            const std::vector<std::string> identity = instanceLines(folder + "\\instance.dat");
            if (identity.size() < 2 || !sameText(identity[0], script.ProductGuid) ||
                !sameText(identity[1], name))
                continue;
            std::error_code ec;
            if (fs::equivalent(toHostPath(folder), toHostPath(EngineFolder), ec)) continue;
            const std::string cache = AddBackslash(folder);
            if (std::none_of(found.begin(), found.end(),
                             [&](const std::string& f) { return sameText(f, cache); }))
                found.push_back(cache);
        }
    }
    return found;
}

/// The engine's part of a removal, in an order that a rerun can finish from any moment: the
/// registration goes first, so that an uninstall entry never names an engine that is gone; then
/// the cache (with the state file), and the caches other versions of the product left. `caches`
/// are this version's cache folders to delete.
void removeCache(const std::vector<std::string>& caches, const std::string& exeName,
                 bool productKeyToo) {
    ProductRemoved = true;
    removeRegistration(productKeyToo);
    bvs::process::crashPoint("registration-removed"); // test hook: the cache is still there
    for (const std::string& cache : caches)
        removeCacheFolder(cache, exeName);
    for (const std::string& cache : otherVersionCaches())
        removeCacheFolder(cache, exeName);
}

/// The cache folders a product of this script may have: the all-users one and the user's.
std::vector<std::string> allCacheFolders() {
    return {cacheFolder(true), cacheFolder(false)};
}

/// Whether anything of the product that the engine keeps is still on the machine: a cache
/// folder, an uninstall entry, the identity key. A removal that the installer found nothing to
/// do for (the product's package is gone) takes these away.
bool engineLeftovers() {
    for (const std::string& cache : allCacheFolders())
        if (DirExistsAnsi(cache)) return true;
    const RegistrationKeys keys = registrationKeys();
    try {
        bvs::reg::Registry registry;
        for (const Root root : {Root::HKLM, Root::HKCU})
            for (const std::string* key : {&keys.titleEntry, &keys.productEntry, &keys.identity})
                if (registry.keyExists(root, *key)) return true;
    } catch (const std::exception&) {
    }
    return false;
}

/// The cache and registration steps after a successful run. `leftovers`: a removal that finishes
/// an earlier one, which takes away every cache folder and uninstall key of the product.
void CacheAndRegister(bool advertise, bool removal, bool leftovers) {
    const ScriptTables& script = EngineScript();
    const std::string cache = engineCacheFolder();
    const std::string exeName = ExtractFileName(ModuleFileNameSafe());
    const std::string exeBase = ExtractFileNameNoExt(exeName);

    if (advertise) {
        ForceFoldersAnsi(cache + "__ad\\");
    } else if (DirExistsAnsi(cache + "__ad")) {
        EmptyFolder(cache + "__ad", true);
        RemoveFolder(cache + "__ad");
    }
    if (removal) {
        removeCache(leftovers ? allCacheFolders() : std::vector<std::string>{cache}, exeName,
                    leftovers);
        return;
    }

    ForceFoldersAnsi(cache);
    if (script.BuildMode == 2) writeCacheFile(cache + script.ProductGuid, {});
    const fs::perms runnable = fs::perms::owner_all | fs::perms::group_read |
                               fs::perms::group_exec | fs::perms::others_read |
                               fs::perms::others_exec;
    const fs::perms data = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                           fs::perms::others_read;
    copyIntoCache(ModuleHostPath(), cache + exeName, runnable);
    copyIntoCache(toHostPath(InstancePackagePath.empty() ? EngineFolder + exeBase + ".msi"
                                                         : InstancePackagePath),
                  cache + exeBase + ".msi", data);
    copyIntoCache(toHostPath(EngineFolder + exeBase + ".res"), cache + exeBase + ".res", data);
    copyIntoCache(toHostPath(ArchiveLibraryPath), cache + ExtractFileName(ArchiveLibraryPath),
                  runnable);
    // The plug-in helper: without it no plug-in statement of a run from the cache could run.
    const fs::path helper(PluginHelperPath());
    copyIntoCache(helper, cache + helper.filename().string(), runnable);
    copyIntoCache(toHostPath(EngineFolder + "setup.bmp"), cache + "setup.bmp", data);

    WriteProductState(cache + exeBase + ".dat", false, true);
    // The recorded properties without their secrets (a password never lies in the cache).
    writeCacheFile(cache + exeBase + ".par",
                   MaskedRecordedProperties(PackageHiddenProperties(RunValues().PackagePath),
                                            /*leaveOut=*/true));
    const std::string& language = RunValues().CurrentLanguage;
    if (!language.empty())
        writeCacheFile(cache + exeBase + ".lan", {language});
    else
        ::unlink(toHostPath(cache + exeBase + ".lan").c_str());
    EngineCached = true;
    ProductRemoved = false;
    bvs::process::crashPoint("engine-cached"); // test hook: cached, not registered yet

    const Root root = registrationRoot();
    const std::string title = variableOrEmpty("TITLE");
    const std::string program = cache + exeName;
    const RegistrationKeys keys = registrationKeys();
    try {
        bvs::reg::Registry registry;
        using bvs::reg::Value;
        // The cached engine keeps the engine's own file name (no ".exe" is added on this system).
        registry.setValue(root, keys.productEntry, "UninstallString", Value::sz(program));
        const std::pair<const char*, std::string> values[] = {
            {"DisplayIcon", program},
            {"DisplayName", title},
            {"UninstallString", "\"" + program + "\" REMOVE=TRUE MODIFY=FALSE"},
            {"ModifyPath", program},
            {"Publisher", script.Publisher},
            {"Contact", script.Contact},
            {"HelpLink", script.HelpLink},
            {"URLUpdateInfo", script.UpdateInfoAddress},
            {"Comments", script.Comments},
            {"InstallLocation", ExpandPath(variableOrEmpty("TARGETDIR"))},
        };
        for (const auto& [name, value] : values)
            registry.setValue(root, keys.titleEntry, name, Value::sz(value));
        registry.setValue(root, keys.identity, "", Value::sz(cache));
    } catch (const std::exception& ex) {
        throw EngineError(ex.what(), 0, "Apply Changes");
    }
    writeCacheFile(cache + "instance.dat", {script.ProductGuid, script.StateGuid, title});
    bvs::process::crashPoint("engine-registered"); // test hook: another version's cache is left

    // The uninstall entry names this engine now: the cache of the version it replaced goes.
    for (const std::string& old : otherVersionCaches())
        removeCacheFolder(old, exeName);
}

// --- the statements ---------------------------------------------------------------------------

/// Why the folders an install would get cannot be used, "" when they can: TARGETDIR and every
/// folder the script queued for the package must be full paths of the machine. A relative one
/// would be taken below whatever folder the setup was started in.
std::string folderFault(const std::string& package) {
    if (const std::string target = ExpandPath(variableOrEmpty("TARGETDIR")); !target.empty())
        if (const std::string why = bvs::machine::fullPathFault(target); !why.empty())
            return "TARGETDIR is \"" + target + "\": " + why;
    return QueuedFolderFault(PackageFolderProperties(package));
}

void applyChanges(const ScriptStatement& s, bool patch) {
    const ScriptTables& script = EngineScript();
    const std::string resultVariable = BareName(s.Raw(patch ? 1 : 2));
    const bool install = !patch && s.Boolean(3);
    const bool removal = !patch && !install && s.Boolean(4);
    const bool advertise = !patch && !install && !removal;

    // The setup sources: the folder of the installed product's uninstall program, or the one
    // the command line names; in a patch build the data folder may stand in for it.
    std::string sourceFolder = installedSourceFolder();
    if (!Startup().sourceFolder.empty()) sourceFolder = AddBackslash(Startup().sourceFolder);
    if (script.BuildMode == 3 && !holdsSources(sourceFolder) && holdsSources(DataFolder))
        sourceFolder = DataFolder;
    const bool present =
        script.BuildMode == 3 ? holdsSources(sourceFolder) : holdsSources(DataFolder);
    if (!present && (IsTrueText(variableOrEmpty("MAINTENANCE")) || patch) &&
        script.BuildMode != 2 && (patch || install) && !SetupSourcesPrompt()) {
        SetVariable("LASTERROR", StubMessage(18), "Apply Changes Action");
        storeWord(s, resultVariable, "CANCEL");
        return;
    }
    if (script.BuildMode == 2 && !FetchMediaOrEndScript("OFFLINE\\")) return;

    const std::string failed = patch       ? "the patch failed: "
                               : removal   ? "the removal failed: "
                               : advertise ? "the advertisement failed: "
                                           : "the installation failed: ";
    const std::string& package = RunValues().PackagePath;
    // An install or advertisement is refused before anything changes; a removal works from
    // what the installer recorded, and no folder blocks it.
    if (!patch && !removal) {
        if (const std::string fault = folderFault(package); !fault.empty()) {
            SetVariable("LASTERROR", fault, s.source());
            storeWord(s, resultVariable, "ERROR");
            ReportFailure(s.name() + ": " + failed + fault);
            if (!SilentMode)
                bvs::ui::ShowMessageBox({fault, GetWizardCaption(), bvs::ui::MsgIcon::Stop,
                                         bvs::ui::MsgButtons::Ok, ownerWindow()});
            return;
        }
    }

    HandOverPackageProperty("MSINTEMP", Startup().tempFolder);
    MsiJobRequest job;
    if (patch) {
        DataFolder = sourceFolder;
        job.packagePath = SupportFolder + ExtractFileNameNoExt(package) + ".msp";
    } else {
        if (const std::string& language = RunValues().CurrentLanguage; !language.empty())
            HandOverPackageProperty("ProductLanguage", LanguageNameToLCID(language));
        job.packagePath = package;
        RenameShortcuts(package, ShortcutRenames);
        RenameProgIds(package, ProgIdRenames);
    }
    job.patch = patch;
    job.install = install || advertise;
    job.advertise = advertise;
    job.variablesText = MaskedVariablesText();
    job.propertiesText =
        commaText(MaskedRecordedProperties(PackageHiddenProperties(job.packagePath), false));
    job.productGuid = script.ProductGuid;
    job.allUsers = variableOrEmpty("ALLUSERS") == "TRUE";
    job.targetFolder = ExpandPath(variableOrEmpty("TARGETDIR"));
    job.dataFolder = DataFolder;
    job.sourceFolder = sourceFolder;
    job.cacheFolder = engineCacheFolder();
    job.handoffFolder = SupportFolder;
    job.caption = GetWizardCaption();
    job.ownerWindow = ActiveDialogWindow;
    MsiResult result = RunMsiThread(job);

    // A removal whose product the installer no longer knows: an earlier removal was stopped
    // after the installer had taken the product away. What the engine keeps of it is taken
    // away now, and the removal is complete; with nothing left, there was nothing to remove.
    const bool notInstalled = removal && result.status == bvs::msi::ERROR_UNKNOWN_PRODUCT;
    const bool leftovers = notInstalled && engineLeftovers();
    if (leftovers) {
        WriteLogLine("      The product was removed before; the removal takes away what is left "
                     "of it.");
        result = MsiResult{};
    }

    if (!result.text.empty()) SetVariable("LASTERROR", result.text, s.source());
    static constexpr std::string_view kWords[] = {"ERROR", "CANCEL", "COMPLETE", "REBOOT"};
    storeWord(s, resultVariable, kWords[result.code + 1]);
    if (result.code == -1) {
        // The reason where the run's user finds it, also when no box shows it.
        const std::string status =
            result.status != 0 ? " (" + std::to_string(result.status) + ")" : std::string();
        // The installer's first error is the cause; the result only says how the run ended.
        std::string first = result.firstError;
        while (!first.empty() && (first.back() == '.' || first.back() == ' '))
            first.pop_back();
        const std::string how = !first.empty() && first != result.text
                                    ? first + ". The installer then ended with: " + result.text
                                    : result.text;
        ReportFailure(s.name() + ": " +
                      (notInstalled ? variableOrEmpty("TITLE") +
                                          " is not installed, so there is nothing to remove: "
                                    : failed) +
                      how + status);
    }
    if (!patch && (result.code == 1 || result.code == 2))
        CacheAndRegister(advertise, removal, leftovers);
}

void ApplyChanges(const ScriptStatement& s) {
    applyChanges(s, false);
}

void ApplyPatch(const ScriptStatement& s) {
    applyChanges(s, true);
}

} // namespace

void RegisterApplyStatements() {
    RegisterStatementFamily({{{"Apply Changes", ApplyChanges}, {"Apply Patch", ApplyPatch}}});
}

} // namespace kst

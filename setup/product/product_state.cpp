// The product state file and the maintenance detection (see product_state.h).
#include "product/product_state.h"

#include "product/components.h"
#include "script/localization.h"
#include "script/predefined_variables.h"
#include "script/script_block.h"
#include "state/variables.h"
#include "system/file_system.h"
#include "system/process_info.h"
#include "system/startup_values.h"
#include "system/system_info.h"
#include "text/code_page.h"
#include "text/errors.h"
#include "text/text_helpers.h"

#include "machine/replacement_file.h"
#include "msi/installer.h"
#include "process/crash_point.h"
#include "registry/registry.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <vector>

namespace kst {

bool EngineCached = false;
bool ProductRemoved = false;
std::string PatchTargetStateGuid;

namespace {

constexpr std::string_view kPlatformMarker = "QZEH64WOW";
constexpr std::string_view kLoadSource = "LoadComponents";
constexpr std::string_view kBootstrapSource = "Bootstrap";

// --- lines of the file ------------------------------------------------------------------------

// A value as one line: CR LF as "$NEWLINE$", a lone CR or LF as a marker of its own.
std::string encodeLine(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            out += "$NEWLINE$";
            ++i;
        } else if (text[i] == '\r') {
            out += "$QZEHCR$";
        } else if (text[i] == '\n') {
            out += "$QZEHLF$";
        } else {
            out += text[i];
        }
    }
    return out;
}

// The value of a line: the lone CR and LF markers become the characters again; "$NEWLINE$"
// stays for the expansion.
std::string decodeLine(std::string_view line) {
    return replaceAll(replaceAll(line, "$QZEHCR$", "\r"), "$QZEHLF$", "\n");
}

// The lines of a file as written (CR LF or LF ends); nullopt when it cannot be read.
std::optional<std::vector<std::string>> readLines(const std::string& path) {
    if (!FileExistsAnsi(path)) return std::nullopt;
    std::ifstream in(toHostPath(path), std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
    }
    return lines;
}

// Replaces the file at `path` with `content` in one step.
void replaceFile(const std::string& path, std::string_view content) {
    try {
        bvs::machine::ReplacementFile file(toHostPath(path));
        file.write(content);
        file.sync();
        file.commit(0644);
    } catch (const std::exception& ex) {
        throw EngineError(ex.what(), 0, "WriteProductState");
    }
}

std::string variableOrEmpty(std::string_view name) {
    return VariableExists(name) ? GetVariable(name) : std::string();
}

// The data folder as the file records it: the folder itself is its own short form; empty when
// it does not exist.
std::string dataFolderLine() {
    return DirExistsAnsi(DataFolder) ? DataFolder : std::string();
}

// The persisted variables as name and value lines.
void appendPersistedPairs(std::string& content) {
    for (const std::string& name : PersistedVariables) {
        content += encodeLine(name) + "\r\n";
        content += encodeLine(variableOrEmpty(name)) + "\r\n";
    }
}

std::string fullContent(bool leaveOutDataFolder) {
    std::string content;
    const auto line = [&content](std::string_view text) {
        content += encodeLine(text);
        content += "\r\n";
    };
    const auto list = [&](const std::vector<std::string>& items) {
        for (const std::string& item : items)
            line(item);
        line("$");
    };
    list(ComponentNames);
    list(ComponentStates);
    list(DeletedComponents);
    list(HiddenComponents);
    list(FixedComponents);
    for (const ComponentSizeEntry& entry : ComponentSizes) {
        line(entry.Name);
        line(std::to_string(entry.Bytes));
    }
    line("$");
    line(variableOrEmpty("TARGETDIR"));
    line(variableOrEmpty("ALLUSERS"));
    line(variableOrEmpty("STARTMENU"));
    line(leaveOutDataFolder ? std::string() : dataFolderLine());
    appendPersistedPairs(content);
    line(kPlatformMarker);
    line(PackagePlatform);
    return content;
}

// The new content of an existing file: its lines through the data-folder line as they are, the
// current persisted variables, and its own platform. nullopt for a file with fewer than six
// lists, which stays as it is.
std::optional<std::string> updatedContent(const std::vector<std::string>& old) {
    size_t lists = 0, i = 0;
    while (i < old.size() && lists < 6)
        if (old[i++] == "$") ++lists;
    if (lists < 6) return std::nullopt;
    std::string content;
    for (size_t k = 0; k < i + 4; ++k)
        content += (k < old.size() ? old[k] : std::string()) + "\r\n";
    // The platform is the value after the marker among the old pairs; an old file without one
    // was written for a 32-bit package.
    std::string platform = "Win32";
    for (size_t k = i + 4; k < old.size(); k += 2)
        if (old[k] == kPlatformMarker) platform = k + 1 < old.size() ? old[k + 1] : std::string();
    appendPersistedPairs(content);
    content += std::string(kPlatformMarker) + "\r\n" + platform + "\r\n";
    return content;
}

// --- loading ----------------------------------------------------------------------------------

// Adds the names that the list does not hold yet (`listed` tells which it holds).
void mergeNames(std::vector<std::string>& list, const std::vector<std::string>& loaded,
                bool (*listed)(std::string_view)) {
    for (const std::string& name : loaded)
        if (!listed(name)) list.push_back(name);
}

// The lines up to the next "$" (which is passed over) from `i` on.
std::vector<std::string> readList(const std::vector<std::string>& lines, size_t& i) {
    std::vector<std::string> list;
    while (i < lines.size() && lines[i] != "$")
        list.push_back(decodeLine(lines[i++]));
    if (i < lines.size()) ++i;
    return list;
}

// --- the installed product --------------------------------------------------------------------

struct InstalledProduct {
    bool installed = false;    ///< Windows Installer reports the product installed (state 5)
    bool otherPackage = false; ///< ... from a package other than this script's
};

// Whether Windows Installer reports for the product the package code given, compared in lower
// case; nullopt when the query fails or gives no code.
std::optional<bool> PackageCodeMatches(const std::string& productCode,
                                       const std::string& packageCode) {
    std::string installed;
    if (bvs::msi::MsiGetProductInfo(productCode, "PackageCode", installed) != 0 ||
        installed.empty())
        return std::nullopt;
    return lowerCase(installed) == lowerCase(packageCode);
}

// What Windows Installer reports of the product; nullopt when a query fails.
std::optional<InstalledProduct> queryInstalledProduct(const std::string& productCode,
                                                      const std::string& packageCode) {
    try {
        const int state = bvs::msi::MsiQueryProductState(productCode);
        if (state == bvs::msi::INSTALLSTATE_INVALIDARG) return std::nullopt;
        if (state != bvs::msi::INSTALLSTATE_DEFAULT) return InstalledProduct{};
        const std::optional<bool> matches = PackageCodeMatches(productCode, packageCode);
        if (!matches) return std::nullopt;
        return InstalledProduct{true, !*matches};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The engine cache folder of the installed product as its identity key names it; empty when
// the key or its value cannot be read.
std::string identityCacheFolder(const std::string& productGuid) {
    try {
        bvs::reg::Registry registry;
        const std::string key = IdentityCacheKey(productGuid);
        const bvs::reg::Root root = registry.keyExists(bvs::reg::Root::HKLM, key)
                                        ? bvs::reg::Root::HKLM
                                        : bvs::reg::Root::HKCU;
        return registry.getText(root, key, "").value_or("");
    } catch (const std::exception&) {
        return {};
    }
}

// The state file in an old engine cache: its one "*.dat" file other than "instance.dat", else the
// first one that lies beside the ".exe", ".res", ".msi" and ".par" files of its name; empty
// when none qualifies.
std::string oldStateFile(const std::string& folder) {
    std::vector<std::string> files = FindFilesDeep(AddBackslash(folder) + "*.dat", false);
    files.erase(std::remove_if(files.begin(), files.end(),
                               [](const std::string& f) {
                                   return sameText(ExtractFileName(f), "instance.dat");
                               }),
                files.end());
    if (files.size() == 1) return files.front();
    for (const std::string& file : files) {
        const std::string base = file.substr(0, file.size() - 4);
        if (FileExistsAnsi(base + ".exe") && FileExistsAnsi(base + ".res") &&
            FileExistsAnsi(base + ".msi") && FileExistsAnsi(base + ".par"))
            return file;
    }
    return {};
}

// The GUID that names the state folder of this run.
std::string stateFolderGuid() {
    const ScriptTables& script = EngineScript();
    return script.BuildMode == 3 && !PatchTargetStateGuid.empty() ? PatchTargetStateGuid
                                                                  : script.StateGuid;
}

} // namespace

// --- folders ----------------------------------------------------------------------------------

std::string GetAppDataFolder(bool allUsers) {
    if (!GetOSVersion().NT) return GetSpecialFolder(43);
    if (allUsers) return GetSpecialFolder(35);
    std::string folder = GetSpecialFolder(28);
    if (folder.empty()) folder = GetSpecialFolder(26);
    if (folder.empty()) {
        const std::string desktop = RemoveBackslash(GetSpecialFolder(0));
        folder = ExtractFilePath(desktop) + "Application Data\\";
    }
    return folder;
}

std::string DefaultProgramFolder() {
    if (GetOSVersion().NT && !IsAdministrator())
        return ExtractFilePath(RemoveBackslash(GetSpecialFolder(5)));
    return GetSpecialFolder(38);
}

bool ProductStateMissing(const std::string& packagePath, const std::string& stateGuid) {
    return !FileExistsAnsi(GetAppDataFolder(false) + stateGuid + "\\" +
                           ExtractFileNameNoExt(packagePath) + ".dat");
}

std::string StateFolder(const std::string& packagePath, const std::string& stateGuid) {
    return GetAppDataFolder(ProductStateMissing(packagePath, stateGuid)) + stateGuid + "\\";
}

std::string ProductStateFile(const std::string& packagePath, const std::string& stateGuid) {
    return StateFolder(packagePath, stateGuid) + ExtractFileNameNoExt(packagePath) + ".dat";
}

std::string IdentityCacheKey(const std::string& productGuid) {
    return "SOFTWARE\\Quedlowbet\\Kestrane\\Ident.Cache\\" + productGuid;
}

std::string UninstallProgram(const std::string& title,
                             std::initializer_list<bvs::reg::Root> roots) {
    try {
        bvs::reg::Registry registry;
        const std::string key = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + title;
        for (const bvs::reg::Root root : roots) {
            std::string text = registry.getText(root, key, "UninstallString").value_or("");
            if (text.empty()) continue;
            if (const size_t q = text.find('"'); q != std::string::npos) text.erase(q, 1);
            if (const size_t q = text.find('"'); q != std::string::npos) text.erase(q);
            return text;
        }
    } catch (const std::exception&) {
    }
    return {};
}

// --- the file ---------------------------------------------------------------------------------

void WriteProductState(const std::string& path, bool leaveOutDataFolder, bool fullWrite) {
    if (fullWrite) {
        replaceFile(path, fullContent(leaveOutDataFolder));
        return;
    }
    const auto old = readLines(path);
    if (!old) return;
    if (const auto content = updatedContent(*old)) replaceFile(path, *content);
}

void LoadProductState(const std::string& path, bool selectionsOnly, bool dropSizes) {
    const auto lines = readLines(path);
    if (!lines) return;
    size_t i = 0;
    const std::vector<std::string> names = readList(*lines, i);
    const std::vector<std::string> states = readList(*lines, i);
    const std::vector<std::string> deleted = readList(*lines, i);
    const std::vector<std::string> hidden = readList(*lines, i);
    const std::vector<std::string> fixed = readList(*lines, i);
    const std::vector<std::string> sizes = readList(*lines, i);

    if (selectionsOnly) {
        for (size_t k = 0; k < names.size() && k < states.size(); ++k) {
            const int index = ComponentIndex(names[k]);
            if (index >= 0) SetComponentStateAt(index, IsTrueText(states[k]));
        }
        DeletedComponents = deleted;
        HiddenComponents = hidden;
        FixedComponents = fixed;
    } else {
        // A component already defined keeps its state; a new one comes with its saved state.
        for (size_t k = 0; k < names.size(); ++k) {
            if (IsComponentDefined(names[k])) continue;
            ComponentNames.push_back(names[k]);
            ComponentStates.resize(ComponentNames.size() - 1);
            ComponentStates.push_back(k < states.size() ? states[k] : std::string());
        }
        mergeNames(DeletedComponents, deleted, IsComponentDeleted);
        mergeNames(HiddenComponents, hidden, IsComponentHidden);
        mergeNames(FixedComponents, fixed, IsComponentFixed);
        if (!dropSizes)
            for (size_t k = 0; k + 1 < sizes.size(); k += 2)
                SetComponentSize(sizes[k], parseInt64(sizes[k + 1]).value_or(0));
    }

    for (const char* name : {"TARGETDIR", "ALLUSERS", "STARTMENU"})
        if (i < lines->size()) SetVariable(name, decodeLine((*lines)[i++]), kLoadSource);
    ++i; // the data folder is the engine's own

    for (; i < lines->size(); i += 2) {
        const std::string name = decodeLine((*lines)[i]);
        const std::string value = i + 1 < lines->size() ? decodeLine((*lines)[i + 1]) : "";
        if (name == kPlatformMarker) {
            PackagePlatform = value;
            continue;
        }
        if (name.empty()) continue;
        if (std::none_of(PersistedVariables.begin(), PersistedVariables.end(),
                         [&](const std::string& p) { return sameText(p, name); }))
            PersistedVariables.push_back(name);
        SetVariable(name, value, kLoadSource);
    }
}

void LoadRecordedProperties(const std::string& path) {
    if (auto lines = readLines(path)) RecordedProperties = std::move(*lines);
}

void WriteProductStateAtEnd(const std::string& packagePath) {
    bvs::process::crashPoint("run-ending"); // test hook: a crash before the last state write
    if (ProductRemoved || PersistedVariables.empty()) return;
    const std::string folder = StateFolder(packagePath, stateFolderGuid());
    const std::string path = folder + ExtractFileNameNoExt(packagePath) + ".dat";
    // An update needs the file, and so its folder, to exist already; only a full write may have
    // to make the folder.
    if (EngineCached) ForceFoldersAnsi(folder);
    WriteProductState(path, false, EngineCached);
}

// --- the detection ----------------------------------------------------------------------------

void DetectMaintenance(const std::string& packagePath) {
    ScriptTables& script = EngineScript();
    const std::string instanceFile = EngineFolder + "instance.dat";
    const bool separateInstance = FileExistsAnsi(instanceFile);
    if (separateInstance) {
        const auto lines = readLines(instanceFile);
        if (lines && lines->size() >= 3) {
            script.ProductGuid = (*lines)[0];
            script.StateGuid = (*lines)[1];
            script.Title = (*lines)[2];
        }
    }
    SetVariable("PRODUCTCODE", script.ProductGuid, kBootstrapSource);
    SetVariable("REVISIONCODE", script.StateGuid, kBootstrapSource);

    const std::string defaultTarget = DefaultProgramFolder() + script.Title + "\\";
    const std::string cache = GetAppDataFolder(IsAllUsersDefault()) + script.StateGuid + "\\";
    SetVariable("UNINSTALLLINK", cache + ExtractFileName(ModuleFileNameSafe()), kBootstrapSource);
    SetVariable("ENGINECACHE", cache, kBootstrapSource);
    if (script.BuildMode == 2) DataFolder = cache;
    SetVariable("DATADIR", DataFolder, kBootstrapSource);

    const auto product = queryInstalledProduct(script.ProductGuid, script.StateGuid);
    const bool needsUpgrade = product && product->installed && product->otherPackage;
    const bool maintenance = product && product->installed && !product->otherPackage;
    const bool loadOldData = needsUpgrade && ExpandCompilerVariables("#LOADOLDDATA#") == "TRUE";
    SetVariable("NEEDSUPGRADE", needsUpgrade ? "TRUE" : "FALSE", kBootstrapSource);
    SetVariable("MAINTENANCE", maintenance ? "TRUE" : "FALSE", kBootstrapSource);

    InstalledBaseSize = 0;
    const std::string stateFile = ProductStateFile(packagePath, script.StateGuid);
    if (maintenance) {
        LoadProductState(stateFile, false, false);
        InstalledBaseSize = SelectedComponentsSize();
        LoadRecordedProperties(StateFolder(packagePath, script.StateGuid) +
                               ExtractFileNameNoExt(packagePath) + ".par");
    } else {
        ClearComponents();
        DefineComponent(kPredefinedComponent, "", true);
        RecordedProperties.clear();
        SetVariable("TARGETDIR", defaultTarget, kBootstrapSource);
        SetVariable("STARTMENU", script.Title, kBootstrapSource);
        SetVariable("ALLUSERS", IsAllUsersDefault() ? "TRUE" : "FALSE", kBootstrapSource);
        LoadProductState(stateFile, false, false);
    }

    if (loadOldData) {
        const std::string folder = identityCacheFolder(script.ProductGuid);
        if (!folder.empty() && DirExistsAnsi(folder))
            if (const std::string file = oldStateFile(folder); !file.empty())
                LoadProductState(file, false, true);
    }

    SetVariable("NEWINSTANCE", "FALSE", "Initialization");
    if (!separateInstance && (maintenance || needsUpgrade))
        SetVariable("NEWINSTANCE", "TRUE", "Initialization");
}

} // namespace kst

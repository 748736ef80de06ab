// Planning: the execution script of an install, a repair, an advertisement or a removal,
// item by item with their ticks, before anything on the machine changes. See session.h.
#include "msi/session.h"

#include "machine/machine.h"
#include "machine/regular_file.h"
#include "msi/condition.h"
#include "msi/package.h"
#include "msi/sha256.h"
#include "text/ascii.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace bvs::msi::exec {
namespace {

// The name of a shortcut file without its ".lnk".
std::string shortcutName(const std::string& path) {
    const std::string name = fileNameOf(path);
    return name.size() > 4 ? name.substr(0, name.size() - 4) : name;
}

// The registry root of a Registry row (-1 follows ALLUSERS) and its number in key paths.
reg::Root registryRoot(int root, bool perMachine) {
    switch (root) {
    case -1:
        return perMachine ? reg::Root::HKLM : reg::Root::HKCU;
    case 0:
        return reg::Root::HKCR;
    case 1:
        return reg::Root::HKCU;
    case 2:
        return reg::Root::HKLM;
    case 3:
        return reg::Root::HKU;
    default:
        throw RunFailure{ERROR_INSTALL_PACKAGE_INVALID,
                         "a Registry row has the root " + std::to_string(root)};
    }
}

// A registry key path without leading or trailing backslashes.
std::string trimKey(std::string path) {
    while (!path.empty() && path.back() == '\\')
        path.pop_back();
    while (!path.empty() && path.front() == '\\')
        path.erase(0, 1);
    return path;
}

const char* rootDigits(reg::Root root) {
    switch (root) {
    case reg::Root::HKCR:
        return "00";
    case reg::Root::HKCU:
        return "01";
    case reg::Root::HKLM:
        return "02";
    case reg::Root::HKU:
        return "03";
    case reg::Root::HKCC: // no root of the package's tables; its keys lie below HKLM
        return "02";
    }
    return "02";
}

// A formatted registry value read by its prefix: "#x" binary, "#%" expandable, "##" a text
// with one "#" less, "#n" a DWORD; NULs make a multi-string, which a leading NUL appends to
// the value there and a trailing one puts in front of it.
InstallRecord::RegistryValue parseRegistryValue(const std::string& v, const std::string& row) {
    InstallRecord::RegistryValue out;
    if (v.find('\0') != std::string::npos) {
        std::vector<std::string> parts;
        size_t start = 0;
        while (start <= v.size()) {
            size_t end = v.find('\0', start);
            if (end == std::string::npos) end = v.size();
            if (end > start) parts.push_back(v.substr(start, end - start));
            start = end + 1;
        }
        const bool leading = v.front() == '\0', trailing = v.back() == '\0';
        out.mode = leading == trailing ? 0 : leading ? 1 : 2;
        out.value = reg::Value::multi(std::move(parts));
        return out;
    }
    if (v.rfind("#x", 0) == 0 || v.rfind("#X", 0) == 0) {
        std::vector<uint8_t> bytes;
        std::string hex = v.substr(2);
        if (hex.size() % 2) hex.insert(hex.begin(), '0');
        for (size_t i = 0; i < hex.size(); i += 2) {
            unsigned b = 0;
            if (std::sscanf(hex.c_str() + i, "%2x", &b) != 1 ||
                !std::isxdigit(static_cast<unsigned char>(hex[i])) ||
                !std::isxdigit(static_cast<unsigned char>(hex[i + 1])))
                throw RunFailure{ERROR_INSTALL_FAILURE,
                                 "the Registry row " + row +
                                     " holds binary data that is not hexadecimal"};
            bytes.push_back(static_cast<uint8_t>(b));
        }
        out.value = reg::Value::binary(std::move(bytes));
    } else if (v.rfind("#%", 0) == 0) {
        out.value = reg::Value::sz(v.substr(2), reg::Type::ExpandSz);
    } else if (v.rfind("##", 0) == 0) {
        out.value = reg::Value::sz(v.substr(1));
    } else if (v.size() > 1 && v[0] == '#') {
        long long n = 0;
        size_t used = 0;
        try {
            n = std::stoll(v.substr(1), &used);
        } catch (const std::exception&) {
            used = 0;
        }
        if (used != v.size() - 1 || n < INT32_MIN || n > UINT32_MAX)
            throw RunFailure{ERROR_INSTALL_FAILURE,
                             "the Registry row " + row + " holds a DWORD that is no number"};
        out.value = reg::Value::dword(static_cast<uint32_t>(n));
    } else {
        out.value = reg::Value::sz(v);
    }
    return out;
}

// Compares dotted version numbers ("1.10" > "1.9"); missing parts count as 0.
int compareVersions(const std::string& a, const std::string& b) {
    size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
        unsigned long long x = 0, y = 0;
        for (; i < a.size() && a[i] != '.'; ++i)
            if (std::isdigit(static_cast<unsigned char>(a[i]))) x = x * 10 + unsigned(a[i] - '0');
        for (; j < b.size() && b[j] != '.'; ++j)
            if (std::isdigit(static_cast<unsigned char>(b[j]))) y = y * 10 + unsigned(b[j] - '0');
        if (x != y) return x < y ? -1 : 1;
        ++i;
        ++j;
    }
    return 0;
}

// A component's File rows with their data's row, in the order they install.
constexpr const char* kComponentFiles =
    "SELECT f.File, f.FileName, f.Version, f.Attributes, f.SourcePath, d.rowid, f.FileSize "
    "FROM File f LEFT JOIN _FileData d ON d.File_ = f.File WHERE f.Component_ = ? "
    "ORDER BY f.Sequence, f.rowid";

// The Shortcut rows, as shortcutOf reads them.
constexpr const char* kShortcutRows =
    "SELECT Shortcut, Directory_, Name, Target, Arguments, Description, Icon_, IconIndex, "
    "ShowCmd, WkDir, Component_ FROM Shortcut";

// Whether the regular file at `file` holds `text` and nothing else.
bool holdsText(const fs::path& file, const std::string& text) {
    const machine::RegularFile f(file);
    if (!f.ok() || f.size() != text.size()) return false;
    std::string data(text.size(), '\0');
    return f.readAt(data.data(), data.size(), 0) && data == text;
}

// Whether the record holds an entry that `match` picks.
template <typename T, typename Match> bool recorded(const std::vector<T>& entries, Match match) {
    return std::any_of(entries.begin(), entries.end(), match);
}

std::string shortcutText(const std::string& target, const std::string& arguments,
                         const std::string& workingFolder, const std::string& description,
                         const std::string& icon, int iconIndex, int showCommand) {
    return "[Shortcut]\r\nTarget=" + target + "\r\nArguments=" + arguments +
           "\r\nWorkingDirectory=" + workingFolder + "\r\nDescription=" + description +
           "\r\nIconLocation=" + (icon.empty() ? icon : icon + "," + std::to_string(iconIndex)) +
           "\r\nShowCmd=" + std::to_string(showCommand) + "\r\n";
}

} // namespace

void Session::add(Action action, std::string data, decltype(Item::what) what, int64_t ticks) {
    items_[static_cast<size_t>(action)].push_back(
        {action, std::move(data), ticks, std::move(what)});
}

std::string Session::formatted(const std::string& text) const {
    FormatLookups lookups;
    lookups.file = [this](std::string_view key) { return filePath(std::string(key)); };
    lookups.component = [this](std::string_view key) { return componentFolder(std::string(key)); };
    return formatText(text, props_, lookups);
}

std::string Session::componentFolder(const std::string& key) const {
    if (const auto* recorded = record_.component(key)) return recorded->directory;
    auto c = components_.find(key);
    return c == components_.end() ? std::string() : directories_.at(c->second.directory);
}

std::string Session::filePath(const std::string& key) const {
    if (const auto* recorded = record_.file(key)) return recorded->path;
    auto planned = packageFiles_.find(key);
    return planned == packageFiles_.end() ? std::string() : planned->second;
}

// An external file's data: SourceDir + the row's SourcePath (which stays below it, see
// fileAndDirectoryRowFault), through the machine's mapping.
fs::path Session::sourceFile(const std::string& sourcePath) const {
    return machine::toHost(props_.get("SourceDir") + sourcePath);
}

bool Session::keyPathExists(const ComponentRow& c) {
    std::error_code ec;
    if (c.keyPath.empty()) return fs::exists(machine::toHost(directories_.at(c.directory)), ec);
    if (c.attributes & kComponentRegistryKeyPath) {
        sql::Statement st(package_, "SELECT Root, Key, Name FROM Registry WHERE Registry = ?");
        st.bind(1, c.keyPath);
        if (!st.step()) return false;
        const reg::Root root = registryRoot(static_cast<int>(st.integer(0)), perMachine_);
        return registry_.get(root, formatted(st.text(1)), formatted(st.text(2))).has_value();
    }
    sql::Statement st(package_, "SELECT FileName FROM File WHERE File = ?");
    st.bind(1, c.keyPath);
    if (!st.step()) return false;
    return fs::exists(machine::toHost(directories_.at(c.directory) + longName(st.text(0))), ec);
}

// The recorded key path: a file, a folder (ending in "\") or "NN:\key\name" for a value.
bool Session::recordedKeyPathExists(const InstallRecord::Component& c) {
    const std::string& k = c.keyPath;
    std::error_code ec;
    if (k.size() > 4 && k[2] == ':' && k[3] == '\\' &&
        std::isdigit(static_cast<unsigned char>(k[0]))) {
        static const reg::Root roots[] = {reg::Root::HKCR, reg::Root::HKCU, reg::Root::HKLM,
                                          reg::Root::HKU};
        const int n = std::stoi(k.substr(0, 2));
        const size_t cut = k.rfind('\\');
        if (n < 0 || n > 3 || cut < 4) return false;
        return registry_.get(roots[n], k.substr(4, cut - 4), k.substr(cut + 1)).has_value();
    }
    return fs::exists(machine::toHost(k), ec);
}

void Session::planInstall() {
    items_[static_cast<size_t>(Action::InstallFiles)].reserve(packageFiles_.size());
    record_.files.reserve(record_.files.size() + packageFiles_.size());
    const bool repair = !props_.get("REINSTALL").empty();
    const std::string list = repair ? props_.get("REINSTALL") : props_.get("ADDLOCAL");
    const std::set<std::string> selected = selectedComponents(list, !repair);
    if (touched_) {
        // A patch also touches the components whose registry rows or shortcuts now format
        // differently.
        if (package_.hasTable("Registry")) {
            sql::Statement st(package_,
                              "SELECT Registry, Key, Name, Value, Component_ FROM Registry");
            while (st.step())
                if (rowChanged("Registry", st.text(0), {st.text(1), st.text(2), st.text(3)}))
                    touched_->insert(st.text(4));
        }
        sql::Statement st(package_, kShortcutRows);
        while (st.step())
            if (rowChanged("Shortcut", st.text(0),
                           {st.text(2), st.text(3), st.text(4), st.text(5), st.text(6)}))
                touched_->insert(st.text(10));
    }
    planRepair(selected);
    for (const auto& key : componentOrder_) {
        const ComponentRow& c = components_.at(key);
        if (!selected.count(key) || record_.component(key)) continue;
        try {
            if (!evaluateCondition(c.condition, props_)) continue;
        } catch (const ConditionError& e) {
            throw RunFailure{ERROR_INSTALL_FAILURE, "the condition of the component " + key +
                                                        " cannot be read: " + e.what()};
        }
        if ((c.attributes & kComponentNeverOverwrite) && keyPathExists(c)) {
            messages_.logLine("The component " + key + " is left alone: its key path exists.");
            continue;
        }
        planNewComponent(c);
    }
    add(Action::RegisterProduct, productCode_, ProductStep::Register);
    add(Action::PublishProduct, props_.get("ProductName"), ProductStep::Publish);
}

// True when the row of `table` with that key differs from the cached package's, or one of its
// texts names a property whose value the package changes.
bool Session::rowChanged(const std::string& table, const std::string& key,
                         std::initializer_list<std::string> texts) const {
    if (changedRows_.count({table, key})) return true;
    for (const auto& name : changedProperties_)
        for (const auto& text : texts)
            if (text.find("[" + name + "]") != std::string::npos) return true;
    return false;
}

// Recorded components of the selection (of a patch: those it touches). What is missing of
// them is written again at the places the record holds, and what the package brings anew
// replaces what the package wrote before; what the user changed is kept.
void Session::planRepair(const std::set<std::string>& selected) {
    std::set<std::string> keys;
    for (const auto& c : old_.components) {
        if (!selected.count(c.key) && components_.count(c.key)) continue;
        if (touched_ && !touched_->count(c.key)) continue;
        if ((c.attributes & kComponentNeverOverwrite) && recordedKeyPathExists(c)) {
            messages_.logLine("The component " + c.key + " is left alone: its key path exists.");
            continue;
        }
        keys.insert(c.key);
    }
    std::error_code ec;
    for (const auto& folder : old_.folders)
        if (keys.count(folder.component) && !fs::exists(machine::toHost(folder.path), ec))
            add(Action::CreateFolders, "Folder: " + folder.path, FolderCreation{folder});
    planRepairFiles(keys);
    planRepairShortcuts(keys);
    for (const auto& v : old_.registry)
        if (keys.count(v.component)) planRepairValue(v);
    for (const auto& key : keys)
        if (const auto row = components_.find(key); row != components_.end())
            planComponentRows(row->second, *record_.component(key), false);
    for (const auto& key : keys)
        planServices(key, false);
}

// The files of the repaired components. Each File row of a component the package has is matched
// with the recorded file at its place (paths compared without regard to case), whatever key
// either has, so that a build whose rows were numbered anew (a file added among the others)
// repairs each file where it lies, the record's entry taking the row's key. A row with no
// recorded file at its place is a file the newer build adds, planned as an install of that
// build plans it. A recorded file that no row places any more is no file of the package's
// build: removed when it is still the one a package wrote, else left as the user's; either way
// it leaves the record. The files of a component the package no longer has stay as they are.
void Session::planRepairFiles(const std::set<std::string>& keys) {
    std::set<std::string> current;
    for (const auto& key : keys)
        if (components_.count(key)) current.insert(key);
    std::map<std::string, InstallRecord::File> recordedAt; // by the path in lower case
    for (const auto& file : old_.files)
        if (current.count(file.component)) recordedAt.emplace(text::lower(file.path), file);
    // The record's entries come back as the rows are matched.
    record_.removeFilesOf(current);
    for (const auto& key : componentOrder_) {
        if (!current.count(key)) continue;
        InstallRecord::Component& component = *record_.component(key);
        const bool fileKeyPath = !(components_.at(key).attributes & kComponentRegistryKeyPath);
        sql::Statement files(package_, kComponentFiles);
        files.bind(1, key);
        while (files.step()) {
            const InstallRecord::File row{
                files.text(0), key, component.directory + longName(files.text(1)), 0, {},
                files.text(2)};
            if (fileKeyPath && components_.at(key).keyPath == row.key) component.keyPath = row.path;
            const auto at = recordedAt.find(text::lower(row.path));
            if (at == recordedAt.end()) {
                planNewFile(row, files);
                continue;
            }
            InstallRecord::File recorded = std::move(at->second);
            recordedAt.erase(at);
            recorded.key = row.key;
            recorded.component = key;
            record_.putFile(recorded);
            planRepairFile(recorded, files);
        }
    }
    std::error_code ec;
    for (const auto& entry : recordedAt) {
        const InstallRecord::File& file = entry.second;
        const fs::path target = hostFile(file.path);
        const auto status = fs::symlink_status(target, ec);
        if (!fs::exists(status)) continue;
        if (fs::is_regular_file(status) && sha256OfFile(target) == file.sha256)
            add(Action::RemoveFiles,
                "File: " + fileNameOf(file.path) + ", Directory: " + folderOf(file.path),
                FileRemoval{file});
        else
            messages_.logLine("The file " + file.path +
                              " is no longer the package's and has changed since it was "
                              "installed: kept.");
    }
}

// A Shortcut row (as kShortcutRows selects it) as an install of the package makes it.
InstallRecord::Shortcut Session::shortcutOf(const sql::Statement& row) const {
    const auto dir = directories_.find(row.text(1));
    if (dir == directories_.end())
        throw RunFailure{ERROR_INSTALL_PACKAGE_INVALID,
                         "a Shortcut names the unknown folder " + row.text(1)};
    const auto wkdir = directories_.find(row.text(9));
    return {row.text(0), row.text(10), dir->second + longName(row.text(2)) + ".lnk",
            shortcutText(formatted(row.text(3)), formatted(row.text(4)),
                         wkdir == directories_.end() ? std::string() : wkdir->second,
                         formatted(row.text(5)), formatted(row.text(6)),
                         static_cast<int>(row.integer(7)),
                         row.isNull(8) ? 1 : static_cast<int>(row.integer(8)))};
}

// The shortcuts of the repaired components, each as an install of the package makes it: a
// shortcut is the package's alone (no user data lies in it), so one that is missing or holds
// anything else is written, one the package now names or places otherwise is removed from its
// old place, and one whose row the package no longer has is removed and leaves the record; a
// place that a row of the package takes is never removed, whatever stood there before (a row
// under another key). Matched with the record by their keys. The shortcuts of a component the
// package no longer has are written again from the record where they are missing. A shortcut
// whose place a link out of the machine's drives has taken is left as it stands, the link and
// what it leads to, as a removal leaves it: nothing is read or written through the link, the log
// names it, and the record keeps the shortcut at that place.
void Session::planRepairShortcuts(const std::set<std::string>& keys) {
    std::map<std::string, const InstallRecord::Shortcut*> recorded;
    for (const auto& s : old_.shortcuts)
        recorded.emplace(s.key, &s);
    std::set<std::string> rows;
    std::vector<InstallRecord::Shortcut> made;
    sql::Statement st(package_, kShortcutRows);
    while (st.step()) {
        rows.insert(st.text(0));
        if (keys.count(st.text(10)) && components_.count(st.text(10)))
            made.push_back(shortcutOf(st));
    }
    const auto taken = [&](const std::string& path) {
        return std::any_of(made.begin(), made.end(), [&](const InstallRecord::Shortcut& s) {
            return text::iequals(s.path, path);
        });
    };
    // The host file at a shortcut's place; none when a link there leads out of the drives.
    const auto place = [&](const std::string& path) -> std::optional<fs::path> {
        try {
            return hostFile(path);
        } catch (const machine::PathOutsideDrive& e) {
            messages_.logLine("The shortcut " + path + " is left alone: " + e.what());
            return std::nullopt;
        }
    };
    for (const InstallRecord::Shortcut& s : made) {
        const auto before = recorded.find(s.key);
        const bool moved = before != recorded.end() && !text::iequals(before->second->path, s.path);
        if (moved && !taken(before->second->path))
            add(Action::RemoveShortcuts, "Shortcut: " + shortcutName(before->second->path),
                ShortcutRemoval{*before->second});
        const std::optional<fs::path> file = place(s.path);
        if (!file || (!moved && holdsText(*file, s.content))) {
            const auto entry =
                std::find_if(record_.shortcuts.begin(), record_.shortcuts.end(),
                             [&](const InstallRecord::Shortcut& r) { return r.key == s.key; });
            if (entry == record_.shortcuts.end())
                record_.shortcuts.push_back(s);
            else
                *entry = s;
            continue;
        }
        add(Action::CreateShortcuts, "Shortcut: " + shortcutName(s.path), ShortcutWrite{s});
    }
    std::error_code ec;
    std::set<std::string> gone;
    for (const auto& s : old_.shortcuts) {
        if (!keys.count(s.component)) continue;
        if (!components_.count(s.component)) {
            const std::optional<fs::path> file = place(s.path);
            if (file && !fs::exists(*file, ec))
                add(Action::CreateShortcuts, "Shortcut: " + shortcutName(s.path), ShortcutWrite{s});
        } else if (!rows.count(s.key)) {
            if (!taken(s.path))
                add(Action::RemoveShortcuts, "Shortcut: " + shortcutName(s.path),
                    ShortcutRemoval{s});
            gone.insert(s.key);
        }
    }
    record_.shortcuts.erase(
        std::remove_if(record_.shortcuts.begin(), record_.shortcuts.end(),
                       [&](const InstallRecord::Shortcut& s) { return gone.count(s.key) > 0; }),
        record_.shortcuts.end());
}

// A recorded file (under the key of the File row that places it now) with that row, as
// kComponentFiles selects it.
void Session::planRepairFile(const InstallRecord::File& file, const sql::Statement& row) {
    const FileWrite w = fileWrite(file, row, 2);
    const fs::path target = hostFile(file.path);
    std::error_code ec;
    const auto status = fs::symlink_status(target, ec);
    if (!fs::exists(status)) {
        addFileWrite(w);
        return;
    }
    if (!w.file.version.empty() && !file.version.empty()) {
        if (compareVersions(w.file.version, file.version) > 0) addFileWrite(w);
        return;
    }
    if (!fs::is_regular_file(status) || sha256OfFile(target) != file.sha256) {
        messages_.logLine("The file " + file.path + " has changed since it was installed: kept.");
        return;
    }
    const std::string data = dataHash(w);
    if (!data.empty() && data != file.sha256) addFileWrite(w);
}

void Session::planRepairValue(const InstallRecord::RegistryValue& v) {
    if (package_.hasTable("Registry")) {
        sql::Statement st(package_, "SELECT Registry, Root, Key, Name, Value, Component_ FROM "
                                    "Registry WHERE Registry = ?");
        st.bind(1, v.key);
        if (st.step() && rowChanged("Registry", v.key, {st.text(2), st.text(3), st.text(4)})) {
            InstallRecord::RegistryValue fresh = registryValue(st);
            fresh.component = v.component;
            const bool moved = fresh.root != v.root || !text::iequals(fresh.path, v.path) ||
                               !text::iequals(fresh.name, v.name);
            if (moved)
                add(Action::RemoveRegistryValues,
                    "Key: " + reg::rootName(v.root) + "\\" + v.path + ", Name: " + v.name,
                    ValueRemoval{v});
            const bool same = fresh.value.type == v.value.type &&
                              reg::encodeValue(fresh.value) == reg::encodeValue(v.value);
            if (moved || !same || fresh.mode != v.mode) {
                add(Action::WriteRegistryValues,
                    "Key: " + reg::rootName(fresh.root) + "\\" + fresh.path +
                        ", Name: " + fresh.name,
                    ValueWrite{fresh});
                return;
            }
        }
    }
    const auto existing = registry_.get(v.root, v.path, v.name);
    bool missing = !existing;
    if (existing && v.mode != 0)
        for (const auto& text : v.value.strings)
            if (std::find(existing->strings.begin(), existing->strings.end(), text) ==
                existing->strings.end())
                missing = true;
    if (missing)
        add(Action::WriteRegistryValues,
            "Key: " + reg::rootName(v.root) + "\\" + v.path + ", Name: " + v.name, ValueWrite{v});
}

// The file to write for a record entry from its File row: the columns Version, Attributes,
// SourcePath, the _FileData row and FileSize, from `col` on. The size of embedded data is the
// row's FileSize, so that planning reads the data's row number from the index alone and no page
// of file data (the data is read once, when the file is written, and checked then against the
// row's size and the recorded checksum); it sets the file's share of the progress, and the
// record takes the size actually written.
FileWrite Session::fileWrite(const InstallRecord::File& file, const sql::Statement& st, int col) {
    FileWrite w;
    w.file = file;
    w.rowSize = st.integer(col + 4);
    if (const auto sum = checksums_.find(file.key); sum != checksums_.end())
        w.checksum = sum->second;
    w.checksumRequired = checksumsRequired_;
    w.file.version = st.text(col);
    const int attributes = static_cast<int>(st.integer(col + 1));
    w.executable = (attributes & kFileExecutable) != 0;
    if (attributes & kFileEmbedded) {
        if (st.isNull(col + 3))
            throw RunFailure{ERROR_INSTALL_PACKAGE_INVALID,
                             "the package holds no data for the file " + file.key};
        w.dataRow = st.integer(col + 3);
        w.file.size = std::max<int64_t>(st.integer(col + 4), 0);
    } else {
        // A source that is missing now is reported when the file is written, where the user
        // can supply it and retry.
        w.source = sourceFile(st.text(col + 2));
        std::error_code ec;
        const auto size = fs::file_size(w.source, ec);
        w.file.size = ec ? 0 : static_cast<int64_t>(size);
    }
    return w;
}

void Session::addFileWrite(const FileWrite& w) {
    add(Action::InstallFiles,
        "File: " + fileNameOf(w.file.path) + ",  Directory: " + folderOf(w.file.path) +
            ",  Size: " + std::to_string(w.file.size),
        w, std::max<int64_t>(w.file.size, 1));
}

// A Registry row ("SELECT Registry, Root, Key, Name, Value, Component_") formatted.
InstallRecord::RegistryValue Session::registryValue(const sql::Statement& row) {
    InstallRecord::RegistryValue v = parseRegistryValue(formatted(row.text(4)), row.text(0));
    v.key = row.text(0);
    v.component = row.text(5);
    v.root = registryRoot(static_cast<int>(row.integer(1)), perMachine_);
    v.path = trimKey(formatted(row.text(2)));
    v.name = formatted(row.text(3));
    if (v.path.empty())
        throw RunFailure{ERROR_INSTALL_FAILURE, "the Registry row " + v.key + " has an empty key"};
    return v;
}

// A file that no package of the product installed at its place (`row` as kComponentFiles
// selects it). What is there already is the user's: kept, and taken into the record only when
// it is exactly the file the package brings.
void Session::planNewFile(const InstallRecord::File& file, const sql::Statement& row) {
    FileWrite w = fileWrite(file, row, 2);
    bool there = true;
    const fs::path target = hostFile(file.path, &there);
    std::error_code ec;
    if (there && fs::is_regular_file(fs::symlink_status(target, ec))) {
        const std::string sha = sha256OfFile(target);
        if (sha.empty() || sha != dataHash(w)) {
            messages_.logLine("The file " + file.path + " is there already: kept.");
            return;
        }
        InstallRecord::File adopted = w.file;
        adopted.sha256 = sha;
        adopted.size = static_cast<int64_t>(fs::file_size(target, ec));
        record_.putFile(std::move(adopted));
        return;
    }
    w.fresh = !there;
    addFileWrite(w);
}

// The rows of a component that its record `rc` does not hold: every row of a component the run
// installs (`fresh`), or the folders and registry values that a newer package added to an
// installed component (its files are planRepairFiles', its shortcuts planRepairShortcuts'),
// placed as an install of that package places them. A row that is the component's key path
// gives `rc` its key path.
void Session::planComponentRows(const ComponentRow& c, InstallRecord::Component& rc, bool fresh) {
    sql::Statement cf(package_, "SELECT Directory_ FROM CreateFolder WHERE Component_ = ?");
    cf.bind(1, c.key);
    while (cf.step()) {
        if (!fresh && recorded(record_.folders, [&](const InstallRecord::Folder& f) {
                return f.component == c.key && f.key == cf.text(0);
            }))
            continue;
        const auto dir = directories_.find(cf.text(0));
        if (dir == directories_.end())
            throw RunFailure{ERROR_INSTALL_PACKAGE_INVALID,
                             "CreateFolder names the unknown folder " + cf.text(0)};
        add(Action::CreateFolders, "Folder: " + dir->second,
            FolderCreation{{cf.text(0), c.key, dir->second}});
    }

    if (fresh) {
        sql::Statement files(package_, kComponentFiles);
        files.bind(1, c.key);
        while (files.step()) {
            const InstallRecord::File file{
                files.text(0), c.key, rc.directory + longName(files.text(1)), 0, {}, files.text(2)};
            if (c.keyPath == file.key) rc.keyPath = file.path;
            planNewFile(file, files);
        }
    }

    if (fresh) {
        sql::Statement shortcuts(package_, std::string(kShortcutRows) + " WHERE Component_ = ?");
        shortcuts.bind(1, c.key);
        while (shortcuts.step()) {
            const InstallRecord::Shortcut s = shortcutOf(shortcuts);
            add(Action::CreateShortcuts, "Shortcut: " + shortcutName(s.path), ShortcutWrite{s});
        }
    }

    sql::Statement values(package_,
                          "SELECT Registry, Root, Key, Name, Value, Component_ FROM Registry WHERE "
                          "Component_ = ?");
    values.bind(1, c.key);
    while (values.step()) {
        if (!fresh && recorded(record_.registry, [&](const InstallRecord::RegistryValue& r) {
                return r.key == values.text(0);
            }))
            continue;
        const InstallRecord::RegistryValue v = registryValue(values);
        if ((c.attributes & kComponentRegistryKeyPath) && c.keyPath == v.key)
            rc.keyPath = std::string(rootDigits(v.root)) + ":\\" + v.path + "\\" + v.name;
        add(Action::WriteRegistryValues,
            "Key: " + reg::rootName(v.root) + "\\" + v.path + ", Name: " + v.name, ValueWrite{v});
    }
}

void Session::planNewComponent(const ComponentRow& c) {
    const std::string folder = directories_.at(c.directory);
    InstallRecord::Component rc{c.key, c.componentId, folder, folder, c.attributes};
    planComponentRows(c, rc, true);

    sql::Statement removals(
        package_,
        "SELECT RemoveRegistry, Root, Key, Name FROM RemoveRegistry WHERE Component_ = ?");
    removals.bind(1, c.key);
    while (removals.step()) {
        InstallRecord::RegistryValue v;
        v.key = removals.text(0);
        v.component = c.key;
        v.root = registryRoot(static_cast<int>(removals.integer(1)), perMachine_);
        v.path = trimKey(formatted(removals.text(2)));
        v.name = formatted(removals.text(3));
        add(Action::RemoveRegistryValues,
            "Key: " + reg::rootName(v.root) + "\\" + v.path + ", Name: " + v.name, ValueRemoval{v});
    }
    record_.components.push_back(std::move(rc));
    planServices(c.key, true);
}

// The service rows of a component being installed (`fresh`) or repaired: registrations, and
// the controls an install asks for. A new component's controls join the record, for removal.
void Session::planServices(const std::string& component, bool fresh) {
    if (package_.hasTable("ServiceInstall")) {
        sql::Statement st(package_,
                          "SELECT ServiceInstall, Name, DisplayName, ServiceType, StartType, "
                          "ErrorControl, LoadOrderGroup, Dependencies, StartName, Arguments, "
                          "Description, ImagePath FROM ServiceInstall WHERE Component_ = ?");
        st.bind(1, component);
        while (st.step()) {
            ServiceRegistration s;
            s.name = formatted(st.text(1));
            if (s.name.empty())
                throw RunFailure{ERROR_INSTALL_PACKAGE_INVALID,
                                 "the ServiceInstall row " + st.text(0) + " names no service"};
            if (!fresh && svc::serviceExists(s.name)) continue;
            auto& c = s.config;
            c.displayName = formatted(st.text(2));
            if (c.displayName.empty()) c.displayName = s.name;
            if (!st.isNull(3)) c.type = static_cast<unsigned>(st.integer(3));
            if (!st.isNull(4)) c.startType = static_cast<unsigned>(st.integer(4));
            // The installer's "vital" flag (0x8000) is not a Windows error control.
            if (!st.isNull(5)) c.errorControl = static_cast<unsigned>(st.integer(5)) & 0xFF;
            c.loadOrderGroup = formatted(st.text(6));
            c.dependencies = splitArguments(formatted(st.text(7)));
            c.account = formatted(st.text(8));
            if (c.account.empty()) c.account = "LocalSystem";
            c.description = formatted(st.text(10));
            std::string program = formatted(st.text(11));
            if (program.empty()) {
                const auto row = components_.find(component);
                if (row != components_.end() && !row->second.keyPath.empty())
                    program = filePath(row->second.keyPath);
            }
            if (program.empty())
                throw RunFailure{ERROR_INSTALL_PACKAGE_INVALID,
                                 "the service " + s.name + " has no program"};
            const std::string arguments = formatted(st.text(9));
            c.imagePath = "\"" + program + "\"" + (arguments.empty() ? "" : " " + arguments);
            add(Action::InstallServices, "Service: " + s.name, std::move(s));
        }
    }
    if (!package_.hasTable("ServiceControl")) return;
    sql::Statement st(package_, "SELECT ServiceControl, Name, Event, Arguments, Wait FROM "
                                "ServiceControl WHERE Component_ = ?");
    st.bind(1, component);
    while (st.step()) {
        InstallRecord::Service s{st.text(0),
                                 component,
                                 formatted(st.text(1)),
                                 static_cast<int>(st.integer(2)),
                                 st.isNull(4) || st.integer(4) != 0,
                                 splitArguments(formatted(st.text(3)))};
        if (s.name.empty()) continue;
        if (fresh)
            addServiceControls(s, kServiceStartOnInstall, kServiceStopOnInstall,
                               kServiceDeleteOnInstall);
        else if (svc::queryState(s.name) != svc::State::Running)
            addServiceControls(s, kServiceStartOnInstall, 0, 0);
        if (fresh) record_.services.push_back(std::move(s));
    }
}

// The stop, deletion and start a service control row asks for with the given event bits.
void Session::addServiceControls(const InstallRecord::Service& s, int start, int stop, int remove) {
    if (s.event & stop)
        add(Action::StopServices, "Service: " + s.name,
            ServiceControl{ServiceControl::Stop, s.name, s.wait, {}});
    if (s.event & remove)
        add(Action::DeleteServices, "Service: " + s.name,
            ServiceControl{ServiceControl::Delete, s.name, s.wait, {}});
    if (s.event & start)
        add(Action::StartServices, "Service: " + s.name,
            ServiceControl{ServiceControl::Start, s.name, s.wait, s.arguments});
}

void Session::planRemoval() {
    items_[static_cast<size_t>(Action::RemoveFiles)].reserve(old_.files.size());
    const std::string list = props_.get("REMOVE");
    if (text::iequals(list, "ALL")) {
        for (const auto& c : old_.components)
            removed_.insert(c.key);
    } else {
        // A component goes when every feature that holds it is listed.
        const std::vector<std::string> named = splitList(list);
        std::map<std::string, bool> allListed;
        sql::Statement fc(package_, "SELECT Feature_, Component_ FROM FeatureComponents");
        while (fc.step()) {
            const bool listed = std::find(named.begin(), named.end(), fc.text(0)) != named.end();
            auto [it, fresh] = allListed.emplace(fc.text(1), listed);
            if (!fresh) it->second = it->second && listed;
        }
        for (const auto& c : old_.components)
            if (allListed.count(c.key) && allListed[c.key]) removed_.insert(c.key);
    }
    fullRemoval_ = removed_.size() == old_.components.size();

    std::set<std::string> resources; // removed components whose resources go too
    for (const auto& c : old_.components) {
        if (!removed_.count(c.key)) continue;
        if (c.attributes & kComponentPermanent)
            messages_.logLine("The component " + c.key + " is permanent: it stays.");
        else if (componentHeldElsewhere(registry_, c.componentId, productCode_))
            messages_.logLine("The component " + c.key + " is held by another product: it stays.");
        else
            resources.insert(c.key);
    }
    for (const auto& v : old_.registry)
        if (resources.count(v.component))
            add(Action::RemoveRegistryValues,
                "Key: " + reg::rootName(v.root) + "\\" + v.path + ", Name: " + v.name,
                ValueRemoval{v});
    for (const auto& s : old_.shortcuts)
        if (resources.count(s.component))
            add(Action::RemoveShortcuts, "Shortcut: " + shortcutName(s.path), ShortcutRemoval{s});
    for (const auto& f : old_.files)
        if (resources.count(f.component))
            add(Action::RemoveFiles,
                "File: " + fileNameOf(f.path) + ", Directory: " + folderOf(f.path), FileRemoval{f});
    for (const auto& f : old_.folders)
        if (resources.count(f.component))
            add(Action::RemoveFolders, "Folder: " + f.path, FolderRemoval{f});
    for (const auto& s : old_.services)
        if (resources.count(s.component))
            addServiceControls(s, kServiceStartOnRemove, kServiceStopOnRemove,
                               kServiceDeleteOnRemove);
    if (fullRemoval_) {
        add(Action::UnpublishProduct, props_.get("ProductName"), ProductStep::Unpublish);
    } else {
        add(Action::RegisterProduct, productCode_, ProductStep::Register);
        add(Action::PublishProduct, props_.get("ProductName"), ProductStep::Publish);
    }
}

// Two rows of a package never write one file: the files and shortcuts the run writes, at their
// host paths (found as the run finds them, an existing name matched without regard to case),
// compared without regard to case as the machine's names are. A package built by other means
// that puts two rows at one path is refused before anything changes, rather than one row
// silently replacing the other.
void Session::refuseSharedTargets() {
    std::unordered_map<std::string, std::pair<std::string, std::string>> taken; // -> row, path
    auto claim = [&](const std::string& row, const std::string& path) {
        const std::string key = text::lower(hostFile(path).lexically_normal().string());
        const auto [first, fresh] = taken.try_emplace(key, row, path);
        // One row met twice (a repaired file whose component moved) is still one row.
        if (!fresh && first->second.first != row)
            throw RunFailure{ERROR_INSTALL_PACKAGE_INVALID,
                             packagePath_ + ": the " + first->second.first + " and the " + row +
                                 " both install " + first->second.second};
    };
    for (const Item& item : items_[static_cast<size_t>(Action::InstallFiles)])
        if (const auto* w = std::get_if<FileWrite>(&item.what))
            claim("File row " + w->file.key, w->file.path);
    for (const Item& item : items_[static_cast<size_t>(Action::CreateShortcuts)])
        if (const auto* w = std::get_if<ShortcutWrite>(&item.what))
            claim("Shortcut row " + w->shortcut.key, w->shortcut.path);
}

void Session::planAdvertise() {
    if (!registered_ || !registered_->installed)
        add(Action::RegisterProduct, productCode_, ProductStep::Register);
    add(Action::PublishProduct, props_.get("ProductName"), ProductStep::Publish);
}

} // namespace bvs::msi::exec

// Planning: the execution script of an install, a repair, an advertisement or a removal,
// item by item with their ticks, before anything on the machine changes. See session.h.
#include "msi/session.h"

#include "machine/machine.h"
#include "msi/condition.h"
#include "msi/package.h"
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
    items_.push_back({action, std::move(data), ticks, std::move(what)});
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
    for (const auto& f : record_.files)
        if (f.key == key) return f.path;
    auto planned = packageFiles_.find(key);
    return planned == packageFiles_.end() ? std::string() : planned->second;
}

// An external file's data: SourceDir + the row's SourcePath.
fs::path Session::sourceFile(const std::string& sourcePath) const {
    const std::string dir = props_.get("SourceDir");
    std::string rest = sourcePath;
    if (!dir.empty() && dir.front() == '/') std::replace(rest.begin(), rest.end(), '\\', '/');
    return machine::toHost(dir + rest);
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

void Session::planInstall() {
    const bool repair = !props_.get("REINSTALL").empty();
    const std::string list = repair ? props_.get("REINSTALL") : props_.get("ADDLOCAL");
    const std::set<std::string> selected = selectedComponents(list, !repair);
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

// Recorded components of the selection: what is missing of them is written again, at the
// places the record holds.
void Session::planRepair(const std::set<std::string>& selected) {
    std::set<std::string> keys;
    for (const auto& c : old_.components)
        if (selected.count(c.key) || !components_.count(c.key)) keys.insert(c.key);
    std::error_code ec;
    for (const auto& folder : old_.folders)
        if (keys.count(folder.component) && !fs::exists(machine::toHost(folder.path), ec))
            add(Action::CreateFolders, "Folder: " + folder.path, FolderCreation{folder});
    for (const auto& file : old_.files) {
        if (!keys.count(file.component) || fs::exists(hostFile(file.path), ec)) continue;
        sql::Statement st(package_, "SELECT f.Attributes, f.SourcePath, d.rowid, length(d.Data) "
                                    "FROM File f LEFT JOIN _FileData d ON d.File_ = f.File WHERE "
                                    "f.File = ?");
        st.bind(1, file.key);
        if (!st.step()) continue; // the package no longer carries the file
        addFileWrite(file, st, 0);
    }
    for (const auto& s : old_.shortcuts)
        if (keys.count(s.component) && !fs::exists(hostFile(s.path), ec))
            add(Action::CreateShortcuts, "Shortcut: " + shortcutName(s.path), ShortcutWrite{s});
    for (const auto& v : old_.registry) {
        if (!keys.count(v.component)) continue;
        const auto existing = registry_.get(v.root, v.path, v.name);
        bool missing = !existing;
        if (existing && v.mode != 0)
            for (const auto& text : v.value.strings)
                if (std::find(existing->strings.begin(), existing->strings.end(), text) ==
                    existing->strings.end())
                    missing = true;
        if (missing)
            add(Action::WriteRegistryValues,
                "Key: " + reg::rootName(v.root) + "\\" + v.path + ", Name: " + v.name,
                ValueWrite{v});
    }
}

// A file to write, with where its data comes from: the columns Attributes, SourcePath, the
// _FileData row and the data's length, from `col` on.
void Session::addFileWrite(const InstallRecord::File& file, const sql::Statement& st, int col) {
    FileWrite w{file, 0, {}, false};
    const int attributes = static_cast<int>(st.integer(col));
    w.executable = (attributes & kFileExecutable) != 0;
    if (attributes & kFileEmbedded) {
        if (st.isNull(col + 2))
            throw RunFailure{ERROR_INSTALL_PACKAGE_INVALID,
                             "the package holds no data for the file " + file.key};
        w.dataRow = st.integer(col + 2);
        w.file.size = st.integer(col + 3);
    } else {
        w.source = sourceFile(st.text(col + 1));
        std::error_code ec;
        const auto size = fs::file_size(w.source, ec);
        if (ec)
            throw RunFailure{ERROR_INSTALL_FAILURE, "Source file not found: " + w.source.string()};
        w.file.size = static_cast<int64_t>(size);
    }
    add(Action::InstallFiles,
        "File: " + fileNameOf(file.path) + ",  Directory: " + folderOf(file.path) +
            ",  Size: " + std::to_string(w.file.size),
        w, std::max<int64_t>(w.file.size, 1));
}

void Session::planNewComponent(const ComponentRow& c) {
    const std::string folder = directories_.at(c.directory);
    InstallRecord::Component rc{c.key, c.componentId, folder, folder, c.attributes};

    sql::Statement cf(package_, "SELECT Directory_ FROM CreateFolder WHERE Component_ = ?");
    cf.bind(1, c.key);
    while (cf.step()) {
        const auto dir = directories_.find(cf.text(0));
        if (dir == directories_.end())
            throw RunFailure{ERROR_INSTALL_PACKAGE_INVALID,
                             "CreateFolder names the unknown folder " + cf.text(0)};
        add(Action::CreateFolders, "Folder: " + dir->second,
            FolderCreation{{cf.text(0), c.key, dir->second}});
    }

    sql::Statement files(
        package_, "SELECT f.File, f.FileName, f.Version, f.Attributes, f.SourcePath, d.rowid, "
                  "length(d.Data) FROM File f LEFT JOIN _FileData d ON d.File_ = f.File "
                  "WHERE f.Component_ = ? ORDER BY f.Sequence, f.rowid");
    files.bind(1, c.key);
    while (files.step()) {
        const InstallRecord::File file{
            files.text(0), c.key, folder + longName(files.text(1)), 0, {}, files.text(2)};
        if (c.keyPath == file.key) rc.keyPath = file.path;
        addFileWrite(file, files, 3);
    }

    sql::Statement shortcuts(package_,
                             "SELECT Shortcut, Directory_, Name, Target, Arguments, Description, "
                             "Icon_, IconIndex, ShowCmd, WkDir FROM Shortcut WHERE Component_ = ?");
    shortcuts.bind(1, c.key);
    while (shortcuts.step()) {
        const auto dir = directories_.find(shortcuts.text(1));
        if (dir == directories_.end())
            throw RunFailure{ERROR_INSTALL_PACKAGE_INVALID,
                             "a Shortcut names the unknown folder " + shortcuts.text(1)};
        const std::string name = longName(shortcuts.text(2));
        const std::string wkdir =
            shortcuts.text(9).empty() || !directories_.count(shortcuts.text(9))
                ? std::string()
                : directories_.at(shortcuts.text(9));
        InstallRecord::Shortcut s{
            shortcuts.text(0), c.key, dir->second + name + ".lnk",
            shortcutText(formatted(shortcuts.text(3)), formatted(shortcuts.text(4)), wkdir,
                         formatted(shortcuts.text(5)), formatted(shortcuts.text(6)),
                         static_cast<int>(shortcuts.integer(7)),
                         shortcuts.isNull(8) ? 1 : static_cast<int>(shortcuts.integer(8)))};
        add(Action::CreateShortcuts, "Shortcut: " + name, ShortcutWrite{s});
    }

    sql::Statement values(
        package_, "SELECT Registry, Root, Key, Name, Value FROM Registry WHERE Component_ = ?");
    values.bind(1, c.key);
    while (values.step()) {
        InstallRecord::RegistryValue v =
            parseRegistryValue(formatted(values.text(4)), values.text(0));
        v.key = values.text(0);
        v.component = c.key;
        v.root = registryRoot(static_cast<int>(values.integer(1)), perMachine_);
        v.path = trimKey(formatted(values.text(2)));
        v.name = formatted(values.text(3));
        if (v.path.empty())
            throw RunFailure{ERROR_INSTALL_FAILURE,
                             "the Registry row " + v.key + " has an empty key"};
        if ((c.attributes & kComponentRegistryKeyPath) && c.keyPath == v.key)
            rc.keyPath = std::string(rootDigits(v.root)) + ":\\" + v.path + "\\" + v.name;
        add(Action::WriteRegistryValues,
            "Key: " + reg::rootName(v.root) + "\\" + v.path + ", Name: " + v.name, ValueWrite{v});
    }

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
}

void Session::planRemoval() {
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
    if (fullRemoval_) {
        add(Action::UnpublishProduct, props_.get("ProductName"), ProductStep::Unpublish);
    } else {
        add(Action::RegisterProduct, productCode_, ProductStep::Register);
        add(Action::PublishProduct, props_.get("ProductName"), ProductStep::Publish);
    }
}

void Session::planAdvertise() {
    if (!registered_ || !registered_->installed)
        add(Action::RegisterProduct, productCode_, ProductStep::Register);
    add(Action::PublishProduct, props_.get("ProductName"), ProductStep::Publish);
}

} // namespace bvs::msi::exec

// One run of the installer. See session.h, and installer.h for the modes, the action order and
// the message stream.
#include "msi/session.h"

#include "machine/machine.h"
#include "msi/command_line.h"
#include "msi/condition.h"
#include "msi/guid.h"
#include "msi/install_record.h"
#include "msi/package.h"
#include "msi/properties.h"
#include "msi/registration.h"
#include "msi/sha256.h"
#include "msi/sql.h"
#include "msi/tracked_changes.h"
#include "text/ascii.h"

#include <sqlcipher/sqlite3.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <system_error>
#include <variant>
#include <vector>

namespace fs = std::filesystem;

namespace bvs::msi {
namespace {

constexpr int64_t kItemTicks = 1000;
constexpr size_t kChunk = 64 * 1024;

// A run that cannot go on: its result code and the log line that says why.
struct RunFailure {
    unsigned code;
    std::string why;
};

// ---- actions and items ----------------------------------------------------------------------

enum class Action {
    RemoveRegistryValues,
    RemoveShortcuts,
    RemoveFiles,
    RemoveFolders,
    CreateFolders,
    InstallFiles,
    CreateShortcuts,
    WriteRegistryValues,
    RegisterProduct,
    PublishProduct,
    UnpublishProduct,
};

struct ActionText {
    const char* name;
    const char* description;
};

constexpr ActionText kActions[] = {
    {"RemoveRegistryValues", "Removing system registry values"},
    {"RemoveShortcuts", "Removing shortcuts"},
    {"RemoveFiles", "Removing files"},
    {"RemoveFolders", "Removing folders"},
    {"CreateFolders", "Creating folders"},
    {"InstallFiles", "Copying new files"},
    {"CreateShortcuts", "Creating shortcuts"},
    {"WriteRegistryValues", "Writing system registry values"},
    {"RegisterProduct", "Registering product"},
    {"PublishProduct", "Publishing product information"},
    {"UnpublishProduct", "Unpublishing product information"},
};

struct FileWrite {
    InstallRecord::File file;
    int64_t dataRow = 0; ///< the _FileData row of embedded data; 0 for an external file
    fs::path source;     ///< the external file
    bool executable = false;
    bool onlyIfMissing = false;
};
struct FileRemoval {
    InstallRecord::File file;
};
struct FolderCreation {
    InstallRecord::Folder folder;
};
struct FolderRemoval {
    InstallRecord::Folder folder;
};
struct ShortcutWrite {
    InstallRecord::Shortcut shortcut;
    bool onlyIfMissing = false;
};
struct ShortcutRemoval {
    InstallRecord::Shortcut shortcut;
};
struct ValueWrite {
    InstallRecord::RegistryValue value;
    bool onlyIfMissing = false;
};
struct ValueRemoval {
    InstallRecord::RegistryValue value;
};
enum class ProductStep { Register, Publish, Unpublish };

struct Item {
    Action action;
    std::string data; ///< the ActionData text
    int64_t ticks = kItemTicks;
    std::variant<FileWrite, FileRemoval, FolderCreation, FolderRemoval, ShortcutWrite,
                 ShortcutRemoval, ValueWrite, ValueRemoval, ProductStep>
        what;
};

// ---- small helpers ------------------------------------------------------------------------------

std::string withBackslash(std::string path) {
    if (path.empty()) return path;
    const char last = path.back();
    if (last != '\\' && last != '/') path += path.front() == '/' ? '/' : '\\';
    return path;
}

std::string fileNameOf(const std::string& windowsPath) {
    const size_t cut = windowsPath.find_last_of("\\/");
    return cut == std::string::npos ? windowsPath : windowsPath.substr(cut + 1);
}

std::string folderOf(const std::string& windowsPath) {
    const size_t cut = windowsPath.find_last_of("\\/");
    return cut == std::string::npos ? std::string() : windowsPath.substr(0, cut + 1);
}

// The name of a shortcut file without its ".lnk".
std::string shortcutName(const std::string& path) {
    const std::string name = fileNameOf(path);
    return name.size() > 4 ? name.substr(0, name.size() - 4) : name;
}

std::vector<std::string> splitList(const std::string& list) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(',', start);
        if (end == std::string::npos) end = list.size();
        std::string item = list.substr(start, end - start);
        while (!item.empty() && item.front() == ' ')
            item.erase(0, 1);
        while (!item.empty() && item.back() == ' ')
            item.pop_back();
        if (!item.empty()) out.push_back(item);
        start = end + 1;
    }
    return out;
}

std::string decodeQuotes(std::string value) {
    static const std::string token = "$QUOTE$";
    for (size_t at = value.find(token); at != std::string::npos; at = value.find(token, at + 1))
        value.replace(at, token.size(), "'");
    return value;
}

bool flagSet(const Properties& p, std::string_view name) {
    const std::string v = p.get(name);
    return !v.empty() && v != "0";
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
    }
    return "02";
}

// A formatted registry value read by its prefix: "#x" binary, "#%" expandable, "##" a text
// with one "#" less, "#n" a DWORD; NULs make a multi-string, which a leading NUL appends to
// the value there and a trailing one puts in front of it.
InstallRecord::RegistryValue parseRegistryValue(const std::string& v) {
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
                                 "a binary registry value is not hexadecimal: " + v};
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
            throw RunFailure{ERROR_INSTALL_FAILURE, "a DWORD registry value is not a number: " + v};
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

// Writes `data` to a temporary name beside `target` and renames it into place.
void writeWhole(const fs::path& target, const std::string& data) {
    const fs::path temp = target.parent_path() / ("." + target.filename().string() + ".~new");
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << data;
        if (!out.flush()) throw std::runtime_error("cannot write " + temp.string());
    }
    std::error_code ec;
    fs::rename(temp, target, ec);
    if (ec) {
        fs::remove(temp, ec);
        throw std::runtime_error("cannot write " + target.string());
    }
}

template <typename T, typename Key> void upsert(std::vector<T>& items, T item, Key key) {
    for (auto& existing : items)
        if (key(existing) == key(item)) {
            existing = std::move(item);
            return;
        }
    items.push_back(std::move(item));
}

// The machine-wide install lock: one run at a time, released when the process ends.
class InstallLock {
  public:
    InstallLock() {
        const fs::path file = machine::root() / "installer.lock";
        fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0 || ::flock(fd_, LOCK_EX | LOCK_NB) != 0)
            throw RunFailure{ERROR_INSTALL_ALREADY_RUNNING,
                             "another installation holds " + file.string()};
    }
    ~InstallLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    InstallLock(const InstallLock&) = delete;
    InstallLock& operator=(const InstallLock&) = delete;

  private:
    int fd_ = -1;
};

// ---- the run
// --------------------------------------------------------------------------------------

struct ComponentRow {
    std::string key, componentId, directory, condition, keyPath;
    int attributes = 0;
};

enum class Mode { Install, Advertise, Remove };

class Session {
  public:
    Session(std::string_view packagePath, const MessageTargets& targets)
        : packagePath_(packagePath), messages_(targets) {}

    unsigned run(std::string_view commandLine);

  private:
    void openPackage();
    void loadProperties(const std::vector<std::pair<std::string, std::string>>& commandLine);
    void resolveDirectories();
    void loadComponents();
    std::set<std::string> selectedComponents(const std::string& featureList, bool levelDefault);
    void loadRecord();
    ProductInfo productInfo() const;

    void planInstall();
    void planRepair(const std::set<std::string>& selected);
    void planNewComponent(const ComponentRow& c);
    void planRemoval();
    void planAdvertise();
    void add(Action action, std::string data, decltype(Item::what) what,
             int64_t ticks = kItemTicks);

    std::string formatted(const std::string& text) const;
    std::string componentFolder(const std::string& key) const;
    std::string filePath(const std::string& key) const;
    bool keyPathExists(const ComponentRow& c);
    fs::path hostFile(const std::string& windowsPath);
    fs::path sourceFile(const std::string& sourcePath) const;

    void execute();
    void apply(const FileWrite& w);
    void apply(const FileRemoval& r);
    void apply(const FolderCreation& c);
    void apply(const FolderRemoval& r);
    void apply(const ShortcutWrite& w);
    void apply(const ShortcutRemoval& r);
    void apply(const ValueWrite& w);
    void apply(const ValueRemoval& r);
    void apply(ProductStep step);
    void finalize();

    std::string packagePath_;
    Messenger messages_;
    sql::Connection package_;
    reg::Registry registry_;
    Properties props_;
    Mode mode_ = Mode::Install;
    std::string productCode_, packageCode_;
    bool perMachine_ = true;
    std::optional<RegisteredProduct> registered_;

    std::map<std::string, std::string> directories_; ///< Directory key -> folder
    std::map<std::string, ComponentRow> components_;
    std::vector<std::string> componentOrder_;
    std::map<std::string, std::string> packageFiles_; ///< File key -> where the package puts it
    /// Per host folder, its entries by lower-case name (listed once per run).
    std::map<std::string, std::map<std::string, std::string>> folderEntries_;

    InstallRecord old_;             ///< the record before the run
    InstallRecord record_;          ///< the record the run leaves
    std::set<std::string> removed_; ///< components a removal takes off the record
    bool fullRemoval_ = false;
    std::vector<Item> items_;
};

unsigned Session::run(std::string_view commandLine) {
    messages_.logBanner(true);
    unsigned code = ERROR_SUCCESS;
    bool started = false;
    try {
        auto items = parseCommandLine(commandLine);
        if (!items)
            throw RunFailure{ERROR_INVALID_COMMAND_LINE,
                             "malformed command line: " + std::string(commandLine)};
        openPackage();
        InstallLock lock;
        loadProperties(*items);

        if (!props_.get("REMOVE").empty())
            mode_ = Mode::Remove;
        else if (!props_.get("ADVERTISE").empty())
            mode_ = Mode::Advertise;
        registered_ = findProduct(registry_, productCode_);
        if ((mode_ == Mode::Remove || !props_.get("REINSTALL").empty()) && !registered_)
            throw RunFailure{ERROR_UNKNOWN_PRODUCT, productCode_ + " is not installed"};
        if (registered_ && !text::iequals(registered_->packageCode, packageCode_) &&
            text::lower(props_.get("REINSTALLMODE")).find('v') == std::string::npos)
            throw RunFailure{ERROR_PRODUCT_VERSION, productCode_ +
                                                        " is installed from the package " +
                                                        registered_->packageCode};
        if (registered_) perMachine_ = registered_->perMachine;
        resolveDirectories();
        loadComponents();
        loadRecord();

        started = true;
        messages_.initialize();
        messages_.commonData(props_.get("ProductName"));
        messages_.actionStart("InstallValidate", "Validating install");
        switch (mode_) {
        case Mode::Install:
            planInstall();
            break;
        case Mode::Advertise:
            planAdvertise();
            break;
        case Mode::Remove:
            planRemoval();
            break;
        }
        std::stable_sort(items_.begin(), items_.end(),
                         [](const Item& a, const Item& b) { return a.action < b.action; });
        int64_t total = 0;
        for (const auto& item : items_)
            total += item.ticks;
        messages_.progressReset(total);
        execute();
        finalize();
    } catch (const RunFailure& f) {
        code = f.code;
        messages_.logLine(f.why);
    } catch (const std::exception& e) {
        code = ERROR_INSTALL_FAILURE;
        messages_.logLine(std::string("Error: ") + e.what());
    }
    if (started) {
        const std::string what = mode_ == Mode::Remove ? "Removal" : "Installation";
        messages_.info("Product: " + props_.get("ProductName") + " -- " +
                       (code == ERROR_SUCCESS ? what + " completed successfully."
                                              : what + " operation failed."));
        messages_.propertyDump(props_);
        messages_.terminate();
    }
    messages_.logLine("Result " + std::to_string(code) + ": " + statusText(code));
    messages_.logBanner(false);
    return code;
}

void Session::openPackage() {
    const fs::path host = machine::toHost(packagePath_);
    std::error_code ec;
    if (!fs::is_regular_file(host, ec))
        throw RunFailure{ERROR_INSTALL_PACKAGE_OPEN_FAILED, packagePath_ + ": no such file"};
    try {
        package_ = sql::Connection(host, sql::Connection::Mode::ReadOnly);
        for (const char* table : {"_SummaryInformation", "Property", "Directory", "Feature",
                                  "FeatureComponents", "Component", "File"})
            if (!package_.hasTable(table))
                throw RunFailure{ERROR_INSTALL_PACKAGE_INVALID,
                                 packagePath_ + ": no table " + table};
        sql::Statement st(package_, "SELECT Value FROM _SummaryInformation WHERE PID = ?");
        st.bind(1, static_cast<int64_t>(PID_REVNUMBER));
        if (st.step()) packageCode_ = st.text(0);
    } catch (const sql::Error& e) {
        throw RunFailure{e.code() == SQLITE_NOTADB || e.code() == SQLITE_CORRUPT
                             ? ERROR_INSTALL_PACKAGE_INVALID
                             : ERROR_INSTALL_PACKAGE_OPEN_FAILED,
                         packagePath_ + ": " + e.what()};
    }
    sql::Statement tables(package_,
                          "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
    const auto& known = packageTables();
    while (tables.step()) {
        const std::string name = tables.text(0);
        if (std::find(known.begin(), known.end(), name) == known.end() &&
            name.rfind("_Installed", 0) && name.rfind("_Created", 0) && name != "_ProductProperty")
            messages_.logLine("The table " + name + " is not used by this engine.");
    }
    for (const char* table : {"ServiceInstall", "ServiceControl"}) {
        sql::Statement rows(package_, std::string("SELECT count(*) FROM ") + table);
        if (rows.step() && rows.integer(0) > 0)
            messages_.logLine(std::string("The ") + table +
                              " rows are not acted on by this engine.");
    }
}

void Session::loadProperties(const std::vector<std::pair<std::string, std::string>>& commandLine) {
    {
        sql::Statement st(package_, "SELECT Property, Value FROM Property");
        while (st.step())
            props_.set(st.text(0), decodeQuotes(st.text(1)));
    }
    productCode_ = props_.get("ProductCode");
    if (!isGuid(productCode_))
        throw RunFailure{ERROR_INSTALL_PACKAGE_INVALID, packagePath_ + ": no valid ProductCode"};
    productCode_ = text::upper(productCode_);

    std::string allUsers = props_.get("ALLUSERS");
    for (const auto& [name, value] : commandLine)
        if (name == "ALLUSERS") allUsers = value;
    perMachine_ = allUsers == "1" || allUsers == "2";
    using machine::KnownFolder;
    const std::pair<const char*, KnownFolder> folders[] = {
        {"ProgramFilesFolder", KnownFolder::ProgramFiles},
        {"SystemFolder", KnownFolder::System},
        {"WindowsFolder", KnownFolder::Windows},
        {"CommonAppDataFolder", KnownFolder::CommonAppData},
        {"AppDataFolder", KnownFolder::AppData},
        {"LocalAppDataFolder", KnownFolder::LocalAppData},
        {"ProgramMenuFolder", perMachine_ ? KnownFolder::CommonPrograms : KnownFolder::Programs},
        {"StartMenuFolder", perMachine_ ? KnownFolder::CommonStartMenu : KnownFolder::StartMenu},
        {"DesktopFolder", perMachine_ ? KnownFolder::CommonDesktop : KnownFolder::Desktop},
        {"PersonalFolder", KnownFolder::Personal},
        {"TempFolder", KnownFolder::Temp},
    };
    for (const auto& [name, folder] : folders)
        props_.set(name, withBackslash(machine::knownFolder(folder)));
    props_.set("CommonFilesFolder",
               withBackslash(machine::knownFolder(KnownFolder::ProgramFiles)) + "Common Files\\");
    const fs::path host = machine::toHost(packagePath_);
    props_.set("SourceDir", withBackslash(machine::toWindows(fs::absolute(host).parent_path())));
    for (const auto& [name, value] : commandLine)
        props_.set(name, value);
    if (props_.has("SRCDIR")) props_.set("SourceDir", withBackslash(props_.get("SRCDIR")));
}

void Session::resolveDirectories() {
    std::map<std::string, std::pair<std::string, std::string>> rows; // key -> (parent, DefaultDir)
    sql::Statement st(package_, "SELECT Directory, Directory_Parent, DefaultDir FROM Directory");
    while (st.step())
        rows[st.text(0)] = {st.text(1), st.text(2)};
    std::set<std::string> resolving;
    std::function<std::string(const std::string&)> resolve =
        [&](const std::string& key) -> std::string {
        if (auto done = directories_.find(key); done != directories_.end()) return done->second;
        if (!resolving.insert(key).second)
            throw RunFailure{ERROR_INSTALL_PACKAGE_INVALID, "the Directory rows loop at " + key};
        std::string path;
        const auto row = rows.find(key);
        std::string name = row == rows.end() ? "" : longName(row->second.second);
        if (const size_t colon = name.find(':'); colon != std::string::npos) name.erase(colon);
        if (!props_.get(key).empty()) {
            path = withBackslash(props_.get(key));
        } else if (row == rows.end() || row->second.first.empty() || row->second.first == key) {
            path = "C:\\";
            if (key != "TARGETDIR" && name != "SourceDir" && name != "." && !name.empty())
                path += name + "\\";
        } else {
            path = resolve(row->second.first);
            if (name != "." && !name.empty()) path = withBackslash(path + name);
        }
        directories_[key] = path;
        return path;
    };
    for (const auto& entry : rows)
        resolve(entry.first);
    for (const auto& [key, path] : directories_)
        if (!props_.has(key)) props_.set(key, path);
}

void Session::loadComponents() {
    sql::Statement st(package_, "SELECT Component, ComponentId, Directory_, Attributes, Condition, "
                                "KeyPath FROM Component ORDER BY rowid");
    while (st.step()) {
        ComponentRow c{st.text(0), text::upper(st.text(1)),        st.text(2), st.text(4),
                       st.text(5), static_cast<int>(st.integer(3))};
        if (!directories_.count(c.directory))
            throw RunFailure{ERROR_INSTALL_PACKAGE_INVALID,
                             "the component " + c.key + " names the unknown folder " + c.directory};
        componentOrder_.push_back(c.key);
        components_[c.key] = std::move(c);
    }
    sql::Statement files(package_, "SELECT File, Component_, FileName FROM File");
    while (files.step())
        if (auto c = components_.find(files.text(1)); c != components_.end())
            packageFiles_[files.text(0)] =
                directories_.at(c->second.directory) + longName(files.text(2));
}

// The components of the features in the list ("ALL": every feature); with no list and
// `levelDefault`, the features whose Level is 1 to INSTALLLEVEL.
std::set<std::string> Session::selectedComponents(const std::string& list, bool levelDefault) {
    std::set<std::string> features;
    const bool all = text::iequals(list, "ALL");
    const std::vector<std::string> named = splitList(list);
    long installLevel = 1;
    try {
        if (props_.has("INSTALLLEVEL")) installLevel = std::stol(props_.get("INSTALLLEVEL"));
    } catch (const std::exception&) {
    }
    sql::Statement f(package_, "SELECT Feature, Level FROM Feature");
    while (f.step()) {
        const std::string name = f.text(0);
        const int64_t level = f.integer(1);
        if (all            ? level > 0
            : list.empty() ? levelDefault && level >= 1 && level <= installLevel
                           : std::find(named.begin(), named.end(), name) != named.end())
            features.insert(name);
    }
    std::set<std::string> out;
    sql::Statement fc(package_, "SELECT Feature_, Component_ FROM FeatureComponents");
    while (fc.step())
        if (features.count(fc.text(0))) out.insert(fc.text(1));
    return out;
}

void Session::loadRecord() {
    if (!registered_) return;
    const fs::path cache = machine::toHost(cachedPackagePath(productCode_));
    std::error_code ec;
    if (!fs::is_regular_file(cache, ec)) {
        if (mode_ == Mode::Remove)
            throw RunFailure{ERROR_INSTALL_FAILURE,
                             "the install record " + cache.string() + " is missing"};
        messages_.logLine("The install record " + cache.string() +
                          " is missing; installing afresh.");
        return;
    }
    sql::Connection db(cache, sql::Connection::Mode::ReadOnly);
    old_ = loadInstallRecord(db);
    record_ = old_;
}

ProductInfo Session::productInfo() const {
    ProductInfo p;
    p.productCode = productCode_;
    p.packageCode = packageCode_;
    p.productName = props_.get("ProductName");
    p.version = props_.get("ProductVersion");
    p.publisher = props_.get("Manufacturer");
    p.language = props_.get("ProductLanguage");
    p.installLocation = props_.get("ARPINSTALLLOCATION");
    p.installSource = props_.get("SourceDir");
    p.packageName = machine::toHost(packagePath_).filename().string();
    p.perMachine = perMachine_;
    p.systemComponent = flagSet(props_, "ARPSYSTEMCOMPONENT");
    p.noRemove = flagSet(props_, "ARPNOREMOVE");
    p.noModify = flagSet(props_, "ARPNOMODIFY");
    p.noRepair = flagSet(props_, "ARPNOREPAIR");
    return p;
}

// ---- planning -------------------------------------------------------------------------------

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

// The host path of a file the run writes or removes. Like machine::toHost, an existing entry
// whose name differs only in case is the file; but each folder is listed once per run, not
// once per file.
fs::path Session::hostFile(const std::string& windowsPath) {
    const fs::path folder = machine::toHost(folderOf(windowsPath));
    const std::string name = fileNameOf(windowsPath);
    const fs::path exact = folder / name;
    std::error_code ec;
    if (fs::exists(fs::symlink_status(exact, ec))) return exact;
    auto [entries, fresh] = folderEntries_.try_emplace(folder.string());
    if (fresh)
        for (const auto& e : fs::directory_iterator(folder, ec))
            entries->second.emplace(text::lower(e.path().filename().string()),
                                    e.path().filename().string());
    auto match = entries->second.find(text::lower(name));
    if (match != entries->second.end()) return folder / match->second;
    entries->second.emplace(text::lower(name), name); // the run is about to make it
    return exact;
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
    for (const auto& folder : old_.folders)
        if (keys.count(folder.component))
            add(Action::CreateFolders, "Folder: " + folder.path, FolderCreation{folder});
    for (const auto& file : old_.files) {
        if (!keys.count(file.component)) continue;
        sql::Statement st(package_,
                          "SELECT f.Attributes, f.SourcePath, d.rowid, length(d.Data) FROM "
                          "File f LEFT JOIN _FileData d ON d.File_ = f.File WHERE f.File = ?");
        st.bind(1, file.key);
        if (!st.step()) continue; // the package no longer carries the file
        FileWrite w{file, 0, {}, (st.integer(0) & kFileExecutable) != 0, true};
        if (st.integer(0) & kFileEmbedded) {
            w.dataRow = st.integer(2);
            w.file.size = st.integer(3);
        } else {
            w.source = sourceFile(st.text(1));
            std::error_code ec;
            if (const auto size = fs::file_size(w.source, ec); !ec)
                w.file.size = static_cast<int64_t>(size);
        }
        add(Action::InstallFiles,
            "File: " + fileNameOf(file.path) + ",  Directory: " + folderOf(file.path) +
                ",  Size: " + std::to_string(w.file.size),
            w, std::max<int64_t>(w.file.size, 1));
    }
    for (const auto& s : old_.shortcuts)
        if (keys.count(s.component))
            add(Action::CreateShortcuts, "Shortcut: " + shortcutName(s.path),
                ShortcutWrite{s, true});
    for (const auto& v : old_.registry)
        if (keys.count(v.component))
            add(Action::WriteRegistryValues,
                "Key: " + reg::rootName(v.root) + "\\" + v.path + ", Name: " + v.name,
                ValueWrite{v, true});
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
        package_, "SELECT f.File, f.FileName, f.FileSize, f.Version, f.Attributes, f.SourcePath, "
                  "d.rowid, length(d.Data) FROM File f LEFT JOIN _FileData d ON d.File_ = f.File "
                  "WHERE f.Component_ = ? ORDER BY f.Sequence, f.rowid");
    files.bind(1, c.key);
    while (files.step()) {
        const std::string name = longName(files.text(1));
        FileWrite w;
        w.file = {files.text(0), c.key, folder + name, files.integer(2), {}, files.text(3)};
        const int attributes = static_cast<int>(files.integer(4));
        w.executable = (attributes & kFileExecutable) != 0;
        if (attributes & kFileEmbedded) {
            if (files.isNull(6))
                throw RunFailure{ERROR_INSTALL_PACKAGE_INVALID,
                                 "the package holds no data for the file " + w.file.key};
            w.dataRow = files.integer(6);
            w.file.size = files.integer(7);
        } else {
            w.source = sourceFile(files.text(5));
            std::error_code ec;
            const auto size = fs::file_size(w.source, ec);
            if (ec)
                throw RunFailure{ERROR_INSTALL_FAILURE,
                                 "Source file not found: " + w.source.string()};
            w.file.size = static_cast<int64_t>(size);
        }
        if (c.keyPath == w.file.key) rc.keyPath = w.file.path;
        add(Action::InstallFiles,
            "File: " + name + ",  Directory: " + folder + ",  Size: " + std::to_string(w.file.size),
            w, std::max<int64_t>(w.file.size, 1));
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
        add(Action::CreateShortcuts, "Shortcut: " + name, ShortcutWrite{s, false});
    }

    sql::Statement values(
        package_, "SELECT Registry, Root, Key, Name, Value FROM Registry WHERE Component_ = ?");
    values.bind(1, c.key);
    while (values.step()) {
        InstallRecord::RegistryValue v = parseRegistryValue(formatted(values.text(4)));
        v.key = values.text(0);
        v.component = c.key;
        v.root = registryRoot(static_cast<int>(values.integer(1)), perMachine_);
        v.path = formatted(values.text(2));
        v.name = formatted(values.text(3));
        while (!v.path.empty() && v.path.back() == '\\')
            v.path.pop_back();
        while (!v.path.empty() && v.path.front() == '\\')
            v.path.erase(0, 1);
        if (v.path.empty())
            throw RunFailure{ERROR_INSTALL_FAILURE,
                             "the Registry row " + v.key + " has an empty key"};
        if ((c.attributes & kComponentRegistryKeyPath) && c.keyPath == v.key)
            rc.keyPath = std::string(rootDigits(v.root)) + ":\\" + v.path + "\\" + v.name;
        add(Action::WriteRegistryValues,
            "Key: " + reg::rootName(v.root) + "\\" + v.path + ", Name: " + v.name,
            ValueWrite{v, false});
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
        v.path = formatted(removals.text(2));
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

// ---- execution --------------------------------------------------------------------------------

void Session::execute() {
    for (size_t i = 0; i < items_.size();) {
        const Action action = items_[i].action;
        const ActionText& text = kActions[static_cast<int>(action)];
        messages_.actionStart(text.name, text.description);
        messages_.progressStep(action == Action::InstallFiles ? 0 : kItemTicks);
        for (; i < items_.size() && items_[i].action == action; ++i) {
            messages_.actionData(items_[i].data);
            std::visit([this](const auto& what) { apply(what); }, items_[i].what);
        }
    }
}

void Session::apply(const FileWrite& w) {
    const fs::path target = hostFile(w.file.path);
    std::error_code ec;
    if (w.onlyIfMissing && fs::exists(target, ec)) {
        messages_.progressTicks(std::max<int64_t>(w.file.size, 1));
        return;
    }
    TrackedFolders(record_.createdFolders).create(target.parent_path());
    std::string temp =
        (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        throw std::runtime_error("cannot write to the folder " + target.parent_path().string());
    Sha256 hash;
    int64_t written = 0;
    auto put = [&](const char* data, size_t n) {
        for (size_t off = 0; off < n;) {
            const ssize_t k = ::write(fd, data + off, n - off);
            if (k < 0) throw std::runtime_error("cannot write " + temp);
            off += static_cast<size_t>(k);
        }
        hash.update(std::string_view(data, n));
        written += static_cast<int64_t>(n);
        messages_.progressTicks(static_cast<int64_t>(n));
    };
    try {
        std::string buffer(kChunk, '\0');
        if (w.dataRow) {
            sqlite3_blob* blob = nullptr;
            if (sqlite3_blob_open(package_.handle(), "main", "_FileData", "Data", w.dataRow, 0,
                                  &blob) != SQLITE_OK)
                throw std::runtime_error("cannot read the data of " + w.file.key);
            const int size = sqlite3_blob_bytes(blob);
            for (int off = 0; off < size;) {
                const int n = std::min<int>(static_cast<int>(kChunk), size - off);
                if (sqlite3_blob_read(blob, buffer.data(), n, off) != SQLITE_OK) {
                    sqlite3_blob_close(blob);
                    throw std::runtime_error("cannot read the data of " + w.file.key);
                }
                put(buffer.data(), static_cast<size_t>(n));
                off += n;
            }
            sqlite3_blob_close(blob);
        } else {
            std::ifstream in(w.source, std::ios::binary);
            if (!in) throw std::runtime_error("Source file not found: " + w.source.string());
            while (in) {
                in.read(buffer.data(), static_cast<std::streamsize>(kChunk));
                if (in.gcount() > 0) put(buffer.data(), static_cast<size_t>(in.gcount()));
            }
        }
        if (written == 0) messages_.progressTicks(1);
        ::fchmod(fd, w.executable ? 0755 : 0644);
        if (::close(fd) != 0) throw std::runtime_error("cannot write " + temp);
    } catch (...) {
        ::close(fd);
        ::unlink(temp.c_str());
        throw;
    }
    fs::rename(temp, target, ec);
    if (ec) {
        ::unlink(temp.c_str());
        throw std::runtime_error("cannot put " + target.string() + " in place: " + ec.message());
    }
    InstallRecord::File done = w.file;
    done.size = written;
    done.sha256 = hash.hex();
    upsert(record_.files, std::move(done), [](const InstallRecord::File& f) { return f.key; });
}

void Session::apply(const FileRemoval& r) {
    const fs::path target = hostFile(r.file.path);
    std::error_code ec;
    fs::remove(target, ec);
    if (ec) throw std::runtime_error("cannot remove " + target.string() + ": " + ec.message());
    TrackedFolders(record_.createdFolders).prune(target.parent_path());
}

void Session::apply(const FolderCreation& c) {
    TrackedFolders(record_.createdFolders).create(machine::toHost(c.folder.path));
    upsert(record_.folders, c.folder,
           [](const InstallRecord::Folder& f) { return f.component + "|" + f.key; });
}

void Session::apply(const FolderRemoval& r) {
    TrackedFolders(record_.createdFolders).prune(machine::toHost(r.folder.path));
}

void Session::apply(const ShortcutWrite& w) {
    const fs::path target = hostFile(w.shortcut.path);
    std::error_code ec;
    if (!(w.onlyIfMissing && fs::exists(target, ec))) {
        TrackedFolders(record_.createdFolders).create(target.parent_path());
        writeWhole(target, w.shortcut.content);
    }
    upsert(record_.shortcuts, w.shortcut, [](const InstallRecord::Shortcut& s) { return s.key; });
}

void Session::apply(const ShortcutRemoval& r) {
    const fs::path target = hostFile(r.shortcut.path);
    std::error_code ec;
    fs::remove(target, ec);
    if (ec) throw std::runtime_error("cannot remove " + target.string() + ": " + ec.message());
    TrackedFolders(record_.createdFolders).prune(target.parent_path());
}

void Session::apply(const ValueWrite& w) {
    TrackedRegistry tracked(registry_, record_.createdKeys);
    const auto& v = w.value;
    const auto existing = registry_.get(v.root, v.path, v.name);
    if (v.mode == 0) {
        if (!(w.onlyIfMissing && existing)) tracked.set(v.root, v.path, v.name, v.value);
    } else {
        std::vector<std::string> list;
        if (existing && existing->type == reg::Type::MultiSz)
            list = existing->strings;
        else if (existing && !existing->text.empty())
            list.push_back(existing->text);
        std::vector<std::string> added;
        for (const auto& s : v.value.strings)
            if (std::find(list.begin(), list.end(), s) == list.end()) added.push_back(s);
        list.insert(v.mode == 1 ? list.end() : list.begin(), added.begin(), added.end());
        if (!added.empty() || !existing)
            tracked.set(v.root, v.path, v.name, reg::Value::multi(list));
    }
    upsert(record_.registry, v, [](const InstallRecord::RegistryValue& r) { return r.key; });
}

void Session::apply(const ValueRemoval& r) {
    TrackedRegistry tracked(registry_, record_.createdKeys);
    const auto& v = r.value;
    if (v.mode == 0) {
        registry_.deleteValue(v.root, v.path, v.name);
    } else if (auto existing = registry_.get(v.root, v.path, v.name);
               existing && existing->type == reg::Type::MultiSz) {
        std::vector<std::string> list;
        for (const auto& s : existing->strings)
            if (std::find(v.value.strings.begin(), v.value.strings.end(), s) ==
                v.value.strings.end())
                list.push_back(s);
        if (list.empty())
            registry_.deleteValue(v.root, v.path, v.name);
        else
            registry_.setValue(v.root, v.path, v.name, reg::Value::multi(list));
    }
    tracked.prune(v.root, v.path);
}

void Session::apply(ProductStep step) {
    TrackedRegistry tracked(registry_, record_.createdKeys);
    const ProductInfo info = productInfo();
    switch (step) {
    case ProductStep::Register:
        for (const auto& c : old_.components)
            if (removed_.count(c.key)) unregisterComponent(tracked, c.componentId, productCode_);
        for (const auto& c : record_.components)
            if (!removed_.count(c.key))
                registerComponent(tracked, c.componentId, productCode_, c.keyPath);
        if (mode_ != Mode::Advertise) registerProduct(tracked, info);
        break;
    case ProductStep::Publish:
        publishProduct(tracked, info);
        break;
    case ProductStep::Unpublish: {
        for (const auto& c : old_.components)
            unregisterComponent(tracked, c.componentId, productCode_);
        unregisterProduct(tracked, productCode_, perMachine_);
        unpublishProduct(tracked, productCode_, perMachine_);
        const fs::path cache = machine::toHost(cachedPackagePath(productCode_));
        std::error_code ec;
        fs::remove(cache, ec);
        TrackedFolders(record_.createdFolders).prune(cache.parent_path());
        break;
    }
    }
}

// Keeps the package and the install record in the cache (not after a full removal).
void Session::finalize() {
    if (fullRemoval_) return;
    record_.removeComponents(removed_);
    record_.properties.clear();
    const std::set<std::string> hidden = hiddenProperties(props_);
    for (const auto& [name, value] : props_.all())
        if (!hidden.count(name)) record_.properties[name] = value;

    const fs::path cache = machine::toHost(cachedPackagePath(productCode_));
    TrackedFolders(record_.createdFolders).create(cache.parent_path());
    const fs::path temp = cache.parent_path() / ("." + cache.filename().string() + ".~new");
    std::error_code ec;
    fs::copy_file(machine::toHost(packagePath_), temp, fs::copy_options::overwrite_existing, ec);
    if (ec) throw std::runtime_error("cannot cache the package: " + ec.message());
    try {
        sql::Connection db(temp, sql::Connection::Mode::ReadWrite);
        saveInstallRecord(db, record_);
    } catch (...) {
        fs::remove(temp, ec);
        throw;
    }
    fs::rename(temp, cache, ec);
    if (ec) throw std::runtime_error("cannot cache the package: " + ec.message());
}

} // namespace

unsigned runInstall(std::string_view packagePath, std::string_view commandLine,
                    const MessageTargets& targets) {
    return Session(packagePath, targets).run(commandLine);
}

} // namespace bvs::msi

// One run of the installer: the command line, the package, the properties, the folders, the
// components and the record, then planning and execution. See session.h, and installer.h for
// the modes, the action order and the message stream.
#include "msi/session.h"

#include "machine/machine.h"
#include "machine/regular_file.h"
#include "msi/command_line.h"
#include "msi/guid.h"
#include "msi/package.h"
#include "msi/patch.h"
#include "process/crash_point.h"
#include "text/ascii.h"

#include <sqlcipher/sqlite3.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

namespace bvs::msi {
namespace exec {
namespace {

std::string withBackslash(std::string path) {
    if (path.empty()) return path;
    const char last = path.back();
    if (last != '\\' && last != '/') path += path.front() == '/' ? '/' : '\\';
    return path;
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

// "version 2.0", as the reasons of a patch's checks name a product's version.
std::string versionText(const std::string& version) {
    return version.empty() ? std::string("no version") : "version " + version;
}

// The ProductVersion of a package.
std::string versionOf(sql::Connection& package) {
    sql::Statement st(package, "SELECT Value FROM Property WHERE Property = 'ProductVersion'");
    return st.step() ? st.text(0) : std::string();
}

// Why the cached copy of the patch `code` at `cached` cannot be merged into a package of
// `product` at `version` ("" when it can): what stands there instead. Its type is looked at
// before it is opened, so that a FIFO or a device there is never read.
std::string cachedPatchFault(const std::string& cached, const std::string& code,
                             const std::string& product, const std::string& version) try {
    const fs::path host = machine::toHost(cached);
    if (const machine::RegularFile file(host); !file.ok()) return file.why();
    sql::Connection db(host, sql::Connection::Mode::ReadOnly);
    const std::optional<PatchInfo> info = readPatchInfo(db);
    if (!info) return "it is no patch";
    if (!text::iequals(info->code, code)) return "it is the patch " + info->code + ", not " + code;
    if (std::none_of(info->targets.begin(), info->targets.end(),
                     [&](const std::string& t) { return text::iequals(t, product); }))
        return "it is no patch of " + product;
    if (const auto wanted = info->targetVersions.find(product);
        wanted != info->targetVersions.end() && wanted->second != version)
        return "it updates " + versionText(wanted->second) + ", and the patches before it leave " +
               versionText(version);
    return {};
} catch (const std::exception& e) {
    return std::string("it cannot be read: ") + e.what();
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

// A package or patch file that is no regular file is refused before anything opens it: SQLite
// would wait on a FIFO without end, or read a device. `named` is the file as the caller gave it.
void refuseUnreadable(const fs::path& host, std::string_view named, unsigned code) {
    if (const std::string why = machine::readFault(host); !why.empty())
        throw RunFailure{code, std::string(named) + " cannot be used: " + why};
}

} // namespace

std::string fileNameOf(const std::string& windowsPath) {
    const size_t cut = windowsPath.find_last_of("\\/");
    return cut == std::string::npos ? windowsPath : windowsPath.substr(cut + 1);
}

std::string folderOf(const std::string& windowsPath) {
    const size_t cut = windowsPath.find_last_of("\\/");
    return cut == std::string::npos ? std::string() : windowsPath.substr(0, cut + 1);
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

unsigned Session::run(std::string_view commandLine, std::string_view patchPath) {
    messages_.logBanner(true);
    unsigned code = ERROR_SUCCESS;
    bool started = false, committed = false;
    std::optional<InstallLock> lock;
    try {
        auto items = parseCommandLine(commandLine);
        if (!items)
            // The line itself is not logged: its values may be secrets.
            throw RunFailure{ERROR_INVALID_COMMAND_LINE, "The command line is malformed."};
        lock.emplace();
        recoverInterruptedRuns([this](std::string_view line) { messages_.logLine(line); });
        journal_ = std::make_unique<UndoJournal>();
        if (!patchPath.empty()) {
            preparePatch(patchPath);
        } else {
            std::optional<std::string> remove; // REMOVE as the command line gives it
            for (const auto& [name, value] : *items)
                if (name == "REMOVE") remove = value;
            mergeCachedPatches(remove);
        }
        openPackage();
        loadProperties(*items);

        if (!props_.get("REMOVE").empty())
            mode_ = Mode::Remove;
        else if (!props_.get("ADVERTISE").empty())
            mode_ = Mode::Advertise;
        // A removal needs the install record alone: a product whose registration went some
        // other way than a removal (which takes both) is still removed from its record.
        if (!registered_ &&
            ((mode_ == Mode::Remove && !haveRecord_) || !props_.get("REINSTALL").empty()))
            throw RunFailure{ERROR_UNKNOWN_PRODUCT, productCode_ + " is not installed"};
        if (mode_ == Mode::Remove && !haveRecord_)
            throw RunFailure{ERROR_INSTALL_FAILURE, "the install record " +
                                                        cachedPackagePath(productCode_) +
                                                        " cannot be used: " + recordFault_};
        if (registered_ && !text::iequals(registered_->packageCode, packageCode_) &&
            text::lower(props_.get("REINSTALLMODE")).find('v') == std::string::npos)
            throw RunFailure{ERROR_PRODUCT_VERSION, productCode_ +
                                                        " is installed from the package " +
                                                        registered_->packageCode};
        if (registered_) perMachine_ = registered_->perMachine;
        // A removal works from the install record alone: a faulty row never blocks it.
        if (mode_ != Mode::Remove) refuseFaultyRows();
        if (mode_ == Mode::Install) loadChecksums();
        resolveDirectories();
        loadComponents();

        started = true;
        messages_.initialize();
        messages_.commonData(props_.get("ProductName"));
        messages_.actionStart("InstallValidate", "Validating install");
        if (touched_ && mode_ == Mode::Install) checkPatchedData();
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
        refuseSharedTargets();
        int64_t total = 0;
        for (const auto& action : items_)
            for (const auto& item : action)
                total += item.ticks;
        messages_.progressReset(total);
        execute();
        finalize();
        journal_->commit();
        committed = true;
        process::crashPoint("package-committed"); // test hook: a crash just after the commit
        // The journal's folder kept the drive folder from being taken back with the product.
        const fs::path drive = machine::toHost("C:\\Config.Msi").parent_path();
        if (old_.createdFolders.count(machine::toWindows(drive))) {
            std::error_code ec;
            fs::remove(drive, ec); // only when empty
        }
        if (rebootRequired_) code = ERROR_SUCCESS_REBOOT_REQUIRED;
    } catch (const RunCancelled&) {
        code = ERROR_INSTALL_USEREXIT;
        messages_.logLine("The installation was cancelled.");
    } catch (const RunFailure& f) {
        code = f.code;
        messages_.logLine(f.why);
    } catch (const std::exception& e) {
        code = ERROR_INSTALL_FAILURE;
        messages_.logLine(std::string("Error: ") + e.what());
    }
    messages_.honourCancel(false);
    if (journal_ && !committed) rollback(started);
    if (started) {
        const std::string what = mode_ == Mode::Remove ? "Removal" : "Installation";
        messages_.info(
            "Product: " + props_.get("ProductName") + " -- " +
            (committed ? what + " completed successfully." : what + " operation failed."));
        messages_.propertyDump(props_);
        messages_.terminate();
    }
    messages_.logLine("Result " + std::to_string(code) + ": " + statusText(code));
    messages_.logBanner(false);
    return code;
}

// Undoes the run's changes; the handler sees the rollback when the run had begun its stream.
void Session::rollback(bool announce) {
    blobs_.reset();
    package_.close();
    // A copy into the cache that is under way ends first; its file goes with the journal.
    cacheCopy_.reset();
    cache_.reset();
    if (announce) messages_.rollbackStart(static_cast<int64_t>(journal_->size()));
    journal_->rollback(
        registry_,
        [&](const std::string& text) {
            if (announce) messages_.rollbackItem(text);
        },
        [&](const std::string& why) { messages_.logLine(why); });
    journal_.reset();
}

// A patch run works on a copy of the installed product's cached package, in the run's journal
// folder, with the patch merged into it.
void Session::preparePatch(std::string_view patchPath) {
    const fs::path host = machine::toHost(patchPath);
    std::error_code ec;
    refuseUnreadable(host, patchPath, ERROR_PATCH_PACKAGE_OPEN_FAILED);
    std::optional<PatchInfo> info;
    std::string fault;
    try {
        sql::Connection patch(host, sql::Connection::Mode::ReadOnly);
        info = readPatchInfo(patch);
        // The merge keeps one row of each key: a patch that brings two is damaged.
        if (info) fault = duplicateKeyFault(patch);
    } catch (const sql::Error& e) {
        throw RunFailure{e.code() == SQLITE_NOTADB || e.code() == SQLITE_CORRUPT
                             ? ERROR_PATCH_PACKAGE_INVALID
                             : ERROR_PATCH_PACKAGE_OPEN_FAILED,
                         std::string(patchPath) + ": " + e.what()};
    }
    if (!info || info->code.empty())
        throw RunFailure{ERROR_PATCH_PACKAGE_INVALID, std::string(patchPath) + " is not a patch"};
    if (!fault.empty())
        throw RunFailure{ERROR_PATCH_PACKAGE_INVALID, std::string(patchPath) + ": " + fault};
    // The first of its products that is installed at the version the patch updates; a patch
    // for another version of an installed product would merge rows made for another build.
    std::optional<RegisteredProduct> product;
    std::string otherVersion;
    for (const auto& target : info->targets) {
        const std::string code = text::upper(target);
        auto found = findProduct(registry_, code);
        if (!found || !found->installed) continue;
        if (const auto wanted = info->targetVersions.find(code);
            wanted != info->targetVersions.end()) {
            const std::string installed =
                productProperty(registry_, *found, code, "VersionString").value_or("");
            if (installed != wanted->second) {
                if (otherVersion.empty())
                    otherVersion = "the patch updates " + versionText(wanted->second) + " of " +
                                   code + ", and " + versionText(installed) + " is installed";
                continue;
            }
        }
        product = std::move(found);
        productCode_ = code;
        break;
    }
    if (!product)
        throw RunFailure{ERROR_PATCH_TARGET_NOT_FOUND,
                         otherVersion.empty() ? "no product the patch applies to is installed"
                                              : otherVersion};
    patchCode_ = text::upper(info->code);
    patchFile_ = host;
    patchName_ = host.filename().string();
    packageName_ = productProperty(registry_, *product, productCode_, "PackageName").value_or("");
    sourceDir_ = productProperty(registry_, *product, productCode_, "InstallSource").value_or("");

    const fs::path merged = journal_->folder() / "patched.msi";
    fs::copy_file(machine::toHost(cachedPackagePath(productCode_)), merged, ec);
    if (ec)
        throw RunFailure{ERROR_INSTALL_FAILURE,
                         "cannot copy the cached package of " + productCode_ + ": " + ec.message()};
    try {
        sql::Connection db(merged, sql::Connection::Mode::ReadWrite);
        MergedPatch merged = mergePatch(db, host);
        touched_ = std::move(merged.components);
        patchedFiles_ = std::move(merged.files);
    } catch (const sql::Error& e) {
        throw RunFailure{ERROR_PATCH_PACKAGE_INVALID,
                         std::string(patchPath) + " cannot be merged: " + e.what()};
    }
    packagePath_ = merged.string();
}

// A run of the package that an installed product was installed from (its package code) works
// on a copy of it with the patches applied to the product merged in, from their cached copies
// and in the order they were applied, as Windows Installer applies a product's patches to every
// later run of its package: a repair from the original package keeps what the patches brought.
// Each cached copy must be that patch of this product, for the version the patches before it
// leave: a copy that is missing or is anything else fails the run before anything changes.
// A removal (REMOVE from the command line `remove`, else from the Property table) merges
// nothing: it works from the install record alone, and a copy it cannot use never blocks it.
void Session::mergeCachedPatches(const std::optional<std::string>& remove) {
    if (remove && !remove->empty()) return;
    const fs::path host = machine::toHost(packagePath_);
    refuseUnreadable(host, packagePath_, ERROR_INSTALL_PACKAGE_OPEN_FAILED);
    std::string product, code;
    try {
        sql::Connection db(host, sql::Connection::Mode::ReadOnly);
        if (!db.hasTable("Property") || !db.hasTable("_SummaryInformation")) return;
        if (!remove) {
            sql::Statement r(db, "SELECT Value FROM Property WHERE Property = 'REMOVE'");
            if (r.step() && !r.text(0).empty()) return;
        }
        sql::Statement p(db, "SELECT Value FROM Property WHERE Property = 'ProductCode'");
        if (p.step()) product = text::upper(p.text(0));
        sql::Statement c(db, "SELECT Value FROM _SummaryInformation WHERE PID = ?");
        c.bind(1, static_cast<int64_t>(PID_REVNUMBER));
        if (c.step()) code = c.text(0);
    } catch (const std::exception&) {
        return; // opening the package says what is wrong with it
    }
    std::error_code ec;
    // The cached package holds the patches already.
    if (!isGuid(product) || fs::equivalent(host, machine::toHost(cachedPackagePath(product)), ec))
        return;
    const auto registered = findProduct(registry_, product);
    if (!registered || !registered->installed || !text::iequals(registered->packageCode, code))
        return;
    const auto patches = productPatches(registry_, *registered, product);
    if (patches.empty()) return;
    const fs::path merged = journal_->folder() / "patched.msi";
    fs::copy_file(host, merged, ec);
    if (ec)
        throw RunFailure{ERROR_INSTALL_PACKAGE_OPEN_FAILED,
                         packagePath_ + ": cannot copy: " + ec.message()};
    sql::Connection db(merged, sql::Connection::Mode::ReadWrite);
    for (const auto& patch : patches) {
        const std::string cached = cachedPatchPath(patch);
        // A patch that cannot be read leaves the run nothing sound to do: without it, the run
        // would take back part of what it brought and keep the rest, while the product still
        // lists it. It is asked for as a missing source is, before anything changes.
        for (int retries = 0;; ++retries) {
            const std::string fault = cachedPatchFault(cached, patch, product, versionOf(db));
            if (fault.empty()) break;
            messages_.logLine("The patch " + patch + " of " + product + " cannot be read from " +
                              cached + ": " + fault + ".");
            const std::string text = "Error 1311. Source file not found: " + cached + " (" + fault +
                                     "). Verify that the file exists and that you can access it.";
            const int answer =
                messages_.send(INSTALLMESSAGE_ERROR | MB_ICONERROR | MB_RETRYCANCEL, text);
            if (answer != IDRETRY) throw RunFailure{ERROR_INSTALL_FAILURE, text};
            if (retries == kMaxRetries)
                throw RunFailure{ERROR_INSTALL_FAILURE, text + " (given up after " +
                                                            std::to_string(kMaxRetries) +
                                                            " retries)"};
        }
        try {
            mergePatch(db, machine::toHost(cached));
        } catch (const sql::Error& e) {
            throw RunFailure{ERROR_INSTALL_FAILURE,
                             "the patch " + cached + " cannot be merged: " + e.what()};
        }
    }
    givenPackage_ = packagePath_;
    packagePath_ = merged.string();
}

void Session::openPackage() {
    const fs::path host = machine::toHost(packagePath_);
    refuseUnreadable(host, packagePath_, ERROR_INSTALL_PACKAGE_OPEN_FAILED);
    try {
        package_ = sql::Connection(host, sql::Connection::Mode::ReadOnly);
        // The run reads the package from one snapshot, which no writer can change under it.
        package_.holdReadTransaction();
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
}

// Every key of the package's tables must be unique, its File and Directory rows must keep every
// file inside its folder, and every file must belong to a component: a package that breaks
// this is invalid.
void Session::refuseFaultyRows() {
    std::string fault = duplicateKeyFault(package_);
    if (fault.empty()) fault = fileAndDirectoryRowFault(package_);
    if (!fault.empty())
        throw RunFailure{ERROR_INSTALL_PACKAGE_INVALID, packagePath_ + ": " + fault};
}

// The checksums the package records for its files' data. An older package has no _FileHash
// table, and its files are checked against their File rows' sizes only: the log says so. A
// package with the table records a checksum for each file: a file it has none for (no row, an
// empty or NULL one) is refused when its data is to be written, as data that does not match is.
void Session::loadChecksums() {
    checksumsRequired_ = package_.hasTable("_FileHash");
    if (!checksumsRequired_) {
        messages_.logLine("The package records no checksums of its files' data (it was built "
                          "before they were kept): each file is checked against its size only.");
        return;
    }
    sql::Statement st(package_, "SELECT File_, SHA256 FROM _FileHash");
    while (st.step())
        if (!st.isNull(1) && !st.text(1).empty()) checksums_[st.text(0)] = text::lower(st.text(1));
}

void Session::loadProperties(const std::vector<std::pair<std::string, std::string>>& commandLine) {
    std::map<std::string, std::string> table;
    {
        sql::Statement st(package_, "SELECT Property, Value FROM Property");
        while (st.step())
            table[st.text(0)] = decodeQuotes(st.text(1));
    }
    productCode_ = table["ProductCode"];
    if (!isGuid(productCode_))
        throw RunFailure{ERROR_INSTALL_PACKAGE_INVALID, packagePath_ + ": no valid ProductCode"};
    productCode_ = text::upper(productCode_);
    registered_ = findProduct(registry_, productCode_);
    std::string remove = table["REMOVE"];
    for (const auto& [name, value] : commandLine)
        if (name == "REMOVE") remove = value;
    loadRecord(!remove.empty());

    for (const auto& [name, value] : table)
        props_.set(name, value);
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
    if (touched_) {
        props_.set("SourceDir", sourceDir_);
    } else {
        const fs::path host = machine::toHost(givenPackage());
        props_.set("SourceDir",
                   withBackslash(machine::toWindows(fs::absolute(host).parent_path())));
    }
    // An installed product keeps the properties it was installed with, unless this package
    // changes them; what the run is asked to do comes from its own command line.
    static const std::set<std::string> runControl = {"ADDLOCAL",      "ADVERTISE", "REINSTALL",
                                                     "REINSTALLMODE", "REMOVE",    "PATCH",
                                                     "SourceDir",     "SRCDIR"};
    for (const auto& [name, value] : old_.properties)
        if (!runControl.count(name) && !changedProperties_.count(name)) props_.set(name, value);
    for (const auto& [name, value] : commandLine) {
        props_.set(name, value);
        if (value.empty())
            givenEmpty_.insert(name);
        else
            givenEmpty_.erase(name);
    }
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
        // A folder given as a property is taken as it stands, and so it must be a full path of
        // the machine: only such a path names the same folder wherever the run was started,
        // and none leads out of the machine. The folders the rows make of it are held to the
        // same rule. A removal works from its install record, and no folder blocks it.
        const bool checked = mode_ != Mode::Remove;
        const auto refuseFaulty = [&](const std::string& what, const std::string& folder) {
            if (!checked) return;
            if (const std::string why = machine::fullPathFault(folder); !why.empty())
                throw RunFailure{ERROR_INSTALL_FAILURE, what + " is \"" + folder + "\": " + why};
        };
        if (const std::string given = props_.get(key);
            !given.empty() || (checked && givenEmpty_.count(key))) {
            refuseFaulty("the folder property " + key, given);
            path = withBackslash(given);
        } else {
            if (row == rows.end() || row->second.first.empty() || row->second.first == key) {
                path = "C:\\";
                if (key != "TARGETDIR" && name != "SourceDir" && name != "." && !name.empty())
                    path += name + "\\";
            } else {
                path = resolve(row->second.first);
                if (name != "." && !name.empty()) path = withBackslash(path + name);
            }
            refuseFaulty("the folder " + key, path);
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

// The install record of a registered product (for a removal, also of one whose registration is
// gone), and what this run's package changes against the cached package: Property values, and
// rows of the tables whose rows are formatted again on repair.
void Session::loadRecord(bool removal) {
    if (!registered_ && !removal) return;
    // A cached package that cannot be read as one (a link out of the machine's drives among
    // the rest) is taken for a missing one, and nothing is read through such a link.
    const std::string windows = cachedPackagePath(productCode_);
    fs::path cache;
    try {
        cache = machine::toHost(windows);
        recordFault_ = machine::readFault(cache);
    } catch (const machine::PathOutsideDrive& e) {
        recordFault_ = e.what();
    }
    if (!recordFault_.empty()) {
        if (registered_)
            messages_.logLine("The install record " + windows + " cannot be used: " + recordFault_ +
                              ".");
        return;
    }
    sql::Connection db(cache, sql::Connection::Mode::ReadOnly);
    old_ = loadInstallRecord(db);
    record_ = old_;
    haveRecord_ = true;

    auto rows = [](sql::Connection& from, const std::string& sql) {
        std::map<std::string, std::string> out;
        sql::Statement st(from, sql);
        while (st.step()) {
            std::string row;
            for (int c = 1; c < st.columns(); ++c)
                row += (st.isNull(c) ? std::string("\x01") : st.text(c)) + '\0';
            out[st.text(0)] = row;
        }
        return out;
    };
    auto compare = [&](const std::string& sql, auto&& changed) {
        const auto now = rows(package_, sql), before = rows(db, sql);
        for (const auto& [key, row] : now) {
            const auto old = before.find(key);
            if (old == before.end() || old->second != row) changed(key);
        }
    };
    compare("SELECT Property, Value FROM Property",
            [&](const std::string& name) { changedProperties_.insert(name); });
    compare("SELECT Registry, Root, Key, Name, Value, Component_ FROM Registry",
            [&](const std::string& key) { changedRows_.emplace("Registry", key); });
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
    p.packageName = touched_ ? packageName_ : machine::toHost(givenPackage()).filename().string();
    p.perMachine = perMachine_;
    p.systemComponent = flagSet(props_, "ARPSYSTEMCOMPONENT");
    p.noRemove = flagSet(props_, "ARPNOREMOVE");
    p.noModify = flagSet(props_, "ARPNOMODIFY");
    p.noRepair = flagSet(props_, "ARPNOREPAIR");
    return p;
}

// The host path of a file the run writes or removes. Like machine::toHost, an existing entry
// whose name differs only in case is the file; but each folder is mapped and listed once per
// run, not once per file. `there` tells whether the folder held an entry of that name when
// listed (or the run has asked for the name before): when false, nothing is there to look at.
fs::path Session::hostFile(const std::string& windowsPath, bool* there) {
    const std::string windowsFolder = folderOf(windowsPath);
    auto mapped = hostFolders_.find(windowsFolder);
    if (mapped == hostFolders_.end())
        mapped = hostFolders_.emplace(windowsFolder, machine::toHost(windowsFolder)).first;
    const fs::path& folder = mapped->second;
    const std::string name = fileNameOf(windowsPath);
    auto [entries, fresh] = folderEntries_.try_emplace(folder.string());
    FolderEntries& e = entries->second;
    if (fresh) {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(folder, ec)) {
            std::string found = entry.path().filename().string();
            if (entry.is_symlink(ec)) e.links.insert(found);
            e.caseless.emplace(text::lower(found), found);
            e.names.insert(std::move(found));
        }
    }
    if (there) *there = true;
    std::string found = name;
    if (!e.names.count(name)) {
        const std::string lower = text::lower(name);
        if (const auto match = e.caseless.find(lower); match != e.caseless.end()) {
            found = match->second;
        } else {
            if (there) *there = false;
            // The run is about to make it.
            e.caseless.emplace(lower, name);
            e.names.insert(name);
        }
    }
    // A link in the file's place is looked at as the machine looks at every path: one that
    // leads out of the machine's drives is refused.
    if (e.links.count(found)) machine::toHost(windowsPath);
    return folder / found;
}

} // namespace exec

unsigned runInstall(std::string_view packagePath, std::string_view commandLine,
                    const MessageTargets& targets) {
    return exec::Session(packagePath, targets).run(commandLine);
}

unsigned runPatch(std::string_view patchPath, std::string_view commandLine,
                  const MessageTargets& targets) {
    return exec::Session({}, targets).run(commandLine, patchPath);
}

unsigned runRecovery(const MessageTargets& targets, int& rolledBack) {
    rolledBack = 0;
    Messenger messages(targets);
    try {
        exec::InstallLock lock;
        rolledBack = recoverInterruptedRuns([&](std::string_view line) { messages.logLine(line); });
    } catch (const exec::RunFailure& f) {
        messages.logLine(f.why);
        return f.code;
    }
    return ERROR_SUCCESS;
}

} // namespace bvs::msi

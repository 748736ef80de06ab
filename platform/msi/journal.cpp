// The undo journal. See journal.h.
#include "msi/journal.h"

#include "machine/machine.h"
#include "services/services.h"
#include "text/split.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <system_error>

namespace fs = std::filesystem;

namespace bvs::msi {
namespace {

// The name of the record list inside each run's folder; recovery looks for it in every subfolder
// of the config folder to date and read a run.
constexpr const char* kList = "rollback.rbs";

// The host path that machine::toHost gives for C:\Config.Msi, the parent of every run's journal
// folder.
fs::path configFolder() {
    return machine::toHost("C:\\Config.Msi");
}

// Escapes only the characters that would break a line or a tab split, as '%' plus two uppercase
// hex digits of the byte: a tab becomes "%09" and a '%' becomes "%25". Because '%' is escaped too,
// every '%' in an encoded field starts an escape.
std::string encodeField(std::string_view field) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (const char c : field) {
        if (c == '%' || c == '\t' || c == '\n' || c == '\r' || c == '\0') {
            out += '%';
            out += hex[static_cast<unsigned char>(c) >> 4];
            out += hex[static_cast<unsigned char>(c) & 15];
        } else {
            out += c;
        }
    }
    return out;
}

// The inverse of encodeField: a '%' with at least two characters after it is read as a hex escape,
// and a '%' nearer the end is kept as it is.
std::string decodeField(std::string_view field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '%' && i + 2 < field.size()) {
            out += static_cast<char>(std::stoi(std::string(field.substr(i + 1, 2)), nullptr, 16));
            // Together with the loop's ++i, this steps past both digits. For "a%09b" the output is
            // 'a', a tab, then 'b'.
            i += 2;
        } else {
            out += field[i];
        }
    }
    return out;
}

// Splits on raw tabs first and decodes after, so a tab escaped inside a field stays inside that
// field.
std::vector<std::string> splitRecord(const std::string& line) {
    std::vector<std::string> fields = text::split(line, '\t');
    for (auto& f : fields)
        f = decodeField(f);
    return fields;
}

// The records of a list file: whole lines only (a line cut short by a kill is dropped).
std::vector<std::vector<std::string>> readList(const fs::path& file) {
    // A list that cannot be opened reads as empty text, so it yields no records.
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::vector<std::string>> records;
    size_t start = 0;
    // Only text ended by '\n' becomes a record; anything after the last line end is never split.
    for (size_t end = text.find('\n'); end != std::string::npos;
         start = end + 1, end = text.find('\n', start))
        records.push_back(splitRecord(text.substr(start, end - start)));
    return records;
}

// A root is stored as its integer value, and rootOf reads it back with stoi.
std::string rootField(reg::Root root) {
    return std::to_string(static_cast<int>(root));
}

reg::Root rootOf(const std::string& field) {
    return static_cast<reg::Root>(std::stoi(field));
}

std::string keyText(reg::Root root, const std::string& key) {
    return reg::rootName(root) + "\\" + key;
}

// A registry call of an undo that must succeed.
void must(long rc, const std::string& what) {
    if (rc != reg::ERROR_SUCCESS)
        throw std::runtime_error("cannot restore " + what + " (registry error " +
                                 std::to_string(rc) + ")");
}

// Undoes one record; returns the text that names it.
std::string undo(const std::vector<std::string>& r, reg::Registry& registry) {
    // at() throws on a record with too few fields, and undoAll catches that like any other failed
    // undo.
    const std::string& kind = r.at(0);
    std::error_code ec;
    if (kind == "F") {
        const fs::path target = r.at(1), backup = r.at(2), temp = r.at(3);
        // The temporary file goes first, with errors ignored, because the change may have stopped
        // before it was made.
        if (!temp.empty()) fs::remove(temp, ec);
        if (!backup.empty()) {
            // The backup is moved back only if it exists, so a change noted before its backup was
            // made undoes cleanly. symlink_status also counts a backup that is itself a symlink.
            if (fs::exists(fs::symlink_status(backup, ec))) moveFile(backup, target);
        } else if (!target.empty()) {
            // A target that is already gone is not an error for remove with an error code; any
            // other failure throws.
            fs::remove(target, ec);
            if (ec) throw fs::filesystem_error("cannot delete", target, ec);
        }
        return "File: " + machine::toWindows(target.empty() ? temp : target);
    }
    if (kind == "D") {
        fs::remove(r.at(1), ec); // refused while the folder holds anything
        return "Folder: " + machine::toWindows(r.at(1));
    }
    if (kind == "R") {
        // The folder is made again only when it is missing. The mode was written in octal by
        // folderRemoved, so "755" gives 0755.
        if (!fs::exists(r.at(1), ec) && ::mkdir(r.at(1).c_str(), std::stoul(r.at(2), nullptr, 8)))
            throw std::system_error(errno, std::generic_category(), "cannot make " + r.at(1));
        return "Folder: " + machine::toWindows(r.at(1));
    }
    if (kind == "V") {
        const reg::Root root = rootOf(r.at(1));
        // Fields: root, key, name, kind, type, data. Kind "1" writes the old value back; any other
        // kind deletes the value, and that deletion's status is not checked.
        if (r.at(4) == "1")
            must(registry.setValue(root, r.at(2), r.at(3),
                                   reg::decodeValue(r.at(3),
                                                    static_cast<reg::Type>(std::stoul(r.at(5))),
                                                    r.at(6))),
                 keyText(root, r.at(2)));
        else
            registry.deleteValue(root, r.at(2), r.at(3));
        return "Key: " + keyText(root, r.at(2)) + ", Name: " + r.at(3);
    }
    if (kind == "K") {
        // The status of deleteTree is not checked.
        registry.deleteTree(rootOf(r.at(1)), r.at(2));
        return "Key: " + keyText(rootOf(r.at(1)), r.at(2));
    }
    if (kind == "T") {
        const reg::Root root = rootOf(r.at(1));
        const std::string& key = r.at(2);
        // With whole "1" the key and all its subkeys are removed before the rebuild; otherwise
        // only the key's own values go and its subkeys stay.
        if (r.at(3) == "1") {
            registry.deleteTree(root, key);
        } else {
            std::vector<reg::Value> values;
            registry.enumValues(root, key, values);
            for (const auto& v : values)
                registry.deleteValue(root, key, v.name);
        }
        // Snapshots start at field 5, each as path, count, then count triples of name, type and
        // data. For T r k 0 1 "" 2 a t x b t y, field 5 is "", field 6 is 2, and the values sit at
        // fields 7–9 and 10–12.
        size_t at = 5;
        for (size_t k = 0, keys = std::stoul(r.at(4)); k < keys; ++k) {
            // An empty path is the recorded key itself. Keys are created in record order, which
            // captureKey makes parents first.
            const std::string path = r.at(at).empty() ? key : key + "\\" + r.at(at);
            must(registry.createKey(root, path), keyText(root, path));
            const size_t values = std::stoul(r.at(at + 1));
            at += 2;
            for (size_t v = 0; v < values; ++v, at += 3)
                must(
                    registry.setValue(
                        root, path, r.at(at),
                        reg::decodeValue(r.at(at), static_cast<reg::Type>(std::stoul(r.at(at + 1))),
                                         r.at(at + 2))),
                    keyText(root, path));
        }
        return "Key: " + keyText(root, key);
    }
    if (kind == "S") {
        const std::string& name = r.at(1);
        const svc::State state = svc::queryState(name);
        // "1" means the run started the service, so it is stopped unless it is already stopped or
        // gone; "0" means it was stopped, so it is started only from Stopped. Other states are
        // left alone.
        if (r.at(2) == "1" && state != svc::State::Stopped && state != svc::State::NotInstalled) {
            svc::stopService(name);
            svc::waitSettled(name, kServiceWaitMs);
        } else if (r.at(2) == "0" && state == svc::State::Stopped) {
            svc::startService(name);
            svc::waitSettled(name, kServiceWaitMs);
        }
        return "Service: " + name;
    }
    // P, N, C and unknown kinds have nothing to undo and return "", so undoAll reports nothing for
    // them.
    return "";
}

// Undoes the records newest first, so each undo sees the state that the later changes left behind.
void undoAll(const std::vector<std::vector<std::string>>& records, reg::Registry& registry,
             const std::function<void(const std::string&)>& item,
             const std::function<void(const std::string&)>& failed) {
    // An N record follows its F record in the list, so walking backwards meets the N first. A
    // multiset lets two N records for one target each cancel one F record.
    std::multiset<std::string> found; // targets of N records, for the F record before each
    for (auto r = records.rbegin(); r != records.rend(); ++r) {
        if (r->at(0) == "N") {
            found.insert(r->at(1));
            continue;
        }
        // Only an F record with neither backup nor temporary file, a file written in place, can be
        // cancelled. For "F x" then "N x", x is inserted and then erased, and x is kept.
        if (r->at(0) == "F" && r->at(2).empty() && r->at(3).empty()) {
            if (const auto f = found.find(r->at(1)); f != found.end()) {
                found.erase(f);
                continue;
            }
        }
        // Each record has its own try, so one failed undo does not stop the rest. `item` is called
        // only for records that produced a name.
        try {
            const std::string text = undo(*r, registry);
            if (item && !text.empty()) item(text);
        } catch (const std::exception& e) {
            if (failed) failed(std::string("Rollback of a ") + r->at(0) + " record: " + e.what());
        }
    }
}

// Deletes a journal's folder, then C:\Config.Msi and the folders the journal made on the way
// to it (its P records) when nothing else is left in them.
void removeFolder(const fs::path& folder, const std::vector<std::vector<std::string>>& records) {
    // Every step ignores errors. Removing C:\Config.Msi fails while other runs' folders remain in
    // it. P records are kept deepest first, so each parent is already empty when its turn comes.
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::remove(configFolder(), ec);
    for (const auto& r : records)
        if (r.at(0) == "P") fs::remove(r.at(1), ec);
}

} // namespace

// A rename is tried first; only a cross-device error falls back to copy-and-remove, and any other
// error throws. The removal of the source throws if it fails.
void moveFile(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::rename(from, to, ec);
    if (!ec) return;
    if (ec != std::errc::cross_device_link) throw fs::filesystem_error("cannot move", from, to, ec);
    keepCopy(from, to);
    fs::remove(from);
}

void keepCopy(const fs::path& from, const fs::path& to) {
    // A hard link gives `to` the same file without copying any data.
    if (::link(from.c_str(), to.c_str()) == 0) return;
    // A copy is made under another name and renamed, so that `to` is never a partial copy.
    const fs::path part = to.string() + ".part";
    // overwrite_existing replaces a ".part" left behind by an earlier attempt. copy_symlinks
    // copies a symlink as a link.
    fs::copy(from, part, fs::copy_options::copy_symlinks | fs::copy_options::overwrite_existing);
    fs::rename(part, to);
}

// Walks breadth-first from the key itself, which is path "", so parents come before their subkeys.
// For key K with subkey A holding B, the paths are "", "A" and "A\B".
std::vector<KeySnapshot> captureKey(reg::Registry& registry, reg::Root root, std::string_view key,
                                    bool whole) {
    std::vector<KeySnapshot> out;
    std::vector<std::string> pending{""};
    while (!pending.empty()) {
        const std::string path = pending.front();
        pending.erase(pending.begin());
        const std::string full = path.empty() ? std::string(key) : std::string(key) + "\\" + path;
        KeySnapshot snap{path, {}};
        // A key whose values cannot be listed is skipped along with its subkeys. If that is the
        // starting key, the result is empty.
        if (registry.enumValues(root, full, snap.values) != reg::ERROR_SUCCESS) continue;
        out.push_back(std::move(snap));
        // Without `whole`, only the key's own values are taken.
        if (!whole) break;
        std::vector<std::string> subkeys;
        registry.enumKeys(root, full, subkeys);
        for (const auto& sub : subkeys)
            pending.push_back(path.empty() ? sub : path + "\\" + sub);
    }
    return out;
}

UndoJournal::UndoJournal() {
    const fs::path config = configFolder();
    std::error_code ec;
    std::vector<fs::path> made; // deepest first
    // Collects the missing ancestors of the config folder, deepest first, before creating them, so
    // they can be recorded as P records and removed later.
    for (fs::path p = config.parent_path(); !p.empty() && !fs::exists(p, ec); p = p.parent_path())
        made.push_back(p);
    fs::create_directories(config.parent_path(), ec);
    // An existing C:\Config.Msi is accepted, since other runs' folders may already be in it.
    // Errors from create_directories surface here instead.
    if (::mkdir(config.c_str(), 0700) != 0 && errno != EEXIST)
        throw std::system_error(errno, std::generic_category(),
                                "cannot make the rollback folder " + config.string());
    // mkdtemp replaces the XXXXXX with a unique name and creates the folder with mode 0700.
    std::string folder = (config / "XXXXXX").string();
    if (!::mkdtemp(folder.data()))
        throw std::system_error(errno, std::generic_category(),
                                "cannot make a rollback folder in " + config.string());
    folder_ = folder;
    id_ = folder_.filename().string();
    // O_EXCL makes sure the list is new, and O_APPEND puts each write at its end.
    fd_ =
        ::open((folder_ / kList).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        // errno is saved first because removeFolder makes more system calls.
        const int e = errno;
        removeFolder(folder_, {});
        throw std::system_error(e, std::generic_category(), "cannot write the rollback list");
    }
    // P records are the first lines of the list.
    for (const auto& p : made)
        append({"P", p.string()});
}

UndoJournal::~UndoJournal() {
    // Only the descriptor is closed; the folder and the list stay.
    if (fd_ >= 0) ::close(fd_);
}

fs::path UndoJournal::tempName(const fs::path& target) {
    // A hidden sibling, for example ".b.dll.~abc1231" for b.dll with id "abc123" and next_ 0.
    // next_ is shared with backupName, so no name repeats within a run.
    return target.parent_path() /
           ("." + target.filename().string() + ".~" + id_ + std::to_string(++next_));
}

fs::path UndoJournal::backupName() {
    // For example, "2.rbf" in the run's folder.
    return folder_ / (std::to_string(++next_) + ".rbf");
}

void UndoJournal::append(std::vector<std::string> fields) {
    std::string line;
    for (const auto& f : fields)
        line += (line.empty() ? "" : "\t") + encodeField(f);
    line += '\n';
    // One write per record: a record is on disk whole before the change it notes is made.
    for (size_t off = 0; off < line.size();) {
        // A short write is continued from `off`, and an EINTR is retried.
        const ssize_t n = ::write(fd_, line.data() + off, line.size() - off);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(),
                                    "cannot write the rollback list");
        }
        off += static_cast<size_t>(n);
    }
    // A record joins records_ only after its bytes are written, so records_ matches the list.
    // commit, rollback, size and madeParents use records_; the list is read back only by recovery.
    records_.push_back(std::move(fields));
}

void UndoJournal::fileChanged(const fs::path& target, const fs::path& backup,
                              const fs::path& temp) {
    // An empty backup or temp becomes an empty field, which undo treats as absent.
    append({"F", target.string(), backup.string(), temp.string()});
}

void UndoJournal::fileFound(const fs::path& target) {
    append({"N", target.string()});
}

void UndoJournal::folderCreated(const fs::path& folder) {
    append({"D", folder.string()});
}

void UndoJournal::folderRemoved(const fs::path& folder, unsigned mode) {
    char octal[16];
    // Only the permission and special bits are kept, written in octal: 040755 gives "755".
    std::snprintf(octal, sizeof octal, "%o", mode & 07777);
    append({"R", folder.string(), octal});
}

void UndoJournal::valueChanged(reg::Root root, std::string_view key, std::string_view name,
                               const std::optional<reg::Value>& before) {
    if (before)
        append({"V", rootField(root), std::string(key), std::string(name), "1",
                std::to_string(static_cast<unsigned>(before->type)), reg::encodeValue(*before)});
    else
        append({"V", rootField(root), std::string(key), std::string(name), "0", "", ""});
}

void UndoJournal::keyCreated(reg::Root root, std::string_view key) {
    append({"K", rootField(root), std::string(key)});
}

void UndoJournal::keyChanged(reg::Root root, std::string_view key, bool whole,
                             const std::vector<KeySnapshot>& before) {
    // Flattens the snapshots into the layout that undo reads from field 5 on.
    std::vector<std::string> r{"T", rootField(root), std::string(key), whole ? "1" : "0",
                               std::to_string(before.size())};
    for (const auto& k : before) {
        r.push_back(k.path);
        r.push_back(std::to_string(k.values.size()));
        for (const auto& v : k.values) {
            r.push_back(v.name);
            r.push_back(std::to_string(static_cast<unsigned>(v.type)));
            r.push_back(reg::encodeValue(v));
        }
    }
    append(std::move(r));
}

void UndoJournal::serviceStarted(std::string_view name) {
    append({"S", std::string(name), "1"});
}

void UndoJournal::serviceStopped(std::string_view name) {
    append({"S", std::string(name), "0"});
}

std::vector<fs::path> UndoJournal::madeParents() const {
    std::vector<fs::path> out;
    for (const auto& r : records_)
        if (r.at(0) == "P") out.emplace_back(r.at(1));
    return out;
}

size_t UndoJournal::size() const {
    return static_cast<size_t>(std::count_if(records_.begin(), records_.end(), [](const auto& r) {
        // P records are bookkeeping and N records only cancel an F record, so neither is counted;
        // a C record appended by commit would be.
        return r.at(0) != "P" && r.at(0) != "N";
    }));
}

void UndoJournal::commit() {
    // The C record is written before the folder is deleted, so a run killed in between is only
    // deleted by recovery, not undone.
    append({"C"});
    removeFolder(folder_, records_);
}

void UndoJournal::rollback(reg::Registry& registry,
                           const std::function<void(const std::string&)>& item,
                           const std::function<void(const std::string&)>& failed) {
    // If this is killed partway, the folder and list remain, and recovery runs the whole list
    // again.
    undoAll(records_, registry, item, failed);
    removeFolder(folder_, records_);
}

int recoverInterruptedRuns(const LogSink& log) {
    const fs::path config = configFolder();
    std::error_code ec;
    // With no config folder there is nothing to recover.
    if (!fs::is_directory(config, ec)) return 0;
    std::vector<std::pair<fs::file_time_type, fs::path>> folders;
    for (const auto& entry : fs::directory_iterator(config, ec)) {
        if (!entry.is_directory(ec)) continue;
        const fs::path list = entry.path() / kList;
        // A folder without a list sorts as oldest; readList then finds no records, so the folder
        // is only deleted.
        folders.emplace_back(fs::exists(list, ec) ? fs::last_write_time(list, ec)
                                                  : fs::file_time_type::min(),
                             entry.path());
    }
    // The newest run first: each run began on the machine the one before it left.
    std::sort(folders.rbegin(), folders.rend());
    int rolledBack = 0;
    reg::Registry registry;
    for (const auto& [when, folder] : folders) {
        const auto records = readList(folder / kList);
        // committed: the last whole record is C. changed: there is any record other than P and C.
        // A run with only P records is deleted without an undo.
        const bool committed = !records.empty() && records.back().at(0) == "C";
        const bool changed = std::any_of(records.begin(), records.end(), [](const auto& r) {
            return r.at(0) != "P" && r.at(0) != "C";
        });
        if (!committed && changed) {
            if (log) log("Rolling back an interrupted installation (" + folder.string() + ").");
            // No item callback; failures go to the log, and the rollback goes on.
            undoAll(records, registry, {}, [&](const std::string& why) {
                if (log) log(why);
            });
            ++rolledBack;
        }
        // Every folder is deleted, whether it was committed, rolled back, or had no changes.
        removeFolder(folder, records);
    }
    // A run killed between deleting its own folder and C:\Config.Msi left the latter empty.
    fs::remove(config, ec); // only when empty
    return rolledBack;
}

} // namespace bvs::msi

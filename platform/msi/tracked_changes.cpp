// Journaled and recorded changes. See tracked_changes.h.
#include "msi/tracked_changes.h"

#include "machine/machine.h"
#include "text/ascii.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace bvs::msi {
namespace {

std::string parentKey(std::string_view path) {
    const size_t slash = path.rfind('\\');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

[[noreturn]] void fail(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// True when the process's file creation mask leaves `mode` as it is, so that a file made with
// that mode needs no chmod. The mask is read once, from /proc (setting it to read it would
// change it for a moment for every thread); no part of these programs changes it.
bool creationMaskKeeps(mode_t mode) {
    static const long mask = [] {
        std::ifstream in("/proc/self/status");
        for (std::string line; std::getline(in, line);)
            if (line.rfind("Umask:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 8);
        return -1L;
    }();
    return mask >= 0 && (static_cast<long>(mode) & mask) == 0;
}

} // namespace

void TrackedRegistry::createKey(reg::Root root, std::string_view path) {
    std::vector<std::string> missing; // deepest first
    for (std::string key(path); !key.empty() && !registry_.keyExists(root, key);
         key = parentKey(key))
        missing.push_back(key);
    if (missing.empty()) return;
    for (auto key = missing.rbegin(); key != missing.rend(); ++key)
        journal_.keyCreated(root, *key);
    if (registry_.createKey(root, path) != reg::ERROR_SUCCESS)
        throw std::runtime_error("cannot create the registry key " + reg::rootName(root) + "\\" +
                                 std::string(path));
    for (const auto& key : missing)
        created_.emplace(static_cast<int>(root), text::lower(key));
}

void TrackedRegistry::set(reg::Root root, std::string_view path, std::string_view name,
                          const reg::Value& value) {
    createKey(root, path);
    journal_.valueChanged(root, path, name, registry_.get(root, path, name));
    if (registry_.setValue(root, path, name, value) != reg::ERROR_SUCCESS)
        throw std::runtime_error("cannot write the registry value " + reg::rootName(root) + "\\" +
                                 std::string(path) + "\\" + std::string(name));
}

void TrackedRegistry::deleteValue(reg::Root root, std::string_view path, std::string_view name) {
    if (!registry_.get(root, path, name)) return;
    // The key's values are noted whole, so that the value comes back in its place.
    noteKey(root, path, false);
    registry_.deleteValue(root, path, name);
}

void TrackedRegistry::deleteTree(reg::Root root, std::string_view path) {
    if (!registry_.keyExists(root, path)) return;
    noteKey(root, path, true);
    registry_.deleteTree(root, path);
}

void TrackedRegistry::noteKey(reg::Root root, std::string_view path, bool whole) {
    journal_.keyChanged(root, path, whole, captureKey(registry_, root, path, whole));
}

void TrackedRegistry::prune(reg::Root root, std::string_view path) {
    for (std::string key(path); !key.empty(); key = parentKey(key)) {
        if (!created_.count({static_cast<int>(root), text::lower(key)})) return;
        std::vector<std::string> keys;
        std::vector<reg::Value> values;
        if (registry_.enumKeys(root, key, keys) != reg::ERROR_SUCCESS) continue;
        registry_.enumValues(root, key, values);
        if (!keys.empty() || !values.empty()) return;
        journal_.keyChanged(root, key, true, {{"", {}}});
        registry_.deleteKey(root, key);
    }
}

namespace {

// The folder without a trailing separator, so that parent_path climbs one level at a time.
fs::path plain(const fs::path& folder) {
    return folder.has_filename() ? folder : folder.parent_path();
}

} // namespace

void TrackedFolders::create(const fs::path& given) {
    const fs::path folder = plain(given);
    if (existing_ && existing_->count(folder.string())) return;
    std::vector<fs::path> missing; // deepest first
    std::error_code ec;
    for (fs::path p = folder; !p.empty() && !fs::exists(fs::symlink_status(p, ec));
         p = p.parent_path()) {
        missing.push_back(p);
        if (p == p.parent_path()) break;
    }
    for (auto p = missing.rbegin(); p != missing.rend(); ++p) {
        journal_.folderCreated(*p);
        if (::mkdir(p->c_str(), 0777) != 0 && errno != EEXIST)
            fail("cannot create the folder " + p->string());
        created_.insert(machine::toWindows(*p));
    }
    if (!fs::is_directory(folder, ec))
        throw std::runtime_error("cannot create the folder " + folder.string() +
                                 ": a file is in the way");
    if (existing_) existing_->insert(folder.string());
}

void TrackedFolders::prune(const std::set<std::string>& folders) {
    // Folders by depth, the deepest first; a folder that goes puts its parent in line.
    std::map<size_t, std::set<fs::path>, std::greater<>> pending;
    auto depth = [](const fs::path& p) {
        return static_cast<size_t>(std::distance(p.begin(), p.end()));
    };
    for (const auto& f : folders) {
        const fs::path p = plain(f);
        pending[depth(p)].insert(p);
    }
    while (!pending.empty()) {
        const auto level = pending.begin();
        const std::set<fs::path> batch = std::move(level->second);
        pending.erase(level);
        for (const auto& p : batch) {
            if (p.empty() || p == p.parent_path() || !created_.count(machine::toWindows(p)))
                continue;
            struct stat st {};
            if (::lstat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
            // Noted first; rmdir itself refuses a folder that is not empty, and the undo of a
            // note whose folder stayed finds it there and does nothing.
            journal_.folderRemoved(p, st.st_mode);
            if (::rmdir(p.c_str()) != 0) continue;
            if (existing_) existing_->erase(p.string());
            pending[depth(p) - 1].insert(p.parent_path());
        }
    }
}

FileWriter::FileWriter(UndoJournal& journal, const fs::path& target, bool expectNew, mode_t mode)
    : target_(target) {
    struct stat st {};
    if (expectNew || (::lstat(target.c_str(), &st) != 0 && errno == ENOENT)) {
        journal.fileChanged(target, {}, {});
        fd_ = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd_ >= 0) {
            temp_ = target;
            made_ = mode;
            return;
        }
        if (errno != EEXIST) fail("cannot write to the folder " + target.parent_path().string());
        // Something made it since the look: the note above must not delete it on undo.
        journal.fileFound(target);
    }
    temp_ = journal.tempName(target);
    std::error_code ec;
    const auto status = fs::symlink_status(target, ec);
    // A folder in the target's place cannot be replaced by a file (the rename fails): it is
    // not noted, so that no undo ever touches it.
    const bool folder = fs::is_directory(status);
    const bool replaces = fs::exists(status) && !folder;
    const fs::path backup = replaces ? journal.backupName() : fs::path();
    journal.fileChanged(folder ? fs::path() : target, backup, temp_);
    if (replaces) keepCopy(target, backup);
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) fail("cannot write to the folder " + target.parent_path().string());
}

FileWriter::~FileWriter() {
    if (fd_ >= 0) ::close(fd_);
    if (!done_) ::unlink(temp_.c_str());
}

void FileWriter::write(const char* data, size_t n) {
    for (size_t off = 0; off < n;) {
        const ssize_t k = ::write(fd_, data + off, n - off);
        if (k < 0) {
            if (errno == EINTR) continue;
            fail("cannot write " + temp_.string());
        }
        off += static_cast<size_t>(k);
    }
}

void FileWriter::copyFrom(int in, const fs::path& source) {
    loff_t from = 0;
    for (;;) {
        const ssize_t n = ::copy_file_range(in, &from, fd_, nullptr, size_t{1} << 30, 0);
        if (n > 0) continue;
        if (n == 0) return;
        if (errno == EINTR) continue;
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            fail("cannot copy " + source.string());
        break;
    }
    // No copy between these files inside the kernel: through a buffer, from where it got.
    std::string buffer(1024 * 1024, '\0');
    for (;;) {
        const ssize_t k = ::pread(in, buffer.data(), buffer.size(), from);
        if (k < 0 && errno == EINTR) continue;
        if (k < 0) fail("cannot read " + source.string());
        if (k == 0) return;
        write(buffer.data(), static_cast<size_t>(k));
        from += k;
    }
}

void FileWriter::close(mode_t mode) {
    if (fd_ < 0) return;
    if (mode != made_ || !creationMaskKeeps(mode)) ::fchmod(fd_, mode);
    const int rc = ::close(fd_);
    fd_ = -1;
    if (rc != 0) fail("cannot write " + temp_.string());
}

void FileWriter::commit(mode_t mode) {
    close(mode);
    if (replaces() && ::rename(temp_.c_str(), target_.c_str()) != 0)
        fail("cannot put " + target_.string() + " in place");
    done_ = true;
}

BackgroundCopy::BackgroundCopy(FileWriter& out, const fs::path& source) {
    in_ = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in_ < 0) fail("cannot read " + source.string());
    try {
        done_ =
            std::async(std::launch::async, [&out, in = in_, source] { out.copyFrom(in, source); });
    } catch (...) {
        ::close(in_);
        throw;
    }
}

BackgroundCopy::~BackgroundCopy() {
    if (done_.valid()) done_.wait();
    ::close(in_);
}

void BackgroundCopy::wait() {
    if (done_.valid()) done_.get();
}

void removeTrackedFile(UndoJournal& journal, const fs::path& target) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(target, ec))) return;
    const fs::path backup = journal.backupName();
    journal.fileChanged(target, backup, {});
    moveFile(target, backup);
}

} // namespace bvs::msi

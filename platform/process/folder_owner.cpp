// Owner marks of folders. See folder_owner.h.
#include "process/folder_owner.h"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace bvs::process {
namespace fs = std::filesystem;
namespace {

// The mark is first written as ".owner.<pid>" and then renamed to this name.
constexpr const char* kMarkName = ".owner";

// Who a mark names.
struct Owner {
    long pid = 0;
    unsigned long long startTime = 0;
    std::string boot;
};

std::string bootId() {
    std::ifstream in("/proc/sys/kernel/random/boot_id");
    std::string id;
    std::getline(in, id);
    return id;
}

// The start time of process `pid` (field 22 of /proc/<pid>/stat, read after the command name,
// which may hold blanks and parentheses); nullopt when there is no such process.
std::optional<unsigned long long> startTimeOf(long pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat)) return std::nullopt;
    // The last ')' is searched because the command name itself may contain ')'.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    // After the name: state (field 3) ... starttime (field 22).
    for (int n = 3; n < 22; ++n)
        if (!(fields >> field)) return std::nullopt;
    // Fields 3 to 21 were skipped above, so the next one read is the start time.
    unsigned long long start = 0;
    if (!(fields >> start)) return std::nullopt;
    return start;
}

// Whether the process a mark names still runs.
bool lives(const Owner& owner) {
    // A different boot id means the process is gone even if the same pid and start time recur
    // after a reboot.
    if (owner.boot != bootId()) return false;
    const auto start = startTimeOf(owner.pid);
    // A reused pid belongs to a process with another start time, so it does not count as the
    // owner.
    return start && *start == owner.startTime;
}

std::optional<Owner> readOwner(int fd) {
    char text[256];
    // pread reads from offset 0 whatever the file position is; at most 255 bytes are read. A
    // short, malformed or non-positive-pid text gives nullopt, and the folder is then kept.
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    if (n <= 0) return std::nullopt;
    std::istringstream in(std::string(text, static_cast<size_t>(n)));
    Owner owner;
    if (!(in >> owner.pid >> owner.startTime >> owner.boot) || owner.pid <= 0) return std::nullopt;
    return owner;
}

bool writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        // An interrupted write is retried; a write that returns 0 counts as failure so the loop
        // cannot spin forever.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

// The order matters: the folder is locked before the mark is written, so a complete .owner never
// appears in an unlocked folder. The rename replaces any earlier mark at once. fd_ keeps the lock
// until the destructor.
FolderOwnerMark::FolderOwnerMark(const fs::path& folder) {
    const long pid = static_cast<long>(::getpid());
    const std::string partial = std::string(kMarkName) + "." + std::to_string(pid);
    int file = -1;
    const auto fail = [&](const char* what) {
        // errno is saved first, because close and unlinkat may change it before the exception is
        // built.
        const int error = errno;
        if (file >= 0) ::close(file);
        if (fd_ >= 0) {
            ::unlinkat(fd_, partial.c_str(), 0);
            ::close(fd_);
        }
        fd_ = -1;
        throw std::system_error(error, std::generic_category(),
                                std::string(what) + " the owner mark of " + folder.string());
    };
    fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ < 0) fail("cannot open the folder for");
    // Blocks while a removeIfOwnerEnded in another process holds the lock.
    if (::flock(fd_, LOCK_EX) != 0) fail("cannot lock");
    const auto start = startTimeOf(pid);
    if (!start) {
        // startTimeOf sets no errno, so one is supplied for the exception.
        errno = ESRCH;
        fail("cannot read this process's start time for");
    }
    file =
        ::openat(fd_, partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file < 0) fail("cannot create");
    if (!writeAll(file, std::to_string(pid) + " " + std::to_string(*start) + " " + bootId() + "\n"))
        fail("cannot write");
    ::close(file);
    file = -1;
    if (::renameat(fd_, partial.c_str(), fd_, kMarkName) != 0) fail("cannot place");
}

FolderOwnerMark::~FolderOwnerMark() {
    // Closing the folder releases the lock; the mark file stays behind.
    if (fd_ >= 0) ::close(fd_);
}

void removeAllButMark(const fs::path& folder) {
    std::error_code ec;
    // Iteration stops at the first iteration error; a failed removal of one entry is ignored and
    // the loop goes on.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename() == kMarkName) continue;
        std::error_code ignored;
        fs::remove_all(it->path(), ignored);
    }
}

bool removeIfOwnerEnded(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    bool removed = false;
    struct stat info {};
    // The lock is held while the folder goes, so two later runs never remove it at once.
    if (::fstat(fd, &info) == 0 && info.st_uid == ::geteuid() &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        // O_NONBLOCK keeps a FIFO named .owner from blocking the open; S_ISREG then rejects it.
        const int mark = ::openat(fd, kMarkName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat markInfo {};
        const bool plain = mark >= 0 && ::fstat(mark, &markInfo) == 0 && S_ISREG(markInfo.st_mode);
        const auto owner = plain ? readOwner(mark) : std::nullopt;
        if (mark >= 0) ::close(mark);
        // Without a readable mark the folder stays, so an unmarked or half-created folder is never
        // removed.
        if (owner && !lives(*owner)) {
            // The folder is emptied first, so the mark is the last thing to go.
            removeAllButMark(folder);
            std::error_code ec;
            fs::remove_all(folder, ec);
            removed = !ec;
        }
    }
    ::close(fd);
    return removed;
}

} // namespace bvs::process

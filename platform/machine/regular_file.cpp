// Reading a file that has to be a regular one. See regular_file.h.
#include "machine/regular_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bvs::machine {

namespace {

std::string unreadable() {
    return errno == ENOENT ? std::string("there is no such file")
                           : std::string("it cannot be read: ") + std::strerror(errno);
}

} // namespace

RegularFile::RegularFile(const std::filesystem::path& path) {
    // The type first, so that a FIFO or a device is never opened; then the open file is asked
    // again, for a file replaced in between (opened without waiting, should that be a FIFO).
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        why_ = unreadable();
        return;
    }
    if (!S_ISREG(st.st_mode)) {
        why_ = "it is not a regular file";
        return;
    }
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        why_ = unreadable();
        return;
    }
    const bool read = ::fstat(fd_, &st) == 0;
    if (!read || !S_ISREG(st.st_mode)) {
        why_ = read ? std::string("it is not a regular file") : unreadable();
        ::close(fd_);
        fd_ = -1;
        return;
    }
    size_ = static_cast<std::uint64_t>(st.st_size);
}

RegularFile::~RegularFile() {
    if (fd_ >= 0) ::close(fd_);
}

bool RegularFile::readAt(void* into, std::size_t count, std::uint64_t at) const {
    auto* to = static_cast<char*>(into);
    while (count > 0) {
        const ssize_t got = ::pread(fd_, to, count, static_cast<off_t>(at));
        if (got < 0 && errno == EINTR) continue;
        if (got == 0) errno = 0;
        if (got <= 0) return false;
        to += got;
        count -= static_cast<std::size_t>(got);
        at += static_cast<std::uint64_t>(got);
    }
    return true;
}

} // namespace bvs::machine

// Reading a file that has to be a regular one. See regular_file.h.
#include "machine/regular_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace bvs::machine {

namespace {

// Why `path` could not be looked at or opened, errno telling: a name that leads to nothing is
// told apart from a link that does.
std::string unreadable(const std::filesystem::path& path) {
    // errno is saved first because the calls below may change it. ENOENT from stat also comes from
    // a link whose target is missing; read_symlink tells that case apart, and it fails on a name
    // that is no link.
    const int error = errno;
    if (error != ENOENT) return std::string("it cannot be read: ") + std::strerror(error);
    std::error_code ec;
    const std::filesystem::path target = std::filesystem::read_symlink(path, ec);
    if (ec) return std::string(kNoSuchFile);
    return "it is a link to \"" + target.string() + "\", which leads to no file";
}

} // namespace

std::string notRegularFile(unsigned mode) {
    const char* kind = S_ISDIR(mode)    ? "a folder"
                       : S_ISFIFO(mode) ? "a FIFO"
                       : S_ISCHR(mode)  ? "a character device"
                       : S_ISBLK(mode)  ? "a block device"
                       : S_ISSOCK(mode) ? "a socket"
                                        : "a file of an unknown kind";
    return std::string("it is ") + kind + ", not a regular file";
}

std::string readFault(const std::filesystem::path& path) {
    struct stat st {};
    // stat follows links, so a link to a FIFO is judged as a FIFO.
    if (::stat(path.c_str(), &st) != 0) return unreadable(path);
    return S_ISREG(st.st_mode) ? std::string() : notRegularFile(st.st_mode);
}

std::string writeFault(const std::filesystem::path& path) {
    struct stat st {};
    // lstat does not follow links, so a dangling link passes it and is then named by readFault,
    // while a name with nothing under it is fine.
    if (::lstat(path.c_str(), &st) != 0) return {}; // nothing there: the file is made
    const std::string why = readFault(path);
    // A fault that is only unreadability, such as permission denied, is not reported here; the
    // write itself meets it.
    return why.rfind("it cannot be read: ", 0) == 0 ? std::string() : why;
}

std::string inputFileFault(const std::filesystem::path& path) {
    const std::string why = readFault(path);
    // "" stays "", so callers can test empty().
    return why.empty() ? why : path.string() + " cannot be used: " + why;
}

void refuseFileArguments(const std::vector<std::filesystem::path>& inputs,
                         const std::vector<std::filesystem::path>& outputs) {
    // All inputs are checked before any output, and the first fault found is thrown.
    for (const auto& input : inputs)
        if (std::string fault = inputFileFault(input); !fault.empty())
            throw std::runtime_error(fault);
    for (const auto& output : outputs)
        if (std::string fault = outputFileFault(output); !fault.empty())
            throw std::runtime_error(fault);
}

std::string readRegularFile(const std::filesystem::path& path) {
    const RegularFile file(path);
    if (!file.ok()) throw std::runtime_error(path.string() + " cannot be used: " + file.why());
    // The buffer is the size seen at open, so a file that grew since then is read only that far.
    std::string text(static_cast<std::size_t>(file.size()), '\0');
    // readAt sets errno to 0 when the file ends early, so a file that shrank after opening is told
    // apart from a failing read.
    if (!file.readAt(text.data(), text.size(), 0))
        throw std::runtime_error(path.string() + " cannot be read: " +
                                 (errno ? std::strerror(errno) : "it became shorter"));
    return text;
}

std::string readTextArgument(const std::filesystem::path& path) {
    // The descriptor a path of the program's own descriptors names, -1 for any other path.
    const std::string text = path.string();
    int fd = -1;
    if (text == "/dev/stdin") {
        fd = STDIN_FILENO;
    } else {
        // Example: "/dev/fd/3" or "/proc/self/fd/3" gives descriptor 3. At most five digits keep
        // stoi from overflowing, and any non-digit leaves fd at -1.
        for (const char* folder : {"/dev/fd/", "/proc/self/fd/"}) {
            const std::string_view prefix = folder;
            if (text.compare(0, prefix.size(), prefix) != 0) continue;
            const std::string number = text.substr(prefix.size());
            if (!number.empty() && number.find_first_not_of("0123456789") == std::string::npos &&
                number.size() < 6)
                fd = std::stoi(number);
        }
    }
    struct stat st {};
    // Only a pipe on one of those descriptors is read directly; any other descriptor or path goes
    // through readRegularFile, so a regular file behind /dev/stdin is read with the checks.
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) return readRegularFile(path);
    std::string out;
    char buf[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buf, sizeof buf);
        // An interrupted read is retried, and zero bytes means the writer closed its end.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw std::runtime_error(text + " cannot be read: " + std::strerror(errno));
        if (got == 0) return out;
        out.append(buf, static_cast<std::size_t>(got));
    }
}

std::string outputFileFault(const std::filesystem::path& path) {
    const std::string why = writeFault(path);
    return why.empty() ? why : path.string() + " cannot be written: " + why;
}

RegularFile::RegularFile(const std::filesystem::path& path) {
    // The type first, so that a FIFO or a device is never opened; then the open file is asked
    // again, for a file replaced in between (opened without waiting, should that be a FIFO).
    why_ = readFault(path);
    if (!why_.empty()) return;
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        why_ = unreadable(path);
        return;
    }
    struct stat st {};
    const bool read = ::fstat(fd_, &st) == 0;
    if (!read || !S_ISREG(st.st_mode)) {
        // why_ is set before the close, so unreadable still sees the errno that fstat left.
        why_ = read ? notRegularFile(st.st_mode) : unreadable(path);
        ::close(fd_);
        fd_ = -1;
        return;
    }
    // The size is fixed here, and size() reports it even when the file changes later.
    size_ = static_cast<std::uint64_t>(st.st_size);
}

RegularFile::~RegularFile() {
    if (fd_ >= 0) ::close(fd_);
}

bool RegularFile::readAt(void* into, std::size_t count, std::uint64_t at) const {
    auto* to = static_cast<char*>(into);
    while (count > 0) {
        // pread leaves the descriptor's offset alone, so reads at different positions do not
        // depend on each other.
        const ssize_t got = ::pread(fd_, to, count, static_cast<off_t>(at));
        if (got < 0 && errno == EINTR) continue;
        // errno 0 marks the end of the file, so callers can tell it apart from a failed read.
        if (got == 0) errno = 0;
        if (got <= 0) return false;
        to += got;
        count -= static_cast<std::size_t>(got);
        at += static_cast<std::uint64_t>(got);
    }
    return true;
}

bool RegularFile::appendTo(int out, std::uint64_t from, std::uint64_t count) const {
    char buf[65536];
    while (count > 0) {
        // Example: a count of 150000 is sent as 65536, 65536 and 18928 bytes.
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buf, count));
        if (!readAt(buf, n, from)) return false;
        // write may take fewer bytes than asked, so the rest of the chunk is written until all of
        // it is done.
        for (std::size_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buf + done, n - done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return false;
            done += static_cast<std::size_t>(w);
        }
        from += n;
        count -= n;
    }
    return true;
}

bool RegularFile::copyTo(const std::filesystem::path& target, std::uint64_t from,
                         unsigned mode) const {
    if (fd_ < 0) return false;
    // O_EXCL makes the call fail when target exists, and O_NOFOLLOW when it is a link, so nothing
    // that already stands there is overwritten.
    const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                           static_cast<mode_t>(mode));
    if (out < 0) return false;
    // A start past the end fails without writing, and a start equal to size_ makes an empty file.
    bool ok = from <= size_ && appendTo(out, from, size_ - from);
    // A failed close also fails the copy, since data may not have reached the file.
    if (::close(out) != 0) ok = false;
    if (!ok) {
        const int error = errno; // the failure's, not the clean-up's
        ::unlink(target.c_str());
        errno = error;
    }
    return ok;
}

} // namespace bvs::machine

// Files replaced whole (see replacement_file.h).
#include "machine/replacement_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

namespace bvs::machine {

// mkstemp fills the trailing "XXXXXX" of temp_ in place, so temp_ holds the real name afterwards;
// the name sits in the target's own folder, so the later rename stays within it.
ReplacementFile::ReplacementFile(const std::filesystem::path& target)
    : target_(target),
      temp_((target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string()) {
    // mkstemp creates with O_EXCL: an existing name, a link included, makes it pick another.
    fd_ = ::mkstemp(temp_.data());
    if (fd_ < 0)
        throw std::runtime_error("cannot write to the folder " + target.parent_path().string());
}

ReplacementFile::~ReplacementFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!done_) ::unlink(temp_.c_str());
}

void ReplacementFile::write(std::string_view bytes) {
    for (size_t off = 0; off < bytes.size();) {
        // A write may take fewer bytes than asked, so the loop resumes at off until every byte is
        // written.
        const ssize_t k = ::write(fd_, bytes.data() + off, bytes.size() - off);
        if (k < 0) throw std::runtime_error("cannot write " + temp_);
        off += static_cast<size_t>(k);
    }
}

void ReplacementFile::sync() {
    if (fd_ >= 0 && ::fsync(fd_) != 0) throw std::runtime_error("cannot write " + temp_);
}

void ReplacementFile::close(mode_t mode) {
    if (fd_ < 0) return;
    ::fchmod(fd_, mode);
    const int rc = ::close(fd_);
    // Cleared before any throw, so the destructor and later close calls never close the descriptor
    // again.
    fd_ = -1;
    if (rc != 0) throw std::runtime_error("cannot write " + temp_);
}

void ReplacementFile::commit(mode_t mode) {
    close(mode);
    // If the rename fails, done_ stays false and the destructor deletes the temporary file,
    // leaving the target as it was.
    if (::rename(temp_.c_str(), target_.c_str()) != 0)
        throw std::runtime_error("cannot put " + target_.string() + " in place");
    done_ = true;
}

} // namespace bvs::machine

// Reading a file that has to be a regular one (a library, a type library): the file is looked
// at before it is opened, so that a FIFO, a device or a socket standing under its name (or a
// link to one) is never opened and nothing waits on it or reads from it without end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace bvs::machine {

/// A regular file open for reading; closed with the object.
class RegularFile {
  public:
    /// Opens `path` (links followed) when it is a regular file; else ok() is false and why()
    /// says "there is no such file", "it is a FIFO, not a regular file" (notRegularFile) or "it
    /// cannot be read: ...".
    explicit RegularFile(const std::filesystem::path& path);
    ~RegularFile();
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    bool ok() const { return fd_ >= 0; }
    const std::string& why() const { return why_; }
    /// The file's size when it was opened.
    std::uint64_t size() const { return size_; }
    /// Reads `count` bytes at `at` into `into`; false when the file ends first or a read fails
    /// (errno is 0 for the end).
    bool readAt(void* into, std::size_t count, std::uint64_t at) const;
    /// Writes `count` bytes from `from` on to the open descriptor `out`; false (errno says why,
    /// 0 for a file that ends first) when it cannot.
    bool appendTo(int out, std::uint64_t from, std::uint64_t count) const;
    /// Writes the bytes from `from` to the end into a new file `target` with `mode`, created
    /// exclusively and without following links; false (errno says why, 0 for a file that
    /// ended early, and no partial file stays) when it cannot.
    bool copyTo(const std::filesystem::path& target, std::uint64_t from, unsigned mode) const;

  private:
    int fd_ = -1;            ///< the open file, or -1
    std::uint64_t size_ = 0; ///< its size
    std::string why_;        ///< why it is not open
};

/// Why a file of the type `mode` (st_mode) is refused where a regular file is needed: "it is a
/// FIFO, not a regular file" (a folder, a character device, a block device, a socket).
std::string notRegularFile(unsigned mode);

} // namespace bvs::machine

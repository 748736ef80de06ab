// Reading a file that has to be a regular one (a library, a type library, a package, a file a
// tool is given): the file is looked at before it is opened, so that a FIFO, a device or a
// socket standing under its name (or a link to one) is never opened and nothing waits on it or
// reads from it without end. A file to be written is looked at the same way: nothing is written
// through a FIFO, a device, a folder or a link that leads to none of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace bvs::machine {

/// A regular file open for reading; closed with the object.
class RegularFile {
  public:
    /// Opens `path` (links followed) when it is a regular file; else ok() is false and why()
    /// says why, as readFault does.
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

/// What readFault says of a name under which nothing stands.
inline constexpr std::string_view kNoSuchFile = "there is no such file";

/// Why `path` (links followed) cannot be read as a regular file, "" when it can: "there is no
/// such file" (kNoSuchFile), "it is a link to \"x\", which leads to no file", "it is a FIFO, not
/// a regular file" (notRegularFile) or "it cannot be read: ...". Nothing is opened.
std::string readFault(const std::filesystem::path& path);
/// Why a file cannot be written at `path`, "" when it can: nothing stands there, or a regular
/// file does (links followed). Else what stands there: "it is a FIFO, not a regular file" (a
/// folder, a device, a socket, also behind a link), "it is a link to \"x\", which leads to no
/// file" (a write would make a file wherever it points).
std::string writeFault(const std::filesystem::path& path);

/// The refusal of a file a program is given to read: "<path> cannot be used: <readFault>", or
/// "" when it can be read.
std::string inputFileFault(const std::filesystem::path& path);
/// Refuses the files a program is given before it opens any: the first of `inputs` that cannot
/// be read (inputFileFault), else the first of `outputs` that cannot be written
/// (outputFileFault), as a std::runtime_error.
void refuseFileArguments(const std::vector<std::filesystem::path>& inputs,
                         const std::vector<std::filesystem::path>& outputs = {});
/// The whole of the regular file at `path` (links followed), for a program given a file to
/// read; throws std::runtime_error "<path> cannot be used: <why>" (inputFileFault) when it is
/// no regular file, or "<path> cannot be read: <why>" when reading it fails.
std::string readRegularFile(const std::filesystem::path& path);
/// readRegularFile for text that a program takes as a stream (.reg text, a password): also a pipe
/// that the caller hands over as one of the program's open descriptors ("/dev/stdin",
/// "/dev/fd/N"), read from that descriptor to its end. A FIFO named in the file system is still
/// refused: opening it would wait for a writer without end.
std::string readTextArgument(const std::filesystem::path& path);
/// The refusal of a file a program is given to write: "<path> cannot be written: <writeFault>",
/// or "" when it can be written.
std::string outputFileFault(const std::filesystem::path& path);

} // namespace bvs::machine

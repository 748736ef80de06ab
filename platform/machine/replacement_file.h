// A file replaced whole: its new content is written under a temporary name beside the target
// (created exclusively, so a file or link planted at that name is never written through) and
// renamed over the target once complete. A reader, or a crash at any point, finds the old file
// or the new one whole, never a part of either; a replacement that is abandoned leaves the
// target as it was and removes its temporary file.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace bvs::machine {

class ReplacementFile {
  public:
    /// Creates the temporary file beside `target`; throws std::runtime_error when the folder
    /// cannot take it.
    explicit ReplacementFile(const std::filesystem::path& target);
    /// Removes the temporary file unless it was put in place.
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    /// Appends bytes; throws std::runtime_error when they cannot be written.
    void write(std::string_view bytes);
    /// Writes the content through to the disk, so that it survives a crash of the machine too.
    void sync();
    /// The temporary name.
    const std::string& path() const { return temp_; }
    /// The temporary file, open for writing until it is closed (-1 then): for content written
    /// to a descriptor (RegularFile::appendTo).
    int descriptor() const { return fd_; }
    /// Gives the file its mode and closes it.
    void close(mode_t mode);
    /// Closes the file (when still open) and renames it over the target.
    void commit(mode_t mode);

  private:
    std::filesystem::path target_; ///< the file being replaced
    std::string temp_;             ///< the temporary name
    int fd_ = -1;                  ///< the temporary file while open
    bool done_ = false;            ///< renamed into place
};

} // namespace bvs::machine

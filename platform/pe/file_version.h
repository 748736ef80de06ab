// Version information of Windows program files (PE images): the reader of the version resource
// that file-version queries use, and a writer of minimal PE images that carry one, which seeds
// the machine's system files and lets tests make files of any version.
//
// A PE image is read through its resource directory to the first RT_VERSION entry; its
// VS_VERSIONINFO block gives the fixed file information (signature 0xFEEF04BD) and the
// "Translation" value of VarFileInfo. Every offset is checked against the file, so a damaged
// or hostile file reads as one without version information; anything that is not a PE image
// (text, ELF programs) has none either.
#pragma once

#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bvs::pe {

/// Four version numbers, compared major first.
struct FileVersion {
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
    std::uint16_t build = 0;
    std::uint16_t revision = 0;

    auto operator<=>(const FileVersion&) const = default;
    /// "major.minor.build.revision" in decimal.
    std::string text() const;
    /// Parses "a.b.c.d" (each 0-65535); missing parts are 0. nullopt for anything else.
    static std::optional<FileVersion> parse(std::string_view text);
};

/// What a file's version resource says.
struct VersionInfo {
    FileVersion file;                        ///< the fixed file version
    FileVersion product;                     ///< the fixed product version
    std::vector<std::uint32_t> translations; ///< "Translation" entries: language | code page << 16
};

/// The version information of the file at `path`; nullopt when it is no PE image or carries no
/// fixed version information.
std::optional<VersionInfo> readVersionInfo(const std::filesystem::path& path);

/// A minimal 32-bit PE image without code whose only content is a version resource with the
/// given version (as file and product version) and one translation (language, code page). An
/// executable image when `dll` is false.
std::string versionedImage(const FileVersion& version, std::uint16_t language = 1033,
                           std::uint16_t codePage = 1200, bool dll = true);

/// Writes `versionedImage` to `path` (through a temporary file renamed over it); false on failure.
bool writeVersionedImage(const std::filesystem::path& path, const FileVersion& version,
                         std::uint16_t language = 1033, std::uint16_t codePage = 1200,
                         bool dll = true);

} // namespace bvs::pe

// Type libraries (.tlb files): the reader of a library's own header, and its registration in the
// machine's registry as Windows' RegisterTypeLib and UnRegisterTypeLib keep it.
//
// Two binary formats are read: "MSFT", written by the 32-bit type library tools (a header of
// 32-bit fields, then a directory of segments: the GUID table, the name table and the string
// table that the header's fields point into), and "SLTG", the older format (a chain of blocks
// whose last one describes the library; its name lies in a name table behind the descriptions of
// the library's types). Every offset is checked against the file: a damaged or foreign file reads
// as no type library at all. A file is read from its start only as far as the fields the reader
// needs, and never past kReadLimit: a huge file, a sparse one or one whose header names data far
// away costs no more than that, and what is not a regular file is not read at all.
//
// A registration lives under HKLM\SOFTWARE\Classes\TypeLib\{GUID}\<major>.<minor> (version in
// hexadecimal): the default value names the library (its help string, else its name),
// <lcid>\<win16|win32|win64> holds the library's path, FLAGS its library flags in decimal and
// HELPDIR the folder of its help file. The library's interfaces are not registered.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace bvs::typelib {

/// The system a library is built for (its SYSKIND).
enum class SysKind : std::uint32_t { Win16 = 0, Win32 = 1, Mac = 2, Win64 = 3 };

/// What a type library says about itself.
struct LibraryAttributes {
    std::string guid;        ///< "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case
    std::uint16_t major = 0; ///< version
    std::uint16_t minor = 0; ///< version
    std::uint32_t lcid = 0;  ///< locale
    SysKind sysKind = SysKind::Win32;
    std::uint16_t flags = 0; ///< LIBFLAG_* as stored
    std::string name;        ///< the library's name
    std::string helpString;  ///< its documentation string; may be empty
    std::string helpFile;    ///< its help file as stored; may be empty

    bool operator==(const LibraryAttributes&) const = default;
};

/// How far into a file the reader reads at most: every field it needs must lie within this
/// many bytes from the start. The largest type libraries hold a few megabytes.
inline constexpr std::uint64_t kReadLimit = 16 * 1024 * 1024;

/// The attributes of the type library in `bytes`; nullopt when they are no type library of
/// either format, are damaged, or need a field past kReadLimit.
std::optional<LibraryAttributes> parseTypeLibrary(std::string_view bytes);
/// The same for the file at `path` (links followed); nullopt with the reason in `why` when it
/// is no such file, not a regular file, cannot be read, names a field past kReadLimit, or is no
/// type library.
std::optional<LibraryAttributes> readTypeLibrary(const std::filesystem::path& path,
                                                 std::string& why);

/// Writes the registration of `library`, found at `libraryPath` (Windows path text), with
/// `helpFolder` as its help folder; false when the library's system is one the registry has no
/// key for (Mac) or a write fails.
bool registerTypeLibrary(const LibraryAttributes& library, std::string_view libraryPath,
                         std::string_view helpFolder);
/// Removes the path entry of `library` (its locale and system), then the locale key when it is
/// empty, and the version key (FLAGS and HELPDIR with it) and the GUID key when nothing else is
/// left in them. A library that is not registered leaves everything as it is. False when the
/// library's system is none the registry has a key for.
bool unregisterTypeLibrary(const LibraryAttributes& library);

/// The registry key of a library's version, below HKLM: "SOFTWARE\Classes\TypeLib\{GUID}\1.a".
std::string versionKey(const LibraryAttributes& library);

} // namespace bvs::typelib

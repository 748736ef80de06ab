// The engine's wrapper around the archive library kst.lib, which it loads from its own folder
// by name at run time: extraction of all or some files of an archive into a folder, and the
// listing of an archive's entries, with the default callbacks and the error texts.
#pragma once

#include "archive/kstlib/kstlib.h"

#include <string>
#include <vector>

namespace kst {

/// Where the engine looks for kst.lib (Windows or host path text, mapped when the library is
/// bound); set by the start-up road to the engine's folder + "kst.lib".
extern std::string ArchiveLibraryPath;

/// "" when the library at ArchiveLibraryPath loads and has its functions, else why not. A file
/// that is not a whole library of this machine is never loaded (LoadCheckedLibrary).
std::string ArchiveLibraryFault();

/// Extracts the files of `archive` (every entry, or those of `targetList`) into `targetFolder`
/// (Windows path text). `folderOption` keeps the entries' folders. False with `errorText` set
/// ("#" + the library's code, or the listing's text, or a failure's message) on failure.
bool ExtractArchiveFiles(const std::string& archive, const std::string& password,
                         const std::string& targetFolder, bool folderOption, bool overwriteAnswer,
                         std::string& errorText,
                         const std::vector<std::string>* targetList = nullptr,
                         KstProgressCallback progress = nullptr,
                         KstOverwriteCallback overwrite = nullptr,
                         KstRequestCallback request = nullptr,
                         KstPasswordCallback passwordCallback = nullptr);

/// The entries of an archive, each list optional. False with `errorText` on failure.
struct ArchiveListing {
    std::vector<std::string>* times = nullptr;       ///< modification times as text
    std::vector<std::string>* packedSizes = nullptr; ///< decimal
    std::vector<std::string>* sizes = nullptr;       ///< decimal
    std::vector<std::string>* attributes = nullptr;  ///< decimal
    std::vector<std::string>* names = nullptr;       ///< paths inside the archive
};
bool ListArchiveContents(const std::string& archive, const std::string& password,
                         std::string& errorText, KstPasswordCallback passwordCallback,
                         const ArchiveListing& lists);

/// A FILETIME (UTC) as local date and time text in the engine's formats ("12/14/2026 3:04:06 PM"),
/// seconds rounded down to even as a DOS time keeps them.
std::string ArchiveFileTimeToDateTime(std::uint64_t fileTime);

/// The default password callback: gives the stored password once, then none.
int DefaultPasswordCallback(char* buffer, int size);

} // namespace kst

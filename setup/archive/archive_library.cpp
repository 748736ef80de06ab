// The wrapper around kst.lib (see archive_library.h).
#include "archive/archive_library.h"

#include "machine/machine.h"
#include "script/predefined_variables.h"
#include "system/file_system.h"
#include "system/image_size.h"
#include "text/errors.h"

#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <memory>
#include <mutex>

namespace kst {

// library() compares this text with the path it last bound and binds anew when they differ, so a
// change takes effect on the next call.
std::string ArchiveLibraryPath;

namespace {

// The stored password of the default password callback and the overwrite answer of the
// default overwrite callback: one extraction at a time uses them.
std::string storedPassword;
// Set by ExtractArchiveFiles just before an extraction without an overwrite callback of its own;
// read only by defaultOverwrite.
bool storedOverwriteAnswer = false;

int defaultProgress(const char*, int64_t, int64_t) {
    return 1;
}
int defaultRequest(int, const char*) {
    return 1;
}
// Ignores the file details and gives one answer for every file: KST_OVERWRITE when the caller
// asked for overwriting, else KST_KEEP_EXISTING.
int defaultOverwrite(const char*, int64_t, int64_t, const char*, int64_t, int64_t) {
    return storedOverwriteAnswer ? KST_OVERWRITE : KST_KEEP_EXISTING;
}

// The library's functions, bound on first use from ArchiveLibraryPath.
struct Library {
    decltype(&::ExtractArchive) extract = nullptr;
    decltype(&::GetLastArchiveError) lastError = nullptr;
    decltype(&::OpenListArchive) openList = nullptr;
    decltype(&::CloseListArchive) closeList = nullptr;
};

// The mutex makes check and binding one step per thread; the functions stay in statics, so later
// calls with the same path load nothing.
const Library& library() {
    // Bound on the main thread (the support archive) and on the extraction workers.
    static std::mutex bindMutex;
    std::lock_guard lock(bindMutex);
    static std::string boundPath;
    static Library lib;
    if (lib.extract && boundPath == ArchiveLibraryPath) return lib;
    // Cleared before binding, so any failure below leaves extract null and the next call tries
    // again.
    lib = {};
    boundPath = ArchiveLibraryPath;
    // A damaged file is refused before the loader maps it: a cut one would kill the engine.
    std::string hostPath;
    try {
        hostPath = toHostPath(ArchiveLibraryPath).string();
    } catch (const bvs::machine::PathOutsideDrive& outside) {
        // A link that leads out of the machine's drives: no library of the machine stands there.
        throw EngineError("The archive library " + ArchiveLibraryPath +
                              " cannot be loaded: " + outside.what(),
                          0, "SevenZipWrap");
    }
    LibraryFault fault;
    // RTLD_NOW resolves every symbol at load time and RTLD_LOCAL keeps the library's symbols from
    // serving libraries loaded later; a null handle comes with the reason in fault.why.
    void* h = LoadCheckedLibrary(hostPath, RTLD_NOW | RTLD_LOCAL, fault);
    if (!h)
        throw EngineError("The archive library " + PlatformPath(ArchiveLibraryPath) +
                              " cannot be loaded: " + fault.why,
                          0, "SevenZipWrap");
    lib.extract = reinterpret_cast<decltype(lib.extract)>(::dlsym(h, "ExtractArchive"));
    lib.lastError = reinterpret_cast<decltype(lib.lastError)>(::dlsym(h, "GetLastArchiveError"));
    lib.openList = reinterpret_cast<decltype(lib.openList)>(::dlsym(h, "OpenListArchive"));
    lib.closeList = reinterpret_cast<decltype(lib.closeList)>(::dlsym(h, "CloseListArchive"));
    // All four functions are required: a library with only some is unbound again and never half
    // used.
    if (!lib.extract || !lib.lastError || !lib.openList || !lib.closeList) {
        lib = {};
        throw EngineError("The archive library " + PlatformPath(ArchiveLibraryPath) +
                              " lacks its functions",
                          0, "SevenZipWrap");
    }
    return lib;
}

} // namespace

std::string ArchiveLibraryFault() {
    try {
        library();
        return "";
    } catch (const std::exception& ex) {
        return ex.what();
    }
}

int DefaultPasswordCallback(char* buffer, int size) {
    // Gives nothing without a stored password or a usable buffer; otherwise copies at most size -
    // 1 bytes and ends them with NUL, so size 4 and "abcdef" give "abc".
    if (storedPassword.empty() || !buffer || size <= 0) return 0;
    std::strncpy(buffer, storedPassword.c_str(), static_cast<size_t>(size) - 1);
    buffer[size - 1] = '\0';
    storedPassword.clear(); // a second request within the same call gets nothing
    return 1;
}

std::string ArchiveFileTimeToDateTime(std::uint64_t fileTime) {
    // A FILETIME counts 100-nanosecond ticks from 1601: dividing by 10,000,000 gives seconds, and
    // 11644473600 seconds lie between 1601 and 1970, so 116444736000000000 gives time_t 0.
    std::time_t t = static_cast<std::time_t>(fileTime / 10000000ULL) - 11644473600LL;
    std::tm local{};
    ::localtime_r(&t, &local);
    // DOS date and time keep even seconds only.
    local.tm_sec -= local.tm_sec % 2;
    // The same date and time texts as the engine's DATE and TIME.
    return ShortDateText(local) + " " + LongTimeText(local);
}

bool ListArchiveContents(const std::string& archive, const std::string& password,
                         std::string& errorText, KstPasswordCallback passwordCallback,
                         const ArchiveListing& lists) {
    errorText.clear();
    // Requested lists are emptied first, so a failed open leaves them empty.
    for (auto* l : {lists.times, lists.packedSizes, lists.sizes, lists.attributes, lists.names})
        if (l) l->clear();
    try {
        const Library& lib = library();
        // Without a caller's callback the password is stored for DefaultPasswordCallback, which
        // hands it out once.
        if (!passwordCallback) {
            storedPassword = password;
            passwordCallback = DefaultPasswordCallback;
        }
        KstArchiveEntry* entries = nullptr;
        int count = 0;
        intptr_t h = lib.openList(toHostPath(archive).c_str(), 0, passwordCallback, 0, 0, 0,
                                  password.c_str(), &entries, &count);
        // A zero handle means the open failed; lastError(0) picks the text, codes other than 1001
        // to 1003 sharing the general one.
        if (!h) {
            switch (lib.lastError(0)) {
            case 1001:
                errorText = "The archive file was not found";
                break;
            case 1002:
                errorText = "Illegal path used in a wildcard expression";
                break;
            case 1003:
                errorText =
                    "The archive cannot be opened: unsupported archive or incorrect password";
                break;
            default:
                errorText = "General failure opening archive";
                break;
            }
            return false;
        }
        // Each entry appends to every requested list, so index i is the same entry in all of them;
        // a null name becomes an empty text.
        for (int i = 0; i < count; ++i) {
            const KstArchiveEntry& e = entries[i];
            if (lists.names) lists.names->push_back(e.Name ? e.Name : "");
            if (lists.attributes) lists.attributes->push_back(std::to_string(e.Attributes));
            if (lists.sizes) lists.sizes->push_back(std::to_string(e.Size));
            if (lists.packedSizes) lists.packedSizes->push_back(std::to_string(e.PackedSize));
            if (lists.times) lists.times->push_back(ArchiveFileTimeToDateTime(e.FileTime));
        }
        lib.closeList(h);
        return true;
    } catch (const std::exception& ex) {
        errorText = ex.what();
        return false;
    }
}

bool ExtractArchiveFiles(const std::string& archive, const std::string& password,
                         const std::string& targetFolder, bool folderOption, bool overwriteAnswer,
                         std::string& errorText, const std::vector<std::string>* targetList,
                         KstProgressCallback progress, KstOverwriteCallback overwrite,
                         KstRequestCallback request, KstPasswordCallback passwordCallback) {
    errorText.clear();
    try {
        std::vector<std::string> listed;
        // Without a list every entry is extracted: the names are listed first, and a listing
        // failure returns false with the listing's text.
        if (!targetList) {
            ArchiveListing lists;
            lists.names = &listed;
            if (!ListArchiveContents(archive, password, errorText, passwordCallback, lists))
                return false;
            targetList = &listed;
        }
        // Copies of the names, handed to the library as an array of pointers and a count.
        std::vector<std::unique_ptr<char[]>> copies;
        std::vector<char*> pointers;
        for (const auto& name : *targetList) {
            copies.push_back(std::make_unique<char[]>(name.size() + 1));
            std::memcpy(copies.back().get(), name.c_str(), name.size() + 1);
            pointers.push_back(copies.back().get());
        }
        TSZW_TARGETFILES files{pointers.data(), static_cast<int32_t>(pointers.size())};
        // Stored again because the listing may have used up the stored password through
        // DefaultPasswordCallback; the extraction gets its own one use.
        if (!passwordCallback) {
            storedPassword = password;
            passwordCallback = DefaultPasswordCallback;
        }
        if (!overwrite) {
            storedOverwriteAnswer = overwriteAnswer;
            overwrite = defaultOverwrite;
        }
        if (!request) request = defaultRequest;
        if (!progress) progress = defaultProgress;
        // Bound before the empty check, so a library that cannot be bound fails even an archive
        // with no entries.
        const Library& lib = library();
        // An archive with no entries has nothing to extract.
        if (pointers.empty()) return true;
        int ok = lib.extract(toHostPath(archive).c_str(), 1, toHostPath(targetFolder).c_str(),
                             &files, folderOption ? 0 : 1, password.c_str(), passwordCallback,
                             progress, request, overwrite);
        if (ok) return true;
        // Only the library's code is reported: a code of 7 gives "#7".
        errorText = "#" + std::to_string(lib.lastError(0));
        return false;
    } catch (const std::exception& ex) {
        errorText = ex.what();
        return false;
    }
}

} // namespace kst

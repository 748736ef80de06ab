/* The interface of the archive library kst.lib: a shared object beside the setup engine that
 * the engine loads at run time and calls by these names. It extracts and lists 7z archives, and
 * zip archives (also with AES or classic encryption when a password is given).
 *
 * Texts are zero-terminated UTF-8. Return conventions follow the engine's expectations:
 * ExtractArchive gives non-zero on success; OpenListArchive gives a handle, 0 on failure; the
 * reason of the last failure of the calling thread comes from GetLastArchiveError. */
#ifndef KST_KSTLIB_H
#define KST_KSTLIB_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Error codes of GetLastArchiveError. */
enum {
    KST_ERR_NONE = 0,
    KST_ERR_NOT_FOUND = 1001,    /* the archive file was not found */
    KST_ERR_ILLEGAL_PATH = 1002, /* a name of the target list is absolute or holds ".." */
    KST_ERR_CANNOT_OPEN = 1003,  /* unsupported archive or incorrect (or missing) password */
    KST_ERR_WRITE = 1004,        /* an entry could not be written into the target folder */
    KST_ERR_UNSAFE_ENTRY = 1005, /* an entry or link would lead outside the target folder */
    KST_ERR_CANCELLED = 1006,    /* the progress callback asked to stop */
    KST_ERR_DAMAGED = 1007       /* the archive's data could not be read */
};

/* Overwrite answers: KST_OVERWRITE replaces an existing file; any other answer keeps it. */
enum { KST_KEEP_EXISTING = 1, KST_OVERWRITE = 4 };

/* The names of the entries to extract: exact names, or patterns with * and ?. */
typedef struct TSZW_TARGETFILES {
    char** Names;
    int32_t Count;
} TSZW_TARGETFILES;

/* One entry of a listing, 48 bytes. */
typedef struct KstArchiveEntry {
    const char* Name;   /* path inside the archive, "/" separated */
    int64_t Size;       /* unpacked size */
    int64_t PackedSize; /* packed size where the format tells it, else the unpacked size */
    int64_t Reserved1;
    uint64_t FileTime;   /* modification time as a Windows FILETIME (UTC) */
    uint32_t Attributes; /* Windows file attributes */
    uint32_t Reserved2;
} KstArchiveEntry;

/* Writes a password of at most size - 1 bytes and a terminator into buffer; 1 when it did. */
typedef int (*KstPasswordCallback)(char* buffer, int size);
/* Called per entry before and after its data, and after each MiB of a large entry's data;
 * 0 stops the extraction (the entry being written is removed). */
typedef int (*KstProgressCallback)(const char* entryName, int64_t bytesDone, int64_t bytesTotal);
/* Asked when the library needs something it cannot find (the next volume of a multi-volume
 * archive); single-volume archives never ask. */
typedef int (*KstRequestCallback)(int request, const char* text);
/* Asked when a file to be extracted exists already; answers KST_OVERWRITE or another code. */
typedef int (*KstOverwriteCallback)(const char* existingPath, int64_t existingSize,
                                    int64_t existingTime, const char* entryName, int64_t entrySize,
                                    int64_t entryTime);

/* Extracts the entries named in files (all entries when files is null or empty) into
 * targetFolder. command must be 1. folderFlag 0 keeps the folders of the entries; any other
 * value writes every file straight into targetFolder. An entry whose path is absolute, holds
 * "..", or a link that would lead outside targetFolder stops the extraction (1005) before
 * anything of that entry is written. */
int ExtractArchive(const char* archive, int command, const char* targetFolder,
                   const TSZW_TARGETFILES* files, int folderFlag, const char* password,
                   KstPasswordCallback passwordCallback, KstProgressCallback progressCallback,
                   KstRequestCallback requestCallback, KstOverwriteCallback overwriteCallback);

/* The code of the last failure of the calling thread (reserved must be 0). */
int GetLastArchiveError(int reserved);

/* Lists the entries; *entries and *count stay valid until CloseListArchive. */
intptr_t OpenListArchive(const char* archive, int reserved1, KstPasswordCallback passwordCallback,
                         int reserved2, int reserved3, int reserved4, const char* password,
                         KstArchiveEntry** entries, int* count);

/* Frees a listing. */
void CloseListArchive(intptr_t handle);

#ifdef __cplusplus
}
#endif

#endif

// kst.lib: the setup engine's archive library over libarchive. See kstlib.h.
//
// Extraction never trusts the archive: every entry name is checked (no absolute path, no ".."
// component) before anything is written, folders are walked one component at a time without
// following links, files are created without following links, and a link entry must point
// inside the target folder: its target is relative, may only climb with leading ".." no higher
// than the link's own folder, and holds no ".." after its first other component.
#include "kstlib.h"

#include <archive.h>
#include <archive_entry.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fnmatch.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>
#include <utility>
#include <vector>

#define KST_EXPORT extern "C" __attribute__((visibility("default")))

static_assert(sizeof(KstArchiveEntry) == 48, "an entry record is 48 bytes");

namespace {

thread_local int lastError = KST_ERR_NONE;

// Bytes of one entry between two progress reports inside it.
constexpr int64_t kProgressStep = int64_t(1) << 20;

int fail(int code) {
    lastError = code;
    return 0;
}

// An archive open for reading, with the file it reads; both closed with it.
class Reader {
  public:
    Reader() = default;
    Reader(archive* a, int fd) : a_(a), fd_(fd) {}
    Reader(Reader&& other) noexcept
        : a_(std::exchange(other.a_, nullptr)), fd_(std::exchange(other.fd_, -1)) {}
    Reader& operator=(Reader&&) = delete;
    ~Reader() {
        if (a_) archive_read_free(a_);
        if (fd_ >= 0) close(fd_);
    }
    archive* get() const { return a_; }
    explicit operator bool() const { return a_ != nullptr; }

  private:
    archive* a_ = nullptr; ///< the reader, or none
    int fd_ = -1;          ///< the archive file it reads
};

// The passphrase source of one call: the given password first, then the callback.
struct PassphraseSource {
    KstPasswordCallback callback = nullptr;
    char buffer[512] = {};
};

const char* askPassphrase(archive*, void* data) {
    auto* src = static_cast<PassphraseSource*>(data);
    if (!src->callback) return nullptr;
    std::memset(src->buffer, 0, sizeof src->buffer);
    if (src->callback(src->buffer, static_cast<int>(sizeof src->buffer)) == 0) return nullptr;
    src->buffer[sizeof src->buffer - 1] = '\0';
    return src->buffer;
}

// Opens an archive for reading; sets the failure code and gives an empty reader when it
// cannot. Only a regular file is an archive: the file is opened without waiting and its type
// asked of the open file, so a FIFO or a device under the name (or put there in between) is
// taken for a missing archive, never waited on or read without end.
Reader openReader(const char* path, const char* password, PassphraseSource& src) {
    const int fd = path ? open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    if (fd < 0) {
        fail(path && errno != ENOENT && errno != ENOTDIR ? KST_ERR_CANNOT_OPEN : KST_ERR_NOT_FOUND);
        return {};
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        fail(KST_ERR_NOT_FOUND);
        return {};
    }
    Reader a(archive_read_new(), fd);
    archive_read_support_format_7zip(a.get());
    archive_read_support_format_zip(a.get());
    archive_read_support_filter_all(a.get());
    if (password && *password) archive_read_add_passphrase(a.get(), password);
    archive_read_set_passphrase_callback(a.get(), &src, askPassphrase);
    if (archive_read_open_fd(a.get(), fd, 65536) != ARCHIVE_OK) {
        fail(KST_ERR_CANNOT_OPEN);
        return {};
    }
    return a;
}

// The entry's path with "\" taken as a separator too, split into components. False when the
// path is absolute (also a drive path "C:...") or holds a ".." component.
bool safeComponents(std::string name, std::vector<std::string>& parts) {
    for (char& c : name)
        if (c == '\\') c = '/';
    parts.clear();
    if (name.empty() || name[0] == '/') return false;
    if (name.size() >= 2 && name[1] == ':') return false;
    std::string cur;
    auto push = [&] {
        if (cur == "..") return false;
        if (!cur.empty() && cur != ".") parts.push_back(cur);
        cur.clear();
        return true;
    };
    for (char c : name) {
        if (c == '/') {
            if (!push()) return false;
        } else {
            cur += c;
        }
    }
    return push();
}

// A link target stays inside the target folder when it is relative, climbs only with leading
// ".." components, no more often than the link's depth below the target folder, and holds no
// ".." after another component. Components below that are walked through links which were
// themselves checked the same way.
bool safeLinkTarget(std::string target, size_t linkDepth) {
    for (char& c : target)
        if (c == '\\') c = '/';
    if (target.empty() || target[0] == '/' || (target.size() >= 2 && target[1] == ':'))
        return false;
    size_t ups = 0;
    bool descended = false;
    size_t start = 0;
    while (start <= target.size()) {
        size_t end = target.find('/', start);
        if (end == std::string::npos) end = target.size();
        std::string part = target.substr(start, end - start);
        if (part == "..") {
            if (descended) return false;
            ++ups;
        } else if (!part.empty() && part != ".") {
            descended = true;
        }
        start = end + 1;
    }
    return ups <= linkDepth;
}

// Opens (creating when asked) the folder `parts[0..n)` below `root` without following links.
// Gives the folder's descriptor or -1.
int openFolderChain(int root, const std::vector<std::string>& parts, size_t n, bool create) {
    int fd = dup(root);
    for (size_t i = 0; i < n && fd >= 0; ++i) {
        if (create) mkdirat(fd, parts[i].c_str(), 0755);
        int next = openat(fd, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        close(fd);
        fd = next;
    }
    return fd;
}

int64_t toFileTime(time_t t) {
    return (static_cast<int64_t>(t) + 11644473600LL) * 10000000LL;
}

// The names of a target list, ready for matching: exact names in a set (compared without
// regard to case), names holding a wildcard as patterns. A listing hands over every name of the
// archive, so each entry must not be compared with every name in turn.
class TargetNames {
  public:
    explicit TargetNames(const TSZW_TARGETFILES* files) {
        if (!files || files->Count <= 0 || !files->Names) return;
        all_ = false;
        for (int32_t i = 0; i < files->Count; ++i) {
            const char* want = files->Names[i];
            if (!want) continue;
            if (std::strpbrk(want, "*?[")) patterns_.emplace_back(want);
            exact_.insert(folded(want));
        }
    }

    bool matches(const std::string& name) const {
        if (all_ || exact_.count(folded(name))) return true;
        for (const std::string& p : patterns_)
            if (fnmatch(p.c_str(), name.c_str(), FNM_CASEFOLD) == 0) return true;
        return false;
    }

  private:
    static std::string folded(std::string s) {
        for (char& c : s)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    }

    bool all_ = true; ///< no list: every entry
    std::unordered_set<std::string> exact_;
    std::vector<std::string> patterns_;
};

struct Listing {
    std::vector<std::string> names;
    std::vector<KstArchiveEntry> entries;
};

} // namespace

KST_EXPORT int GetLastArchiveError(int) {
    return lastError;
}

KST_EXPORT int ExtractArchive(const char* archivePath, int command, const char* targetFolder,
                              const TSZW_TARGETFILES* files, int folderFlag, const char* password,
                              KstPasswordCallback passwordCallback,
                              KstProgressCallback progressCallback, KstRequestCallback,
                              KstOverwriteCallback overwriteCallback) {
    lastError = KST_ERR_NONE;
    if (command != 1 || !targetFolder) return fail(KST_ERR_CANNOT_OPEN);
    if (files && files->Names) {
        std::vector<std::string> parts;
        for (int32_t i = 0; i < files->Count; ++i)
            if (files->Names[i] && !safeComponents(files->Names[i], parts))
                return fail(KST_ERR_ILLEGAL_PATH);
    }

    const TargetNames targets(files);

    // First pass: the total size of what will be extracted, for the progress callback.
    int64_t total = 0;
    {
        PassphraseSource src{passwordCallback};
        Reader a = openReader(archivePath, password, src);
        if (!a) return 0;
        archive_entry* e;
        while (archive_read_next_header(a.get(), &e) == ARCHIVE_OK) {
            const char* n = archive_entry_pathname(e);
            if (n && targets.matches(n)) total += archive_entry_size(e);
        }
    }

    int root = open(targetFolder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) return fail(KST_ERR_WRITE);
    struct RootCloser {
        int fd;
        ~RootCloser() { close(fd); }
    } rootCloser{root};

    PassphraseSource src{passwordCallback};
    Reader a = openReader(archivePath, password, src);
    if (!a) return 0;
    int64_t done = 0;
    archive_entry* e;
    for (;;) {
        int r = archive_read_next_header(a.get(), &e);
        if (r == ARCHIVE_EOF) break;
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return fail(KST_ERR_DAMAGED);
        const char* rawName = archive_entry_pathname(e);
        std::string name = rawName ? rawName : "";
        if (!targets.matches(name)) continue;

        std::vector<std::string> parts;
        if (!safeComponents(name, parts)) return fail(KST_ERR_UNSAFE_ENTRY);
        if (parts.empty()) continue; // "./" and the like
        const mode_t type = archive_entry_filetype(e);
        if (folderFlag != 0) {
            if (type == AE_IFDIR) continue;
            parts.erase(parts.begin(), parts.end() - 1);
        }
        if (progressCallback && progressCallback(name.c_str(), done, total) == 0)
            return fail(KST_ERR_CANCELLED);

        if (type == AE_IFDIR) {
            int fd = openFolderChain(root, parts, parts.size(), true);
            if (fd < 0) return fail(KST_ERR_WRITE);
            close(fd);
            continue;
        }
        int dir = openFolderChain(root, parts, parts.size() - 1, true);
        if (dir < 0) return fail(KST_ERR_WRITE);
        struct DirCloser {
            int fd;
            ~DirCloser() { close(fd); }
        } dirCloser{dir};
        const std::string& leaf = parts.back();

        // An existing entry of the same name: ask whether to replace it.
        struct stat st;
        if (fstatat(dir, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISDIR(st.st_mode)) return fail(KST_ERR_WRITE);
            int answer = KST_KEEP_EXISTING;
            if (overwriteCallback)
                answer = overwriteCallback(leaf.c_str(), st.st_size, toFileTime(st.st_mtime),
                                           name.c_str(), archive_entry_size(e),
                                           toFileTime(archive_entry_mtime(e)));
            if (answer != KST_OVERWRITE) {
                done += archive_entry_size(e);
                continue;
            }
            unlinkat(dir, leaf.c_str(), 0); // replaced, never written through
        }

        const char* hardlink = archive_entry_hardlink(e);
        if (type == AE_IFLNK) {
            const char* target = archive_entry_symlink(e);
            if (!target || !safeLinkTarget(target, parts.size() - 1))
                return fail(KST_ERR_UNSAFE_ENTRY);
            if (symlinkat(target, dir, leaf.c_str()) != 0) return fail(KST_ERR_WRITE);
            continue;
        }
        if (hardlink) {
            std::vector<std::string> linkParts;
            if (!safeComponents(hardlink, linkParts) || linkParts.empty() || folderFlag != 0)
                return fail(KST_ERR_UNSAFE_ENTRY);
            int from = openFolderChain(root, linkParts, linkParts.size() - 1, false);
            if (from < 0) return fail(KST_ERR_UNSAFE_ENTRY);
            int ok = linkat(from, linkParts.back().c_str(), dir, leaf.c_str(), 0);
            close(from);
            if (ok != 0) return fail(KST_ERR_WRITE);
            continue;
        }
        if (type != AE_IFREG) continue; // devices, pipes and sockets are not extracted

        mode_t mode = archive_entry_perm(e) & 0777;
        mode = mode ? (mode | 0600) : 0644;
        int fd =
            openat(dir, leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0) return fail(KST_ERR_WRITE);
        bool ok = true;
        int code = KST_ERR_WRITE;
        const void* buf;
        size_t size;
        la_int64_t offset;
        // Progress within a large entry: one report per MiB written, so that a cancel does not
        // wait for the entry's end.
        int64_t written = 0;
        int64_t nextReport = kProgressStep;
        for (;;) {
            int rr = archive_read_data_block(a.get(), &buf, &size, &offset);
            if (rr == ARCHIVE_EOF) break;
            if (rr != ARCHIVE_OK && rr != ARCHIVE_WARN) {
                ok = false;
                code = archive_entry_is_encrypted(e) ? KST_ERR_CANNOT_OPEN : KST_ERR_DAMAGED;
                break;
            }
            const char* p = static_cast<const char*>(buf);
            if (lseek(fd, offset, SEEK_SET) < 0) {
                ok = false;
                break;
            }
            while (size > 0) {
                ssize_t w = write(fd, p, size);
                if (w < 0 && errno == EINTR) continue;
                if (w <= 0) {
                    ok = false;
                    break;
                }
                p += w;
                size -= static_cast<size_t>(w);
                written += w;
            }
            if (!ok) break;
            if (progressCallback && written >= nextReport) {
                nextReport = written - written % kProgressStep + kProgressStep;
                if (progressCallback(name.c_str(), done + written, total) == 0) {
                    ok = false;
                    code = KST_ERR_CANCELLED;
                    break;
                }
            }
        }
        if (ok) {
            // Sparse tails: the file takes the entry's full size.
            if (archive_entry_size_is_set(e) && ftruncate(fd, archive_entry_size(e)) != 0)
                ok = false;
            struct timespec times[2] = {{archive_entry_mtime(e), 0}, {archive_entry_mtime(e), 0}};
            if (archive_entry_mtime_is_set(e)) futimens(fd, times);
        }
        if (close(fd) != 0) ok = false;
        if (!ok) {
            unlinkat(dir, leaf.c_str(), 0);
            return fail(code);
        }
        done += archive_entry_size(e);
        if (progressCallback && progressCallback(name.c_str(), done, total) == 0)
            return fail(KST_ERR_CANCELLED);
    }
    return 1;
}

KST_EXPORT intptr_t OpenListArchive(const char* archivePath, int,
                                    KstPasswordCallback passwordCallback, int, int, int,
                                    const char* password, KstArchiveEntry** entries, int* count) {
    lastError = KST_ERR_NONE;
    if (entries) *entries = nullptr;
    if (count) *count = 0;
    PassphraseSource src{passwordCallback};
    Reader a = openReader(archivePath, password, src);
    if (!a) return 0;
    auto listing = std::make_unique<Listing>();
    archive_entry* e;
    for (;;) {
        int r = archive_read_next_header(a.get(), &e);
        if (r == ARCHIVE_EOF) break;
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
            fail(KST_ERR_CANNOT_OPEN);
            return 0;
        }
        const char* n = archive_entry_pathname(e);
        listing->names.emplace_back(n ? n : "");
        KstArchiveEntry entry{};
        entry.Size = archive_entry_size(e);
        entry.PackedSize = entry.Size;
        entry.FileTime = static_cast<uint64_t>(toFileTime(archive_entry_mtime(e)));
        const mode_t type = archive_entry_filetype(e);
        uint32_t attributes = (type == AE_IFDIR) ? 0x10u : 0x20u;
        if ((archive_entry_perm(e) & 0222) == 0 && archive_entry_perm(e) != 0) attributes |= 0x01u;
        entry.Attributes = attributes;
        listing->entries.push_back(entry);
    }
    for (size_t i = 0; i < listing->entries.size(); ++i)
        listing->entries[i].Name = listing->names[i].c_str();
    if (entries) *entries = listing->entries.empty() ? nullptr : listing->entries.data();
    if (count) *count = static_cast<int>(listing->entries.size());
    return reinterpret_cast<intptr_t>(listing.release());
}

KST_EXPORT void CloseListArchive(intptr_t handle) {
    delete reinterpret_cast<Listing*>(handle);
}

// Web media blocks and the media threads (see web_media.h).
#include "media/web_media.h"

#include "archive/worker_extraction.h"
#include "dialogs/dialog_runtime.h"
#include "dialogs/retry_prompts.h"
#include "media/media_passphrase.h"
#include "product/product_state.h"
#include "run/statement.h"
#include "script/script_block.h"
#include "state/cancel_state.h"
#include "state/progress.h"
#include "state/setup_log.h"
#include "state/variables.h"
#include "system/file_system.h"
#include "system/startup_values.h"
#include "text/code_page.h"
#include "text/errors.h"
#include "text/messages.h"
#include "text/text_helpers.h"

#include "machine/machine.h"
#include "msi/sha256.h"
#include "text/split.h"
#include "ui/message_box.h"

#include <QWidget>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

namespace kst {
namespace {

namespace fs = std::filesystem;

// Retries that nobody chose (a prompt's timer, or its default without a screen) stop after this
// many rounds of one fetch.
constexpr int kUnattendedRounds = 3;
// Immediate extractions of an archive the library cannot open, before the prompt.
constexpr int kExtractionAttempts = 10;

// The failure of a fetch: one of the message-table texts 12, 14 and 16.
struct MediaFailure : EngineError {
    explicit MediaFailure(int entry) : EngineError(StubMessage(entry), 0, "FetchStatementMedia") {}
};

// What the run keeps between fetches.
struct RunState {
    MediaBlockState block;
    ProxySettings proxy;
    std::vector<std::string> failedLocalArchives; ///< upper-cased paths
    std::string previousMediaFolder;
};

RunState& run() {
    static RunState state;
    return state;
}

std::string variableOrEmpty(std::string_view name) {
    return VariableExists(name) ? GetVariable(name) : std::string();
}

bool archiveMatches(const std::string& path, const std::string& sha256) {
    return sha256.empty() || sameText(bvs::msi::sha256OfFile(toHostPath(path)), sha256);
}

bool plainHttp(const std::string& url) {
    return lowerCase(url).rfind("http://", 0) == 0;
}

void emptyAndRemove(const std::string& folder) {
    for (int pass = 0; pass < 3; ++pass)
        EmptyFolder(folder, true);
    RemoveFolder(folder);
}

// Creates the block's folder and its marker.
void markComplete(const std::string& folder, const std::string& marker) {
    ForceFoldersAnsi(folder);
    std::ofstream(toHostPath(marker), std::ios::binary | std::ios::app);
}

// Moves (renames, else copies and deletes) a file over whatever is at `to`.
bool moveFile(const std::string& from, const std::string& to) {
    std::error_code ec;
    const fs::path source = toHostPath(from), target = toHostPath(to);
    fs::remove(target, ec);
    fs::rename(source, target, ec);
    if (!ec) return true;
    ec.clear();
    if (!fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec)) return false;
    fs::remove(source, ec);
    return true;
}

// A folder of its own, mode 0700 and created exclusively, where an extraction unpacks before its
// files are moved into the data folder; in the support folder, else the temporary folder.
std::string makePrivateFolder() {
    const std::string base = SupportFolder.empty()
                                 ? bvs::machine::knownFolder(bvs::machine::KnownFolder::Temp)
                                 : SupportFolder;
    std::string pattern = (toHostPath(RemoveBackslash(base)) / "kstmediaXXXXXX").string();
    if (!::mkdtemp(pattern.data())) return {};
    return toEnginePath(pattern);
}

// Runs a media job and tells whether it ended by itself (not cancelled, not abandoned).
bool runMediaJob(const std::function<void(const WorkerThread&)>& body) {
    const bool ended = RunWorker(body, {.cancellable = true, .abandonAfterCancel = kMediaWatchdog});
    return ended && UserCancelState() != -1;
}

// --- TGrabMedia -------------------------------------------------------------------------------

struct GrabJob {
    std::vector<std::string> mirrors;
    std::string archivePath, sha256, caption;
    DownloadProxy proxy;
    bool resume = true;
    bool success = false;
    std::vector<std::string> failures; ///< why each address gave no archive
};

void TGrabMedia(GrabJob& job, const WorkerThread& thread) {
    ForceFoldersAnsi(ExtractFilePath(job.archivePath));
    const auto stopRequested = [&] { return thread.TerminateRequested(); };
    const DownloadCallback DownloadProgress = [&](int percent, const std::string& status) {
        UpdateProgress(job.caption + "\r" + status, percent, 100, 0);
        return !thread.TerminateRequested();
    };
    for (const std::string& url : job.mirrors) {
        if (thread.TerminateRequested()) return;
        if (job.sha256.empty() && plainHttp(url)) { // nothing could check what came
            job.failures.push_back(url + ": a plain http address is not used without a hash");
            continue;
        }
        if (!DownloadWebFile(url, job.archivePath, job.proxy, DownloadProgress, job.resume,
                             stopRequested)) {
            job.failures.push_back(url + ": the download failed");
            continue;
        }
        if (!archiveMatches(job.archivePath, job.sha256)) {
            std::error_code ec;
            fs::remove(toHostPath(job.archivePath), ec); // no later resume builds on it
            job.failures.push_back(url + ": the archive does not match its SHA-256 hash");
            continue;
        }
        job.success = true;
        return;
    }
}

// --- TExtractMedia ----------------------------------------------------------------------------

struct ExtractJob {
    std::string archive, password, dataFolder, caption, copyWebLock;
    bool local = false;
    std::vector<std::array<std::string, 3>> entries; ///< WebMediaEntries triples
    bool success = false;
    bool retryable = false;
    std::string failure; ///< the archive library's reason, when it failed
};

void TExtractMedia(ExtractJob& job, const WorkerThread& thread) {
    const std::string temp = makePrivateFolder();
    if (temp.empty()) return;
    struct Cleanup {
        std::string folder;
        ~Cleanup() { emptyAndRemove(folder); }
    } cleanup{temp};
    ForceFoldersAnsi(job.dataFolder);
    std::string error;
    if (!ExtractOnWorker(thread, job.caption, job.archive, job.password, temp, true, true, error)) {
        job.failure = job.archive + ": the archive cannot be extracted: " + error;
        // The library could not open the archive, or the password did not fit it.
        job.retryable =
            error == "The archive cannot be opened: unsupported archive or incorrect password" ||
            error == "#1003";
        return;
    }
    if (thread.TerminateRequested()) return; // a cancelled job places nothing

    if (!job.copyWebLock.empty())
        CopyIfDifferent(job.archive, job.copyWebLock + ExtractFileName(job.archive));
    if (!job.local) {
        std::error_code ec;
        fs::remove(toHostPath(job.archive), ec);
    }
    const std::string base = ExtractFileNameNoExt(job.archive);
    const std::string unpacked = AddBackslash(temp) + base + "\\";
    // Single files that go elsewhere than the block's own folder.
    std::vector<std::pair<std::string, std::string>> moved; ///< (source, target), lower case
    for (const auto& [block, file, subfolder] : job.entries) {
        if (!sameText(block, base)) continue;
        const std::string targetFolder = AddBackslash(job.dataFolder + subfolder);
        ForceFoldersAnsi(targetFolder);
        const std::string target = targetFolder + ExtractFileName(file);
        const std::string source = unpacked + file;
        std::error_code ec;
        fs::remove(toHostPath(target), ec);
        if (!FileExistsAnsi(source))
            for (const auto& [earlierSource, earlierTarget] : moved)
                if (earlierSource == lowerCase(source))
                    fs::copy_file(toHostPath(earlierTarget), toHostPath(source),
                                  fs::copy_options::overwrite_existing, ec);
        if (!moveFile(source, target)) return;
        moved.emplace_back(lowerCase(source), lowerCase(target));
    }
    job.success = CopyFolderTree(unpacked, job.dataFolder + base + "\\", true);
}

// --- TCopyMedia -------------------------------------------------------------------------------

struct CopyJob {
    std::string source, target, copyWebLock, setupFile;
    bool success = false;
};

void TCopyMedia(CopyJob& job, const WorkerThread& thread) {
    UpdateProgress(kProgressKeepText, 0, 100, 0);
    std::string source = AddBackslash(job.source);
    if (!DirExistsAnsi(source + "offline")) source = ExtractFilePath(RemoveBackslash(source));
    // The setup's own media is copied, never moved: a second installation from the same media
    // finds it all again.
    struct Item {
        std::string from, to;
    };
    std::vector<Item> items;
    const auto add = [&](const std::string& sub, const std::string& targetBase) {
        const std::string folder = source + sub + "\\";
        for (const std::string& file : ListFilesDeep(folder + "*.*", true))
            items.push_back({file, targetBase + file.substr(folder.size())});
    };
    add("offline", AddBackslash(job.target) + "offline\\");
    add("mergemod", AddBackslash(job.target));
    const size_t n = items.size();
    for (size_t i = 0; i < n; ++i) {
        const int percent = static_cast<int>(std::min<size_t>(100, i * 100 / n + 1));
        UpdateProgress(kProgressKeepText, percent, 100, 0);
        if (thread.TerminateRequested()) return;
        const Item& item = items[i];
        ForceFoldersAnsi(ExtractFilePath(item.to));
        UpdateProgress(ExtractFileName(item.from) + ", " + std::to_string(percent) +
                           StubMessage(21),
                       -1, 0, 0);
        if (!FileExistsAnsi(item.to)) {
            std::error_code ec;
            fs::copy_file(toHostPath(item.from), toHostPath(item.to), fs::copy_options::none, ec);
        }
        if (!FileExistsAnsi(item.to)) return;
    }
    if (!job.copyWebLock.empty())
        CopyIfDifferent(job.setupFile, job.copyWebLock + ExtractFileName(job.setupFile));
    job.success = true;
}

// --- The fetch --------------------------------------------------------------------------------

// How one pass of ProcessWebMedia ended.
enum class Pass { Done, FetchAgain };

bool isFailedLocal(const std::string& path) {
    const auto& failed = run().failedLocalArchives;
    return std::find(failed.begin(), failed.end(), upperCase(path)) != failed.end();
}

std::string blockCaption(int entry, const std::string& block) {
    return StubMessage(entry) + RemoveBackslash(block);
}

// The download loop: mirrors in order, then the prompt, until an archive is there.
void download(const std::string& block, bool& resume, int& unattended) {
    for (;;) {
        auto job = std::make_shared<GrabJob>();
        const MediaBlockState& b = run().block;
        job->mirrors = b.MediaMirrorList;
        job->archivePath = b.MediaArchivePath;
        job->sha256 = b.MediaHash;
        job->caption = blockCaption(13, block);
        job->proxy = run().proxy.proxy;
        job->resume = resume;
        const bool ended = runMediaJob([job](const WorkerThread& t) { TGrabMedia(*job, t); });
        if (!ended) throw MediaFailure(14);
        if (job->success) return;
        for (const std::string& failure : job->failures)
            ReportFailure(failure);
        if (SilentMode) throw MediaFailure(14);
        if (UrlMonikerAvailable) {
            const RetryDownloadExResult answer = ShowRetryDownloadEx();
            if (!answer.ok) throw MediaFailure(14);
            if (answer.automatic && ++unattended > kUnattendedRounds) throw MediaFailure(14);
            resume = run().proxy.resume = answer.resume;
        } else {
            const DownloadProxy& p = run().proxy.proxy;
            const RetryDownloadResult answer =
                ShowRetryDownload({p.server, p.port, p.user, p.password});
            if (!answer.ok) throw MediaFailure(14);
            if (answer.automatic && ++unattended > kUnattendedRounds) throw MediaFailure(14);
            run().proxy.proxy = {answer.proxy.server, answer.proxy.port, answer.proxy.user,
                                 answer.proxy.password};
        }
    }
}

struct Extraction {
    bool ended = false, success = false, retryable = false;
};

// Why an extraction failed, in the log (and, silent, on standard error).
void reportExtraction(const ExtractJob& job) {
    if (!job.failure.empty()) ReportFailure(job.failure);
}

Extraction extract(const std::string& block, const std::string& archive, bool local) {
    auto job = std::make_shared<ExtractJob>();
    job->archive = archive;
    job->password = run().block.MediaPassphrase;
    job->dataFolder = DataFolder;
    job->caption = blockCaption(15, block);
    job->copyWebLock = variableOrEmpty("COPYWEBLOCK");
    job->local = local;
    const TextList& entries = EngineScript().WebMediaEntries;
    for (int i = 0; i + 2 < entries.Count(); i += 3)
        job->entries.push_back({entries.At(i), entries.At(i + 1), entries.At(i + 2)});
    const bool ended = runMediaJob([job](const WorkerThread& t) { TExtractMedia(*job, t); });
    if (ended && !job->success) reportExtraction(*job);
    return {ended, ended && job->success, ended && job->retryable};
}

Pass webRoad(const std::string& block, const std::string& folder, const std::string& marker,
             bool resume, int& unattended) {
    const MediaBlockState& b = run().block;
    // An archive beside the setup is used instead of a download, unless it failed before.
    const std::string sfx = variableOrEmpty("SFXPATH");
    const std::string beside = AddBackslash(sfx.empty() ? variableOrEmpty("EXEDIR") : sfx) +
                               ExtractFileName(b.MediaArchivePath);
    std::string archive = b.MediaArchivePath;
    bool local = false;
    if (FileExistsAnsi(beside) && !isFailedLocal(beside)) {
        if (archiveMatches(beside, b.MediaHash)) {
            archive = beside;
            local = true;
        } else {
            run().failedLocalArchives.push_back(upperCase(beside));
        }
    }
    if (!local) download(block, resume, unattended);

    for (int attempts = 0;;) {
        const Extraction r = extract(block, archive, local);
        if (r.success) {
            markComplete(folder, marker);
            return Pass::Done;
        }
        emptyAndRemove(folder);
        if (!r.ended) throw MediaFailure(16);
        if (r.retryable && ++attempts < kExtractionAttempts) continue;
        if (SilentMode) throw MediaFailure(16);
        const RetryExtractResult answer = ShowRetryExtract();
        if (!answer.ok) throw MediaFailure(16);
        if (answer.automatic && ++unattended > kUnattendedRounds) throw MediaFailure(16);
        if (!answer.download) continue;
        if (local) {
            run().failedLocalArchives.push_back(upperCase(archive));
        } else {
            std::error_code ec;
            fs::remove(toHostPath(archive), ec);
        }
        return Pass::FetchAgain;
    }
}

void copyRoad(const std::string& folder, const std::string& marker) {
    auto job = std::make_shared<CopyJob>();
    job->source = Startup().dataFolderStart;
    job->target = DataFolder;
    job->copyWebLock = variableOrEmpty("COPYWEBLOCK");
    job->setupFile = variableOrEmpty("SFXPATH") + variableOrEmpty("SFXFILE");
    const bool ended = runMediaJob([job](const WorkerThread& t) { TCopyMedia(*job, t); });
    if (!ended) throw MediaFailure(12);
    if (!job->success) {
        emptyAndRemove(folder);
        throw MediaFailure(12);
    }
    markComplete(folder, marker);
}

Pass ProcessWebMedia(const std::string& block, bool resume, int& unattended) {
    if (variableOrEmpty("REMOVE") == "TRUE") return Pass::Done;
    const std::string folder = AddBackslash(DataFolder + block);
    const std::string marker = folder + EngineScript().StateGuid;
    if (DirExistsAnsi(folder)) {
        if (FileExistsAnsi(marker)) return Pass::Done;
        for (int pass = 0; pass < 3; ++pass)
            EmptyFolder(folder, true);
    }
    if (sameText(RemoveBackslash(block), "OFFLINE")) {
        copyRoad(folder, marker);
        return Pass::Done;
    }
    return webRoad(block, folder, marker, resume, unattended);
}

// Build mode 2 keeps the media with the engine cache: the per-product folder becomes the data
// folder, and media placed earlier in the run moves there.
void useProductFolder() {
    const std::string folder =
        GetAppDataFolder(IsTrueText(variableOrEmpty("ALLUSERS"))) + EngineScript().StateGuid + "\\";
    DataFolder = folder;
    std::string& previous = run().previousMediaFolder;
    if (!previous.empty() && !sameText(previous, folder))
        for (const std::string& sub : ListSubfolders(previous, false))
            CopyFolderTree(sub, folder + ExtractFileName(sub), true);
    previous = folder;
}

} // namespace

MediaBlockState& CurrentMediaBlock() {
    return run().block;
}

ProxySettings& MediaProxySettings() {
    return run().proxy;
}

void ResetWebMedia() {
    run() = RunState{};
}

void SetWebMediaBlock(const std::string& blockName, const std::string& expandedName,
                      const std::string& addresses, const std::string& sha256) {
    MediaBlockState& b = run().block;
    b.MediaMirrorList.clear();
    // One address a line ($NEWLINE$ gives CR LF): the line's blanks and CR go.
    for (const std::string& line : bvs::text::split(addresses, '\n', false))
        if (!trimControls(line).empty()) b.MediaMirrorList.push_back(trimControls(line));
    b.MediaArchivePath = DataFolder + expandedName + ".7zip";
    const std::vector<std::string>& passwords = EngineScript().MediaPasswords;
    std::string stored = FindMediaPassphrase(passwords, blockName);
    if (stored.empty()) stored = FindMediaPassphrase(passwords, "offline");
    b.MediaPassphrase = UnscrambleMediaPassphrase(stored);
    b.MediaHash = trimControls(sha256);
}

bool FetchStatementMedia(const std::string& block) {
    // The whole fetch is one worker wait for the engine, prompts included.
    struct Running {
        const bool was = WorkerRunning.exchange(true);
        ~Running() { WorkerRunning = was; }
    } running;
    bool resume = run().proxy.resume;
    int unattended = 0;
    for (;;) {
        if (EngineScript().BuildMode == 2) useProductFolder();
        if (ProcessWebMedia(block, resume, unattended) == Pass::Done) return true;
        resume = false; // a fresh copy
    }
}

bool FetchMediaOrEndScript(const std::string& block) {
    try {
        return FetchStatementMedia(block);
    } catch (const MediaFailure& failure) {
        ReportFailure(failure.what());
        if (!SilentMode) {
            QWidget* owner =
                ActiveDialogWindow ? QWidget::find(static_cast<WId>(ActiveDialogWindow)) : nullptr;
            bvs::ui::ShowMessageBox({failure.what(), GetWizardCaption(), bvs::ui::MsgIcon::Stop,
                                     bvs::ui::MsgButtons::Ok, owner});
        }
        // The script ends for a failure, which the exit code tells; a cancelled fetch ends it as
        // a cancel.
        if (UserCancelState() != -1) EngineExitCode = kRuntimeErrorExitCode;
        RunValues().EndRequested = true;
        return false;
    }
}

void CopyIfDifferent(const std::string& source, const std::string& destination) {
    const bool drive = destination.size() >= 2 && destination[1] == ':';
    const bool share = destination.rfind("\\\\", 0) == 0;
    if (!drive && !share) return;
    std::error_code ec;
    const fs::path from = toHostPath(source), to = toHostPath(destination);
    const auto sourceSize = fs::file_size(from, ec);
    if (ec) return;
    const auto destinationSize = fs::file_size(to, ec);
    if (!ec && sourceSize == destinationSize) return;
    ForceFoldersAnsi(ExtractFilePath(destination));
    fs::copy_file(from, toHostPath(destination), fs::copy_options::overwrite_existing, ec);
}

bool CopyFolderTree(const std::string& sourceFolder, const std::string& targetFolder, bool move) {
    const std::string source = AddBackslash(sourceFolder);
    const std::string target = AddBackslash(targetFolder);
    for (const std::string& file : ListFilesDeep(source + "*.*", true)) {
        std::string relative =
            ExtractFilePath(file).substr(std::min(source.size(), ExtractFilePath(file).size()));
        const std::string folder = target + relative;
        ForceFoldersAnsi(folder);
        const std::string to = folder + ExtractFileName(file);
        if (move) {
            if (!moveFile(file, to)) return false;
        } else {
            std::error_code ec;
            if (!fs::copy_file(toHostPath(file), toHostPath(to),
                               fs::copy_options::overwrite_existing, ec))
                return false;
        }
    }
    if (move) emptyAndRemove(source);
    return true;
}

} // namespace kst

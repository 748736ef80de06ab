// Web media blocks: the payload of a setup built for the web, fetched just before the first
// statement that needs it, and the media that travels with the setup on its own disk.
//
// "Web Media Block" names the current block (its mirrors, its archive path in the data folder,
// its password and, optionally, the SHA-256 its archive must have). An installing statement
// names its block (StatementMediaBlocks) and calls FetchMediaOrEndScript before it does its work: a
// block whose folder in the data folder holds its marker (a file named after the state GUID) is
// there already; otherwise the archive beside the setup, or else the one downloaded from the first
// mirror that delivers it, is extracted into <data folder>\<block>\ and marked. The block
// "OFFLINE\" is copied from the setup's own data\offline\ and data\mergemod\ instead. Each job
// (download TGrabMedia, extraction TExtractMedia, copy TCopyMedia) runs on a worker thread under
// the worker wait (state/progress.h); a cancel asks it to stop, and a job still running 15 seconds
// later is abandoned and its results ignored. Failures offer the retry prompts
// (dialogs/retry_prompts.h); a silent run fails at once, and retries that nobody chose stop after
// three rounds.
//
// Integrity: an archive is checked against the block's SHA-256 when the block gives one, and a
// mismatch counts as a failed fetch (the next mirror is tried; an archive beside the setup is
// passed over for a download). A mirror on plain http:// is used only when the block gives the
// hash: an unchecked download over an unauthenticated connection is never installed. TLS is
// always verified.
#pragma once

#include "media/web_download.h"

#include <chrono>
#include <string>
#include <vector>

namespace kst {

/// The block that "Web Media Block" named last.
struct MediaBlockState {
    std::vector<std::string> MediaMirrorList; ///< the addresses, in the order they are tried
    std::string MediaArchivePath;             ///< data folder + block + ".7zip"
    std::string MediaPassphrase;              ///< the clear password, or ""
    std::string MediaHash;                    ///< the archive's SHA-256 (hex), or "": unchecked
};
MediaBlockState& CurrentMediaBlock();

/// The proxy the download prompt edits, and whether downloads resume; kept for the whole run.
struct ProxySettings {
    DownloadProxy proxy;
    bool resume = true;
};
ProxySettings& MediaProxySettings();

/// How long a media job may still run after a cancel before it is abandoned.
inline constexpr std::chrono::milliseconds kMediaWatchdog{15000};

/// Forgets the block state, the proxy settings, the failed local archives and the previous
/// media folder (the start of a script run).
void ResetWebMedia();

/// "Web Media Block": `blockName` as written (for the password), `expandedName` (for the archive
/// path), the addresses (one a line) and the expected SHA-256.
void SetWebMediaBlock(const std::string& blockName, const std::string& expandedName,
                      const std::string& addresses, const std::string& sha256);

/// Fetches `block` (the name an installing statement gives, "core\" or "OFFLINE\") with the
/// state of the last "Web Media Block". True when it is there; raises EngineError with the
/// message-table text 12, 14 or 16 when it cannot be had.
bool FetchStatementMedia(const std::string& block);

/// For the statements that need their block in build mode 2 (the installing statements, the
/// plug-in calls): FetchStatementMedia; when it fails, the failure's message is shown (a box with
/// the wizard caption and the stop icon, owned by the dialog shown last; in a silent run, where
/// nobody could answer a box, a line on standard error) and written to the setup log after the
/// reasons of each address and extraction, and the script ends as if it had run out of
/// statements, with the runtime error's exit code (a cancelled fetch: the cancel's). True when
/// the statement may go on.
bool FetchMediaOrEndScript(const std::string& block);

/// Copies `source` over `destination` when their sizes differ (creating its folder); nothing when
/// the destination has no drive ("C:") or share ("\\server") part.
void CopyIfDifferent(const std::string& source, const std::string& destination);

/// Every file below `sourceFolder` into the same place below `targetFolder`, moved (the source
/// folder is emptied and removed afterwards) or copied over what is there. False at the first
/// file that can be neither; the files handled before it stay where they are. Folders without
/// files are not made at the target.
bool CopyFolderTree(const std::string& sourceFolder, const std::string& targetFolder, bool move);

} // namespace kst

// Extraction on a worker thread with progress and cancel: what the "Extract 7Zip Archive" thread
// and the web media extraction thread share. The library's progress callback turns each report
// into a percentage and a status line ("<file>, n% complete") in the progress record, and asks
// the library to stop once the wait has asked the worker to terminate.
#pragma once

#include "state/progress.h"

#include <cstdint>
#include <string>

namespace kst {

/// The percentage of an extraction: done x 100 / total + 1, at most 100; a total of 0 or less
/// (an archive of empty files) counts as 100.
int ExtractionPercent(std::int64_t done, std::int64_t total);

/// Extracts every entry of `archive` into `targetFolder` (ExtractArchiveFiles) on the calling
/// worker, reporting progress as `caption` + CR + status (the status alone when `caption` is
/// empty), position = percent of 100. A terminate request of `thread` cancels the extraction,
/// which then fails with the library's cancel code. False with `errorText` on failure.
bool ExtractOnWorker(const WorkerThread& thread, const std::string& caption,
                     const std::string& archive, const std::string& password,
                     const std::string& targetFolder, bool folderOption, bool overwriteAnswer,
                     std::string& errorText);

} // namespace kst

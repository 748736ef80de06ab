// Extraction on a worker thread (see worker_extraction.h).
#include "archive/worker_extraction.h"

#include "archive/archive_library.h"
#include "text/messages.h"

#include <algorithm>

namespace kst {
namespace {

// The extraction of the calling thread: the library calls its progress callback on the thread
// that called it, and the callback has no argument of its own to carry this.
struct Extraction {
    const WorkerThread* thread = nullptr;
    const std::string* caption = nullptr;
};
thread_local Extraction current;

int reportProgress(const char* entryName, std::int64_t done, std::int64_t total) {
    const int percent = ExtractionPercent(done, total);
    std::string name = entryName ? entryName : "";
    if (const size_t slash = name.find_last_of("/\\"); slash != std::string::npos)
        name.erase(0, slash + 1);
    std::string status = name + ", " + std::to_string(percent) + StubMessage(21);
    if (current.caption && !current.caption->empty()) status = *current.caption + "\r" + status;
    UpdateProgress(status, percent, 100, 0);
    return current.thread && current.thread->TerminateRequested() ? 0 : 1;
}

} // namespace

int ExtractionPercent(std::int64_t done, std::int64_t total) {
    if (total <= 0) return 100;
    return static_cast<int>(std::min<std::int64_t>(100, done * 100 / total + 1));
}

bool ExtractOnWorker(const WorkerThread& thread, const std::string& caption,
                     const std::string& archive, const std::string& password,
                     const std::string& targetFolder, bool folderOption, bool overwriteAnswer,
                     std::string& errorText) {
    struct Scope {
        Scope(const WorkerThread& t, const std::string& c) { current = {&t, &c}; }
        ~Scope() { current = {}; }
    } scope(thread, caption);
    return ExtractArchiveFiles(archive, password, targetFolder, folderOption, overwriteAnswer,
                               errorText, nullptr, reportProgress);
}

} // namespace kst

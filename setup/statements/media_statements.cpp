// The media statements: "Extract 7Zip Archive", which unpacks an archive the script names on a
// worker thread while the dialogs stay live, and "Web Media Block", which names the web media
// block that the following installing statements fetch.
#include "archive/worker_extraction.h"
#include "media/web_media.h"
#include "run/statement.h"
#include "run/statement_families.h"
#include "state/progress.h"
#include "statements/families.h"
#include "system/file_system.h"
#include "system/system_info.h"

#include <string>

namespace kst {
namespace {

// "Extract 7Zip Archive": the extraction runs on the thread TDirectExtractMedia; a cancel asks
// it to stop (it is never abandoned: the statement waits for it), and the library's cancel code
// comes back as the error text.
void extract7ZipArchive(const ScriptStatement& s) {
    RedirectionOffScope redirection;
    const std::string archive = s.Path(1);
    const std::string target = s.Path(2);
    const std::string password = s.Expanded(4);
    const bool overwrite = s.Boolean(5);
    const bool folders = s.Boolean(6);
    bool success = false;
    std::string errorText;
    RunWorker(
        [&](const WorkerThread& thread) { // TDirectExtractMedia
            ForceFoldersAnsi(target);
            success = ExtractOnWorker(thread, "", archive, password, target, folders, overwrite,
                                      errorText);
        },
        {.cancellable = true});
    const std::string variable = s.Raw(3);
    if (!variable.empty()) s.AssignResult(variable, success ? "SUCCESS" : errorText);
}

// "Web Media Block": the block that the following installing statements fetch. Its password
// is looked up by the name as written; the archive path takes the name expanded.
void webMediaBlock(const ScriptStatement& s) {
    SetWebMediaBlock(s.Raw(1), s.Expanded(1), s.Expanded(2), s.Expanded(3));
}

} // namespace

void RegisterMediaStatements() {
    RegisterStatementFamily(
        {{{"Extract 7Zip Archive", extract7ZipArchive}, {"Web Media Block", webMediaBlock}},
         ResetWebMedia});
}

} // namespace kst

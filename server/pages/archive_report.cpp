// The archive report (see archive_report.h).
#include "pages/archive_report.h"

#include "pages/log_reports.h"
#include "pages/report_frame.h"
#include "state/globals.h"

namespace {

/// Closes a workspace, and so every database opened in it, when the scope ends.
class ClosingWorkspace {
  public:
    ClosingWorkspace() : workspace_(bvs::dao::CreateWorkspace("", "admin", "")) {}
    ~ClosingWorkspace() { workspace_->Close(); }
    ClosingWorkspace(const ClosingWorkspace&) = delete;
    ClosingWorkspace& operator=(const ClosingWorkspace&) = delete;
    bvs::dao::Workspace* operator->() const { return workspace_.get(); }

  private:
    std::shared_ptr<bvs::dao::Workspace> workspace_; ///< the archive's own workspace
};

constexpr LogReportKind kArchive{"Master Archive Report Sorted by User and Date", 0,
                                 "No logged activity", false};

} // namespace

void archiveReport(PageClient& client) {
    const ClosingWorkspace workspace;
    // The report changes nothing, so the archive is opened read-only; the file has no password.
    const auto archive =
        workspace->OpenDatabase(programFolder() / "archive.mdb", false, /*readOnly=*/true);
    const auto rows = openLimitedRows(
        *archive,
        {"sLastName, sFirstName, ddate, sstatus, sRemarks", "FROM log",
         std::string(serverSettings.Lastfirst ? "sLastName, sFirstName" : "sFirstName, sLastName") +
             ", ddate DESC"},
        {});
    sendLogReport(client, rows.get(), kArchive);
}

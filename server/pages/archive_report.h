// The archive report (page 34): the status-log rows the administration program has moved into
// archive.mdb, shown as the log reports show theirs.
//
// The archive is opened for the one request, read-only and in a workspace of its own, and
// closed again on every way out, failures included, so that the administration program can
// copy, compact or replace the file between two requests.
#pragma once

class PageClient;

/// Page 34: "Master Archive Report Sorted by User and Date", by name, newest first; the limit
/// message above 1,500 rows, "No logged activity" without rows. A missing or unreadable archive
/// ends the request with the engine's error.
void archiveReport(PageClient& client);

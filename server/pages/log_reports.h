// The reports over the status log: the whole log by user (page 21) and by group (page 27), one
// user's log (page 26), and the by-user and by-group listings of a date range, which the
// date-range form's post runs. Each shows at most kReportRowLimit rows; a larger result is
// refused with the limit message, found by counting (openLimitedRows) before anything is
// sorted, so that a long log costs a report no more than the limit's worth of rows.
//
// The log rows carry the names they were written with, so the reports show and sort by those.
// The whole-log reports join the user table and so leave out the rows of users deleted since;
// the by-user range report and one user's log read the log alone and keep them.
#pragma once

#include "dao/dao.h"

#include <cstdint>
#include <string_view>

class PageClient;

/// Page 21: every log row of a user that still exists, by name, newest first.
void logByUserReport(PageClient& client);
/// The date-range report "dslrua": every log row from `start` to `end` (dates as the date-range
/// post gives them, "M/D/YYYY", each standing for its midnight), by name, newest first.
void logByUserRangeReport(PageClient& client, std::string_view start, std::string_view end);
/// Page 26: the log rows of one user id, newest first.
void userLogReport(PageClient& client, std::int32_t userId);
/// Page 27: every log row under its user's present group, by group, newest first.
void logByGroupReport(PageClient& client);
/// The date-range report "dslre2": as page 27 for the rows from `start` to `end`.
void logByGroupRangeReport(PageClient& client, std::string_view start, std::string_view end);

/// What tells the log reports apart beyond their query.
struct LogReportKind {
    std::string_view title;     ///< the title bar's text
    int cellPadding;            ///< of the report table
    std::string_view emptyText; ///< the message when there are no rows
    bool groupHeadings;         ///< a heading row before each group's rows
};

/// Answers with the log report of `rows` (fields sLastName, sFirstName, ddate, sstatus,
/// sRemarks, and sgroupdescription for group headings), or with the limit message (also when
/// there are no rows because openLimitedRows found too many) or the empty text when the rows
/// make no page.
void sendLogReport(PageClient& client, bvs::dao::Recordset* rows, const LogReportKind& kind);

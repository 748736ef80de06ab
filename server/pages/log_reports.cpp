// The status-log reports (see log_reports.h).
//
// Every value from the request (the user id, the range's dates) reaches the database as a query
// parameter. Dates are stored as "YYYY-MM-DD HH:MM:SS" text, so the range compares as text.
#include "pages/log_reports.h"

#include "pages/report_frame.h"
#include "state/globals.h"
#include "state/settings.h"
#include "text/conversions.h"
#include "text/escape.h"

#include <cstdio>

using bvs::dao::Variant;

namespace {

constexpr std::string_view kNoActivityForUser = "No logged activity for this user";

constexpr LogReportKind kByUser{"Master Report Sorted by User and Date", 0, kNoActivityForUser,
                                false};
constexpr LogReportKind kOneUser{"User Report by Date", 1, kNoActivityForUser, false};
constexpr LogReportKind kByGroup{"User Report by Group and Date", 1, "No logged activity ", true};

constexpr std::string_view kLogFields =
    "log.sLastName, log.sFirstName, log.ddate, log.sstatus, log.sRemarks";
constexpr std::string_view kUserJoin = " INNER JOIN usertable ON log.iuserid = usertable.iuserid";
constexpr std::string_view kGroupJoin = " INNER JOIN groups ON usertable.iugroup = groups.igroupid";
// The log's index of dates finds a range's rows.
constexpr std::string_view kInRange = " WHERE log.ddate >= ? AND log.ddate <= ?";

// The log's names in the order Lastfirst gives, or last name first whatever it says.
std::string nameOrder(bool lastFirst) {
    return lastFirst ? "log.sLastName, log.sFirstName" : "log.sFirstName, log.sLastName";
}

// Rows written in the same second keep the order they were written in, newest first.
constexpr std::string_view kNewestFirst = "log.ddate DESC";
constexpr std::string_view kLastWrittenFirst = ", log.logid DESC";

LimitedQuery byUserQuery(bool range) {
    return {std::string(kLogFields), "FROM log" + std::string(range ? kInRange : kUserJoin),
            nameOrder(serverSettings.Lastfirst) + ", " + std::string(kNewestFirst) +
                std::string(kLastWrittenFirst)};
}

// Page 27 breaks ties of equal dates by last name whatever Lastfirst says; its range twin
// follows Lastfirst.
LimitedQuery byGroupQuery(bool range) {
    return {"groups.sgroupdescription, " + std::string(kLogFields),
            "FROM log" + std::string(kUserJoin) + std::string(kGroupJoin) +
                (range ? std::string(kInRange) : std::string()),
            "groups.sgroupdescription, " + std::string(kNewestFirst) + ", " +
                nameOrder(range ? serverSettings.Lastfirst : true) +
                std::string(kLastWrittenFirst)};
}

// A date of the date-range post ("M/D/YYYY", with a time after it when one was given) as the
// stored text of that moment; a date alone is its midnight.
Variant momentOf(std::string_view date) {
    const bvs::VbDate d = bvs::CDate(date);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", d.year, d.month, d.day,
                  d.hour, d.minute, d.second);
    return Variant(std::string(text));
}

// The "User" cell: the display name of the row's names; a single blank when one is Null.
std::string nameCell(const Variant& last, const Variant& first) {
    if (last.isNull() || first.isNull()) return " ";
    return escapeHtml(formatName(last.text(), first.text()));
}

} // namespace

void sendLogReport(PageClient& client, bvs::dao::Recordset* found, const LogReportKind& kind) {
    if (answerRowLimit(found, kind.emptyText, client)) return;
    bvs::dao::Recordset& rows = *found;
    ReportPage page(client, kind.title, 600, kind.cellPadding,
                    {{"User", 150}, {"Date", 150}, {"Status", 100}, {"Remarks", 200}});
    page.reserveRows(rows.RecordCount());
    std::string group;
    bool first = true;
    for (; !rows.isEOF(); rows.MoveNext()) {
        if (kind.groupHeadings) {
            // Letter case counts: a description that differs only in case gets its own heading.
            const std::string description = rows.Fields("sgroupdescription").Value().text();
            if (first || description != group) page.addGroupHeading(description);
            group = description;
            first = false;
        }
        const std::string date = formatReportTime(rows.Fields("ddate").Value());
        const Variant remarks = rows.Fields("sRemarks").Value();
        page.addRow({nameCell(rows.Fields("sLastName").Value(), rows.Fields("sFirstName").Value()),
                     date.empty() ? " " : date, escapeHtml(rows.Fields("sstatus").Value().text()),
                     remarks.isNull() ? " " : escapeHtml(remarks.text())});
    }
    page.send(client);
}

namespace {

void runLogReport(PageClient& client, const LimitedQuery& query, const std::vector<Variant>& params,
                  const LogReportKind& kind) {
    const auto rows = openLimitedRows(*dbMain, query, params);
    sendLogReport(client, rows.get(), kind);
}

} // namespace

void logByUserReport(PageClient& client) {
    runLogReport(client, byUserQuery(false), {}, kByUser);
}

void logByUserRangeReport(PageClient& client, std::string_view start, std::string_view end) {
    runLogReport(client, byUserQuery(true), {momentOf(start), momentOf(end)}, kByUser);
}

void userLogReport(PageClient& client, std::int32_t userId) {
    // The log's index of user ids finds the user's rows.
    runLogReport(client,
                 {std::string(kLogFields), "FROM log WHERE log.iuserid = ?",
                  std::string(kNewestFirst) + std::string(kLastWrittenFirst)},
                 {Variant(userId)}, kOneUser);
}

void logByGroupReport(PageClient& client) {
    runLogReport(client, byGroupQuery(false), {}, kByGroup);
}

void logByGroupRangeReport(PageClient& client, std::string_view start, std::string_view end) {
    runLogReport(client, byGroupQuery(true), {momentOf(start), momentOf(end)}, kByGroup);
}

// The report page frame, row limit and time form (see report_frame.h).
#include "pages/report_frame.h"

#include "html/bars.h"
#include "html/message_pages.h"
#include "http/response.h"
#include "pages/board_rows.h"
#include "state/globals.h"
#include "text/escape.h"

#include <cstdio>

namespace {

/// The query `sql` asking for one row more than the row limit, which is enough to tell a result
/// within the limit from one beyond it.
std::string withRowLimit(std::string_view sql) {
    return std::string(sql) + " LIMIT " + std::to_string(kReportRowLimit + 1);
}

} // namespace

std::unique_ptr<bvs::dao::Recordset> openLimitedRows(bvs::dao::Database& db,
                                                     const LimitedQuery& query,
                                                     const std::vector<bvs::dao::Variant>& params) {
    // Without an order and without the fields the database hands rows over as its plan finds
    // them, from an index alone where the condition has one, and stops at the limit.
    const auto count = db.OpenRecordset(
        "SELECT count(*) FROM (" + withRowLimit("SELECT 1 " + query.from) + ")", params);
    const std::string ordered =
        "SELECT " + query.fields + " " + query.from + " ORDER BY " + query.order;
    if (count->Fields(0).Value().toLong() <= kReportRowLimit)
        return db.OpenRecordset(withRowLimit(ordered), params);
    // Too many rows: the query is still read, without a row, so that a table that lacks a field
    // the report reads fails the report whatever its length.
    db.OpenRecordset(ordered + " LIMIT 0", params);
    return nullptr;
}

bool answerRowLimit(bvs::dao::Recordset* rows, std::string_view emptyText, PageClient& client) {
    if (!rows || rows->RecordCount() > kReportRowLimit) {
        messagePage("This report has returned more than 1500 records please refine your search "
                    "criteria",
                    client);
        return true;
    }
    return answerEmpty(*rows, emptyText, client);
}

bool answerEmpty(bvs::dao::Recordset& rows, std::string_view emptyText, PageClient& client) {
    if (!rows.isEOF()) return false;
    messagePage(emptyText, client);
    return true;
}

std::string formatReportTime(const bvs::dao::Variant& value) {
    const std::optional<std::tm> tm = storedDateTime(value);
    if (!tm) return {};
    char text[40];
    if (serverSettings.MilitaryTime) {
        std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d", tm->tm_mon + 1, tm->tm_mday,
                      tm->tm_year + 1900, tm->tm_hour, tm->tm_min);
    } else {
        const int hour12 = tm->tm_hour % 12 == 0 ? 12 : tm->tm_hour % 12;
        std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d %s", tm->tm_mon + 1, tm->tm_mday,
                      tm->tm_year + 1900, hour12, tm->tm_min, tm->tm_hour < 12 ? "AM" : "PM");
    }
    return text;
}

ReportPage::ReportPage(const PageClient& client, std::string_view title, int tableWidth,
                       int cellPadding, std::initializer_list<ReportColumn> columns)
    : columns_(columns.size()) {
    // No document head: the page begins with its body.
    page_ = "<body bgcolor=\"White\" topmargin=\"0\" leftmargin=\"0\" link=\"Black\" "
            "vlink=\"Black\" alink=\"Black\">"
            "<basefont face=\"Arial,Helvetica,Sans Serif\" size=2>\r\n";
    page_ += reportTitleBar(client, title) + "\r\n";
    page_ += "<table border=\"0\" cellspacing=\"0\" width=\"" + std::to_string(tableWidth) +
             "\" cellpadding=\"" + std::to_string(cellPadding) + "\"><font size=1>\r\n";
    page_ += "<tr>";
    for (const ReportColumn& column : columns)
        page_ += "<td bgcolor=\"dcdcdc\" width=\"" + std::to_string(column.width) + "\">" +
                 std::string(column.heading) + "</td>";
    page_ += "</tr>\r\n";
}

void ReportPage::reserveRows(long rows) {
    // A cell's markup takes 29 bytes, its text seldom more than 35; the footer about 2 kB.
    const std::size_t rowBytes = 16 + columns_ * 64;
    page_.reserve(page_.size() + static_cast<std::size_t>(rows > 0 ? rows : 0) * rowBytes + 4096);
}

void ReportPage::addRow(std::initializer_list<std::string> cells) {
    page_ += "<tr>";
    for (const std::string& cell : cells) {
        page_ += "<td><font size=1>";
        page_ += cell;
        page_ += "</font></td>";
    }
    page_ += "</tr>\r\n";
}

void ReportPage::addGroupHeading(std::string_view description) {
    page_ += "<tr><td bgcolor=\"dcdcdc\"><b>" + escapeHtml(description) + "</b></td>";
    for (size_t i = 1; i < columns_; ++i)
        page_ += "<td bgcolor=\"dcdcdc\"></td>";
    page_ += "</tr>\r\n";
}

void ReportPage::send(PageClient& client) {
    page_ += "</table>" + footerBar(client) + "\r\n";
    sendHtmlPage(client, std::move(page_));
}

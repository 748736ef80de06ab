// What every report page shares: the page frame (a body without a document head, the title
// bar, one table with a grey heading row, the footer bar), the row limit of the reports that
// have one, and the time form of their date cells.
//
// A report builds one page text and sends it whole; when it has no page to show it answers
// with the message page instead (too many rows, or none). The rights to a report are checked
// by the router before the report runs.
#pragma once

#include "dao/dao.h"

#include <initializer_list>
#include <string>
#include <string_view>

class PageClient;

/// The most rows a report with a row limit shows.
inline constexpr long kReportRowLimit = 1500;

/// The query `sql` asking for one row more than the row limit, which is enough to tell a result
/// within the limit from one beyond it.
std::string withRowLimit(std::string_view sql);

/// When the rows of a report with a row limit make no page, answers with the message page and
/// returns true: more than kReportRowLimit rows give the limit message (tested first), no rows
/// give `emptyText`.
bool answerRowLimit(bvs::dao::Recordset& rows, std::string_view emptyText, PageClient& client);

/// When the report has no rows, answers with the message page carrying `emptyText` and
/// returns true.
bool answerEmpty(bvs::dao::Recordset& rows, std::string_view emptyText, PageClient& client);

/// A stored date-time as the reports show it: "MM/DD/YYYY HH:MM" on the 24-hour clock with
/// MilitaryTime on, else "MM/DD/YYYY hh:MM AM" or "PM"; never seconds. The setting is read at
/// each call. Empty for Null or a text that is no date-time.
std::string formatReportTime(const bvs::dao::Variant& value);

/// One column of a report table.
struct ReportColumn {
    std::string_view heading; ///< the heading cell's text
    int width;                ///< the heading cell's width in pixels
};

/// One report page being built: the frame's opening and heading row at construction, then the
/// rows, then the end and the answer by send().
class ReportPage {
  public:
    ReportPage(const PageClient& client, std::string_view title, int tableWidth, int cellPadding,
               std::initializer_list<ReportColumn> columns);
    /// Makes room for `rows` result rows and the page's end, so that a long report's text
    /// grows in one allocation.
    void reserveRows(long rows);
    /// A result row; each cell is page text (database text escaped by the caller).
    void addRow(std::initializer_list<std::string> cells);
    /// A group heading row: the description (database text, escaped here) in bold in the first
    /// cell, the others empty.
    void addGroupHeading(std::string_view description);
    /// Ends the table, adds the footer bar and sends the page behind its head.
    void send(PageClient& client);

  private:
    std::string page_; ///< the page so far
    size_t columns_;   ///< cells of a row
};

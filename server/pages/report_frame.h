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
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class PageClient;

/// The most rows a report with a row limit shows.
inline constexpr long kReportRowLimit = 1500;

/// The query of a report with a row limit, in the parts that let its rows be counted apart from
/// their order.
struct LimitedQuery {
    std::string fields; ///< the select list
    std::string from;   ///< "FROM" with the tables, their joins and any WHERE clause
    std::string order;  ///< the ORDER BY list
};

/// Opens the rows of a report with a row limit in their order, or nothing when there are more
/// than kReportRowLimit. The rows are counted first, unordered and only up to the first one
/// beyond the limit, so that a long table is neither read whole nor sorted to find that out;
/// only a result within the limit is ordered. `params` bind the '?' marks of `query.from`.
std::unique_ptr<bvs::dao::Recordset> openLimitedRows(bvs::dao::Database& db,
                                                     const LimitedQuery& query,
                                                     const std::vector<bvs::dao::Variant>& params);

/// When the rows of a report with a row limit make no page, answers with the message page and
/// returns true: no recordset (openLimitedRows found too many) or more than kReportRowLimit rows
/// give the limit message (tested first), no rows give `emptyText`.
bool answerRowLimit(bvs::dao::Recordset* rows, std::string_view emptyText, PageClient& client);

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

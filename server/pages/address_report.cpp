// The address lookup report (see address_report.h).
#include "pages/address_report.h"

#include "pages/report_frame.h"
#include "state/activity.h"
#include "state/globals.h"
#include "state/server_log.h"
#include "text/escape.h"
#include "text/page_text.h"
#include "text/request_text.h"

#include <algorithm>

using bvs::dao::Variant;

namespace {

// The "Time" cell: the general date-and-time text, the date alone at midnight; a single blank
// for Null.
std::string timeCell(const Variant& value) {
    const std::optional<std::time_t> when = value.toTime();
    return when ? generalDate(*when) : " ";
}

} // namespace

void ipLookupReport(PageClient& client) {
    constexpr std::size_t kRows = 600;
    // Rows written before their time was stamped at insertion have none: they sort last. The
    // table's index by time (iplookup_times) holds this order, so the newest rows are read
    // without sorting the table.
    const auto rows = dbMain->OpenRecordset("SELECT sipaddress, sresolved, dIptime FROM iplookup "
                                            "ORDER BY dIptime IS NULL, dIptime DESC LIMIT 600");
    // The addresses seen and not yet written show as well, by the time each was first seen.
    std::vector<NotedAddress> noted = unwrittenAddresses();
    std::stable_sort(noted.begin(), noted.end(), [](const NotedAddress& a, const NotedAddress& b) {
        return a.time.toTime().value_or(0) > b.time.toTime().value_or(0);
    });
    if (noted.empty() && answerEmpty(*rows, "No activity logged", client)) return;
    ReportPage page(client, "IP Address Lookup Report", 700, 1,
                    {{"IP Address", 78}, {"Hostname", 100}, {"Time", 100}});
    std::size_t shown = 0;
    auto next = noted.begin();
    const auto addNoted = [&] {
        page.addRow({escapeHtml(bvs::trimBlank(next->address)), " ", timeCell(next->time)});
        ++next, ++shown;
    };
    for (; !rows->isEOF() && shown < kRows; rows->MoveNext()) {
        const Variant time = rows->Fields("dIptime").Value();
        const std::optional<std::time_t> when = time.toTime();
        while (next != noted.end() && shown < kRows &&
               (!when || next->time.toTime().value_or(0) > *when))
            addNoted();
        if (shown == kRows) break;
        page.addRow({escapeHtml(bvs::trimBlank(rows->Fields("sipaddress").Value().text())),
                     escapeHtml(blankIfEmpty(rows->Fields("sresolved").Value()).text()),
                     timeCell(time)});
        ++shown;
    }
    while (next != noted.end() && shown < kRows)
        addNoted();
    page.send(client);
}

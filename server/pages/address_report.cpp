// The address lookup report (see address_report.h).
#include "pages/address_report.h"

#include "pages/report_frame.h"
#include "state/globals.h"
#include "state/server_log.h"
#include "text/escape.h"
#include "text/page_text.h"
#include "text/request_text.h"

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
    // Rows written before their time was stamped at insertion have none: they sort last.
    const auto rows = dbMain->OpenRecordset("SELECT sipaddress, sresolved, dIptime FROM iplookup "
                                            "ORDER BY dIptime IS NULL, dIptime DESC LIMIT 600");
    if (answerEmpty(*rows, "No activity logged", client)) return;
    ReportPage page(client, "IP Address Lookup Report", 700, 1,
                    {{"IP Address", 78}, {"Hostname", 100}, {"Time", 100}});
    for (; !rows->isEOF(); rows->MoveNext())
        page.addRow({escapeHtml(bvs::trimBlank(rows->Fields("sipaddress").Value().text())),
                     escapeHtml(blankIfEmpty(rows->Fields("sresolved").Value()).text()),
                     timeCell(rows->Fields("dIptime").Value())});
    page.send(client);
}

// The status reports and the user lists (see status_reports.h). Their queries are fixed texts:
// nothing from the request reaches them.
#include "pages/status_reports.h"

#include "pages/report_frame.h"
#include "state/globals.h"
#include "state/settings.h"
#include "text/escape.h"
#include "text/page_text.h"
#include "text/request_text.h"

using bvs::dao::Variant;

namespace {

constexpr std::string_view kNoActivity = "No activity logged";

/// How a report of this family picks and orders its rows.
enum class Order { ByName, ByStatus, ByLevel, ByGroup };

// The users with their status row and its status code, and with the user's group: joined for
// the by-group reports (a user whose group is gone drops out), looked up for the others (the
// group's fields are Null for such a user).
std::string usersQuery(std::string_view fields, Order order) {
    std::string sql = "SELECT " + std::string(fields) +
                      " FROM usertable"
                      " INNER JOIN status ON usertable.iuserid = status.iuserid"
                      " INNER JOIN statuscodes ON status.iStatus = statuscodes.istatusid" +
                      (order == Order::ByGroup ? " INNER JOIN" : " LEFT JOIN") +
                      " groups ON usertable.iugroup = groups.igroupid ORDER BY ";
    switch (order) {
    case Order::ByName:
        break;
    case Order::ByStatus:
        sql += "statuscodes.istatusid, ";
        break;
    case Order::ByLevel:
        sql += "usertable.iusecuritylevel, ";
        break;
    case Order::ByGroup:
        sql += "groups.sgroupdescription, ";
        break;
    }
    sql += serverSettings.Lastfirst ? "usertable.sulastname, usertable.sufirstname"
                                    : "usertable.sufirstname, usertable.sulastname";
    // Equal names keep one order from request to request.
    return sql + ", usertable.iuserid";
}

// The "User" cell: the display name; a single blank when a name is Null.
std::string userCell(bvs::dao::Recordset& rows) {
    const Variant last = rows.Fields("sulastname").Value();
    const Variant first = rows.Fields("sufirstname").Value();
    if (last.isNull() || first.isNull()) return " ";
    return escapeHtml(formatName(last.text(), first.text()));
}

// A stored text, a single blank when it is Null or empty.
std::string blankCell(const Variant& value) {
    return escapeHtml(blankIfEmpty(value).text());
}

void statusReport(PageClient& client, std::string_view title, Order order) {
    const auto rows = dbMain->OpenRecordset(usersQuery(
        "usertable.sulastname, usertable.sufirstname, statuscodes.sstatusdescription, "
        "status.sReturnDesc, status.sRemark, status.dTimeStamp, groups.sgroupdescription",
        order));
    if (answerEmpty(*rows, kNoActivity, client)) return;
    const bool byGroup = order == Order::ByGroup;
    const bool byName = order == Order::ByName;
    ReportPage page = byGroup ? ReportPage(client, title, 700, 1,
                                           {{"Group", 50},
                                            {"User", 78},
                                            {"Status", 50},
                                            {"Return", 100},
                                            {"Remarks", 100},
                                            {"Time Stamp", 100}})
                              : ReportPage(client, title, 700, 1,
                                           {{"User", 78},
                                            {"Status", 50},
                                            {"Return", 100},
                                            {"Remarks", 80},
                                            {"Time Stamp", byName ? 80 : 100}});
    page.reserveRows(rows->RecordCount());
    for (; !rows->isEOF(); rows->MoveNext()) {
        const std::string stamp = formatReportTime(rows->Fields("dTimeStamp").Value());
        std::string user = userCell(*rows);
        std::string status = escapeHtml(rows->Fields("sstatusdescription").Value().text());
        std::string returns = blankCell(rows->Fields("sReturnDesc").Value());
        std::string remarks = blankCell(rows->Fields("sRemark").Value());
        std::string time = stamp.empty() ? " " : stamp;
        if (byGroup)
            page.addRow(
                {escapeHtml(bvs::trimBlank(rows->Fields("sgroupdescription").Value().text())), user,
                 status, returns, remarks, time});
        else
            page.addRow({user, status, returns, remarks, time});
    }
    page.send(client);
}

void userList(PageClient& client, std::string_view title, Order order) {
    const auto rows = dbMain->OpenRecordset(
        usersQuery("usertable.sulastname, usertable.sufirstname, usertable.iusecuritylevel, "
                   "usertable.suphone, usertable.semailaddress, groups.sgroupdescription",
                   order));
    if (answerEmpty(*rows, kNoActivity, client)) return;
    ReportPage page(client, title, 700, 1,
                    {{"User", 78}, {"Level", 50}, {"Phone", 100}, {"Email", 80}, {"Group", 80}});
    page.reserveRows(rows->RecordCount());
    for (; !rows->isEOF(); rows->MoveNext()) {
        const Variant level = rows->Fields("iusecuritylevel").Value();
        page.addRow({userCell(*rows), level.isNull() ? " " : std::to_string(level.toLong()),
                     blankCell(rows->Fields("suphone").Value()),
                     blankCell(rows->Fields("semailaddress").Value()),
                     // A user whose group is gone gets a single blank.
                     blankCell(rows->Fields("sgroupdescription").Value())});
    }
    page.send(client);
}

} // namespace

void statusByUserReport(PageClient& client) {
    statusReport(client, "Status Report by User", Order::ByName);
}

void statusByStatusReport(PageClient& client) {
    statusReport(client, "Status Report by Status", Order::ByStatus);
}

void statusByGroupReport(PageClient& client) {
    statusReport(client, "Status Report by Group ", Order::ByGroup);
}

void masterUserListReport(PageClient& client) {
    userList(client, "Master User List", Order::ByName);
}

void userListByLevelReport(PageClient& client) {
    userList(client, "Master User List by Level", Order::ByLevel);
}

void userListByGroupReport(PageClient& client) {
    userList(client, "Master User List by Group", Order::ByGroup);
}

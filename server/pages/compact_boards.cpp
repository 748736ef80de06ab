// The popup board, the all-users board and the mini display (see compact_boards.h).
#include "pages/compact_boards.h"

#include "html/bars.h"
#include "html/client_scripts.h"
#include "html/fragments.h"
#include "html/message_pages.h"
#include "http/link_host.h"
#include "http/response.h"
#include "pages/board_rows.h"
#include "state/activity.h"
#include "state/globals.h"
#include "state/server_log.h"
#include "state/settings.h"
#include "text/escape.h"

using bvs::dao::Variant;

namespace {

/// The text of every board that has no rows.
constexpr std::string_view kNoUsers = "No users exist in this group";

/// The font of the board cells.
constexpr std::string_view kCellFont = "<font face=\"Arial,Helvetica,Sans Serif\" size=\"2\">";

/// The body of the boards: reloads itself through `reload` once loaded.
std::string boardBody(std::string_view reload) {
    return "<BODY onload=\"" + std::string(reload) +
           "\" link=\"Black\" vlink=\"Black\" alink=\"Black\" bgcolor=\"White\" topmargin=\"0\" "
           "leftmargin=\"0\">\r\n";
}

/// Appends the name cell of the current row of rsWork: a click opens the status-change page
/// `pageCode` of the row's user; `tooltip` is composed, escaped text, `scriptHost` the link host
/// escaped for the click handler's script string in an attribute.
void appendNameCell(std::string& page, const std::string& scriptHost, std::string_view pageCode,
                    int rowNumber, const std::string& tooltip, const RowColours& colours,
                    std::string_view width) {
    bvs::dao::Recordset& rs = *rsWork;
    const std::string userId = std::to_string(rs.Fields("UserTable.iUserId").Value().toLong());
    const std::string name =
        formatName(rs.Fields("suLAStname").Value().text(), rs.Fields("suFIRstname").Value().text());
    // Appended piece by piece: the boards have a row for every user.
    page += "<td";
    if (!width.empty()) page.append(" width=\"").append(width).append("\"");
    page.append(" class=\"menu\" style=\"cursor:hand\" title=\"")
        .append(tooltip)
        .append("\" id=\"statchoice")
        .append(std::to_string(rowNumber))
        .append("\" bgcolor=\"")
        .append(colours.background())
        .append("\" onclick=\"location.href='http://")
        .append(scriptHost)
        .append("/")
        .append(pageCode)
        .append("|")
        .append(userId)
        .append("|.htm|'\">");
    page.append("<font face=\"Arial,Helvetica,Sans Serif\" size=\"2\" color=\"")
        .append(colours.text())
        .append("\">")
        .append(escapeHtml(name))
        .append("</font></td>");
}

/// The remark of the current row of rsWork as a tooltip: `none` when Null or empty.
std::string remarkText(std::string_view none) {
    const Variant remark = rsWork->Fields("sRemark").Value();
    if (remark.isNull() || remark.text().empty()) return std::string(none);
    return escapeHtml(remark.text());
}

/// Appends the mail link of the current row of rsWork around the mail picture.
void appendMailLink(std::string& page, const std::string& host) {
    page.append("<a href=\"mailto:")
        .append(cellText(rsWork->Fields("semailaddress").Value()))
        .append("\"><img src=\"http://")
        .append(host)
        .append("/graphics/mail.gif\" border=\"0\"></a>");
}

/// The full-width board table of the compact boards.
constexpr std::string_view kBoardTable =
    "<table width=\"100%\" bgcolor=\"White\" cellspacing=\"1\" cellpadding=\"0\" border=\"0\">\r\n";

/// The page head and header of the all-users board and the mini display.
std::string allUsersHead(const PageClient& client, std::string_view title,
                         const std::string& reload, std::string_view onload, std::int32_t groupId,
                         std::int32_t userId, std::string_view headerTitle) {
    std::string page;
    page += docTypeHead(client);
    page += "<title>" + std::string(title) + "</title>\r\n";
    page += styleSheet();
    page += readLevelScript();
    page += addressScript();
    page += rowHighlightScript();
    page += refreshScript(serverSettings.refresh, reload);
    page += "</HEAD>\r\n";
    page += boardBody(onload);
    page += handlerScript(client);
    page += popupScript();
    page += logoBar(client);
    page += boardHeader(client, groupId, userId, headerTitle);
    return page;
}

/// The closing of a compact board, then the last-activity stamp and the answer. The popup
/// board ends without a line break after "</body></html>", the others with one.
void finishBoard(PageClient& client, const std::string& host, std::string& page,
                 std::string_view lastLineEnd = "\r\n") {
    page += "</table>\r\n";
    page += boardMenuBar(host, client);
    page += "</body></html>";
    page += lastLineEnd;
    stampLastActivity(client.Address());
    sendHtmlPage(client, std::move(page));
}

/// The answer of a board without rows.
void noUsers(PageClient& client) {
    stampLastActivity(client.Address());
    boardPageHead(kNoUsers, client, "");
}

/// The viewing user's id, or 0 when no row holds it.
std::int32_t knownUser(std::int32_t userId) {
    rsUsers->FindFirst("iuserid = ?", {Variant(userId)});
    return rsUsers->NoMatch() ? 0 : userId;
}

} // namespace

std::string rowHighlightScript() {
    return highlightFunctions();
}

void popupBoard(PageClient& client, std::int32_t groupId, std::int32_t userId) {
    writeLog(" Return popup ALL");
    const std::string host = linkHost(client);
    const std::string group = std::to_string(groupId);
    const std::string reload = "http://" + host + "/00000011" + group + ".htm";
    userId = knownUser(userId);

    // This board sorts by last name whatever Lastfirst says; only the names follow it.
    rsWork = dbMain->OpenRecordset(membersQuery(true, true), {Variant(groupId)});

    std::string groupName;
    rsGroups->FindFirst("igroupid = ?", {Variant(groupId)});
    if (!rsGroups->NoMatch()) groupName = rsGroups->Fields("sgroupdescription").Value().text();
    if (rsGroups->RecordCount() > 0) rsGroups->MoveFirst();

    std::string page;
    page += docTypeHead(client);
    page += "<title>PopUp Brivasta Internet Edition Return</title>\r\n";
    page += styleSheet();
    page += readLevelScript();
    page += groupAddressScript(group);
    page += rowHighlightScript();
    page += refreshScript(serverSettings.refresh, reload);
    page += pickScript(reload);
    page += "</HEAD>\r\n";
    page += boardBody("lpage();");
    page += handlerScript(client);
    page += popupScript();
    page += logoBar(client);
    page += boardHeader(client, groupId, userId, escapeHtml(groupName));

    if (rsWork->RecordCount() == 0) return noUsers(client);
    rsWork->MoveFirst();
    page += kBoardTable;
    page += "<tr bgcolor=\"" + colourSlot(10) +
            "\"><th class=\"budda\">User</th><th></th><th class=\"budda\">Status</th>"
            "<th class=\"budda\">Return</th><th class=\"budda\">Time Stamp</th></tr>\r\n";
    RowColours colours;
    const std::string scriptHost = escapeHtml(escapeScript(host));
    reserveRows(page, rsWork->RecordCount(), 900);
    for (int row = 0; !rsWork->isEOF(); ++row) {
        const long long status = rsWork->Fields("iStatus").Value().toLong();
        colours.pick(status);
        page += "<tr>\r\n";
        appendNameCell(page, scriptHost, "00000082", row, remarkText("No Remarks"), colours, "175");
        page += "\r\n<td bgcolor=\"White\" width=\"10\">";
        appendMailLink(page, host);
        page.append("</td>\r\n<td width=\"100\">")
            .append(kCellFont)
            .append(" ")
            .append(popupStatusIconLink(status != 0 ? 1 : 0, client))
            .append(" ")
            .append(cellText(rsWork->Fields("sstatusdescription").Value()))
            .append("</font></td>\r\n<td width=\"100\">")
            .append(kCellFont)
            .append(cellText(rsWork->Fields("sReturnDesc").Value()))
            .append("</font></td>\r\n</tr>\r\n");
        rsWork->MoveNext();
    }
    finishBoard(client, host, page, "");
}

void allUsersBoard(PageClient& client, std::int32_t groupId, std::int32_t userId) {
    writeLog(" Return popup");
    const std::string host = linkHost(client);
    const std::string reload = "http://" + host + "/00000025" + std::to_string(groupId) + "|" +
                               std::to_string(userId) + ".htm";
    userId = knownUser(userId);

    rsWork = dbMain->OpenRecordset(membersQuery(false, serverSettings.Lastfirst));

    std::string page = allUsersHead(client, "All Brivasta Internet Edition Return", reload,
                                    "lpage();", groupId, userId, "All User Display");
    if (rsWork->RecordCount() == 0) return noUsers(client);
    rsWork->MoveFirst();
    page += kBoardTable;
    page += "<tr bgcolor=\"" + colourSlot(10) +
            "\"><th class=\"budda\">User</th><th></th><th class=\"budda\">Status</th>"
            "<th class=\"budda\">Return</th><th class=\"budda\">Time Stamp</th>"
            "<th class=\"budda\">Remarks</th></tr>\r\n";
    RowColours colours;
    const std::string scriptHost = escapeHtml(escapeScript(host));
    // A row takes about 700 bytes.
    reserveRows(page, rsWork->RecordCount(), 800);
    for (int row = 0; !rsWork->isEOF(); ++row) {
        const long long status = rsWork->Fields("iStatus").Value().toLong();
        colours.pick(status);
        const std::string remark = remarkText("(No Remarks)");
        page += "<tr>\r\n";
        appendNameCell(page, scriptHost, "00000080", row, remark, colours, "");
        page += "<td class=\"budda\" bgcolor=\"White\">";
        appendMailLink(page, host);
        page.append("</td>\r\n<td class=\"budda\">")
            .append(allStatusIconLink(status != 0 ? 1 : 0, client))
            .append(" ")
            .append(cellText(rsWork->Fields("sstatusdescription").Value()))
            .append("</td>\r\n<td class=\"budda\">")
            .append(cellText(rsWork->Fields("sReturnDesc").Value()))
            .append("</td>\r\n<td class=\"budda\">")
            .append(boardTimeStamp(rsWork->Fields("dTimeStamp").Value()))
            .append("</td>\r\n<td class=\"budda\">")
            .append(remark)
            .append("</td>\r\n</tr>\r\n");
        rsWork->MoveNext();
    }
    finishBoard(client, host, page);
}

void miniBoard(PageClient& client) {
    writeLog(" Return popup");
    const std::string host = linkHost(client);
    const std::string reload = "http://" + host + "/00000003.htm";

    rsWork = dbMain->OpenRecordset(membersQuery(false, serverSettings.Lastfirst));

    std::string page =
        allUsersHead(client, "Mini Display All Users ", reload, "lpage1();", 0, 0, " ");
    if (rsWork->RecordCount() == 0) return noUsers(client);
    rsWork->MoveFirst();
    page += kBoardTable;
    RowColours colours;
    const std::string scriptHost = escapeHtml(escapeScript(host));
    // Four names to a row, a name cell about 350 bytes.
    reserveRows(page, rsWork->RecordCount(), 400);
    for (int row = 0; !rsWork->isEOF(); ++row) {
        page += "<tr>\r\n";
        for (int cell = 0; cell < 4 && !rsWork->isEOF(); ++cell) {
            colours.pick(rsWork->Fields("iStatus").Value().toLong());
            // The tooltip: the return time as stored, then the remark in brackets.
            const std::string remark = remarkText({});
            const std::string tooltip = escapeHtml(rsWork->Fields("sReturnDesc").Value().text()) +
                                        (remark.empty() ? "(No Remarks)" : "(" + remark + ")");
            appendNameCell(page, scriptHost, "00000081", row, tooltip, colours, "");
            rsWork->MoveNext();
        }
        page += "</tr>\r\n";
    }
    finishBoard(client, host, page);
}

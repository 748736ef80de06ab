// The group board (see group_board.h).
#include "pages/group_board.h"

#include "html/bars.h"
#include "html/client_scripts.h"
#include "html/fragments.h"
#include "http/link_host.h"
#include "http/response.h"
#include "pages/board_rows.h"
#include "state/activity.h"
#include "state/globals.h"
#include "state/settings.h"
#include "text/escape.h"
#include "text/page_text.h"
#include "text/request_text.h"

using bvs::dao::Variant;

namespace {

/// The status cell's script: the in/out icon link, written only for a reader of level 2 or
/// more on the board of the reader's own group, or of level 3 or 6 on any board.
std::string gatedStatusIcon(const PageClient& client, long long status, std::int32_t groupId,
                            std::int32_t userId) {
    return "<SCRIPT type=\"text/JavaScript\">\r\n"
           "<!-- Begin\r\n"
           "if ((userlevel >= 2)  && (usergroup == " +
           std::to_string(groupId) +
           ") || (userlevel == 6) || (userlevel == 3)) {\r\n"
           "document.write('" +
           escapeScript(statusIconLink(status != 0 ? 1 : 0, client, userId)) +
           "');\r\n"
           "}\r\n"
           "// End -->\r\n"
           "</SCRIPT>\r\n";
}

/// Appends one member row of the group board, from the current row of rsWork.
void appendMemberRow(std::string& row, const PageClient& client, const std::string& host,
                     const std::string& scriptHost, int rowIndex, RowColours& colours,
                     std::int32_t groupId, std::int32_t userId) {
    bvs::dao::Recordset& rs = *rsWork;
    const long long status = rs.Fields("iStatus").Value().toLong();
    colours.pick(status);
    const Variant remark = rs.Fields("sRemark").Value();
    const std::string remarkText = remark.isNull() || remark.text().empty()
                                       ? std::string("No Remarks")
                                       : escapeHtml(remark.text());
    const std::string memberId = std::to_string(rs.Fields("UserTable.iUserId").Value().toLong());
    const std::string name =
        formatName(rs.Fields("suLAStname").Value().text(), rs.Fields("suFIRstname").Value().text());
    const std::string email =
        bvs::trimBlank(blankIfEmpty(rs.Fields("semailaddress").Value()).text());

    // Appended piece by piece: a board has a row for every member.
    row += "<tr>\r\n<td class=\"menu\" style=\"cursor:hand\" width=\"200\" id=\"statchoice";
    row += std::to_string(rowIndex);
    row += "\" title=\"";
    row += remarkText;
    row += "\" bgcolor=\"";
    row += colours.background();
    row += "\" onclick=\"location.href='http://";
    row += scriptHost;
    row += "/00000007|";
    row += memberId;
    row += "|.htm|'\">";
    row += "<font face=\"Arial,Helvetica,Sans Serif\" size=\"2\" color=\"";
    row += colours.text();
    row += "\">";
    row += escapeHtml(name);
    row += "</font></td>\r\n";
    row += "<td bgcolor=\"White\" width=\"14\"><a href=\"mailto:";
    row += escapeHtml(email);
    row += "\"><img src=\"http://";
    row += host;
    row += "/graphics/mail.gif\" border=\"0\" title=\"send Email\"></a></td>\r\n";
    row += "<td class=\"budda\" width=\"100\" nowrap>\r\n";
    row += gatedStatusIcon(client, status, groupId, userId);
    row += cellText(rs.Fields("sstatusdescription").Value());
    row += "</td>\r\n<td class=\"budda\" width=\"100\" nowrap>";
    row += cellText(rs.Fields("sReturnDesc").Value());
    row += "</td>\r\n<td class=\"smallv\" width=\"150\" nowrap>";
    row += boardTimeStamp(rs.Fields("dTimeStamp").Value());
    row += "</td>\r\n<td class=\"budda\" width=\"100\">";
    row += remarkText;
    row += "</td>\r\n</tr>\r\n";
}

} // namespace

void groupBoard(PageClient& client, std::int32_t groupId, std::int32_t userId) {
    const std::string host = linkHost(client);
    const std::string group = std::to_string(groupId);
    const std::string reload = "http://" + host + "/00000004" + group + ".htm";

    // The viewing user; an id that no row holds builds the page for a guest.
    std::int32_t level = 0;
    rsUsers->FindFirst("iuserid = ?", {Variant(userId)});
    if (rsUsers->NoMatch())
        userId = 0;
    else
        level = static_cast<std::int32_t>(rsUsers->Fields("iusecuritylevel").Value().toLong());

    rsWork =
        dbMain->OpenRecordset(membersQuery(true, serverSettings.Lastfirst), {Variant(groupId)});

    // A group id that no row holds has an empty name.
    std::string groupName;
    rsGroups->FindFirst("igroupid = ?", {Variant(groupId)});
    if (!rsGroups->NoMatch()) groupName = rsGroups->Fields("sgroupdescription").Value().text();
    if (rsGroups->RecordCount() > 0) rsGroups->MoveFirst();
    const std::string title = escapeHtml(groupName);
    const std::string userText = std::to_string(userId);

    std::string page;
    page += docTypeHead(client);
    page += "<title>" + title + "</title>\r\n";
    page += setCookieScript(userText, std::to_string(level), host, group);
    page += readLevelScript();
    page += refreshScript(serverSettings.refresh, reload);
    page += pickScript(reload);
    page += styleSheet();
    page += "<script language=\"JavaScript\">\r\n"
            "<!-- Begin\r\n"
            "setcook();\r\n"
            "//-->\r\n"
            "</script>\r\n";
    page += "</HEAD>\r\n";
    page += "<BODY onload=\"lpage();\" link=\"Black\" vlink=\"Black\" alink=\"Black\" "
            "bgcolor=\"White\" "
            "topmargin=\"0\" leftmargin=\"0\">\r\n";
    page += handlerScript(client);
    page += popupScript();
    page += logoBar(client);
    page += boardHeader(client, groupId, userId, title);

    if (rsWork->RecordCount() > 0) rsWork->MoveFirst();
    page += "<table width=\"100%\" border=\"0\" cellspacing=\"0\" cellpadding=\"0\">\r\n";
    page += "<tr><td width=\"10%\"></td><td width=\"500\"></td></tr>\r\n";
    page += "<tr><td width=\"100\" bgcolor=\"" + colourSlot(10) +
            "\" valign=\"top\" align=\"left\">\r\n";
    page += groupListMenu(client, userText);
    page += "</td>\r\n<td bgcolor=\"White\" valign=\"top\">\r\n";
    page += "<table bgcolor=\"White\" border=\"0\">\r\n";
    page += "<tr bgcolor=\"" + colourSlot(10) +
            "\"><th class=\"budda\">User</th><th></th><th class=\"budda\">Status</th>"
            "<th class=\"budda\">Return</th><th class=\"budda\">Time Stamp</th>"
            "<th class=\"budda\">Remarks</th></tr>\r\n";
    RowColours colours;
    const std::string scriptHost = escapeHtml(escapeScript(host)); // in the rows' click handlers
    // A row takes about 950 bytes, most of them its status icon's script.
    reserveRows(page, rsWork->RecordCount(), 1100);
    for (int rowIndex = 0; !rsWork->isEOF(); ++rowIndex) {
        appendMemberRow(page, client, host, scriptHost, rowIndex, colours, groupId, userId);
        rsWork->MoveNext();
    }
    page += "</table>\r\n</td></tr></table>\r\n";
    page += boardMenuBar(host, client);
    page += "</body></html>";

    stampLastActivity(client.Address());
    sendHtmlPage(client, std::move(page));
}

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

/// The status cell's script around the member's id: the in/out icon link, written only for a
/// reader of level 2 or more on the board of the reader's own group, or of level 3 or 6 on any
/// board. A page builds it once for members in and once for members out.
IconLinkAroundId gatedStatusIcon(std::string_view host, int inFlag, std::int32_t groupId,
                                 std::int32_t userId) {
    // The plain icon link is built once for this reader and then wrapped. Its before part ends
    // inside a document.write string, the member's numeric id goes in the middle, and the after
    // part closes the string and the if block.
    const IconLinkAroundId link = statusIconLink(inFlag, host, userId);
    // Both halves pass through escapeScript because they sit inside a single-quoted script string.
    // Since && binds tighter than ||, the test reads as (level at least 2 and own group) or level
    // 6 or level 3.
    return {"<SCRIPT type=\"text/JavaScript\">\r\n"
            "<!-- Begin\r\n"
            "if ((userlevel >= 2)  && (usergroup == " +
                std::to_string(groupId) +
                ") || (userlevel == 6) || (userlevel == 3)) {\r\n"
                "document.write('" +
                escapeScript(link.before),
            escapeScript(link.after) + "');\r\n"
                                       "}\r\n"
                                       "// End -->\r\n"
                                       "</SCRIPT>\r\n"};
}

/// What every member row of one page shares.
struct MemberRows {
    std::shared_ptr<const BoardMembers> members;
    std::string host;       ///< the link host
    std::string scriptHost; ///< the link host in the rows' click handlers
    NameCellColours colours;
    std::array<IconLinkAroundId, 2> icons; ///< the status script of a member out (0) and in (1)

    /// Appends the row of member `row`.
    void write(std::string& out, std::size_t row) const {
        // Writes straight from members->rows[row], so `row` must be below the count passed to
        // sendBoardPage.
        const BoardMember& m = members->rows[row];
        // A member with no remark shows "No Remarks" both as the name cell's tooltip and in the
        // last column.
        const std::string_view remark =
            m.noRemark ? std::string_view("No Remarks") : m.text(BoardMember::Remark);
        // Blanks around the address are cut off before the mailto link: " a@b " becomes "a@b", and
        // an all-blank address gives an empty mailto.
        std::string_view email = m.text(BoardMember::Email);
        while (!email.empty() && email.front() == ' ')
            email.remove_prefix(1);
        while (!email.empty() && email.back() == ' ')
            email.remove_suffix(1);
        // Any nonzero status takes the "in" script at index 1; status 0 takes the "out" script.
        const IconLinkAroundId& icon = icons[m.status != 0 ? 1 : 0];
        out += "<tr>\r\n<td class=\"menu\" style=\"cursor:hand\" width=\"200\" id=\"statchoice";
        appendNumber(out, static_cast<long long>(row));
        out += "\" title=\"";
        out += remark;
        out += "\" bgcolor=\"";
        out += colours.background[static_cast<std::size_t>(m.colourSlot)];
        // A click loads 00000007 with the member id between bars: id 42 gives
        // ".../00000007|42|.htm|".
        out += "\" onclick=\"location.href='http://";
        out += scriptHost;
        out += "/00000007|";
        appendNumber(out, m.id);
        out += "|.htm|'\"><font face=\"Arial,Helvetica,Sans Serif\" size=\"2\" color=\"";
        out += colours.text[static_cast<std::size_t>(m.colourSlot)];
        out += "\">";
        out += m.text(BoardMember::Name);
        out += "</font></td>\r\n<td bgcolor=\"White\" width=\"14\"><a href=\"mailto:";
        out += email;
        out += "\"><img src=\"http://";
        out += host;
        out += "/graphics/mail.gif\" border=\"0\" title=\"send Email\"></a></td>\r\n"
               "<td class=\"budda\" width=\"100\" nowrap>\r\n";
        // The icon script writes through document.write, so for a reader who fails its test the
        // cell shows only the status text.
        out += icon.before;
        appendNumber(out, m.id);
        out += icon.after;
        out += m.text(BoardMember::StatusText);
        out += "</td>\r\n<td class=\"budda\" width=\"100\" nowrap>";
        out += m.text(BoardMember::Return);
        out += "</td>\r\n<td class=\"smallv\" width=\"150\" nowrap>";
        out += m.text(BoardMember::Stamp);
        out += "</td>\r\n<td class=\"budda\" width=\"100\">";
        out += remark;
        out += "</td>\r\n</tr>\r\n";
    }
};

} // namespace

// Looks up the reader and the group, builds the head and the left group menu, and hands the member
// rows to sendBoardPage to write one at a time. Unlike the compact boards, a group without members
// still gets the page, with an empty table.
void groupBoard(PageClient& client, std::int32_t groupId, std::int32_t userId) {
    const std::string host = linkHost(client);
    const std::string group = std::to_string(groupId);
    const std::string reload = "http://" + host + "/00000004" + group + ".htm";

    // The viewing user; an id that no row holds builds the page for a guest.
    std::int32_t level = 0;
    // An unknown id becomes 0 with level 0, and these zeros go into the cookie script, the header
    // and the icon scripts.
    rsUsers->FindFirst("iuserid = ?", {Variant(userId)});
    if (rsUsers->NoMatch())
        userId = 0;
    else
        level = static_cast<std::int32_t>(rsUsers->Fields("iusecuritylevel").Value().toLong());

    auto rows = std::make_shared<MemberRows>();
    rows->members = boardMembers(true, groupId, serverSettings.Lastfirst);

    // A group id that no row holds has an empty name.
    std::string groupName;
    rsGroups->FindFirst("igroupid = ?", {Variant(groupId)});
    if (!rsGroups->NoMatch()) groupName = rsGroups->Fields("sgroupdescription").Value().text();
    // Returns rsGroups to its first record after the lookup, skipping the move when the set is
    // empty.
    if (rsGroups->RecordCount() > 0) rsGroups->MoveFirst();
    const std::string title = escapeHtml(groupName);
    const std::string userText = std::to_string(userId);

    std::string page;
    page += docTypeHead(client);
    page += "<title>" + title + "</title>\r\n";
    // The cookie script gets the reader's id, level, host and group. setcook() is then called in
    // its own script block while the head loads.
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
    rows->host = host;
    rows->scriptHost = escapeHtml(escapeScript(host)); // in the rows' click handlers
    rows->colours = nameCellColours();
    // Both icon scripts are built before any row is written, one per inFlag, and each carries this
    // board's group id in its test.
    for (int inFlag : {0, 1})
        rows->icons[static_cast<std::size_t>(inFlag)] =
            gatedStatusIcon(host, inFlag, groupId, userId);
    std::string tail = "</table>\r\n</td></tr></table>\r\n";
    tail += boardMenuBar(host, client);
    tail += "</body></html>";

    stampLastActivity(client.Address());
    const std::size_t count = rows->members->rows.size();
    // The estimate allows 1200 bytes of markup per row on top of the member text: 10 members with
    // 2000 text bytes give 14000.
    const std::size_t estimate = rows->members->textBytes + count * 1200;
    // The lambda holds `rows` by shared_ptr, so the rows stay alive for as long as sendBoardPage
    // keeps the lambda.
    sendBoardPage(
        client, std::move(page), count,
        [rows](std::string& out, std::size_t row) { rows->write(out, row); }, std::move(tail),
        estimate);
}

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

/// What the rows of one compact board page share: the members, the link host and the colours.
struct CompactRows {
    std::shared_ptr<const BoardMembers> members;
    std::string host;       ///< the link host
    std::string scriptHost; ///< the link host escaped for the name cells' click handlers
    NameCellColours colours;
    std::array<IconLinkAroundId, 2> icons; ///< the icon link of a member out (0) and in (1)

    /// Appends the status-icon link of member `m` and, after a blank, its status.
    void appendStatus(std::string& out, const BoardMember& m) const {
        const IconLinkAroundId& icon = icons[m.status != 0 ? 1 : 0];
        out += icon.before;
        appendNumber(out, m.id);
        out += icon.after;
        out += " ";
        out += m.text(BoardMember::StatusText);
    }

    /// Appends the name cell of member `m`: a click opens the status-change page `pageCode` of
    /// the member; `tooltip` is escaped text.
    void appendNameCell(std::string& out, const BoardMember& m, std::string_view pageCode,
                        std::size_t rowNumber, std::string_view tooltip,
                        std::string_view width) const {
        out += "<td";
        if (!width.empty()) {
            out += " width=\"";
            out += width;
            out += "\"";
        }
        out += " class=\"menu\" style=\"cursor:hand\" title=\"";
        out += tooltip;
        out += "\" id=\"statchoice";
        appendNumber(out, static_cast<long long>(rowNumber));
        out += "\" bgcolor=\"";
        out += colours.background[static_cast<std::size_t>(m.colourSlot)];
        out += "\" onclick=\"location.href='http://";
        out += scriptHost;
        out += "/";
        out += pageCode;
        out += "|";
        appendNumber(out, m.id);
        out += "|.htm|'\"><font face=\"Arial,Helvetica,Sans Serif\" size=\"2\" color=\"";
        out += colours.text[static_cast<std::size_t>(m.colourSlot)];
        out += "\">";
        out += m.text(BoardMember::Name);
        out += "</font></td>";
    }

    /// Appends the mail link of member `m` around the mail picture.
    void appendMailLink(std::string& out, const BoardMember& m) const {
        out += "<a href=\"mailto:";
        out += m.text(BoardMember::Email);
        out += "\"><img src=\"http://";
        out += host;
        out += "/graphics/mail.gif\" border=\"0\"></a>";
    }
};

/// The remark of member `m` as a tooltip: `none` when Null or empty.
std::string_view remarkText(const BoardMember& m, std::string_view none) {
    return m.noRemark ? none : m.text(BoardMember::Remark);
}

/// The rows of a compact board for a page: the members, and the host and colours of now.
template <class Rows>
std::shared_ptr<Rows> compactRows(std::shared_ptr<const BoardMembers> members,
                                  const std::string& host) {
    auto rows = std::make_shared<Rows>();
    rows->members = std::move(members);
    rows->host = host;
    rows->scriptHost = escapeHtml(escapeScript(host));
    rows->colours = nameCellColours();
    return rows;
}

/// About the length of the rows of `members` on a compact board.
std::size_t rowsEstimate(const BoardMembers& members) {
    return members.textBytes + members.rows.size() * 700;
}

/// Notes the reader's activity and sends a compact board: `page`, then `tableRows` table rows
/// as `rows` writes them, then `tail`.
template <class Rows>
void sendCompactBoard(PageClient& client, std::string page, std::shared_ptr<Rows> rows,
                      std::size_t tableRows, std::string tail) {
    stampLastActivity(client.Address());
    const std::size_t estimate = rowsEstimate(*rows->members);
    sendBoardPage(
        client, std::move(page), tableRows,
        [rows](std::string& out, std::size_t row) { rows->write(out, row); }, std::move(tail),
        estimate);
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

/// The closing of a compact board. The popup board ends without a line break after
/// "</body></html>", the others with one.
std::string boardTail(const PageClient& client, const std::string& host,
                      std::string_view lastLineEnd = "\r\n") {
    std::string tail = "</table>\r\n";
    tail += boardMenuBar(host, client);
    tail += "</body></html>";
    tail += lastLineEnd;
    return tail;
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

namespace {

/// The rows of the popup board: name, mail link, in/out icon and status, return.
struct PopupRows : CompactRows {
    void write(std::string& out, std::size_t row) const {
        const BoardMember& m = members->rows[row];
        out += "<tr>\r\n";
        appendNameCell(out, m, "00000082", row, remarkText(m, "No Remarks"), "175");
        out += "\r\n<td bgcolor=\"White\" width=\"10\">";
        appendMailLink(out, m);
        out += "</td>\r\n<td width=\"100\">";
        out += kCellFont;
        out += " ";
        appendStatus(out, m);
        out += "</font></td>\r\n<td width=\"100\">";
        out += kCellFont;
        out += m.text(BoardMember::Return);
        out += "</font></td>\r\n</tr>\r\n";
    }
};

/// The rows of the all-users board: name, mail link, in/out icon and status, return, time
/// stamp, remarks.
struct AllUsersRows : CompactRows {
    void write(std::string& out, std::size_t row) const {
        const BoardMember& m = members->rows[row];
        const std::string_view remark = remarkText(m, "(No Remarks)");
        out += "<tr>\r\n";
        appendNameCell(out, m, "00000080", row, remark, "");
        out += "<td class=\"budda\" bgcolor=\"White\">";
        appendMailLink(out, m);
        out += "</td>\r\n<td class=\"budda\">";
        appendStatus(out, m);
        out += "</td>\r\n<td class=\"budda\">";
        out += m.text(BoardMember::Return);
        out += "</td>\r\n<td class=\"budda\">";
        out += m.text(BoardMember::Stamp);
        out += "</td>\r\n<td class=\"budda\">";
        out += remark;
        out += "</td>\r\n</tr>\r\n";
    }
};

/// The rows of the mini display: four name cells to a table row.
struct MiniRows : CompactRows {
    void write(std::string& out, std::size_t row) const {
        const auto& all = members->rows;
        out += "<tr>\r\n";
        for (std::size_t i = row * 4; i < all.size() && i < row * 4 + 4; ++i) {
            const BoardMember& m = all[i];
            // The tooltip: the return time as stored, then the remark in brackets.
            std::string tooltip(m.text(BoardMember::ReturnAsStored));
            if (m.noRemark) {
                tooltip += "(No Remarks)";
            } else {
                tooltip += "(";
                tooltip += m.text(BoardMember::Remark);
                tooltip += ")";
            }
            appendNameCell(out, m, "00000081", row, tooltip, "");
        }
        out += "</tr>\r\n";
    }
};

} // namespace

void popupBoard(PageClient& client, std::int32_t groupId, std::int32_t userId) {
    writeLog(" Return popup ALL");
    const std::string host = linkHost(client);
    const std::string group = std::to_string(groupId);
    const std::string reload = "http://" + host + "/00000011" + group + ".htm";
    userId = knownUser(userId);

    // This board sorts by last name whatever Lastfirst says; only the names follow it.
    auto rows = compactRows<PopupRows>(boardMembers(true, groupId, true), host);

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

    if (rows->members->rows.empty()) return noUsers(client);
    page += kBoardTable;
    page += "<tr bgcolor=\"" + colourSlot(10) +
            "\"><th class=\"budda\">User</th><th></th><th class=\"budda\">Status</th>"
            "<th class=\"budda\">Return</th><th class=\"budda\">Time Stamp</th></tr>\r\n";
    for (int inFlag : {0, 1})
        rows->icons[static_cast<std::size_t>(inFlag)] = popupStatusIconLink(inFlag, host);
    sendCompactBoard(client, std::move(page), rows, rows->members->rows.size(),
                     boardTail(client, host, ""));
}

void allUsersBoard(PageClient& client, std::int32_t groupId, std::int32_t userId) {
    writeLog(" Return popup");
    const std::string host = linkHost(client);
    const std::string reload = "http://" + host + "/00000025" + std::to_string(groupId) + "|" +
                               std::to_string(userId) + ".htm";
    userId = knownUser(userId);

    auto rows = compactRows<AllUsersRows>(boardMembers(false, 0, serverSettings.Lastfirst), host);

    std::string page = allUsersHead(client, "All Brivasta Internet Edition Return", reload,
                                    "lpage();", groupId, userId, "All User Display");
    if (rows->members->rows.empty()) return noUsers(client);
    page += kBoardTable;
    page += "<tr bgcolor=\"" + colourSlot(10) +
            "\"><th class=\"budda\">User</th><th></th><th class=\"budda\">Status</th>"
            "<th class=\"budda\">Return</th><th class=\"budda\">Time Stamp</th>"
            "<th class=\"budda\">Remarks</th></tr>\r\n";
    for (int inFlag : {0, 1})
        rows->icons[static_cast<std::size_t>(inFlag)] = allStatusIconLink(inFlag, host);
    sendCompactBoard(client, std::move(page), rows, rows->members->rows.size(),
                     boardTail(client, host));
}

void miniBoard(PageClient& client) {
    writeLog(" Return popup");
    const std::string host = linkHost(client);
    const std::string reload = "http://" + host + "/00000003.htm";

    auto rows = compactRows<MiniRows>(boardMembers(false, 0, serverSettings.Lastfirst), host);

    std::string page =
        allUsersHead(client, "Mini Display All Users ", reload, "lpage1();", 0, 0, " ");
    if (rows->members->rows.empty()) return noUsers(client);
    page += kBoardTable;
    sendCompactBoard(client, std::move(page), rows, (rows->members->rows.size() + 3) / 4,
                     boardTail(client, host));
}

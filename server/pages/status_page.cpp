// The status-change page and the status form posts (see status_page.h).
#include "pages/status_page.h"

#include "access/login_record.h"
#include "html/bars.h"
#include "html/client_scripts.h"
#include "html/fragments.h"
#include "html/message_pages.h"
#include "http/link_host.h"
#include "http/response.h"
#include "pages/board_rows.h"
#include "pages/compact_boards.h"
#include "pages/group_board.h"
#include "pages/report_frame.h"
#include "state/activity.h"
#include "state/globals.h"
#include "state/server_log.h"
#include "state/settings.h"
#include "text/escape.h"
#include "text/page_text.h"
#include "text/request_text.h"

#include <optional>

using bvs::dao::Variant;

std::string userNotFoundText(std::int32_t userId) {
    return "Error the user " + std::to_string(userId) + " could not be located in the data base.";
}

namespace {

// ---- The status-change page --------------------------------------------------------------------

/// What tells the four variants apart.
struct Variation {
    bool bareHead;            ///< "<HTML>" and "<HEAD>" alone in place of docTypeHead
    std::string_view title;   ///< a title line after the head, or empty
    std::string_view target;  ///< the page code the form posts to
    std::string_view idField; ///< the hidden user-id field: the post keyword
};

constexpr Variation kBoardVariant{false, "", "00000004", "BVSuser"};
constexpr Variation kAllVariant{false, "<Title> Change Status Brivasta</title>", "00000090",
                                "ALLuser"};
constexpr Variation kMiniVariant{false, "", "00000091", "MINIuser"};
constexpr Variation kPopupVariant{true, "", "00000092", "POPuser"};

/// The stored status row of the shown user.
struct StoredStatus {
    std::optional<long long> code; ///< iStatus; none when Null
    Variant returnDesc;            ///< sReturnDesc
    Variant remark;                ///< sRemark
    Variant timeStamp;             ///< dTimeStamp
};

/// The description of a status code from the status codes recordset, a single blank when the
/// code has no row or an empty description.
std::string codeDescription(long long code) {
    rsStatusCodes->FindFirst("istatusid = ?", {Variant(code)});
    if (rsStatusCodes->NoMatch()) return " ";
    return blankIfEmpty(rsStatusCodes->Fields("sstatusdescription").Value()).text();
}

/// A script block whose lines are written only when `condition` holds in the browser.
std::string gatedScript(const std::string& condition, const std::string& lines,
                        const std::string& otherwise = {}) {
    std::string body = "if (" + condition + ") {\r\n" + lines;
    if (!otherwise.empty()) body += "} else {\r\n" + otherwise;
    return scriptBlock(body + "}\r\n");
}

/// A label cell of the card.
std::string labelCell(std::string_view label, bool top = false) {
    return std::string("<td") + (top ? " valign=\"top\"" : "") +
           "><font face=\"Arial,Helvetica,Sans Serif\" size=\"2\">" + std::string(label) +
           "</font></td>";
}

/// A value cell of the card; `html` is escaped or composed text.
std::string valueCell(const std::string& html, bool bold = true) {
    return "<td><font face=\"Arial,Helvetica,Sans Serif\" size=\"2\">" +
           (bold ? "<b>" + html + "</b>" : html) + "</font></td>";
}

void buildStatusPage(PageClient& client, std::int32_t userId, bool preselectOut,
                     const Variation& variant) {
    // The user's row; a user id that no row holds gets a message instead of a card.
    rsUsers->FindFirst("iuserid = ?", {Variant(userId)});
    if (rsUsers->NoMatch()) return messagePage(escapeHtml(userNotFoundText(userId)), client);
    bvs::dao::Recordset& user = *rsUsers;
    const auto field = [&user](std::string_view name) { return user.Fields(name).Value(); };
    const std::int32_t group = static_cast<std::int32_t>(field("iugroup").toLong());
    const std::string name = formatName(field("suLAStname").text(), field("suFIRstname").text());
    const std::string titleText = cellText(field("suTitle"));
    const std::string phone = cellText(field("suphone"));
    const std::string extension = cellText(field("suext"));
    const std::string mobile = cellText(field("sumobil"));
    const std::string pager = cellText(field("supager"));
    const std::string fax = cellText(field("sufax"));
    const std::string email = cellText(field("semailaddress"));

    std::string groupName = " ";
    rsGroups->FindFirst("igroupid = ?", {Variant(group)});
    if (!rsGroups->NoMatch()) groupName = cellText(rsGroups->Fields("sgroupdescription").Value());

    // A user without a status row (until the next grooming adds one) shows blanks and no
    // chosen status.
    StoredStatus stored;
    rsStatus->FindFirst("iuserid = ?", {Variant(userId)});
    if (!rsStatus->NoMatch()) {
        const Variant code = rsStatus->Fields("iStatus").Value();
        if (!code.isNull()) stored.code = code.toLong();
        stored.returnDesc = rsStatus->Fields("sReturnDesc").Value();
        stored.remark = rsStatus->Fields("sRemark").Value();
        stored.timeStamp = rsStatus->Fields("dTimeStamp").Value();
    }
    const std::string statusText = stored.code ? escapeHtml(codeDescription(*stored.code)) : " ";

    // The card colours by the stored status; any other code has none.
    RowColours card;
    if (stored.code) card.pick(*stored.code);

    const bool in = stored.code && *stored.code == 2;
    const std::string returnText = in ? "N/A" : cellText(stored.returnDesc);
    const std::string remarkText = in ? "N/A" : cellText(stored.remark);
    // The field values hold the stored texts for every status.
    const std::string returnValue = cellText(stored.returnDesc);
    const std::string remarkValue = cellText(stored.remark);
    const std::string id = std::to_string(userId);
    const std::string groupText = std::to_string(group);

    std::string page;
    if (variant.bareHead)
        page += "<HTML>\r\n<HEAD>\r\n";
    else
        page += docTypeHead(client);
    if (!variant.title.empty()) page += std::string(variant.title) + "\r\n";
    page += readLevelScript();
    page += styleSheet() + "\r\n";
    page += handlerScript(client);
    page += "</HEAD>\r\n<BODY leftmargin=\"0\" topmargin=\"0\" bgcolor=\"White\" "
            "onload=\"readlevel();\">\r\n";
    page += callReadLevel();
    page += focusScript("USER");
    page += statusTitleBar(client, escapeHtml(name));

    page += "<table width=\"700\" border=\"0\" cellspacing=\"0\">\r\n";
    page += "<form name=\"USER\" method=\"POST\" action=\"" + std::string(variant.target) +
            groupText + ".htm\">\r\n";
    page += "<tr><td bgcolor=\"" + colourSlot(9) + "\" valign=\"top\">\r\n";
    page += statusSideMenu(client, userId);
    page += "</td>\r\n<td valign=\"top\">\r\n";
    page += "<table border=\"0\" cellspacing=\"0\" cellpadding=\"2\">\r\n";

    // The four choices, each written only for a reader of level 2 or more or the shown user.
    const std::string chooser = "(userlevel >= 2) || (usernumber == " + id + ")";
    const auto choice = [&](long long code, int slot) {
        const bool checked = preselectOut ? code == 0 : stored.code && *stored.code == code;
        std::string label = escapeHtml(codeDescription(code));
        if (code == 0) label = "<font color=\"White\">" + label + "</font>";
        return gatedScript(chooser,
                           writeScriptLine("<td bgcolor=\"" + colourSlot(slot) +
                                           "\"><input type=\"radio\" name=\"status\" value=\"" +
                                           std::to_string(code) + "\"" +
                                           (checked ? " checked" : "") + ">" + label + "</td>"));
    };
    const auto row = [&](int slot, const std::string& cells) {
        return "<tr bgcolor=\"" + colourSlot(slot) + "\">" + cells + "</tr>\r\n";
    };

    page += "<tr bgcolor=\"" + colourSlot(9) + "\">" + labelCell("User:") + "<td bgcolor=\"" +
            card.background() + "\"><font face=\"Arial,Helvetica,Sans Serif\" size=\"2\" color=\"" +
            card.text() + "\"><b>" + escapeHtml(name) + "</b></font></td>\r\n" + choice(2, 1) +
            "</tr>\r\n";
    page += "<tr bgcolor=\"" + colourSlot(10) + "\">" + labelCell("Group:") + valueCell(groupName) +
            "\r\n" + choice(0, 2) + "</tr>\r\n";
    page += "<tr bgcolor=\"" + colourSlot(9) + "\">" + labelCell("Title:") + valueCell(titleText) +
            "\r\n" + choice(1, 3) + "</tr>\r\n";
    page += "<tr bgcolor=\"" + colourSlot(10) + "\">" + labelCell("Phone:") +
            valueCell("<b>" + phone + "</b> Extension: " + extension, false) + "\r\n" +
            choice(3, 4) + "</tr>\r\n";
    page += row(9, labelCell("Mobile: ") + valueCell(mobile));
    page += row(10, labelCell("Pager: ") + valueCell(pager));
    page += row(9, labelCell("Fax: ") + valueCell(fax));
    page += row(10, labelCell("Email address:") +
                        valueCell("<a href=\"mailto:" + email + "\">" + email + "</a>", false));
    page += row(9, labelCell("Status:") + valueCell(statusText));
    page += row(10, labelCell("Return Time:") + valueCell(returnText));
    page += row(9, labelCell("Remarks:") + valueCell(remarkText));

    page += "<tr><td colspan=\"3\"><input type=\"hidden\" name=\"" + std::string(variant.idField) +
            "\" value=\"" + id + "\"><input type=\"hidden\" name=\"BVSgroup\" value=\"" +
            groupText + "\"></td></tr>\r\n";

    // Return time and remarks: fields for a reader who may change this status, hidden fields
    // for the others, so that a post carries both either way.
    const std::string editor = "(userlevel >= 2)  && (usergroup == " + groupText +
                               ") || (userlevel == 6) || (userlevel == 3) || (usernumber == " + id +
                               ")";
    page += gatedScript(
        editor,
        writeScriptLine(row(
            10, labelCell("Return Time:") +
                    "<td colspan=\"2\"><input type=\"text\" name=\"returntime\" maxlength=\"25\" "
                    "size=\"25\" tabindex=\"1\" value=\"" +
                    returnValue + "\"></td>")) +
            writeScriptLine(
                row(9, labelCell("Remarks:", true) +
                           "<td colspan=\"2\"><textarea name=\"remarks\" rows=\"3\" cols=\"36\" "
                           "tabindex=\"2\">" +
                           remarkValue + "</textarea></td>")),
        writeScriptLine("<input type=\"hidden\" name=\"returntime\" value=\"" + returnValue +
                        "\">") +
            writeScriptLine("<input type=\"hidden\" name=\"remarks\" value=\"" + remarkValue +
                            "\">"));

    page += "</table>\r\n</td></tr></table>\r\n";
    page += statusInfoBar(client, "Time Stamp: " + formatReportTime(stored.timeStamp));
    page += "</font></form></body></HTML>\r\n\r\n";

    sendHtmlPage(client, std::move(page));
    writeLog(id + "-" + name);
}

// ---- The status posts --------------------------------------------------------------------------

/// The board that answers a status post.
enum class PostBoard { Group, AllUsers, Popup, Mini };

/// A posted text as the status row stores it: its first 250 characters, every CR and LF a
/// blank, a single blank when empty.
std::string storedText(const std::string& text) {
    return blankIfEmpty(bvs::flattenLineBreaks(firstCharacters(text, 250)));
}

void postStatus(const UserRecord& record, PageClient& client, PostBoard board) {
    // 1. Rights, from the server's own login record.
    if (!bvs::mayChangeStatus(bvs::findViewer(client), record.userId,
                              bvs::storedUser(record.userId)))
        return bvs::refuse(client);

    // 2. Return-time rule: checking out needs a return time while returnreq is on.
    if (serverSettings.returnreq && record.statusCode == 0 &&
        bvs::trimBlank(record.returnTime).empty())
        return messagePage("You are required to enter a return time", client);

    // 3. Look-up: the status row and the user row; without either nothing is written.
    rsStatus->FindFirst("iuserid = ?", {Variant(record.userId)});
    const bool hasStatus = !rsStatus->NoMatch();
    rsUsers->FindFirst("iuserid = ?", {Variant(record.userId)});
    if (!hasStatus || rsUsers->NoMatch())
        return messagePage(escapeHtml(userNotFoundText(record.userId)), client);
    const std::int32_t userId =
        static_cast<std::int32_t>(rsUsers->Fields("iuserid").Value().toLong());
    const std::int32_t groupId =
        static_cast<std::int32_t>(rsUsers->Fields("iugroup").Value().toLong());

    // A code that statuscodes does not hold would hide the user from every board, which joins
    // on statuscodes: refused.
    rsStatusCodes->FindFirst("istatusid = ?", {Variant(record.statusCode)});
    if (rsStatusCodes->NoMatch())
        return messagePage("Error the status " + std::to_string(record.statusCode) +
                               " could not be located in the data base.",
                           client);

    // 4. The status row, in one edit.
    const std::time_t when = record.timeStamp != 0 ? record.timeStamp : serverNow();
    rsStatus->Edit();
    rsStatus->Fields("dTimeStamp") = Variant::dateTime(when);
    if (record.statusCode == 2) {
        rsStatus->Fields("sReturnDesc") = Variant(" ");
        rsStatus->Fields("sRemark") = Variant(" ");
    } else {
        rsStatus->Fields("sReturnDesc") = Variant(storedText(record.returnTime));
        rsStatus->Fields("sRemark") = Variant(storedText(record.remarks));
    }
    rsStatus->Fields("iStatus") = Variant(record.statusCode);
    rsStatus->Update();

    // 5. The status log row, with the texts as posted.
    writeStatusLog(record, client.Address());

    // 6. The board the form was reached from.
    switch (board) {
    case PostBoard::Group:
        return groupBoard(client, groupId, userId);
    case PostBoard::AllUsers:
        return allUsersBoard(client, groupId, userId);
    case PostBoard::Popup:
        return popupBoard(client, groupId, userId);
    case PostBoard::Mini:
        return miniBoard(client);
    }
}

} // namespace

void statusPage(PageClient& client, std::int32_t userId, bool preselectOut) {
    buildStatusPage(client, userId, preselectOut, kBoardVariant);
}

void statusPageAll(PageClient& client, std::int32_t userId, bool preselectOut) {
    buildStatusPage(client, userId, preselectOut, kAllVariant);
}

void statusPageMini(PageClient& client, std::int32_t userId, bool preselectOut) {
    buildStatusPage(client, userId, preselectOut, kMiniVariant);
}

void statusPagePopup(PageClient& client, std::int32_t userId, bool preselectOut) {
    buildStatusPage(client, userId, preselectOut, kPopupVariant);
}

void postUserStatus(const UserRecord& record, PageClient& client) {
    postStatus(record, client, PostBoard::Group);
}

void postAllUserStatus(const UserRecord& record, PageClient& client) {
    postStatus(record, client, PostBoard::AllUsers);
}

void postPopupStatus(const UserRecord& record, PageClient& client) {
    postStatus(record, client, PostBoard::Popup);
}

void postMiniStatus(const UserRecord& record, PageClient& client) {
    postStatus(record, client, PostBoard::Mini);
}

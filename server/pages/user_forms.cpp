// The add-user and edit-user forms (see user_forms.h).
#include "pages/user_forms.h"

#include "access/login_record.h"
#include "html/bars.h"
#include "html/client_scripts.h"
#include "html/fragments.h"
#include "http/response.h"
#include "pages/admin_frame.h"
#include "pages/board_rows.h"
#include "state/database.h"
#include "state/globals.h"
#include "state/settings.h"
#include "text/escape.h"
#include "text/page_text.h"

#include <string>

using bvs::dao::Variant;

namespace {

/// The font of the form's labels and choices.
constexpr std::string_view kFont = "<font face=\"Arial,Helvetica,Sans Serif\" size=1>";

/// One detail field of the forms, in post order.
struct DetailField {
    std::string_view name;     ///< the input's name
    std::string_view type;     ///< "text" or "password"
    // The size is both the input's maxlength and the limit tooLongMessages checks a posted text
    // against, so a change here changes the form and the server check together.
    int size;                  ///< maxlength and Size
    // An empty column makes the detail lambda return an empty string without reading a field, so
    // both password inputs start empty and their hidden copies post empty.
    std::string_view column;   ///< the usertable column shown; empty for the passwords
    std::string_view label;    ///< the edit form's label
    std::string_view addLabel; ///< the add form's label, with its stray closing bold tag
};

// The row order is the post order, and positions matter: row 0, the login, is shown as text on the
// edit form, row 1 gets the column widths, and row parity picks the colours.
constexpr DetailField kDetails[] = {
    {"loginname", "text", 14, "sUserlogin", "Login Name:", "Login Name:</B>"},
    {"password", "password", 14, "", "Password:", "password:</B>"},
    {"Vpassword", "password", 14, "", " Verify Password:", "Verify Password:</B>"},
    {"firstname", "text", 50, "suFIRstname", "First Name:", "First Name:</B>"},
    {"lastname", "text", 50, "suLAStname", "Last Name:", "Last Name:</B>"},
    {"title", "text", 50, "suTitle", "Title:", "Title:</B>"},
    {"phone", "text", 20, "suphone", "Phone:", "Phone:</B>"},
    {"extension", "text", 10, "suext", "Extension:", "Extension</B>:"},
    {"mobile", "text", 20, "sumobil", "Mobile:", "Mobile:</B>"},
    {"pager", "text", 20, "supager", "Pager:", "Pager:</B>"},
    {"fax", "text", 20, "sufax", "Fax:", "Fax:</B>"},
    {"Email", "text", 50, "semailaddress", "Email Address:", "Email Address:</B>"},
};

/// The posted text of each detail field, in the same order.
constexpr const std::string UserRecord::*kPostedText[] = {
    &UserRecord::login,     &UserRecord::password,  &UserRecord::verifyPassword,
    &UserRecord::firstName, &UserRecord::lastName,  &UserRecord::title,
    &UserRecord::phone,     &UserRecord::extension, &UserRecord::mobile,
    &UserRecord::pager,     &UserRecord::fax,       &UserRecord::email,
};
// This holds the two tables to the same count; their order, which pairs each field with its posted
// text, is kept by hand.
static_assert(std::size(kPostedText) == std::size(kDetails));

/// The form start: a POST to the group board of `groupId`.
std::string formStart(long long groupId) {
    // For group 12 the action is "0000000412.htm".
    return "<FORM method=\"POST\" action=\"00000004" + std::to_string(groupId) + ".htm\">";
}

/// The groups script: a radio per group of the groups recordset for a reader of `threshold` or
/// more, `preselected` checked; a hidden group field for the others.
std::string groupsScript(int threshold, long long preselected) {
    bvs::dao::Recordset& groups = requireOpen(rsGroups, "rsGroups");
    std::string radios;
    // The groups recordset is shared, so it is rewound to its first row before the loop reads to
    // its end; MoveFirst is called only when it has rows.
    if (groups.RecordCount() > 0) groups.MoveFirst();
    for (; !groups.isEOF(); groups.MoveNext()) {
        const long long id = groups.Fields("igroupid").Value().toLong();
        radios += writeScriptLine("<input type=\"radio\" name=\"group\" value=\"" +
                                  std::to_string(id) + "\"" +
                                  (id == preselected ? " checked" : "") + ">" + std::string(kFont) +
                                  cellText(groups.Fields("sgroupdescription").Value()) + "<br>");
    }
    // The choice runs in the browser on the userlevel cookie value: a reader below the threshold
    // sees no radios and posts the preselected group unchanged. The add form passes 6 and the edit
    // form passes 5.
    return scriptBlock(
        "if (userlevel >= " + std::to_string(threshold) + "){\r\n" + radios + "}\r\nelse{\r\n" +
        writeScriptLine(hiddenInput("group", std::to_string(preselected))) + "}\r\n");
}

/// The levels script: a reader of level N gets the radios of levels 1 to N, `preselected`
/// checked; any other cookie gets a hidden level field.
std::string levelsScript(long long preselected) {
    // The cases are the strings "1" to "6", and a JavaScript switch compares strictly, so only a
    // matching string takes a case; anything else posts the preselected level as a hidden field.
    std::string body = "switch(userlevel) {\r\n";
    for (int n = 1; n <= 6; ++n) {
        body += "case \"" + std::to_string(n) + "\":\r\n";
        // A reader of level 3 gets the radios of levels 1, 2 and 3, with the heading written only
        // before level 1; level N shows securityLevelTexts[N - 1].
        for (int level = 1; level <= n; ++level) {
            const std::string heading = level == 1 ? "<br><b>Security Settings </b><br> " : "";
            body += writeScriptLine(
                heading + "<input type=\"radio\" name=\"sec\" value=\"" + std::to_string(level) +
                "\"" + (level == preselected ? " checked" : "") + ">" + std::string(kFont) +
                std::string(securityLevelTexts[level - 1]) + "<br>");
        }
        // Each case ends with a break so that it does not fall through into the next level's
        // radios.
        body += "break;\r\n";
    }
    body += "default:\r\n" + writeScriptLine(hiddenInput("sec", std::to_string(preselected))) +
            "break;\r\n}\r\n";
    return scriptBlock(body);
}

/// The submit and reset buttons of both forms (the last cell is left open for the home link).
std::string formButtons() {
    // The open cell is closed by each caller after its home link.
    return "<TD><INPUT type=\"Submit\" VALUE=\"Submit\"></TD>\r\n"
           "<TD><INPUT type=\"Reset\" VALUE=\"Reset\"></TD><td>\r\n";
}

/// The details script of the edit form: the twelve rows for a reader of the user's level or
/// more and for the user, the eleven fields from password on as hidden fields for the others.
std::string detailsScript(bvs::dao::Recordset& user, long long userId, long long level) {
    const std::string c9 = colourSlot(9), c10 = colourSlot(10);
    const auto stored = [&user](std::string_view column) {
        return column.empty() ? std::string() : blankIfEmpty(user.Fields(column).Value()).text();
    };
    std::string rows, hidden;
    for (size_t i = 0; i < std::size(kDetails); ++i) {
        const DetailField& f = kDetails[i];
        // Odd rows get colour 9 on the label and no colour on the value; even rows get colour 10
        // on both. For example, row 0 (login) is 10 and 10, and row 1 (password) is 9 and none.
        const bool odd = i % 2 == 1;
        std::string label = "<td bgcolor=\"" + (odd ? c9 : c10) + "\"";
        std::string value = odd ? "<td" : "<td bgcolor=\"" + c10 + "\"";
        if (i == 1) label += " width=\"170\"", value += " width=\"500\"";
        // The login is shown as escaped text with no input or hidden copy here; editUserPage posts
        // it once through its own hidden loginname field.
        if (i == 0) {
            value += " style=\"font-size: 8pt; font-family: Arial\">" +
                     escapeHtml(stored(f.column)) + "</td>";
        } else {
            value += ">" + formInput(f.type, f.name, f.size, stored(f.column)) + "</td>";
            // The hidden copies keep the stored values for the eleven fields from password on. The
            // password pair always posts empty, which editUser reads as keeping the stored
            // password.
            hidden += writeScriptLine(hiddenInput(f.name, stored(f.column)));
        }
        rows += writeScriptLine("<tr>" + label + ">" + std::string(kFont) + std::string(f.label) +
                                "</td>" + value + "</tr>");
    }
    const std::string end = writeScriptLine("</table>");
    // A user of level 4 can be edited by a reader of level 4 or more, or by that user; anyone else
    // gets only the hidden fields. Both branches close the table.
    return scriptBlock("if (userlevel >= " + std::to_string(level) +
                       " || usernumber == " + std::to_string(userId) + "){\r\n" + rows + end +
                       "}\r\nelse{\r\n" + hidden + end + "}\r\n");
}

} // namespace

void addUserPage(PageClient& client) {
    const bvs::Viewer viewer = bvs::findViewer(client);
    std::string page = adminPageHead(client);
    page += adminPageTop(client, "Add a User");
    page += "<TABLE CELLSPACING=0 CELLPADDING=0 BORDER=0>\r\n";
    // The form posts to the requester's own group board, and the group and level preselected below
    // are also the requester's own.
    page += formStart(viewer.groupId) + "\r\n";
    page += hiddenInput("Page", "postadduser") + "\r\n";
    page += "<table width=\"90%\" cellspacing=\"0\" cellpadding=\"0\" border=\"0\">\r\n";
    // The add form uses addLabel, colours even rows with slot 9, and sets the width only on the
    // first row; every input starts empty.
    for (size_t i = 0; i < std::size(kDetails); ++i) {
        const DetailField& f = kDetails[i];
        page += "<tr><td bgcolor=\"" + colourSlot(i % 2 == 0 ? 9 : 10) + "\"" +
                (i == 0 ? " width=\"20%\"" : "") + ">" + std::string(kFont) +
                std::string(f.addLabel) + "</td><td>" + formInput(f.type, f.name, f.size, "") +
                "</td></tr>\r\n";
    }
    page += "</table>\r\n";
    page += "<table width=\"100%\" bgcolor=\"" + colourSlot(9) + "\"><tr><td valign=\"top\">" +
            "<br><b>Groups</b><br>\r\n" + groupsScript(6, viewer.groupId) + "</td>\r\n";
    page += "<td valign=\"top\">\r\n" + levelsScript(viewer.securityLevel) + "</td>\r\n";
    page += "</td></tr></table>\r\n" + footerBar(client) + "<table><tr>\r\n";
    page += formButtons();
    page += homeLink(client, 0) + "</tr></table></form>\r\n" + pageFooter(0, client);
    page += pageEnd();
    sendHtmlPage(client, std::move(page));
}

void editUserPage(PageClient& client, std::int32_t userId) {
    auto user = dbMain->OpenRecordset("SELECT * FROM usertable ORDER BY iuserid");
    user->FindFirst("iuserid = ?", {Variant(userId)});
    // A missing user gets the refusal page, and nothing of the form is built.
    if (user->NoMatch()) return bvs::refuse(client);
    const long long group = user->Fields("iugroup").Value().toLong();
    const long long level = user->Fields("iusecuritylevel").Value().toLong();
    const std::string name = escapeHtml(formatName(user->Fields("suLAStname").Value().text(),
                                                   user->Fields("suFIRstname").Value().text()));
    const std::string c10 = colourSlot(10);

    std::string page = adminPageHead(client);
    page += "<TITLE> Edit  " + name + " </TITLE>\r\n";
    page += adminPageTop(client, name);
    page += "<TABLE width=\"100%\" CELLSPACING=\"0\" CELLPADDING=\"1\" BORDER=\"0\">\r\n";
    page += formStart(group) + "\r\n";
    page += hiddenInput("Page", "postedituser") + "\r\n";
    // Because the login is shown only as text, this hidden field posts the stored login back, so
    // the edit form always posts the login the row already holds.
    page +=
        hiddenInput("loginname", blankIfEmpty(user->Fields("sUserlogin").Value()).text()) + "\r\n";
    page += detailsScript(*user, userId, level);
    page += "<table width=\"100%\" cellspacing=\"0\" cellpadding=\"0\" border=\"0\"><tr>"
            "<td valign=\"top\" bgcolor=\"" +
            c10 + "\"><br><b>Groups</b><br>\r\n" + groupsScript(5, group) + "</td>\r\n";
    page += "<td valign=\"top\" bgcolor=\"" + c10 + "\">\r\n" + levelsScript(level) + "</td>\r\n";
    // Userid is the id editUser looks up to find the row it saves.
    page += "</td></tr></table>\r\n<table><tr>" + hiddenInput("Userid", std::to_string(userId)) +
            "\r\n";
    page += formButtons();
    page += homeLink(client, 0) + "</td></tr></table>\r\n" + lineBreak() + footerBar(client) +
            pageFooter(0, client);
    page += pageEnd();
    user->Close();
    sendHtmlPage(client, std::move(page));
}

std::string tooLongMessages(const UserRecord& record) {
    std::string messages;
    for (size_t i = 0; i < std::size(kDetails); ++i) {
        const DetailField& f = kDetails[i];
        // A text within its field's size adds no message.
        if (characterCount(record.*kPostedText[i]) <= static_cast<std::size_t>(f.size)) continue;
        std::string_view label = f.label;
        // Leading blanks and trailing colons are trimmed from the edit label, so " Verify
        // Password:" becomes "Verify Password".
        while (!label.empty() && (label.front() == ' ' || label.back() == ':'))
            label = label.front() == ' ' ? label.substr(1) : label.substr(0, label.size() - 1);
        // Each message starts with a break, so the messages can be appended to formMessages' own
        // and shown as one list.
        messages +=
            "<br> " + std::string(label) + " longer than " + std::to_string(f.size) + " characters";
    }
    return messages;
}

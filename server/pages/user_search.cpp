// The user edit menu and the user search (see user_search.h).
#include "pages/user_search.h"

#include "html/bars.h"
#include "html/client_scripts.h"
#include "html/message_pages.h"
#include "http/link_host.h"
#include "http/response.h"
#include "pages/admin_frame.h"
#include "pages/group_board.h"
#include "state/globals.h"
#include "state/settings.h"
#include "text/escape.h"

#include <memory>
#include <string>

using bvs::dao::Variant;

namespace {

/// The order of the lists: by last name then first name with Lastfirst on, else by first name.
std::string nameOrder() {
    return serverSettings.Lastfirst ? " ORDER BY sulastname, sufirstname" : " ORDER BY sufirstname";
}

/// The users whose last name begins with `text`. The text is a parameter compared with the
/// name's first characters, so "%" and "_" are plain characters.
std::unique_ptr<bvs::dao::Recordset> usersBeginningWith(std::string_view text) {
    return dbMain->OpenRecordset("SELECT iuserid, iugroup, sulastname, sufirstname FROM usertable "
                                 "WHERE substr(sulastname, 1, length(?)) = ? COLLATE NOCASE" +
                                     nameOrder(),
                                 {Variant(text), Variant(text)});
}

/// The display name of the current row, escaped for the page.
std::string displayName(bvs::dao::Recordset& rs) {
    return escapeHtml(formatName(rs.Fields("sulastname").Value().text(),
                                 rs.Fields("sufirstname").Value().text()));
}

/// The end of both lists.
std::string listEnd(const PageClient& client) {
    return "</table>\r\n" + footerBar(client) + pageFooter(0, client) + "\r\n</body></html>";
}

} // namespace

void userEditMenuPage(PageClient& client) {
    const std::string host = escapeHtml(linkHost(client));
    auto users = dbMain->OpenRecordset("SELECT iuserid, iugroup, sulastname, sufirstname FROM "
                                       "usertable" +
                                       nameOrder());
    std::string page = adminPageHead(client) + adminPageTop(client, "User Edit Menu");
    page += "<table width = \"80%\" >\r\n";
    for (int row = 0; !users->isEOF(); users->MoveNext(), ++row) {
        const std::string id = users->Fields("iuserid").Value().text();
        const std::string colour = listRowColour(row);
        const std::string name = displayName(*users);
        const std::string nameCell =
            "<td width=\"30%\" bgcolor=\"" + colour + "\">" + std::string(listFont);
        page += scriptBlock(
            "if (userlevel >= 6 || usergroup == " +
            std::to_string(users->Fields("iugroup").Value().toLong()) + " ){\r\n" +
            writeScriptLine("<tr><td width=\"5%\" bgcolor=\"" + colour + "\">" +
                            std::string(listFont) + "<a href=\"http://" + host + "/00000015" + id +
                            "\">Delete</a></font></td>" + nameCell + "<a href=\"http://" + host +
                            "/00000014" + id + ".htm\">" + name + "</a></font></td></tr>") +
            "}\r\nelse{\r\n" + writeScriptLine("<tr>" + nameCell + name + "</font></td></tr>") +
            "}\r\n");
    }
    page += listEnd(client);
    sendHtmlPage(client, std::move(page));
}

void searchUsers(PageClient& client, std::string_view text) {
    auto found = usersBeginningWith(text);
    const long count = found->RecordCount();
    if (count == 0) return messagePage("Unable to locate <b>" + escapeHtml(text) + "</B>", client);
    if (count > 1) return multipleUsersPage(client, text);
    groupBoard(client, static_cast<std::int32_t>(found->Fields("iugroup").Value().toLong()),
               static_cast<std::int32_t>(found->Fields("iuserid").Value().toLong()));
}

void multipleUsersPage(PageClient& client, std::string_view text) {
    const std::string host = escapeHtml(linkHost(client));
    auto users = usersBeginningWith(text);
    std::string page = adminPageHead(client) + adminPageTop(client, "Multiple Users Found");
    page += "<table width = \"80%\" >\r\n";
    // Each row's cell closes; the row itself is left for the browser to close.
    for (int row = 0; !users->isEOF(); users->MoveNext(), ++row)
        page += "<tr><td width=\"30%\" bgcolor=\"" + listRowColour(row) + "\">" +
                std::string(listFont) + "<a href=\"http://" + host + "/00000007|" +
                users->Fields("iuserid").Value().text() + "|.htm|\">" + displayName(*users) +
                "</a></td>\r\n";
    page += listEnd(client);
    sendHtmlPage(client, std::move(page));
}

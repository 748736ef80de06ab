// The small page fragments (see fragments.h).
#include "html/fragments.h"

#include "http/link_host.h"
#include "state/database.h"
#include "state/globals.h"
#include "text/escape.h"
#include "text/page_text.h"

// Picture buttons and icon links.

namespace {

/// "http://" + link host + "/graphics/" + picture.
std::string pictureAddress(const std::string& host, std::string_view picture) {
    return "http://" + host + "/graphics/" + std::string(picture);
}

std::string pictureButton(const PageClient& client, std::string_view picture, std::string_view name,
                          std::string_view onClick, std::string_view alt, std::string_view title) {
    // The name, script, alt and title go into the attributes unescaped, so every caller in this
    // file passes fixed literal text only.
    return "<input type=\"image\" name=\"" + std::string(name) + "\" src=\"" +
           pictureAddress(linkHost(client), picture) + "\" border=\"0\" onClick=\"" +
           std::string(onClick) + "\" ALT=\"" + std::string(alt) + "\" Title=\"" +
           std::string(title) + "\">";
}

/// An anchor to "http://" + link host + target around one picture of the graphics folder.
std::string iconLink(const PageClient& client, std::string_view target, std::string_view picture,
                     std::string_view alt, std::string_view title) {
    // The host is computed once, so the anchor and its picture always point at the same host.
    const std::string host = linkHost(client);
    return "<a href=\"http://" + host + std::string(target) + "\"><img src=\"" +
           pictureAddress(host, picture) + "\" border=\"0\" ALT=\"" + std::string(alt) +
           "\" Title=\"" + std::string(title) + "\"></a>";
}

} // namespace

// The click runs history.back() in the browser and makes no request to the server.
std::string backIcon(const PageClient& client) {
    return pictureButton(client, "iconback.gif", "imgback", "history.back()", "Back|", "Back ");
}

std::string forwardIcon(const PageClient& client) {
    return pictureButton(client, "iconforward.gif", "imgFwd", "history.forward()", "Forward|",
                         "Forward ");
}

// The user id is appended straight after the page code with no separator: user 7 gives the target
// "/000000037.htm".
std::string miniDisplayLink(const PageClient& client, int userId) {
    return iconLink(client, "/00000003" + std::to_string(userId) + ".htm", "main.gif",
                    "MiniDisplay|", "Mini Display All Users ");
}

// The group follows the page code and the user comes after the bar: group 2 and user 7 give
// "/000000252.htm|7".
std::string allUsersLink(const PageClient& client, int groupId, int userId) {
    return iconLink(client,
                    "/00000025" + std::to_string(groupId) + ".htm|" + std::to_string(userId),
                    "bullet.gif", "AllUserDisplay|", "All User Display ");
}

// findUserGroup gives no value for an id that no row holds, so value_or(0) sends such a user to
// group 0; user 7 in group 3 gives "/000000043.html|7|3".
std::string homeLink(const PageClient& client, int userId) {
    const int group = findUserGroup(userId).value_or(0);
    const std::string g = std::to_string(group);
    return iconLink(client, "/00000004" + g + ".html|" + std::to_string(userId) + "|" + g,
                    "home.gif", "GoHome|", "Go Home ");
}

std::string helpIconLink(const PageClient& client) {
    return iconLink(client, "/help.pdf", "iconhelp.gif", "Help", "Help ");
}

std::string addUserIconLink(const PageClient& client) {
    return iconLink(client, "/00000012.htm", "iconadduser.gif", "AddaUser|", "Add a User ");
}

std::string logoffIconLink(const PageClient& client) {
    return iconLink(client, "/00000002.htm", "iconlogoff.gif", "Logoff|", "Logoff ");
}

std::string loginAgainIconLink(const PageClient& client) {
    return iconLink(client, "/00000001.htm", "iconlogin.gif", "LoginAgain|", "LoginAgain ");
}

std::string editUserIconLink(const PageClient& client) {
    return iconLink(client, "/00000013.htm", "iconedituser.gif", "Edit/DeleteUser|",
                    "Edit/DeleteUser ");
}

std::string editGroupIconLink(const PageClient& client) {
    return iconLink(client, "/00000029.htm", "iconeditgroup.gif", "EditGroup|", "Edit a Group ");
}

std::string addGroupIconLink(const PageClient& client) {
    return iconLink(client, "/00000028.htm", "iconaddgroup.gif", "AddGroup|", "Add a Group ");
}

std::string massCheckoutIconLink(const PageClient& client) {
    return iconLink(client, "/00000032.htm", "mini.gif", "MassCheckOut|", "MassCheckOut ");
}

// userIdText may come from a request, so it is percent-encoded before it goes into the address;
// the group id is a number and needs no encoding.
std::string popupGroupLink(int groupId, const PageClient& client, std::string_view userIdText) {
    const std::string host = linkHost(client);
    return "<a href=\"http://" + host + "/00000011" + std::to_string(groupId) + ".htm|" +
           encodeUrlText(userIdText) + "\"><img src=\"" + pictureAddress(host, "bullet.gif") +
           "\" border=\"0\"></a>";
}

// The logo file name comes from the server settings and is HTML-escaped because it stands in an
// attribute; the anchor itself leads outside this system.
std::string makerLogoLink(const PageClient& client) {
    return "<a href=\"" + std::string(makerSiteAddress) + "\"><img src=\"" +
           pictureAddress(linkHost(client), escapeHtml(serverSettings.smalllogo)) +
           "\" border=\"0\"></a>";
}

// Status pictures and status-icon links.

std::string inIcon(const PageClient& client) {
    // Delegates to the host overload, so a board can compute the host once per page and reuse it
    // for every row.
    return inIcon(linkHost(client));
}

std::string outIcon(const PageClient& client) {
    return outIcon(linkHost(client));
}

std::string inIcon(std::string_view host) {
    return "<img Title=\"ClickToChange \" src=\"" +
           pictureAddress(std::string(host), "inicon.gif") + "\" border=\"0\">";
}

std::string outIcon(std::string_view host) {
    return "<img Title=\"Click to Change\" src=\"" +
           pictureAddress(std::string(host), "outicon.gif") + "\" border=\"0\">";
}

namespace {

/// The anchor "<a href=\"" + page code + "|" + member id + "|.htm|" + `tail` + "\">" around the
/// in or out picture, around the member's id.
IconLinkAroundId statusAnchor(int inFlag, std::string_view host, std::string_view pageCode,
                              std::string_view tail) {
    // The anchor is split around the member id so a board builds it only once per page. Its href
    // is relative, with no host. Any nonzero inFlag picks the in picture. For page 00000005 and
    // tail "7", before is "<a href=\"00000005|" and after begins "|.htm|7\">".
    return {"<a href=\"" + std::string(pageCode) + "|",
            "|.htm|" + std::string(tail) + "\">" + (inFlag != 0 ? inIcon(host) : outIcon(host)) +
                "</a>"};
}

} // namespace

IconLinkAroundId statusIconLink(int inFlag, std::string_view host, int viewerUserId) {
    return statusAnchor(inFlag, host, "00000005", std::to_string(viewerUserId));
}

// An empty tail leaves the address ending in "|.htm|".
IconLinkAroundId allStatusIconLink(int inFlag, std::string_view host) {
    return statusAnchor(inFlag, host, "00000060", "");
}

IconLinkAroundId popupStatusIconLink(int inFlag, std::string_view host) {
    return statusAnchor(inFlag, host, "00000062", "");
}

std::string iconLinkFor(const IconLinkAroundId& link, int memberId) {
    // For member 12 and the group board link of viewer 7, this gives "<a
    // href=\"00000005|12|.htm|7\">", then the picture, then "</a>".
    return link.before + std::to_string(memberId) + link.after;
}

// Page frame pieces.

std::string docTypeHead(const PageClient& client) {
    // Opens HTML and HEAD but closes neither; the rest of the head and a body tag, such as
    // readLevelBody, must follow.
    return crlfLines({
        "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" "
        "\"http://www.w3.org/TR/html4/loose.dtd\">",
        "<HTML>",
        "<HEAD>",
        "<LINK REL=\"SHORTCUT ICON\" HREF=\"" + pictureAddress(linkHost(client), "favicon.ico") +
            "\">",
    });
}

std::string readLevelBody() {
    // readlevel() must already be defined earlier on the page (readLevelScript), or the onload
    // call fails in the browser.
    return "</HEAD><BODY leftmargin=\"0\" topmargin=\"0\" onload=\"readlevel();\" bgcolor "
           "=\"White\">";
}

std::string pageStart() {
    // Opens the body and a font element; pageEnd closes the body but not the font element.
    return "<HTML>\r\n"
           "<HEAD></HEAD><BODY topmargin=\"0\" leftmargin=\"0\" bgcolor=\"White\">"
           "<font face=\"Arial,Helvetica,Sans Serif\" size=2>\r\n";
}

std::string pageEnd() {
    return "</body></HTML>\r\n";
}

std::string lineBreak() {
    return "<br>";
}

// A plain button that needs no link host, unlike backIcon.
std::string backButton() {
    return "<input type=\"button\" name=\"backbtn\" value=\"Back\" onClick=\"history.back()\">";
}

std::string smallBar(const PageClient& client) {
    // The height-30 table carries the tiled bar picture as its background; its single cell holds
    // no content.
    return "<table height=\"30\" width=\"100%\" bgcolor=\"White\" border=\"0\" cellpadding=\"0\" "
           "cellspacing=\"0\" background=\"" +
           pictureAddress(linkHost(client), "iconbg.gif") +
           "\"><tr><td class=\"smallv\" align=\"left\" height=\"10\"></td></tr></table>\r\n";
}

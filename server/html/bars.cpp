// The bars of the pages (see bars.h).
#include "html/bars.h"

#include "html/client_scripts.h"
#include "html/fragments.h"
#include "http/link_host.h"
#include "state/globals.h"
#include "text/escape.h"
#include "text/page_text.h"

#include <cstdio>
#include <ctime>

namespace {

/// The bar picture through the client's link host.
std::string barPicture(const PageClient& client) {
    // The address is absolute and built on linkHost, so every bar background follows the host the
    // client is sent to. A PageError from linkHost passes out of every bar that uses this.
    return "http://" + linkHost(client) + "/graphics/iconbg.gif";
}

/// The opening of the 30-pixel table of the title bars, footer and plain bars.
std::string barTable(const PageClient& client) {
    // The table is left open: each caller adds its rows and the closing </table>.
    return "<table height=\"30\" width=\"100%\" hspace=\"0\" vspace=\"0\" border=\"0\" "
           "cellpadding=\"0\" cellspacing=\"0\" background=\"" +
           barPicture(client) + "\">";
}

/// The bar colour (colour slot 9) for an attribute.
std::string barColour() {
    // The slot is HTML-escaped because it goes inside a double-quoted attribute.
    return escapeHtml(pageColours[9]);
}

/// The script block that calls readlevel() at once.
std::string readLevelNow() {
    // This calls readlevel() where it stands, so the script that defines readlevel
    // (readLevelScript) has to come earlier on the page.
    return crlfLines({
        "<SCRIPT type=\"text/JavaScript\">",
        "<!-- Begin",
        "readlevel();",
        "// End -->",
        "</SCRIPT>",
    });
}

/// Steps 4 and 5 of the title bars: the date cell and the end of the table.
std::string dateCellAndEnd() {
    // Closes the row and table that anyTitleBar opens with barTable; boardHeader also ends with
    // this.
    return crlfLines({
        "<td align=\"right\" valign=\"middle\">",
        "<font face=\"Arial, Helvetica, sans-serif\" size=\"-2\" color=\"black\">",
        titleDate() + "</font></td>",
        "</tr></table>",
    });
}

/// The three title bars; `firstCell` opens the cell of Back and Forward.
std::string anyTitleBar(const PageClient& client, std::string_view title,
                        std::string_view firstCell) {
    // Order: the logo bar, then the bar table with Back and Forward inside firstCell, the bold
    // title, and the date cell. The title goes in unescaped.
    return logoBar(client) +
           crlfLines({
               barTable(client),
               "<tr>" + std::string(firstCell),
               backIcon(client) + forwardIcon(client) +
                   "</td><td class=\"head\" align=\"left\" valign=\"middle\"><b>" +
                   std::string(title) + "</b></td>",
           }) +
           dateCellAndEnd();
}

} // namespace

std::string styleSheet() {
    // Supplies the class names used by the menu cells (menu), the board text (budda, smallv) and
    // the title cells (head).
    return crlfLines({
        "<style type=\"text/css\">",
        "<!--",
        ".menu {font-family:Verdana; font-size:7pt; font-weight:bold}",
        ".budda {font-family:Verdana; font-size:8pt; text-align: left}",
        ".smallv {font-family:Verdana; font-size:7pt}",
        ".head {font-family:Verdana; font-size:14pt; font-weight:bold}",
        "-->",
        "</style>",
    });
}

std::string logoBar(const PageClient& client) {
    // A separate 20-pixel table filled with colour slot 9 rather than the bar picture.
    return "<table width=\"100%\" bgcolor=\"" + barColour() +
           "\" cellpadding=\"0\" cellspacing=\"0\" border=\"0\"><tr><td height=\"20\">" +
           mainLogoLink(client) + "</td></tr></table>\r\n";
}

std::string mainLogoLink(const PageClient& client) {
    // The file name comes from serverSettings and is escaped. The picture path is relative to the
    // page's own host, while the link goes to makerSiteAddress.
    return "<a href=\"" + std::string(makerSiteAddress) + "\"><img src=\"/graphics/" +
           escapeHtml(serverSettings.mainlogo) + "\" Alt=\"Brivasta\" border=\"0\"></a>";
}

std::string titleBar(const PageClient& client, std::string_view title) {
    return anyTitleBar(client, title, "<td class=\"head\" align=\"left\" valign=\"middle\">");
}

std::string reportTitleBar(const PageClient& client, std::string_view title) {
    return anyTitleBar(client, title, "<td class=\"head\" align=\"left\" valign=\"middle\">");
}

std::string statusTitleBar(const PageClient& client, std::string_view title) {
    // A bare <td> opens the first cell, so Back and Forward get no head class here.
    return anyTitleBar(client, title, "<td>");
}

std::string boardHeader(const PageClient& client, int groupId, int userId, std::string_view title) {
    // Starts with readlevel(), so the scripts further down the board that test userlevel run after
    // the cookie is read. The link cell is fixed at 70 pixels wide.
    return readLevelNow() +
           crlfLines({
               barTable(client),
               "<tr><td nowrap width=\"70\" height=\"30\" valign=\"middle\">",
               backIcon(client) + forwardIcon(client) + "</td> <td> " +
                   allUsersLink(client, groupId, userId) + "   " + homeLink(client, userId) +
                   "   " + miniDisplayLink(client, userId),
               "</td>",
               "<td class=\"head\" align=\"left\" valign=\"middle\">",
               "<b>" + std::string(title) + "</b></TD>",
           }) +
           dateCellAndEnd();
}

std::string footerBar(const PageClient& client) {
    // The client's address is escaped. programVersion is a constant and goes in as is.
    return crlfLines({
        barTable(client),
        "<tr><td><font face=\"Arial, Helvetica, sans-serif\" size=\"-3\" color=\"black\">"
        "Accessing from Ip Address: " +
            escapeHtml(client.Address()) + "&nbsp;  Build " + std::string(programVersion) +
            "</font></td></tr></table>",
    });
}

std::string plainBar(const PageClient& client, std::string_view text) {
    // text goes in unescaped, as composed by the caller.
    return crlfLines({
        barTable(client),
        "<tr><td>" + std::string(text) + "</td></tr></table>",
    });
}

std::string statusInfoBar(const PageClient& client, std::string_view text) {
    // Like plainBar, but readlevel() runs first and the text is set at the right in small black
    // type.
    return readLevelNow() +
           crlfLines({
               barTable(client),
               "<tr><td align=\"right\"><font face=\"Arial, Helvetica, sans-serif\" size=\"-2\" "
               "color=\"black\">" +
                   std::string(text) + "</font></td></tr></table>",
           });
}

std::string boardMenuBar(std::string_view hostText, const PageClient& client) {
    // Builds two 20-pixel tables. The first holds the address, version, update link and admin
    // icons; the second holds the search form and the reports menu. adminIconScript and
    // reportMenuScript test userlevel, so readlevel() must have run earlier on the page.
    std::string bar;
    bar += "<table height=\"20\" width=\"100%\" border=\"0\" cellpadding=\"0\" cellspacing=\"0\" "
           "bgcolor=\"White\" background=\"" +
           barPicture(client) + "\"><tr>";
    bar +=
        "<td class=\"smallv\" height=\"10\" align=\"left\">  Ip: " + escapeHtml(client.Address()) +
        "&nbsp;  Ver:" + std::string(programVersion) + "  <a href=\"" +
        std::string(makerUpdateAddress) + "\">FindUpdate</a>";
    bar += "</td> <td align=\"right\" valign=\"top\" >";
    bar += adminIconScript(client);
    bar += helpIconLink(client);
    bar += " </td></tr></table>\r\n";
    bar += "<table height=\"20\" width=\"100%\" border=\"0\" cellpadding=\"0\" cellspacing=\"0\" "
           "bgcolor=\"" +
           barColour() + "\"><tr><td valign=\"middle\"><p>";
    // hostText goes in unescaped. The Search button is not a submit button: it calls srch() from
    // handlerScript, which builds its own address.
    bar += "<form method=\"get\" name=\"search\" action=\"http://" + std::string(hostText) +
           "/00000017.htm\">";
    bar += "<input type=\"text\" name=\"searchtext\" value=\"Last Name\" maxlength=\"20\" "
           "size=\"20\" style=\"font-family: Arial; font-size: 8pt\">";
    bar += "&nbsp; &nbsp;";
    bar += "<input type=\"button\" value=\"Search\" onclick=\"srch()\">";
    bar += "</form></td></p>";
    bar += "<td align=\"right\"><p>" + reportMenuScript(client) + "</p></td>";
    bar += "<td align=\"right\"></td></tr></table>";
    return bar;
}

std::string pageFooter(int count, const PageClient& client) {
    // Always returns an empty string, whatever count and client hold.
    return std::string();
}

std::string titleDate() {
    // The names are fixed English, not taken from the locale.
    static const char* const days[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                       "Thursday", "Friday", "Saturday"};
    static const char* const months[] = {"January",   "February", "March",    "April",
                                         "May",       "June",     "July",     "August",
                                         "September", "October",  "November", "December"};
    // The date is read from serverNow. localtime_r writes into the local tm rather than a shared
    // buffer.
    const std::time_t t = serverNow();
    std::tm tm{};
    localtime_r(&t, &tm);
    char text[64];
    // The longest names, Wednesday and September, give 28 characters with a four-digit year, well
    // inside 64. %04d pads the year to four digits.
    std::snprintf(text, sizeof text, "%s %02d %s, %04d", days[tm.tm_wday], tm.tm_mday,
                  months[tm.tm_mon], tm.tm_year + 1900);
    return text;
}

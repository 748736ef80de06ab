// The bars of the pages.
#include "html/bars.h"

#include "state/globals.h"
#include "text/escape.h"
#include "html/fragments.h"
#include "html/client_scripts.h"
#include "access/rights.h"
#include "dao/dao.h"

#include <cctype>
#include <cstdio>
#include <ctime>
#include <fstream>

namespace {

/// The bar picture through the client's link host.
std::string barPicture(const PageClient& client) {
    return "http://" + linkHost(client) + "/graphics/iconbg.gif";
}

/// The opening of the 30-pixel table of the title bars, footer and plain bars.
std::string barTable(const PageClient& client) {
    return "<table height=\"30\" width=\"100%\" hspace=\"0\" vspace=\"0\" border=\"0\" "
           "cellpadding=\"0\" cellspacing=\"0\" background=\"" +
           barPicture(client) + "\">";
}

/// The bar colour (colour slot 9) for an attribute.
std::string barColour() {
    return escapeHtml(pageColours[9]);
}

/// The script block that calls readlevel() at once.
std::string readLevelNow() {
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
    return "<table width=\"100%\" bgcolor=\"" + barColour() +
           "\" cellpadding=\"0\" cellspacing=\"0\" border=\"0\"><tr><td height=\"20\">" +
           mainLogoLink(client) + "</td></tr></table>\r\n";
}

std::string mainLogoLink(const PageClient& client) {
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
    return anyTitleBar(client, title, "<td>");
}

std::string boardHeader(const PageClient& client, int groupId, int userId, std::string_view title) {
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
    return crlfLines({
        barTable(client),
        "<tr><td><font face=\"Arial, Helvetica, sans-serif\" size=\"-3\" color=\"black\">"
        "Accessing from Ip Address: " +
            escapeHtml(client.Address()) + "&nbsp;  Build " + std::string(programVersion) +
            "</font></td></tr></table>",
    });
}

std::string plainBar(const PageClient& client, std::string_view text) {
    return crlfLines({
        barTable(client),
        "<tr><td>" + std::string(text) + "</td></tr></table>",
    });
}

std::string statusInfoBar(const PageClient& client, std::string_view text) {
    return readLevelNow() +
           crlfLines({
               barTable(client),
               "<tr><td align=\"right\"><font face=\"Arial, Helvetica, sans-serif\" size=\"-2\" "
               "color=\"black\">" +
                   std::string(text) + "</font></td></tr></table>",
           });
}

std::string boardMenuBar(std::string_view hostText, const PageClient& client) {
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
    return std::string();
}

std::string titleDate() {
    static const char* const days[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                       "Thursday", "Friday", "Saturday"};
    static const char* const months[] = {"January",   "February", "March",    "April",
                                         "May",       "June",     "July",     "August",
                                         "September", "October",  "November", "December"};
    const std::time_t t = serverNow();
    std::tm tm{};
    localtime_r(&t, &tm);
    char text[64];
    std::snprintf(text, sizeof text, "%s %02d %s, %04d", days[tm.tm_wday], tm.tm_mday,
                  months[tm.tm_mon], tm.tm_year + 1900);
    return text;
}

// ---- Fixed pages ------------------------------------------------------------------------------

namespace {

/// The body opening of the pages without scripts of their own: margins 0, black links, white.
constexpr std::string_view plainBody =
    "<BODY leftmargin=\"0\" topmargin=\"0\" link=\"Black\" vlink=\"Black\" alink=\"Black\" "
    "bgcolor=\"White\">";

} // namespace

void homePage(PageClient& client) {
    const std::string host = linkHost(client);
    const std::string boardAddress = "http://" + host + "/00000004" + "0" + ".htm";
    std::string page = docTypeHead(client);
    page += "<Title>Brivasta Internet Edition</Title>\r\n";
    page += pickScript(boardAddress) + "\r\n";
    page += addressScript();
    page += readLevelScript() + handlerScript(client);
    page += "</HEAD><BODY leftmargin=\"0\" topmargin=\"0\" onload=\"readlevel();\" bgcolor =\"White\">\r\n";
    page += callReadLevel();
    page += titleBar(client, "Home") + "\r\n";
    rsGroups->Requery(); // later pages see the groups added since the last requery
    page += "<form action=\" \" method=\"Get\"><input type=\"button\" value=\"About/News\" "
            "onClick=\"window.open('http://" + encodeAddress(host) + "/" + "00000031" +
            "','newWin','menubar=false, scrollbars=yes,width=620, height=400')\">";
    page += "</form><br>\r\n";
    page += "<table height=\"10\" width=\"100%\" bgcolor=\"#003366\"><tr><td> </td></tr></table>";
    page += "<table width=\"100%\" bgcolor=\"#003366\" cellspacing=\"0\" cellpadding=\"0\" border=\"0\">\r\n";
    page += "<tr><td><form method=\"get\" name=\"search\" action=\"http://" + escapeHtml(host) +
            "/00000017.htm\"></td>";
    page += "<td><input type=\"text\" name=\"searchtext\" value=\"Last Name\" maxlength=\"20\" size=\"15\">"
            "&nbsp<input type=\"button\" value=\"Search\" onclick=\"srch()\"></form></td>\r\n";
    page += "<td>" + adminMenuScript() + "</td>\r\n";
    page += "<td>" + reportMenuScript(client);
    page += "</td></tr></table>\r\n";
    page += footerBar(client);
    page += pageFooter(0, client) + "\r\n";
    page += "<a href=\"" + std::string(makerSupportAddress) + "\"><img src=\"http://" + escapeHtml(host) +
            "/graphics/support.gif\" border=\"0\"></a><br>";
    page += pageEnd() + "\r\n";
    sendHtmlPage(client, page);
}

void loginPage(PageClient& client) {
    const std::string host = linkHost(client);
    std::string page = docTypeHead(client);
    page += "<TITLE>Brivasta Internet Edition Login</TITLE>\r\n";
    page += crlfLines({
        "<script type=\"text/JavaScript\">",
        "<!--",
        "function setfocus() {",
        "document.logform.lname.focus();",
        "if (window.location.href != 'http://" + escapeScript(host) + "/00000001.htm') {",
        "window.location.href = 'http://" + escapeScript(host) + "/00000001.htm';",
        "}",
        "}",
        "function setcookie() {",
        "document.cookie = \"BVS=x\";",
        "}",
        "setcookie();",
        "// End -->",
        "</SCRIPT>",
    }) + "\r\n";
    page += readLevelScript() + handlerScript(client);
    page += "</HEAD><BODY leftmargin=\"0\" topmargin=\"0\" onload=\"setfocus();\" bgcolor =\"White\">\r\n";
    page += titleBar(client, "Brivasta Login") + "\r\n";
    page += crlfLines({
        "<form name=\"logform\" action=\"\" method=\"POST\">",
        "<table width=\"300\">",
        "<input type=\"hidden\" name=\"BVSpage\" value=\"BVSLogin\">",
        "<input type=\"hidden\" name=\"ipaddress\" value=\"" + escapeHtml(client.Address()) + "\">",
        "<tr><td width=\"120\"><font face=\"Arial\" size=\"2\">Login Name: </font></td>"
        "<td><input type=\"text\" name=\"lname\" id=\"lname\" size=\"20\" tabindex=\"1\"></td></tr>",
        "<tr><td width=\"120\"><font face=\"Arial\" size=\"2\">Password: </font></td>"
        "<td><input type=\"password\" name=\"pword\" id=\"pword\" size=\"20\" tabindex=\"2\"></td></tr>",
        "</table>",
        "<input type=\"submit\" value=\"Submit Your Login\">",
        "<input type=\"reset\" value=\"Clear This Form\">",
        "</form>",
    });
    page += plainBar(client, "Leave both blank for guest access") + "\r\n";
    page += makerLogoLink(client) + "\r\n";
    page += "</BODY>\r\n</HTML>\r\n";
    sendHtmlPage(client, page);
}

void logoutPage(PageClient& client) {
    std::string page = docTypeHead(client);
    page += "<TITLE>Brivasta Internet Edition Logout</TITLE>\r\n";
    page += " </HEAD>\r\n";
    page += crlfLines({
        "<script type=\"text/JavaScript\">",
        "<!--",
        "function setcookie() {",
        "document.cookie = \"BVS=x\";",
        "self.close();",
        "}",
        "setcookie();",
        "// End -->",
        "</SCRIPT>",
    }) + "\r\n";
    page += "<HEAD>\r\n";
    page += std::string(plainBody) + "\r\n";
    page += titleBar(client, "Brivasta") + "\r\n";
    bvs::clearLogin(client.Address());
    page += "<br> You have been logged out <p><br>\r\n</BODY>\r\n</HTML>\r\n";
    sendHtmlPage(client, page);
}

void massCheckoutPage(PageClient& client) {
    std::string page = docTypeHead(client);
    page += "<TITLE>Mass Checkout </TITLE>\r\n";
    page += " </HEAD>\r\n";
    page += std::string(plainBody) + "\r\n";
    page += titleBar(client, "Mass Checkout") + "\r\n";
    page += "<form action=\"masscheckout\" method=\"get\">\r\n";
    page += "<font face=\"Arial,Helvetica,Sans Serif\" size=3 color=Black>";
    page += "<b><br> This action will check everyone on the system out. <br>  It cannot be undone, "
            "please make sure that you really want to do this! <br></b></font>";
    page += "<input type=\"hidden\" name=\"masscheckout\" value=\"masscheckout\">\r\n";
    page += "<input type=\"hidden\" name=\"ipaddress\" value=\"" + escapeHtml(client.Address()) + "\">\r\n";
    page += "<p><input type=\"submit\" value=\"Check Everyone Out\">\r\n";
    page += " </p>\r\n";
    page += " </form>\r\n";
    page += footerBar(client);
    page += pageFooter(0, client) + "\r\n";
    page += pageEnd() + "\r\n";
    sendHtmlPage(client, page);
}

void aboutPage(PageClient& client, const std::filesystem::path& programFolder) {
    std::string announcement;
    if (auto file = findFileNoCase(programFolder, "mod.txt")) {
        std::ifstream in(*file, std::ios::binary);
        if (!in) throw PageError(53, "aboutPage", "File not found");
        announcement = "<br>\r\n";
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            announcement += line;
        }
        if (in.bad()) throw PageError(57, "aboutPage", "Device I/O error");
        announcement += "<br>\r\n";
    }
    std::string page = pageStart() + "\r\n";
    page += titleBar(client, " ") + "\r\n";
    page += announcement;
    page += pageFooter(0, client);
    page += pageEnd() + "\r\n";
    page += "<br><form action=\" \"><input type=\"button\" name=\"CW\" value=\"Close\" "
            "onClick=\"window.close()\"></form>\r\n";
    sendHtmlPage(client, page);
}

void aboutPage(PageClient& client) { aboutPage(client, programFolder()); }

// ---- Static files -----------------------------------------------------------------------------

namespace {

constexpr std::size_t picturePiece = 100000; ///< bytes of a picture per send
constexpr std::size_t helpPiece = 10000;     ///< bytes of the help document per read

std::string lowerCase(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

} // namespace

std::optional<std::filesystem::path> findFileNoCase(const std::filesystem::path& folder, std::string_view name) {
    std::error_code ec;
    const std::filesystem::path exact = folder / std::string(name);
    if (std::filesystem::is_regular_file(exact, ec)) return exact;
    const std::string wanted = lowerCase(name);
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (lowerCase(it->path().filename().string()) == wanted && it->is_regular_file(ec)) return it->path();
    }
    return std::nullopt;
}

void sendGraphic(PageClient& client, std::string_view token, const std::filesystem::path& graphics) {
    // Only "graphics/" and a plain file name: nothing that could leave the folder.
    const std::size_t slash = token.find('/');
    if (slash == std::string_view::npos || lowerCase(token.substr(0, slash)) != "graphics") return;
    const std::string_view name = token.substr(slash + 1);
    if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\:*?") != std::string_view::npos ||
        name.find('\0') != std::string_view::npos)
        return;
    const std::optional<std::filesystem::path> file = findFileNoCase(graphics, name);
    if (!file) return;
    std::ifstream in(*file, std::ios::binary);
    if (!in) return;
    in.seekg(0, std::ios::end);
    const std::streamoff length = in.tellg();
    in.seekg(0, std::ios::beg);
    if (length < 0 || length > 0x7FFFFFFF) throw PageError(57, "sendGraphic", "Device I/O error");
    std::string piece(picturePiece, '\0');
    std::streamoff left = length;
    bool first = true;
    do {
        const std::size_t want = static_cast<std::size_t>(std::min<std::streamoff>(left, picturePiece));
        in.read(piece.data(), static_cast<std::streamsize>(want));
        if (static_cast<std::size_t>(in.gcount()) != want) throw PageError(57, "sendGraphic", "Device I/O error");
        const std::string_view bytes(piece.data(), want);
        if (first) client.Send(writeImageHead(static_cast<std::int32_t>(length)) + std::string(bytes));
        else client.Send(bytes);
        first = false;
        left -= static_cast<std::streamoff>(want);
    } while (left > 0);
    in.close();
    client.CloseConnection();
}

void sendGraphic(PageClient& client, std::string_view token) {
    sendGraphic(client, token, programFolder() / "graphics");
}

void sendHelpPdf(PageClient& client, const std::filesystem::path& graphics) {
    const std::optional<std::filesystem::path> file = findFileNoCase(graphics, "help.PDF");
    if (!file) return;
    std::ifstream in(*file, std::ios::binary);
    if (!in) return;
    std::string body;
    std::string piece(helpPiece, '\0');
    while (in.read(piece.data(), static_cast<std::streamsize>(piece.size())) || in.gcount() > 0)
        body.append(piece.data(), static_cast<std::size_t>(in.gcount()));
    if (in.bad()) throw PageError(57, "sendHelpPdf", "Device I/O error");
    in.close();
    client.Send(writePdfHead(static_cast<std::int32_t>(body.size())) + body);
    client.CloseConnection();
}

void sendHelpPdf(PageClient& client) { sendHelpPdf(client, programFolder() / "graphics"); }

// The fixed pages (see fixed_pages.h).
#include "pages/fixed_pages.h"

#include "access/login_record.h"
#include "html/bars.h"
#include "html/client_scripts.h"
#include "html/fragments.h"
#include "http/link_host.h"
#include "http/response.h"
#include "pages/static_files.h"
#include "state/globals.h"
#include "text/errors.h"
#include "text/escape.h"
#include "text/page_text.h"

#include <fstream>

namespace {

/// The body opening of the pages without scripts of their own: margins 0, black links, white.
constexpr std::string_view plainBody =
    "<BODY leftmargin=\"0\" topmargin=\"0\" link=\"Black\" vlink=\"Black\" alink=\"Black\" "
    "bgcolor=\"White\">";

} // namespace

// Builds the home page for the link host this request reached, so the addresses in it point back
// at the host the reader used.
void homePage(PageClient& client) {
    const std::string host = linkHost(client);
    const std::string boardAddress = "http://" + host + "/00000004" + "0" + ".htm";
    std::string page = docTypeHead(client);
    page += "<Title>Brivasta Internet Edition</Title>\r\n";
    page += pickScript(boardAddress) + "\r\n";
    page += addressScript();
    page += readLevelScript() + handlerScript(client);
    page += readLevelBody() + "\r\n";
    page += callReadLevel();
    page += titleBar(client, "Home") + "\r\n";
    rsGroups->Requery(); // later pages see the groups added since the last requery
    // The About/News button opens the host's 00000031 address in a new 620 by 400 window with
    // scroll bars. The host passes through encodeAddress before it goes into the script string.
    page += "<form action=\" \" method=\"Get\"><input type=\"button\" value=\"About/News\" "
            "onClick=\"window.open('http://" +
            encodeAddress(host) + "/" + "00000031" +
            "','newWin','menubar=false, scrollbars=yes,width=620, height=400')\">";
    page += "</form><br>\r\n";
    page += "<table height=\"10\" width=\"100%\" bgcolor=\"#003366\"><tr><td> </td></tr></table>";
    page += "<table width=\"100%\" bgcolor=\"#003366\" cellspacing=\"0\" cellpadding=\"0\" "
            "border=\"0\">\r\n";
    // The search form names 00000017.htm with GET, but its button is not a submit button: it calls
    // srch().
    page += "<tr><td><form method=\"get\" name=\"search\" action=\"http://" + escapeHtml(host) +
            "/00000017.htm\"></td>";
    page += "<td><input type=\"text\" name=\"searchtext\" value=\"Last Name\" maxlength=\"20\" "
            "size=\"15\">"
            "&nbsp<input type=\"button\" value=\"Search\" onclick=\"srch()\"></form></td>\r\n";
    page += "<td>" + adminMenuScript() + "</td>\r\n";
    page += "<td>" + reportMenuScript(client);
    page += "</td></tr></table>\r\n";
    page += footerBar(client);
    page += pageFooter(0, client) + "\r\n";
    page += "<a href=\"" + std::string(makerSupportAddress) + "\"><img src=\"http://" +
            escapeHtml(host) + "/graphics/support.gif\" border=\"0\"></a><br>";
    page += pageEnd() + "\r\n";
    sendHtmlPage(client, std::move(page));
}

// Builds the login page. The hidden ipaddress field carries this connection's address, escaped, so
// the post repeats the client's address.
void loginPage(PageClient& client) {
    const std::string host = linkHost(client);
    std::string page = docTypeHead(client);
    page += "<TITLE>Brivasta Internet Edition Login</TITLE>\r\n";
    // The script sets the cookie BVS to x as soon as it is parsed. setfocus runs from the body's
    // onload, focuses the login name, and sends the window to the host's 00000001.htm address when
    // the page was reached under any other address.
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
            }) +
            "\r\n";
    page += readLevelScript() + handlerScript(client);
    page += "</HEAD><BODY leftmargin=\"0\" topmargin=\"0\" onload=\"setfocus();\" bgcolor "
            "=\"White\">\r\n";
    page += titleBar(client, "Brivasta Login") + "\r\n";
    // The hidden fields come before lname and pword. Because the post is read in this order,
    // inserting a field ahead of them moves every later one.
    page += crlfLines({
        "<form name=\"logform\" action=\"\" method=\"POST\">",
        "<table width=\"300\">",
        "<input type=\"hidden\" name=\"BVSpage\" value=\"BVSLogin\">",
        "<input type=\"hidden\" name=\"ipaddress\" value=\"" + escapeHtml(client.Address()) + "\">",
        "<tr><td width=\"120\"><font face=\"Arial\" size=\"2\">Login Name: </font></td>"
        "<td><input type=\"text\" name=\"lname\" id=\"lname\" size=\"20\" "
        "tabindex=\"1\"></td></tr>",
        "<tr><td width=\"120\"><font face=\"Arial\" size=\"2\">Password: </font></td>"
        "<td><input type=\"password\" name=\"pword\" id=\"pword\" size=\"20\" "
        "tabindex=\"2\"></td></tr>",
        "</table>",
        "<input type=\"submit\" value=\"Submit Your Login\">",
        "<input type=\"reset\" value=\"Clear This Form\">",
        "</form>",
    });
    page += plainBar(client, "Leave both blank for guest access") + "\r\n";
    page += makerLogoLink(client) + "\r\n";
    page += "</BODY>\r\n</HTML>\r\n";
    sendHtmlPage(client, std::move(page));
}

// Clears the login record of the client's address while the page is built, so the record is gone
// before the page is sent. The page's script resets the cookie BVS to x and closes the window.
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
            }) +
            "\r\n";
    page += "<HEAD>\r\n";
    page += std::string(plainBody) + "\r\n";
    page += titleBar(client, "Brivasta") + "\r\n";
    bvs::clearLogin(client.Address());
    page += "<br> You have been logged out <p><br>\r\n</BODY>\r\n</HTML>\r\n";
    sendHtmlPage(client, std::move(page));
}

// Sends only the confirmation. Its GET form goes to the relative address masscheckout with the
// hidden masscheckout and ipaddress fields; nothing here checks anyone out.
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
    page += "<input type=\"hidden\" name=\"ipaddress\" value=\"" + escapeHtml(client.Address()) +
            "\">\r\n";
    page += "<p><input type=\"submit\" value=\"Check Everyone Out\">\r\n";
    page += " </p>\r\n";
    page += " </form>\r\n";
    page += footerBar(client);
    page += pageFooter(0, client) + "\r\n";
    page += pageEnd() + "\r\n";
    sendHtmlPage(client, std::move(page));
}

// Reads mod.txt from programFolder when findFileNoCase finds it under any letter case. With no
// such file, the page carries no announcement and is sent anyway.
void aboutPage(PageClient& client, const std::filesystem::path& programFolder) {
    std::string announcement;
    if (auto file = findFileNoCase(programFolder, "mod.txt")) {
        std::ifstream in(*file, std::ios::binary);
        // A file that was found but cannot be opened raises PageError instead of sending a page.
        if (!in) throw PageError(53, "aboutPage", "File not found");
        announcement = "<br>\r\n";
        std::string line;
        // Each line loses a trailing carriage return and is joined with no separator, so
        // "Hello\r\nWorld\r\n" gives "<br>\r\nHelloWorld<br>\r\n".
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            announcement += line;
        }
        // Only a stream failure raises here. The end of file that stops the loop sets eof and
        // fail, not bad.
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
    sendHtmlPage(client, std::move(page));
}

// Uses the folder that programFolder() returns.
void aboutPage(PageClient& client) {
    aboutPage(client, programFolder());
}

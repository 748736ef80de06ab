// Response heads, sending, message pages, bars and fragments of the page kit, with a fixed clock.
#include "html/bars.h"
#include "html/client_scripts.h"
#include "html/fragments.h"
#include "html/message_pages.h"
#include "http/link_host.h"
#include "http/response.h"
#include "text/escape.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "page_kit_support.h"

namespace {

using bvs::test::RecordingClient;
using bvs::test::golden;

// True when `part` occurs anywhere in `text`; an empty `part` always counts as found, because find
// of an empty string returns 0.
bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

/// The body of a sent answer, checked against its Content-Length.
std::string bodyOf(const std::string& sent) {
    // The head ends at the first blank line, and the body is everything after its four bytes.
    const std::size_t end = sent.find("\r\n\r\n");
    EXPECT_NE(end, std::string::npos);
    const std::string body = sent.substr(end + 4);
    // Only the head, up to and including its last CRLF, is searched, so a body that quotes a
    // header cannot pass the check; the closing \r\n keeps a length of 12 from matching a declared
    // 123.
    EXPECT_TRUE(
        has(sent.substr(0, end + 2), "Content-Length: " + std::to_string(body.size()) + "\r\n"));
    return body;
}

class PageKit : public bvs::test::PageKitTest {
  protected:
    RecordingClient client{"10.0.0.5"};
};

// The whole answer, head and body, must match the stored file byte for byte, go out in a single
// send and leave the connection closed.
TEST_F(PageKit, GoldenMessagePage) {
    messagePage("<br> No Login Name Entered", client);
    EXPECT_EQ(client.sent, golden("message_page.txt"));
    EXPECT_EQ(client.sends, 1);
    EXPECT_TRUE(client.closed);
}

TEST_F(PageKit, HeadsOfPdfAndPictures) {
    // Only the HTML head carries a Date line from the fixed clock; the PDF and image heads leave
    // it out and spell Content-type in lower case.
    EXPECT_EQ(writeHttpHead(1234), "HTTP/1.1 200 OK\r\n"
                                   "Date: Mon, 05 Jan 2026 14:05:09 GMT\r\n"
                                   "Server: BVSServer 1.2\r\n"
                                   "Content-Type: text/html; charset=utf-8\r\n"
                                   "Content-Length: 1234\r\n"
                                   "Connection: close\r\n"
                                   "\r\n");
    EXPECT_EQ(writePdfHead(10), "HTTP/1.1 200 OK\r\n"
                                "Server: BVSServer 1.2\r\n"
                                "Content-type: application/pdf\r\n"
                                "Content-Length: 10\r\n"
                                "Connection: close\r\n"
                                "\r\n");
    EXPECT_EQ(writeImageHead(0), "HTTP/1.1 200 OK\r\n"
                                 "Server: BVSServer 1.2\r\n"
                                 "Content-type: image/*\r\n"
                                 "Content-Length: 0\r\n"
                                 "Connection: close\r\n"
                                 "\r\n");
}

TEST_F(PageKit, SendCountsTheUtf8BytesSent) {
    // 1234 single-byte characters, so the declared length is 1234.
    const std::string page(1234, 'a');
    sendHtmlPage(client, page);
    EXPECT_EQ(bodyOf(client.sent), page);
    EXPECT_TRUE(client.closed);

    // Every character goes as its UTF-8 bytes, which the head declares; a stray byte that is
    // not UTF-8 as the replacement character.
    RecordingClient other;
    // The input is 16 bytes. Its stray 0xFF becomes the three bytes EF BF BD, so the sent body is
    // 18 bytes, and bodyOf checks that Content-Length says 18.
    sendHtmlPage(other, "Caf\xC3\xA9 \xE2\x80\x93 \xE6\x97\xA5 \xFF!");
    EXPECT_EQ(bodyOf(other.sent), "Caf\xC3\xA9 \xE2\x80\x93 \xE6\x97\xA5 \xEF\xBF\xBD!");
    EXPECT_TRUE(has(other.sent, "Content-Type: text/html; charset=utf-8\r\n"));
}

TEST_F(PageKit, StatusPagesNameTheirStatus) {
    // Each status gets a fresh client, so the sent text and the closed flag belong to that status
    // alone.
    for (const int status : {400, 404, 417, 500, 501, 505}) {
        RecordingClient answer;
        sendStatusPage(answer, status);
        const std::string title = std::to_string(status) + " " + std::string(statusReason(status));
        // rfind with a start position of 0 can only match at 0, so this checks that the status
        // line opens the answer.
        EXPECT_EQ(answer.sent.rfind("HTTP/1.1 " + title + "\r\n", 0), 0u) << answer.sent;
        EXPECT_TRUE(has(answer.sent, "Connection: close\r\n"));
        EXPECT_TRUE(has(bodyOf(answer.sent), "<H1>" + title + "</H1>"));
        EXPECT_TRUE(answer.closed);
    }
    EXPECT_EQ(statusReason(404), "Not Found");
}

// Each page below is sent to its own client, so the bodies never mix.
TEST_F(PageKit, MessagePagesAroundTheMessage) {
    // The empty message: nothing between the two line breaks; HTML in a message stays HTML.
    messagePage("", client);
    EXPECT_TRUE(has(client.sent, "size=3 color=Black><br><P>\r\n"));

    RecordingClient home;
    // The home page's link goes to the user-0, group-0 home page, and it has no back button.
    messageHomePage("Successfully deleted <b>x</b>", home);
    const std::string body = bodyOf(home.sent);
    EXPECT_TRUE(has(body, "Successfully deleted <b>x</b><br><P>"));
    EXPECT_TRUE(has(body, "href=\"http://10.1.2.5:8080/000000040.html|0|0\""));
    EXPECT_FALSE(has(body, "backbtn"));

    RecordingClient login;
    // The login error page starts with bare <HTML>, with no doctype and no script, and ends right
    // after its history.back() button.
    loginErrorPage("Wrong password", login);
    const std::string loginBody = bodyOf(login.sent);
    EXPECT_EQ(loginBody.find("<HTML>\r\n"), 0u);
    EXPECT_TRUE(has(loginBody, "Wrong password<br><table"));
    EXPECT_FALSE(has(loginBody, "<SCRIPT"));
    EXPECT_FALSE(has(loginBody, "<P>"));
    EXPECT_TRUE(login.closed);
    EXPECT_TRUE(loginBody.ends_with("onClick=\"history.back()\"><br>"));

    RecordingClient board;
    // The board page head opens with its script block before any title, and it ends with the
    // message in size-2 text.
    boardPageHead("No users exist in this group", board, "");
    const std::string boardBody = bodyOf(board.sent);
    EXPECT_EQ(
        boardBody.find("<SCRIPT type=\"text/JavaScript\">\r\n<!-- Begin\r\nfunction formHandler"),
        0u);
    EXPECT_TRUE(has(boardBody, "<Title>No users exist in this group</Title></HEAD>\r\n"));
    EXPECT_TRUE(boardBody.ends_with("size=2>No users exist in this group<br>"));
}

TEST_F(PageKit, Bars) {
    const std::string title = titleBar(client, "Home");
    EXPECT_TRUE(has(title, "<b>Home</b>"));
    // The fixed clock's date, written as a full weekday, a two-digit day, the month name and the
    // year, closes the title bar.
    EXPECT_TRUE(has(title, "\r\nMonday 05 January, 2026</font></td>\r\n</tr></table>\r\n"));
    EXPECT_TRUE(has(title, "bgcolor=\"c9\""));
    // A title of a single space is kept as is inside the bold tags.
    EXPECT_TRUE(has(titleBar(client, " "), "<b> </b>"));
    EXPECT_TRUE(
        has(statusTitleBar(client, "x"), "<tr><td>\r\n<input type=\"image\" name=\"imgback\""));

    EXPECT_TRUE(has(footerBar(client), "Accessing from Ip Address: 10.0.0.5&nbsp;  Build 1.3.1"));
    // A footer asked for with 0 yields nothing at all.
    EXPECT_EQ(pageFooter(0, client), "");
    EXPECT_TRUE(has(plainBar(client, "Leave both blank for guest access"),
                    "<tr><td>Leave both blank for guest access</td></tr></table>\r\n"));
    // The status information bar begins by calling readlevel(), so the cookie variables are set
    // before its script uses them.
    EXPECT_EQ(statusInfoBar(client, "x")
                  .find("<SCRIPT type=\"text/JavaScript\">\r\n<!-- Begin\r\nreadlevel();\r\n"),
              0u);

    const std::string header = boardHeader(client, 3, 12, "Sales");
    // The board header also begins with the readlevel() script, and then links the group's
    // all-user display, the group 3 home page and the mini display for user 12.
    EXPECT_EQ(header.find("<SCRIPT type=\"text/JavaScript\">\r\n<!-- Begin\r\nreadlevel();\r\n// "
                          "End -->\r\n</SCRIPT>\r\n"),
              0u);
    EXPECT_TRUE(has(header, "/000000253.htm|12\">"));
    EXPECT_TRUE(has(header, "/000000043.html|12|3\">"));
    EXPECT_TRUE(has(header, "/0000000312.htm\">"));
    EXPECT_TRUE(has(header, "<b>Sales</b></TD>\r\n"));

    // The menu bar's search form posts to the address it is given, not to the link host, while it
    // prints the client's own address.
    const std::string menu = boardMenuBar("203.0.113.9", client);
    EXPECT_TRUE(has(menu, "  Ip: 10.0.0.5&nbsp;  Ver:1.3.1  <a href="));
    EXPECT_TRUE(has(menu, "action=\"http://203.0.113.9/00000017.htm\""));
    // The admin icons are written only when the page-side level check passes for level 6 or above.
    EXPECT_TRUE(has(menu, "if (userlevel >= 6){"));
    EXPECT_TRUE(has(menu, "/help.pdf\"><img"));
    EXPECT_TRUE(menu.ends_with("<td align=\"right\"></td></tr></table>"));

    // The title date keeps two digits for the day and takes the date from the clock.
    setServerClock([] { return std::time_t(1772460000); }); // 2 Mar 2026
    // Setting the clock again changes the date that titleDate() reports right away.
    EXPECT_EQ(titleDate(), "Monday 02 March, 2026");
}

TEST_F(PageKit, IconLinksAndStatusPictures) {
    EXPECT_EQ(allUsersLink(client, 3, 12),
              "<a href=\"http://10.1.2.5:8080/000000253.htm|12\"><img "
              "src=\"http://10.1.2.5:8080/graphics/bullet.gif\" border=\"0\" "
              "ALT=\"AllUserDisplay|\" Title=\"All User Display \"></a>");
    EXPECT_TRUE(has(miniDisplayLink(client, 12), "href=\"http://10.1.2.5:8080/0000000312.htm\""));
    EXPECT_TRUE(has(homeLink(client, 12), "href=\"http://10.1.2.5:8080/000000043.html|12|3\""));
    // User 12 goes to the board of group 3 at 000000043; an id with no group here falls back to
    // 000000040 with group 0.
    EXPECT_TRUE(has(homeLink(client, 99), "/000000040.html|99|0\""));
    EXPECT_TRUE(
        has(popupGroupLink(4, client, "12"), "href=\"http://10.1.2.5:8080/000000114.htm|12\""));

    // Status code 2 and any other non-zero code give the in picture, 0 the out picture.
    const std::string host = linkHost(client);
    // iconLinkFor puts the row id 7 between the bars of the status link, in front of the user
    // number carried by the link.
    EXPECT_EQ(iconLinkFor(statusIconLink(2, host, 12), 7),
              "<a href=\"00000005|7|.htm|12\"><img Title=\"ClickToChange \" "
              "src=\"http://10.1.2.5:8080/graphics/inicon.gif\" border=\"0\"></a>");
    EXPECT_TRUE(has(iconLinkFor(statusIconLink(3, host, 12), 7), "inicon.gif"));
    EXPECT_TRUE(has(iconLinkFor(statusIconLink(0, host, 12), 7), "Title=\"Click to Change\""));
    // The all-status and popup-status links carry no user number after their last bar.
    EXPECT_TRUE(has(iconLinkFor(allStatusIconLink(0, host), 7), "href=\"00000060|7|.htm|\""));
    EXPECT_TRUE(has(iconLinkFor(popupStatusIconLink(1, host), 7), "href=\"00000062|7|.htm|\""));
}

TEST_F(PageKit, FramePieces) {
    EXPECT_EQ(
        docTypeHead(client),
        "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" "
        "\"http://www.w3.org/TR/html4/loose.dtd\">\r\n"
        "<HTML>\r\n"
        "<HEAD>\r\n"
        "<LINK REL=\"SHORTCUT ICON\" HREF=\"http://10.1.2.5:8080/graphics/favicon.ico\">\r\n");
    // pageEnd closes both the body and the document.
    EXPECT_EQ(pageEnd(), "</body></HTML>\r\n");
    EXPECT_TRUE(has(smallBar(client), "background=\"http://10.1.2.5:8080/graphics/iconbg.gif\""));
}

// The group list is built from the group recordset that addGroup fills.
TEST_F(PageKit, GroupListOfAnEmptyAndOfAFilledGroupTable) {
    // No groups: the list holds only the description row.
    const std::string tail =
        "<table width=\"155\" bgcolor=\"White\" cellpadding=\"0\" cellspacing=\"0\" "
        "border=\"0\" bordercolor=\"c9\" >\r\n"
        "<tr>\r\n"
        "<td colspan=\"2\" bordercolor=\"black\" bgcolor=\"c10\" height=\"18\"><font "
        "id=\"description\" face=\"Verdana\" size=\"1\"></font></td></tr>\r\n"
        "</table>\r\n";
    // With no groups, the list is exactly the highlight functions plus a table that holds only the
    // description row.
    EXPECT_EQ(groupListMenu(client, "12"), highlightFunctions() + tail);

    // One row of three lines per group, and the walk leaves the group recordset at its end.
    addGroup(4, "Sales", "North");
    const std::string list = groupListMenu(client, "12");
    EXPECT_TRUE(has(list,
                    "bordercolor=\"c9\" >\r\n<tr><td class=\"menu\" bordercolor=\"c9\" "
                    "id=\"choice1\" style=\"background-color:c10;cursor:hand\" "
                    "onmouseover=\"movein(choice1,'North')\" onmouseout=\"moveout(choice1 )\" "
                    "onclick=\"gPick(4)\">Sales</td>\r\n"
                    "<td align=\"right\" class=\"menu\" bordercolor=\"c9\" "
                    "bgcolor=\"c10\">\r\n"
                    "<a href=\"http://10.1.2.5:8080/000000114.htm|12\"><img "
                    "src=\"http://10.1.2.5:8080/graphics/bullet.gif\" "
                    "border=\"0\"></a></td></tr>\r\n<tr>\r\n"));
    // Rows are numbered choice1, choice2 and so on in order, so one group gives only choice1.
    EXPECT_FALSE(has(list, "choice2"));
    // Building the list walks the recordset to its end and leaves it there, so code that reads it
    // next must move back to the start first.
    EXPECT_TRUE(rsGroups->isEOF());
}

} // namespace

// The client scripts of the pages and the login cookie. Each script is written one page line per
// source line, between the opening and closing lines of its own frame.
#include "html/client_scripts.h"

#include "html/fragments.h"
#include "http/link_host.h"
#include "state/database.h"
#include "state/globals.h"
#include "text/errors.h"
#include "text/escape.h"
#include "text/page_text.h"

#include "dao/dao.h"

#include <charconv>
#include <optional>

namespace {

/// Colour slot `n` (1 to 10) as the colour tables hold it.
const std::string& colourSlot(int n) {
    // at() throws std::out_of_range for a slot the table lacks, where barColour's operator[] does
    // not check.
    return pageColours.at(n);
}

/// The whole number that `text` holds, if it holds one and nothing else.
std::optional<int> wholeNumber(std::string_view text) {
    // Examples: "42" gives 42. "42x" stops before the x, so ptr is not end and the call fails.
    // "+5" and " 7" fail because from_chars accepts neither a plus sign nor a space. A value
    // beyond int gives result_out_of_range and fails.
    int value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

/// One statement writing composed HTML: document.write('html'), apostrophes escaped.
std::string documentWrite(std::string_view html) {
    // Uses escapeQuote, where writeScriptLine uses escapeScript; the two wrappers differ only in
    // that escaping and in the line break.
    return "document.write('" + escapeQuote(html) + "');";
}

/// One entry of the side menu or the group list. `hoverAttribute` is the hover text already
/// escaped for the attribute; `onclick` is the whole onclick attribute.
std::string menuCell(bool sideMenu, int n, std::string_view hoverAttribute,
                     std::string_view onclick, std::string_view cellText) {
    // choiceN is both the cell's id and the bare name passed to movein and moveout, which reach
    // the element through the browser's id globals; n therefore has to differ between cells on one
    // page. The hover text lands in a single-quoted script string inside a double-quoted
    // attribute.
    const std::string choice = "choice" + std::to_string(n);
    return std::string("<td") + (sideMenu ? " bgcolor=\"White\" colspan=\"2\"" : "") +
           " class=\"menu\" bordercolor=\"" + escapeHtml(colourSlot(9)) + "\" id=\"" + choice +
           "\" style=\"background-color:" + escapeHtml(colourSlot(10)) +
           ";cursor:hand\" onmouseover=\"movein(" + choice + ",'" + std::string(hoverAttribute) +
           "')\" onmouseout=\"moveout(" + choice + " )\" " + std::string(onclick) + ">" +
           std::string(cellText) + "</td>";
}

/// A side-menu row with a fixed hover text and action.
std::string sideRow(int n, std::string_view hover, std::string_view action,
                    std::string_view cellText) {
    // Opens a row and writes no </tr>; the next <tr> or the end of the table closes it.
    return documentWrite(
        "<tr>" + menuCell(true, n, hover, "onclick=\"" + std::string(action) + "\"", cellText));
}

} // namespace

std::string scriptBlock(std::string_view body) {
    // body goes in verbatim and must end with its own line break, because the end marker follows
    // directly.
    return "<SCRIPT type=\"text/JavaScript\">\r\n<!-- Begin\r\n" + std::string(body) +
           "// End -->\r\n</SCRIPT>\r\n";
}

std::string writeScriptLine(std::string_view html) {
    // The text is escaped for the single-quoted string and ended with CRLF, so calls can be joined
    // one after another.
    return "document.write('" + escapeScript(html) + "');\r\n";
}

std::string readLevelScript() {
    // Splits the cookie on "+": the first piece is name=id, the second the level and the third the
    // group. Example: "BVS=12+4+3" gives usernumber "12", userlevel "4" and usergroup "3". The
    // values stay strings, and comparisons such as userlevel > 3 rely on JavaScript converting
    // them to numbers.
    return crlfLines({
        "<SCRIPT type=\"text/JavaScript\">",
        "<!-- Begin",
        "var thecookie;",
        "var userlevel;",
        "var usernumber;",
        "var usersplit;",
        "function readlevel() {",
        "var level;",
        "thecookie = document.cookie;",
        "level = thecookie.split(\"+\");",
        "usersplit = level[0].split(\"=\");",
        "userlevel = level[1];",
        "usernumber = usersplit[1];",
        "usergroup = level[2];",
        "}",
        "// End -->",
        "</SCRIPT>",
    });
}

std::string callReadLevel() {
    // The same call as readLevelNow in bars.cpp, closed with a lower-case tag.
    return crlfLines({
        "<SCRIPT type=\"text/JavaScript\">",
        "<!-- Begin",
        "readlevel();",
        "// End -->",
        "</script>",
    });
}

std::string setCookieScript(std::string_view userIdText, std::string_view levelText,
                            std::string_view linkHostText, std::string_view groupText) {
    // The cookie carries the user's own group, which may differ from the board's group.
    std::optional<int> userId = wholeNumber(userIdText);
    // The group is looked up only for a numeric id. A non-numeric id, or a user with no group,
    // gives 0.
    const int cookieGroup = userId ? findUserGroup(*userId).value_or(0) : 0;
    // The level stands unquoted; anything but a whole number is written as a string instead.
    const std::string level =
        wholeNumber(levelText) ? std::string(levelText) : "\"" + escapeScript(levelText) + "\"";
    const std::string id = encodeUrlText(userIdText);
    // setcook() writes the cookie only when document.cookie holds "BVS=" and the character at
    // index 4 of the whole cookie string is x. The new value is id+level+group, the order
    // readlevel reads back, with a fixed distant expiry and path /.
    return crlfLines({
        "",
        "",
        "<SCRIPT LANGUAGE=JAVASCRIPT TYPE=\"TEXT/JAVASCRIPT\">",
        "<!-- Begin",
        "var userlvl = " + level + ";",
        "var userid = \"" + id + "\";",
        "var svraddress = \"" + escapeScript(linkHostText) + "\";",
        "var group = \"" + encodeUrlText(groupText) + "\";",
        "function setcook() {",
        "var allcookies = document.cookie;",
        "var pos = allcookies.indexOf(\"BVS=\");",
        "if (pos != -1) {",
        "var value = allcookies.substring(4,5);",
        "if (value == \"x\") {",
        "document.cookie = 'BVS=" + id + "+" + encodeUrlText(levelText) + "+" +
            std::to_string(cookieGroup) + "; expires=Fri, 31 Dec 2099 23:59:59 GMT; path=/'",
        "}",
        "}",
        "}",
        "// End -->",
        "</SCRIPT>",
        "",
    });
}

namespace {

/// The address script with its group line: the fixed link host, user 0 and the group.
std::string addressScriptWithGroup(const std::string& groupLine) {
    // svraddress is the configured linkHostText, not a client's linkHost. userid is 0 here, so
    // lpage and gPick/uPick on these pages build addresses with user 0.
    return crlfLines({
        "",
        "",
        "<SCRIPT LANGUAGE=JAVASCRIPT TYPE=\"TEXT/JAVASCRIPT\">",
        "<!-- Begin",
        "var svraddress = \"" + escapeScript(serverSettings.linkHostText) + "\";",
        "var userid=0;",
        groupLine,
        "// End -->",
        "</SCRIPT>",
        "",
    });
}

} // namespace

std::string addressScript() {
    // group is the number 0 here; groupAddressScript writes a quoted, URL-encoded string instead.
    // Both work with the "+ group" concatenation in refreshScript.
    return addressScriptWithGroup("var group=0;");
}

std::string groupAddressScript(std::string_view groupText) {
    return addressScriptWithGroup("var group= \"" + encodeUrlText(groupText) + "\";");
}

std::string adminIconScript(const PageClient& client) {
    // The tests are nested: every level from 0 up gets log-off and login-again, above 3 add and
    // edit user, 5 and up the group icons, and 6 mass checkout. If readlevel found no level piece,
    // userlevel is undefined, undefined >= 0 is false, and nothing is written. The server decides
    // the rights itself in rights.cpp.
    return crlfLines({
        "<SCRIPT type=\"text/JavaScript\">",
        "<!-- Begin",
        "if (userlevel >= 0){",
        documentWrite(logoffIconLink(client)),
        documentWrite(loginAgainIconLink(client)),
        "if (userlevel > 3){",
        documentWrite(addUserIconLink(client)),
        documentWrite(editUserIconLink(client)),
        "if (userlevel >= 5){",
        documentWrite(editGroupIconLink(client)),
        documentWrite(addGroupIconLink(client)),
        "if (userlevel >= 6){",
        documentWrite(massCheckoutIconLink(client)),
        "}",
        "}",
        "}",
        "}",
        "// End -->",
        "</SCRIPT>",
    });
}

std::string adminMenuScript() {
    // The options are built from svraddress at run time, so addressScript or setCookieScript must
    // declare it earlier on the page. formHandler in handlerScript goes to the chosen value.
    return crlfLines({
        "<SCRIPT type=\"text/JavaScript\">",
        "<!-- Begin",
        "if (userlevel >= 0){",
        "document.write(\"<form border='0' action='' name='adminjavaform'>\");",
        "document.write(\"<select name='admin' style='font-family: Verdana; font-size: 7pt' "
        "onChange='javascript:formHandler()'>\");",
        "document.write(\"<option selected value='1'>Admin...\");",
        "document.write(\"<option value='http://\" + svraddress + \"/00000001.htm'>Login Again\");",
        "document.write(\"<option value='http://\" + svraddress + \"/00000002.htm'>Log Out\");",
        "document.write(\"</select>\");",
        "document.write(\"</form>\");",
        "}",
        "// End -->",
        "</SCRIPT>",
    });
}

std::string reportMenuScript(const PageClient& client) {
    // linkHost is escaped once for the script string; the labels are fixed text.
    const std::string host = escapeScript(linkHost(client));
    const auto option = [&](std::string_view page, std::string_view label) {
        return "document.write(\"<option value='http://" + host + "/" + std::string(page) +
               ".htm'>" + std::string(label) + "\");";
    };
    // Levels 4 and 5 see nine reports. The IP lookup and archive reports appear only at level 6,
    // matching Level6 for 00000033 and 00000034 in pageAccess.
    return crlfLines({
        "<SCRIPT type=\"text/JavaScript\">",
        "<!-- Begin",
        "if (userlevel >= 4){",
        "document.write(\"<form border='0' action='' name='reportform'>\");",
        "document.write(\"<select name='report' style='font-family: Verdana; font-size: 7pt' "
        "onChange='javascript:reportHandler()'>\");",
        "document.write(\"<option value='' selected >Reports ....\");",
        option("00000018", "Status report by user"),
        option("00000019", "Status report by status"),
        option("00000020", "Status report by group"),
        option("00000022", "User List"),
        option("00000023", "User List by Level"),
        option("00000024", "User List by Group"),
        option("00000021", "Log by user and date"),
        option("00000027", "Log by Group and date"),
        option("00000035", "Reports by Date Range"),
        "if (userlevel >= 6){",
        option("00000033", "IP Lookup Report"),
        option("00000034", "Archive Report"),
        "}",
        "document.write(\"</select>\");",
        "document.write(\"</form>\");}",
        "// End -->",
        "</SCRIPT>",
    });
}

std::string statusSideMenu(const PageClient& client, int shownUserId) {
    // A shown user with no group gives 0 in the script tests.
    const std::string group = std::to_string(findUserGroup(shownUserId).value_or(0));
    const std::string id = std::to_string(shownUserId);
    // In the tests below, && binds tighter than ||. So "(userlevel > 3) && (usergroup == g) ||
    // (userlevel == 6)" reads as level 4 or more in the group, or level 6, the rule of
    // mayManageUser, and the OK test follows mayChangeStatus.
    const std::string host = linkHost(client);

    // Comes first because every cell written below calls movein and moveout.
    std::string out = highlightFunctions();
    out += crlfLines({"<table width=\"100\" bgcolor=\"White\" border=\"0\" bordercolor=\"ivory\" "
                      "cellpadding=\"2\" cellspacing=\"0\">"});
    // Edit, Report and Delete: level 4 or more in the shown user's group, level 6 anywhere.
    out += crlfLines({
        "<SCRIPT type=\"text/JavaScript\">",
        "<!-- Begin",
        "if ((userlevel > 3)  && (usergroup == " + group + ") || (userlevel == 6)) {",
        sideRow(1, "Edit", "location.href='http://" + host + "/00000014" + id + ".htm'", "Edit"),
        sideRow(2, "Reports", "location.href='http://" + host + "/00000026" + id + ".htm'",
                "Report"),
        "}",
        "if ((userlevel >= 4)  && (usergroup == " + group + ") || (userlevel == 6)) {",
        documentWrite("<tr>" + menuCell(true, 3, "Delete User",
                                        "onclick=window.location=\"00000015" + id + "\";",
                                        "Delete")),
        "}",
        "// End -->",
        "</SCRIPT>",
    });
    // Back and Help for everybody, and the description cell the hover texts go to.
    out += crlfLines({
        "<SCRIPT type=\"text/JavaScript\">",
        "<!-- Begin",
        sideRow(5, "Go Back", "window.history.back();", "Back"),
        sideRow(6, "Help", "location.href='http://" + host + "/help.pdf'", "Help"),
        documentWrite("<tr>"),
        documentWrite(
            "<td colspan=\"2\" bordercolor=\"black\" bgcolor=\"ivory\" height=\"18\"><font "
            "id=\"description\" face=\"Verdana\" size=\"1\"></font></td>"),
        "// End -->",
        "</SCRIPT>",
    });
    // OK and Reset: level 2 or more in the group, levels 3 and 6 anywhere, and the own record.
    out += crlfLines({
        "<SCRIPT type=\"text/JavaScript\">",
        "<!-- Begin",
        "if ((userlevel >= 2)  && (usergroup == " + group +
            ") || (userlevel == 6) || (userlevel == 3)|| (usernumber == " + id + ")){",
        documentWrite("</tr><tr><td bgcolor=\"" + escapeHtml(colourSlot(9)) +
                      "\"><INPUT type=\"Submit\" tabindex=\"3\" VALUE=\" Ok \"> <INPUT "
                      "type=\"Reset\" tabindex=\"3\" VALUE=\"Reset\"></td></tr>"),
        "}",
        "// End -->",
        "</SCRIPT>",
    });
    // Closes the table. The description cell written in the second block is where movein puts the
    // hover text.
    out += crlfLines({"</table>"});
    return out;
}

std::string groupListMenu(const PageClient& client, std::string_view userIdText) {
    // Both colour slots are escaped once and reused for every row.
    const std::string bar = escapeHtml(colourSlot(9));
    const std::string head = escapeHtml(colourSlot(10));
    std::string out = highlightFunctions();
    out += crlfLines({"<table width=\"155\" bgcolor=\"White\" cellpadding=\"0\" cellspacing=\"0\" "
                      "border=\"0\" bordercolor=\"" +
                      bar + "\" >"});
    // With no group recordset, this throws PageError 91 before any row is written, and the HTML
    // built so far is dropped.
    if (!rsGroups)
        throw PageError(91, "rsGroups", "Object variable or With block variable not set");
    bvs::dao::Recordset& groups = *rsGroups;
    // n counts rows from 1 and numbers the choiceN ids.
    int n = 0;
    // The walk leaves the group recordset at its end.
    for (groups.MoveFirst(); !groups.isEOF(); groups.MoveNext()) {
        ++n;
        // The group id is read as long and narrowed to int.
        const int groupId = static_cast<int>(groups.Fields("igroupid").Value().toLong());
        const std::string description =
            blankIfEmpty(groups.Fields("sgroupdescription").Value()).text();
        const std::string remarks = blankIfEmpty(groups.Fields("sgroupremarks").Value()).text();
        // The hover text becomes HTML in the description cell, sits in a script string and
        // that in an attribute: escaped for each, innermost first.
        const std::string hover = escapeHtml(escapeScript(escapeHtml(remarks)));
        // gPick is defined by pickScript, which has to be on the same page.
        const std::string action = "onclick=\"gPick(" + std::to_string(groupId) + ")\"";
        out += crlfLines({
            "<tr>" + menuCell(false, n, hover, action, escapeHtml(description)),
            "<td align=\"right\" class=\"menu\" bordercolor=\"" + bar + "\" bgcolor=\"" + head +
                "\">",
            popupGroupLink(groupId, client, userIdText) + "</td></tr>",
        });
    }
    // The closing cell with the description font is where movein writes each row's hover text.
    out += crlfLines({
        "<tr>",
        "<td colspan=\"2\" bordercolor=\"black\" bgcolor=\"" + head +
            "\" height=\"18\"><font id=\"description\" face=\"Verdana\" "
            "size=\"1\"></font></td></tr>",
        "</table>",
    });
    return out;
}

std::string refreshScript(int refreshSeconds, std::string_view baseAddress) {
    // setTimeout takes milliseconds, so 30 seconds becomes "30000".
    const std::string delay = std::to_string(static_cast<std::int32_t>(refreshSeconds) * 1000);
    // lpage appends |userid|group from the page's variables when the timer fires; lpage1 loads the
    // bare base. Example: with userid 0 and group "3", lpage goes to base|0|3.
    const std::string base = encodeAddress(baseAddress);
    return crlfLines({
        "<SCRIPT type=\"text/JavaScript\">",
        "<!-- Begin",
        "function lpage() {",
        "setTimeout( \"location.replace('" + base + "|\" + userid +  '|' + group + \"')\"," +
            delay + "); ",
        "}",
        "function lpage1() {",
        "setTimeout( \"location.replace('" + base + "')\"," + delay + "); ",
        "}",
        "//  End -->",
        "</script>",
    });
}

std::string pickScript(std::string_view baseAddress) {
    // gPick and uPick build the same shape, base|userid|picked id. location.replace takes the
    // place of the current history entry.
    const std::string base = encodeAddress(baseAddress);
    return crlfLines({
        "<SCRIPT type=\"text/JavaScript\">",
        "<!-- Begin",
        "function gPick(groupin) {",
        "location.replace('" + base + "|' + userid + \"|\" + groupin );",
        "}",
        "function uPick(userin) {",
        "location.replace('" + base + "|' + userid + \"|\" + userin );",
        "}",
        "//  End -->",
        "</script>",
    });
}

std::string handlerScript(const PageClient& client) {
    // srch encodes the typed text with encodeURIComponent and puts it between 00000016 and .htm.
    // formHandler and reportHandler go to the value of the selected option in the admin and report
    // forms.
    return crlfLines({
        "<SCRIPT type=\"text/JavaScript\">",
        "<!-- Begin",
        "function formHandler(form){",
        "var URL = "
        "document.adminjavaform.admin.options[document.adminjavaform.admin.selectedIndex].value;",
        "window.location.href = URL;",
        "}",
        "function reportHandler(form){",
        "var URL = "
        "document.reportform.report.options[document.reportform.report.selectedIndex].value;",
        "window.location.href = URL;",
        "}",
        "function srch(form){",
        "var usr = document.search.searchtext.value;",
        "window.location.href = \"http://" + escapeScript(linkHost(client)) +
            "/00000016\"+ encodeURIComponent(usr) + \".htm\";",
        "}",
        "function inbvs(){",
        "status.value=\"0\";",
        "}",
        "function outbvs(){",
        "status.value=\"0\" ;",
        "}",
        "// End -->",
        "</SCRIPT>",
    });
}

std::string focusScript(std::string_view formName) {
    // formName goes in unescaped and has to name a form holding a returntime field, or setfocus()
    // throws when it is called.
    return crlfLines({
        "<SCRIPT type=\"text/JavaScript\">",
        "<!-- Begin",
        "function reld() {",
        "location.reload();",
        "}",
        "function setfocus(){",
        "document." + std::string(formName) + ".returntime.focus();",
        "}",
        "//-->",
        "</script>",
    });
}

std::string popupScript() {
    // Both popup functions share these window features.
    const std::string features = "var features = "
                                 "'directories=no,location=no,menubar=no,status=no,titlebar=no,"
                                 "toolbar=no,scrollbars=yes,width=600,height=400,resizeable=no';";
    // openwin reuses the window named popup and opengrp the one named GrpPop, so each kind of
    // popup replaces its previous contents instead of opening another window.
    return crlfLines({
        "<script type=\"text/JavaScript\">",
        "<!-- Begin",
        "function openwin(invar){",
        features,
        "var newWin = window.open(invar,'popup',features);",
        "newWin.focus();",
        "}",
        "function opengrp(invar){",
        features,
        "var MiniWin = window.open(invar,'GrpPop',features);",
        "MiniWin.focus();",
        "}",
        "function reld() {",
        "location.reload();",
        "}",
        "// End -->",
        "</script>",
    });
}

// The row-highlight script: movein()/moveout() for the side menu, the group list and the
// boards, and the statin()/statout() that no page calls.
std::string highlightFunctions() {
    // moveout restores colour slot 10, the slot menuCell starts each cell with. description is the
    // id of the font element that the menus write, reached as a global.
    return crlfLines({
        "<script type=\"text/JavaScript\">",
        "<!--",
        "function movein(which,html){",
        "which.style.background='yellow'",
        "description.innerHTML = html",
        "}",
        "function moveout(which){",
        "which.style.background='" + escapeScript(colourSlot(10)) + "'",
        "description.innerHTML='&nbsp;'",
        "}",
        "function statin(which,html){",
        "window.status = html;}",
        "function statout(which){",
        "window.status=' ';",
        "}",
        "-->",
        "</script>",
    });
}

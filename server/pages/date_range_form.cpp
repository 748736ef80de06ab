// The date-range form (see date_range_form.h).
#include "pages/date_range_form.h"

#include "html/bars.h"
#include "html/fragments.h"
#include "http/response.h"

// Builds the whole form page in one string and sends it. It reads no record and no request data,
// so readers' pages differ only in the bars built from `client`.
void dateRangePage(PageClient& client) {
    std::string page = docTypeHead(client);
    page += "<TITLE>Brivasta Internet Edition Report DateRange</TITLE>\r\n";
    // setfocus puts the cursor in the start-date box. The body's onload calls it, so it has to be
    // defined in the head, before the body is written.
    page += "<SCRIPT type=\"text/JavaScript\">\r\n"
            "<!-- Begin\r\n"
            "function setfocus() {\r\n"
            "document.dateform.startdate.focus();\r\n"
            "}\r\n"
            "// End -->\r\n"
            "</SCRIPT>\r\n"
            "</HEAD>\r\n";
    page += "<BODY topmargin=\"0\" leftmargin=\"0\" bgcolor=\"White\" link=\"Black\" "
            "vlink=\"Black\" alink=\"Black\" onload=\"setfocus()\">\r\n";
    page += titleBar(client, "Date Range Reports") + "\r\n";
    // The empty action posts back to the address the form came from, and the hidden DateSelect
    // goes first with an empty value. The post is read by position, so moving or inserting a field
    // shifts every field after it.
    page += "<form name=\"dateform\" method=\"POST\" action=\"\">\r\n"
            "<input type=\"hidden\" name=\"DateSelect\" value=\"\">\r\n"
            "<table width=\"60%\">\r\n"
            "<tr><td>Start Date: </td><td><input type=\"text\" name=\"startdate\" size=\"20\" "
            "tabindex=\"1\"></td></tr>\r\n"
            "<tr><td>End Date: </td><td><input type=\"text\" name=\"enddate\" size=\"20\" "
            "tabindex=\"2\"></td></tr>\r\n"
            "</table>\r\n";
    // A date without a time is the midnight that begins it, also at the end of the range.
    page += "<p><font face=\"Arial,Helvetica,Sans Serif\" size=2>Dates as month/day/year, "
            "each with a time after it if you like (1/6/2026 12:00). A date without a time "
            "stands for the midnight that begins it: a range that ends on a date alone does not "
            "include activity on that date itself.</font></p>\r\n";
    // The first option has an empty value, so a post that picks no report carries an empty report
    // field.
    page += "<select name=\"report\" size=\"1\">\r\n"
            "<option value=\"\">Reports ....</option>\r\n"
            "<option value=\"dslrua\">Log by user and date</option>\r\n"
            "<option value=\"dslre2\">Log by Group and date</option>\r\n"
            "</select>\r\n";
    page += lineBreak() + " " + smallBar(client) + lineBreak() + "\r\n";
    page += "<input type=\"submit\" value=\"Run the Report\"> "
            "<input type=\"reset\" value=\"Clear This Form\">\r\n"
            "</form>\r\n"
            "</BODY></HTML>\r\n";
    sendHtmlPage(client, std::move(page));
}

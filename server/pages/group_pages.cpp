// The group administration pages and posts (see group_pages.h).
#include "pages/group_pages.h"

#include "access/login_record.h"
#include "html/bars.h"
#include "html/client_scripts.h"
#include "html/fragments.h"
#include "html/message_pages.h"
#include "http/form_reader.h"
#include "http/link_host.h"
#include "http/response.h"
#include "pages/admin_frame.h"
#include "pages/board_rows.h"
#include "state/database.h"
#include "state/globals.h"
#include "text/conversions.h"
#include "text/escape.h"
#include "text/page_text.h"
#include "text/errors.h"

#include <string>
#include <vector>

using bvs::dao::Variant;

namespace {

/// The font of the group forms and lists.
constexpr std::string_view kFont = "<font face=\"Arial,Helvetica,Sans Serif\" size=\"2\">";

/// The most characters the name and the remarks of a group take (the forms' maxlength).
constexpr std::size_t kGroupTextLength = 50;

/// The messages of a posted group: a name that is empty, or held by another group than
/// `exceptId` (compared without regard to case and to blanks at either end), and a name or
/// remarks longer than their form field takes.
std::string groupMessages(const GroupRecord& record, std::int32_t exceptId) {
    std::string messages;
    if (record.name.empty()) messages += "<br> No Group Name Entered";
    // The query finds another group whose name equals the posted one once blanks at either end are
    // trimmed and case is ignored, so a posted "sales" clashes with a stored "Sales ". An add
    // passes `exceptId` 0, which no group has, so every group is compared; an edit passes its own
    // id so that keeping its name is no clash.
    auto same = dbMain->OpenRecordset("SELECT igroupid FROM groups WHERE trim(sgroupdescription) "
                                      "= trim(?) COLLATE NOCASE AND igroupid <> ?",
                                      {Variant(record.name), Variant(exceptId)});
    // Each message begins with "<br>", so when several apply they stack on the message page one
    // per line; an empty name can be reported together with the length messages.
    if (!same->isEOF()) messages += "<br> Group Already Exists";
    const std::string limit = std::to_string(kGroupTextLength) + " characters";
    if (characterCount(record.name) > kGroupTextLength)
        messages += "<br> Group Name longer than " + limit;
    if (characterCount(record.remarks) > kGroupTextLength)
        messages += "<br> Remarks longer than " + limit;
    return messages;
}

/// Remarks as stored: without trailing blanks, then the one blank every stored remark ends in.
std::string storedRemarks(std::string_view remarks) {
    // Example: "hi   " gives end 1 and so "hi "; an empty or all-blank remark gives npos, keeps
    // nothing and stores a single " ".
    const size_t end = remarks.find_last_not_of(' ');
    return std::string(remarks.substr(0, end == std::string_view::npos ? 0 : end + 1)) + " ";
}

/// The name of the groups recordset's current row, escaped.
std::string groupName(bvs::dao::Recordset& groups) {
    return cellText(groups.Fields("sgroupdescription").Value());
}

/// The form's text field of a group post.
std::string groupField(std::string_view name, std::string_view value) {
    // The field's maxlength is kGroupTextLength, the same 50 that groupMessages checks on the
    // server.
    return formInput("text", name, static_cast<int>(kGroupTextLength), value);
}

/// Moves the groups recordset to its first row (when it has one).
bvs::dao::Recordset& groupsFromFirst() {
    bvs::dao::Recordset& groups = requireOpen(rsGroups, "rsGroups");
    // An empty recordset has no first row, so MoveFirst is only called when there are rows; an
    // empty recordset is simply returned at EOF.
    if (groups.RecordCount() > 0) groups.MoveFirst();
    return groups;
}

} // namespace

void groupEditMenuPage(PageClient& client) {
    // The host is placed inside href attributes, so it is escaped once here and reused in every
    // row.
    const std::string host = escapeHtml(linkHost(client));
    auto groups = dbMain->OpenRecordset(
        "SELECT igroupid, sgroupdescription FROM groups ORDER BY sgroupdescription");
    std::string page = docTypeHead(client);
    page += "<TITLE>Edit Groups</TITLE>\r\n</HEAD>\r\n";
    page += readLevelScript() + handlerScript(client);
    page += adminPageTop(client, "Group Edit Menu");
    page += "<table width = \"80%\" >\r\n";
    // The row counter only picks the alternating colour through listRowColour; the loop stops at
    // EOF.
    for (int row = 0; !groups->isEOF(); groups->MoveNext(), ++row) {
        const std::string id = groups->Fields("igroupid").Value().text();
        const std::string colour = listRowColour(row);
        // The id is appended straight to the prefix: group 7 gives "/hb57.htm" to delete and
        // "/hb47.htm" to edit.
        page += "<tr><td width=\"5%\" bgcolor=\"" + colour + "\">" + std::string(listFont) +
                "<a href=\"http://" + host + "/hb5" + id + ".htm\">Delete</a></font></td>";
        page += "<td width=\"30%\" bgcolor=\"" + colour + "\">" + std::string(listFont) +
                "<a href=\"http://" + host + "/hb4" + id + ".htm\">" + groupName(*groups) +
                "</a></font></td></tr>\r\n";
    }
    page += "</table>\r\n" + footerBar(client) + pageFooter(0, client) + "</body></html>";
    sendHtmlPage(client, std::move(page));
}

void addGroupPage(PageClient& client) {
    const bvs::Viewer viewer = bvs::findViewer(client);
    std::string page = pageStart();
    page += titleBar(client, "Add A Group") + "\r\n";
    // The form posts to "/00000004" followed by the viewer's group id, for example
    // "/000000043.htm" for group 3.
    page += "<FORM method=\"POST\" action=\"http://" + escapeHtml(serverSettings.linkHostText) +
            "/00000004" + std::to_string(viewer.groupId) + ".htm\">\r\n";
    // readAddGroupForm looks for this value at index 2 to decide where the name begins.
    page += hiddenInput("Page", "postaddgroup") + "\r\n";
    page += "<table width=\"90%\">\r\n<TABLE CELLSPACING=0 CELLPADDING=0 BORDER=0>\r\n";
    page += "<tr><td>" + std::string(kFont) + "Group Name:</font></td><td>" +
            groupField("groupname", "") + "</td></tr>\r\n";
    page += "<tr><td>" + std::string(kFont) + "Remarks:</font></td><td>" +
            groupField("remarks", "") + "</td></tr>\r\n";
    page += "<tr><td>" + homeLink(client, 0) +
            "</td><td><INPUT type=\"Submit\" VALUE=\"Submit\"> "
            "<INPUT type=\"Reset\" VALUE=\"Reset \"></td></tr>\r\n";
    page += "</FORM>\r\n</table>\r\n";
    page += "<tr><td>" + std::string(kFont) + "<b>Existing Groups</b></font></td></tr>\r\n";
    // rsGroups is shared, so it is rewound first; otherwise the list would start wherever earlier
    // code left the recordset.
    for (bvs::dao::Recordset& groups = groupsFromFirst(); !groups.isEOF(); groups.MoveNext())
        page += "<tr><td>" + std::string(kFont) + groupName(groups) + "</font></td></tr>\r\n";
    page += "</tr></table><br>\r\n<table><tr>\r\n</tr></table><br>\r\n";
    page += plainBar(client, " ");
    page += pageEnd();
    sendHtmlPage(client, std::move(page));
    // This runs after the page has already been sent, so nothing it does can change this answer.
    loadGroupArray();
}

void editGroupPage(PageClient& client, std::int32_t groupId) {
    bvs::dao::Recordset& groups = requireOpen(rsGroups, "rsGroups");
    // The requery lets a group added since the recordset was opened be found.
    groups.Requery();
    groups.FindFirst("igroupid = ?", {Variant(groupId)});
    if (groups.NoMatch()) return messagePage("Group not found", client);
    const std::string name = blankIfEmpty(groups.Fields("sgroupdescription").Value()).text();
    const std::string remarks = blankIfEmpty(groups.Fields("sgroupremarks").Value()).text();
    const bvs::Viewer viewer = bvs::findViewer(client);

    std::string page = adminPageHead(client) + adminPageTop(client, " ");
    // Unlike the add page, the action is relative, so the post goes back to whatever host served
    // this page.
    page +=
        "<FORM method=\"POST\" action=\"/00000004" + std::to_string(viewer.groupId) + ".htm\">\r\n";
    page += hiddenInput("Page", "posteditgroup") + "\r\n";
    page += "<table><tr><td>" + std::string(kFont) + "<B>Group Name:</B></font></td><td>" +
            groupField("groupname", name) + "</td></tr>\r\n";
    page += "<tr><td>" + std::string(kFont) + "<B>Remarks:</B></font></td><td>" +
            groupField("remarks", remarks) + "</td></tr></table>\r\n";
    // The edit form's fields must stay in this order: readEditGroupForm takes the name, the
    // remarks and this id as values 2, 3 and 4.
    page += hiddenInput("userid", std::to_string(groupId)) + "\r\n";
    page += "<INPUT type=\"Submit\" VALUE=\"Submit\"> <INPUT type=\"Reset\" VALUE=\"Reset\"> " +
            homeLink(client, 0) + "\r\n</FORM>\r\n";
    page += "<TABLE CELLSPACING=\"0\" CELLPADDING=\"0\" BORDER=\"0\">\r\n<table width=\"90%\">\r\n"
            "</table>\r\n";
    page += "<b>Existing Groups</b><br> \r\n";
    // FindFirst left rsGroups on the edited row, so the list rewinds it before walking to the end.
    for (bvs::dao::Recordset& all = groupsFromFirst(); !all.isEOF(); all.MoveNext())
        page += "<B>" + groupName(all) + "</B><br>\r\n";
    page += "<table><tr>\r\n</tr></table>\r\n" + lineBreak() + footerBar(client) +
            pageFooter(0, client);
    sendHtmlPage(client, std::move(page));
    loadGroupArray();
}

void deleteGroup(PageClient& client, std::int32_t groupId) {
    static constexpr std::string_view kHasUsers =
        "There are users in this group, remove all users prior to deleting";
    bvs::dao::Recordset& groups = requireOpen(rsGroups, "rsGroups");
    groups.FindFirst("igroupid = ?", {Variant(groupId)});
    // No group with this id gets the same "users in this group" message as a group that still has
    // users.
    if (groups.NoMatch()) {
        messagePage(kHasUsers, client);
        loadGroupArray();
        return;
    }
    bvs::dao::Recordset& users = requireOpen(rsUsers, "rsUsers");
    // One user whose iugroup matches is enough to refuse the deletion.
    users.FindFirst("iugroup = ?", {Variant(groupId)});
    if (!users.NoMatch()) return messagePage(kHasUsers, client);

    // The name is read before Delete because the row and its fields are gone afterwards.
    const std::string name = groupName(groups);
    groups.Delete();
    groups.Requery();
    messageHomePage("Successfully deleted " + name + "\r\n\r\n", client);
    // The server is re-initialised only after the success message has been sent.
    reinitialiseServer();
    loadGroupArray();
}

namespace {

/// Value `n` of a form, empty when the form has fewer.
std::string valueAt(const std::vector<std::string>& values, size_t n) {
    // A value index beyond the form's values gives an empty string rather than an out-of-range
    // read.
    return n < values.size() ? values[n] : std::string();
}

} // namespace

GroupRecord readAddGroupForm(const Request& request) {
    const std::vector<std::string> v = formValues(request);
    // Example: values [a, b, "postaddgroup", "Sales", "x"] give name "Sales" and remarks "x";
    // values [a, b, "Sales", "x"] give the same record.
    const size_t first = v.size() > 2 && v[2] == "postaddgroup" ? 3 : 2;
    return GroupRecord{0, valueAt(v, first), valueAt(v, first + 1)};
}

GroupRecord readEditGroupForm(const Request& request) {
    const std::vector<std::string> v = formValues(request);
    std::int32_t groupId = 0; // no group has it
    // bvs::CInt throws bvs::RuntimeError for a value that is no number; the id then stays 0.
    try {
        groupId = bvs::CInt(valueAt(v, 4));
    } catch (const bvs::RuntimeError&) {
    }
    return GroupRecord{groupId, valueAt(v, 2), valueAt(v, 3)};
}

void addGroup(const GroupRecord& record, PageClient& client) {
    // An exceptId of 0 makes the duplicate check compare the name against every group.
    const std::string messages = groupMessages(record, 0);
    if (!messages.empty()) return messagePage(messages, client);
    // Example: name "Sales" with remarks "hi   " is stored as "Sales " and "hi ". The name only
    // gains a blank and is not trimmed.
    dbMain->Execute("INSERT INTO groups (sgroupdescription, sgroupremarks) VALUES (?, ?)",
                    {Variant(record.name + " "), Variant(storedRemarks(record.remarks))});
    // The requery puts the new row into rsGroups before the group array is reloaded and
    // addGroupPage lists the existing groups.
    requireOpen(rsGroups, "rsGroups").Requery();
    loadGroupArray();
    addGroupPage(client);
}

void editGroup(const GroupRecord& record, PageClient& client) {
    // The empty name is checked first, so a post without a name gets only this message, even when
    // its group id is unknown.
    if (record.name.empty()) return messagePage("<br> No Group Name Entered", client);
    bvs::dao::Recordset& groups = requireOpen(rsGroups, "rsGroups");
    groups.FindFirst("igroupid = ?", {Variant(record.groupId)});
    if (groups.NoMatch()) return messagePage("Group not found", client);
    // groupMessages runs its own query, so rsGroups stays on the row found above, ready for Edit.
    const std::string messages = groupMessages(record, record.groupId);
    if (!messages.empty()) return messagePage(messages, client);

    groups.Edit();
    groups.Fields("sgroupdescription") = Variant(record.name);
    groups.Fields("sgroupremarks") = Variant(storedRemarks(record.remarks));
    groups.Update();
    groups.Requery();
    loadGroupArray();
    // The count is read after the requery, so it includes every group as it now stands.
    messagePage("Successful edit of " + escapeHtml(record.name) + " there are " +
                    std::to_string(groups.RecordCount()) + " groups." + "<p>" + homeLink(client, 0),
                client);
}

// The user form posts and the deletion of a user (see user_posts.h).
#include "pages/user_posts.h"

#include "access/login_record.h"
#include "html/bars.h"
#include "html/fragments.h"
#include "html/message_pages.h"
#include "http/response.h"
#include "pages/admin_frame.h"
#include "pages/group_board.h"
#include "pages/status_page.h"
#include "pages/user_forms.h"
#include "state/database.h"
#include "state/globals.h"
#include "state/settings.h"
#include "text/escape.h"
#include "text/page_text.h"

#include "crypto/password.h"
#include "dao/dao.h"

#include <string>

using bvs::dao::Variant;

namespace {

constexpr std::string_view kLoginTaken =
    "<br> A user with this login already exists please select another login";

/// The messages of the checks of a posted form, joined in their order; with `keepPassword` the
/// password checks are left out. A value is empty only when it has no characters at all. The
/// lengths the form fields allow are checked here too: a browser holds them, a crafted post
/// need not.
std::string formMessages(const UserRecord& r, bool keepPassword) {
    std::string messages;
    if (r.login.empty()) messages += "<br> No Login Name Entered";
    if (r.lastName.empty()) messages += "<br> No Last Name Entered";
    if (r.firstName.empty()) messages += "<br> No First Name Entered";
    if (!keepPassword) {
        if (r.password.empty()) messages += "<br> No Password Entered";
        if (r.verifyPassword.empty()) messages += "<br> No Verify Password Entered";
        if (r.password != r.verifyPassword) messages += "<br> Passwords do not Match";
    }
    return messages + tooLongMessages(r);
}

/// Whether a user other than `exceptUserId` has the login (compared without regard to case).
bool loginTaken(std::string_view login, std::int32_t exceptUserId) {
    auto rs =
        dbMain->OpenRecordset("SELECT iuserid FROM usertable WHERE suserlogin = ? AND iuserid <> ?",
                              {Variant(login), Variant(exceptUserId)});
    return !rs->isEOF();
}

/// Assigns the posted fields to the row being edited or added: texts other than the login a
/// single blank when empty, the password as its hash unless it is kept.
void assignUserFields(bvs::dao::Recordset& rs, const UserRecord& r, bool keepPassword) {
    rs.Fields("sUserlogin") = Variant(r.login);
    if (!keepPassword) rs.Fields("supassword") = Variant(bvs::crypto::hashPassword(r.password));
    const std::pair<std::string_view, const std::string*> texts[] = {
        {"suFIRstname", &r.firstName}, {"suLAStname", &r.lastName}, {"suTitle", &r.title},
        {"suphone", &r.phone},         {"suext", &r.extension},     {"sumobil", &r.mobile},
        {"supager", &r.pager},         {"sufax", &r.fax},           {"semailaddress", &r.email},
    };
    for (const auto& [column, value] : texts)
        rs.Fields(column) = Variant(blankIfEmpty(*value));
    rs.Fields("iugroup") = Variant(r.groupId);
    rs.Fields("iusecuritylevel") = Variant(r.securityLevel);
}

} // namespace

void addUser(const UserRecord& record, PageClient& client) {
    std::string messages = formMessages(record, false);
    if (loginTaken(record.login, 0)) messages += kLoginTaken;
    if (!messages.empty()) return messagePage(messages, client);

    bvs::dao::Recordset& users = requireOpen(rsUsers, "rsUsers");
    users.AddNew();
    assignUserFields(users, record, false);
    users.Update();
    // The new id is the inserted row's own, never looked up by login.
    users.setBookmark(users.LastModified());
    const auto userId = static_cast<std::int32_t>(users.Fields("iuserid").Value().toLong());
    dbMain->Execute("INSERT INTO status (iuserid, dTimeStamp, iStatus) VALUES (?, ?, 0)",
                    {Variant(userId), Variant::dateTime(serverNow())});

    reinitialiseServer();
    statusPage(client, userId, false);
}

void editUser(const UserRecord& record, PageClient& client) {
    const bool keepPassword = record.password.empty() && record.verifyPassword.empty();
    std::string messages = formMessages(record, keepPassword);
    if (loginTaken(record.login, record.userId)) messages += kLoginTaken;
    if (!messages.empty()) return messagePage(messages, client);

    auto user = dbMain->OpenRecordset("SELECT * FROM usertable ORDER BY iuserid");
    user->FindFirst("iuserid = ?", {Variant(record.userId)});
    if (user->NoMatch()) return bvs::refuse(client);
    user->Edit();
    assignUserFields(*user, record, keepPassword);
    user->Update();
    user->Close();

    loadGroupArray();
    statusPage(client, record.userId, false);
}

void deleteUserPage(PageClient& client, std::int32_t userId) {
    bvs::dao::Recordset& users = requireOpen(rsUsers, "rsUsers");
    users.FindFirst("iuserid = ?", {Variant(userId)});
    if (users.NoMatch()) return bvs::refuse(client);
    const std::string name = escapeHtml(formatName(users.Fields("suLAStname").Value().text(),
                                                   users.Fields("suFIRstname").Value().text()));

    std::string page = docTypeHead(client);
    page += "<TITLE>Delete " + name + " </TITLE>\r\n";
    page += "</HEAD><BODY leftmargin=\"0\" topmargin=\"0\" bgcolor =\"White\">\r\n";
    page += titleBar(client, "Delete " + name) + "\r\n";
    page += " <FORM action=\"confirmuserdelete\" Method=\"get\" >\r\n";
    page += "<font face=\"Arial,Helvetica,Sans Serif\" size=3 color=Black>";
    page += "<b><br> This action will delete this user from the system.  <br>  It cannot be "
            "undone, please make sure that you really want to do this! <br></b></font>\r\n";
    page += hiddenInput("confirmuserdelete", "confirmuserdelete") + "\r\n";
    page += hiddenInput("ipaddress", client.Address()) + "\r\n";
    page += hiddenInput("iuser", std::to_string(userId)) + "\r\n";
    page += " <P><INPUT type=\"Submit\" VALUE=\"Confirm Delete\" > \r\n </p>\r\n </form>\r\n";
    page += footerBar(client);
    page += "</BODY>\r\n</HTML>\r\n";
    sendHtmlPage(client, std::move(page));
}

void deleteUser(PageClient& client, std::int32_t userId) {
    bvs::dao::Recordset& users = requireOpen(rsUsers, "rsUsers");
    users.FindFirst("iuserid = ?", {Variant(userId)});
    if (users.NoMatch()) return bvs::refuse(client);
    const auto groupId = static_cast<std::int32_t>(users.Fields("iugroup").Value().toLong());
    users.Delete();
    users.Requery();
    groupBoard(client, groupId, userId);
}

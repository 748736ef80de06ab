// The administrator recovery. See admin_recovery.h.
#include "database/admin_recovery.h"

#include "crypto/password.h"
#include "dao/dao.h"
#include "ui/message_box.h"

namespace bvs::admin {
namespace {

// The security level that marks an administrator: the search for administrators and the promotion
// both use it.
constexpr int kAdminLevel = 6;
// The login names compare without regard to case, as the server finds them.
constexpr const char* kNotGuest = "suserlogin <> 'anonymous'";

} // namespace

void recoverAdministrator(dao::Database& main, std::string_view resetPassword,
                          const RecoveryQuestion& ask) {
    // Administrators come lowest iUserId first, so the reset offers always follow the same order.
    auto admins = main.OpenRecordset(
        std::string("SELECT iUserId, sUserLogin, sUpassword, iUSecurityLevel FROM usertable "
                    "WHERE iUsecuritylevel = ? AND ") +
            kNotGuest + " ORDER BY iUserId",
        {kAdminLevel});
    // With no administrator left, the other users are offered instead: highest level first, then
    // by id within a level.
    if (admins->isEOF()) {
        auto users = main.OpenRecordset(
            std::string("SELECT iUserId, sUserLogin, sUPassWord, iUSecurityLevel FROM usertable "
                        "WHERE ") +
            kNotGuest + " ORDER BY iUSecurityLevel DESC, iUserId");
        for (; !users->isEOF(); users->MoveNext()) {
            const int answer =
                ask(users->Fields("sUserLogin").Value().text() + " Elevate to Admin? ");
            // Cancel ends the offers with nothing changed; No moves on to the next user.
            if (answer == ui::IDCANCEL) return;
            if (answer != ui::IDYES) continue;
            // The first Yes saves this one promotion and returns, so at most one user is promoted
            // per run.
            users->Edit();
            users->Fields("iUSecurityLevel") = kAdminLevel;
            users->Update();
            return;
        }
        return;
    }
    // This runs only after administrators were found, and before the first question, so an empty
    // setting asks nothing and changes nothing.
    if (resetPassword.empty())
        throw EmptyResetPassword("The reset password (the setting resetpassword under "
                                 "HKLM\\SOFTWARE\\BVS) is empty, so no administrator's password "
                                 "was reset. Set it to a password first.");
    for (; !admins->isEOF(); admins->MoveNext()) {
        const int answer =
            ask(admins->Fields("sUserLogin").Value().text() +
                " is an admin. Reset the password to '" + std::string(resetPassword) + "'? ");
        if (answer == ui::IDCANCEL) return;
        if (answer != ui::IDYES) continue;
        admins->Edit();
        // Unlike the promotion, the loop goes on after a Yes, so several administrators can be
        // reset in one run.
        admins->Fields("sUpassword") = crypto::hashPassword(resetPassword);
        admins->Update();
    }
}

} // namespace bvs::admin

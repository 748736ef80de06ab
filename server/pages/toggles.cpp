// The in/out toggles of the boards (see toggles.h).
#include "pages/toggles.h"

#include "access/login_record.h"
#include "access/rights.h"
#include "html/message_pages.h"
#include "pages/compact_boards.h"
#include "pages/group_board.h"
#include "pages/status_page.h"
#include "state/activity.h"
#include "state/globals.h"
#include "text/escape.h"

namespace {

/// The answers of one toggle: the board after a check-in, the status page for a user who is in.
struct ToggleAnswers {
    void (*board)(PageClient&, std::int32_t group, std::int32_t user);
    void (*statusPage)(PageClient&, std::int32_t user, bool preselectOut);
};

void toggleStatus(PageClient& client, std::int32_t userId, const ToggleAnswers& answers) {
    using bvs::dao::Variant;
    // 1. The user's status row, then the user's row.
    rsStatus->FindFirst("iuserid = ?", {Variant(userId)});
    const bool hasStatus = !rsStatus->NoMatch();
    rsUsers->FindFirst("iuserid = ?", {Variant(userId)});
    const bool hasUser = !rsUsers->NoMatch();
    UserRecord log;
    std::int32_t group = 0;
    if (hasUser) {
        group = static_cast<std::int32_t>(rsUsers->Fields("iugroup").Value().toLong());
        log.firstName = rsUsers->Fields("suFIRstname").Value().text();
        log.lastName = rsUsers->Fields("suLAStname").Value().text();
    }

    // 2. The requester's right, from the server's own login record.
    if (!bvs::mayChangeStatus(bvs::findViewer(client), userId, bvs::storedUser(userId)))
        return bvs::refuse(client);
    if (!hasStatus || !hasUser) return messagePage(escapeHtml(userNotFoundText(userId)), client);

    // 3. By the stored status: check in who is out; for anyone else (in, or a code outside 0
    // to 3) nothing is written and the status page lets the requester choose.
    const Variant stored = rsStatus->Fields("iStatus").Value();
    const long long code = stored.isNull() ? -1 : stored.toLong();
    if (code != 0 && code != 1 && code != 3) return answers.statusPage(client, userId, true);

    // 4. The status row, in one edit.
    rsStatus->Edit();
    rsStatus->Fields("iStatus") = Variant(2);
    rsStatus->Fields("sReturnDesc") = Variant(" ");
    rsStatus->Fields("sRemark") = Variant("none");
    rsStatus->Fields("dTimeStamp") = Variant::dateTime(serverNow());
    rsStatus->Update();

    // 5. The status log row.
    log.userId = userId;
    log.statusCode = 2;
    log.returnTime = "N/A";
    log.remarks = "Checked In";
    writeStatusLog(log, client.Address());

    // 6. The board, for the user's own group and the user.
    answers.board(client, group, userId);
}

} // namespace

void toggleBoardStatus(PageClient& client, std::int32_t userId) {
    toggleStatus(client, userId, {groupBoard, statusPage});
}

void toggleAllStatus(PageClient& client, std::int32_t userId) {
    toggleStatus(client, userId, {allUsersBoard, statusPageAll});
}

void togglePopupStatus(PageClient& client, std::int32_t userId) {
    toggleStatus(client, userId, {popupBoard, statusPagePopup});
}

void toggleStatus06(PageClient& client, std::int32_t userId) {
    toggleStatus(client, userId, {popupBoard, statusPage});
}

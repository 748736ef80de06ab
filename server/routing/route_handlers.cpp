// The handlers of the router and the packet entry (see route_handlers.h).
#include "routing/route_handlers.h"

#include "pages/address_report.h"
#include "pages/archive_report.h"
#include "pages/compact_boards.h"
#include "pages/date_range_form.h"
#include "pages/group_board.h"
#include "pages/group_pages.h"
#include "pages/log_reports.h"
#include "pages/status_page.h"
#include "pages/status_reports.h"
#include "pages/toggles.h"
#include "pages/user_forms.h"
#include "pages/user_posts.h"
#include "pages/user_search.h"

// Builds the table on the first call through a function-local static, which C++ initializes once
// even with several threads. Every caller then shares this one object, so entries a test sets stay
// in force for the router afterwards.
RouteHandlers& routeHandlers() {
    // The families of pages built so far are routed from the start.
    static RouteHandlers handlers = [] {
        RouteHandlers h;
        // The three install functions set different members and different page codes, so the order
        // they run in changes nothing.
        installStatusBoardRoutes(h);
        installReportRoutes(h);
        installUserAndGroupRoutes(h);
        return h;
    }();
    return handlers;
}

void installStatusBoardRoutes(RouteHandlers& h) {
    h.groupBoard = groupBoard;
    h.popupBoard = popupBoard;
    h.allUsersBoard = allUsersBoard;
    h.miniDisplay = miniBoard;
    // The router calls this only for codes 05, 06, 60 and 62. Any other code matches no branch,
    // and that request gets no answer.
    h.toggle = [](PageClient& client, std::string_view code, std::int32_t userId) {
        if (code == "00000005")
            toggleBoardStatus(client, userId);
        else if (code == "00000060")
            toggleAllStatus(client, userId);
        else if (code == "00000062")
            togglePopupStatus(client, userId);
        else if (code == "00000006")
            toggleStatus06(client, userId);
    };
    // The router's status pages show the stored status chosen.
    h.statusPage = [](PageClient& client, std::string_view code, std::int32_t userId) {
        // Each of the four status pages is called with false. A code outside 07, 80, 81 and 82
        // builds nothing.
        if (code == "00000007")
            statusPage(client, userId, false);
        else if (code == "00000080")
            statusPageAll(client, userId, false);
        else if (code == "00000081")
            statusPageMini(client, userId, false);
        else if (code == "00000082")
            statusPagePopup(client, userId, false);
    };
    // Pages 08, 09 and 10 show the group board's status-change page as well.
    h.showStatusPage = [](PageClient& client, std::int32_t userId) {
        statusPage(client, userId, false);
    };
    // The keyword picks the post's handler by its order, 1 to 4. A keyword outside that range
    // matches no case, so nothing is posted or answered here.
    h.statusPost = [](int keyword, UserRecord& record, PageClient& client) {
        switch (keyword) {
        case 1:
            return postUserStatus(record, client);
        case 2:
            return postAllUserStatus(record, client);
        case 3:
            return postPopupStatus(record, client);
        case 4:
            return postMiniStatus(record, client);
        }
    };
}

void installReportRoutes(RouteHandlers& h) {
    // The router looks up a code in `pages` only if the code is also in its own list of plain
    // pages, after checking the rights table. A code added only here is never reached.
    h.pages["00000018"] = statusByUserReport;
    h.pages["00000019"] = statusByStatusReport;
    h.pages["00000020"] = statusByGroupReport;
    h.pages["00000021"] = logByUserReport;
    h.pages["00000022"] = masterUserListReport;
    h.pages["00000023"] = userListByLevelReport;
    h.pages["00000024"] = userListByGroupReport;
    h.pages["00000027"] = logByGroupReport;
    h.pages["00000033"] = ipLookupReport;
    h.pages["00000034"] = archiveReport;
    h.pages["00000035"] = dateRangePage;
    h.userLogReport = userLogReport;
    h.logByUserRangeReport = logByUserRangeReport;
    h.logByGroupRangeReport = logByGroupRangeReport;
}

void installUserAndGroupRoutes(RouteHandlers& h) {
    h.pages["00000012"] = addUserPage;
    h.pages["00000013"] = userEditMenuPage;
    h.editUserPage = editUserPage;
    h.deleteUserPage = deleteUserPage;
    h.searchUsers = searchUsers;
    h.deleteUser = deleteUser;
    h.addUser = addUser;
    h.editUser = editUser;
    h.pages["00000028"] = addGroupPage;
    h.pages["00000029"] = groupEditMenuPage;
    h.editGroupPage = editGroupPage;
    h.deleteGroup = deleteGroup;
    // Group posts get the whole request and read their form here, while user posts get a
    // UserRecord already built by the caller.
    h.addGroup = [](const Request& request, PageClient& client) {
        addGroup(readAddGroupForm(request), client);
    };
    h.editGroup = [](const Request& request, PageClient& client) {
        editGroup(readEditGroupForm(request), client);
    };
}

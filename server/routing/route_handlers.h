// The handlers the router and the packet entry call for the pages of the boards and of the user,
// group and report pages. Each family of pages has its install function here that sets its
// entries; an entry that is not set is not routed yet, and its requests get no answer, as an
// unknown code does.
#pragma once

#include "state/globals.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

class PageClient;
struct Request;

/// The handlers the router and the packet entry call in other modules.
struct RouteHandlers {
    using Page = std::function<void(PageClient&)>;
    using WithId = std::function<void(PageClient&, std::int32_t)>;
    using WithGroupUser = std::function<void(PageClient&, std::int32_t group, std::int32_t user)>;
    using WithCodeUser = std::function<void(PageClient&, std::string_view code, std::int32_t user)>;
    using WithText = std::function<void(PageClient&, std::string_view)>;
    using WithRecord = std::function<void(const UserRecord&, PageClient&)>;
    using WithRequest = std::function<void(const Request& request, PageClient&)>;
    using WithDates =
        std::function<void(PageClient&, std::string_view start, std::string_view end)>;

    WithGroupUser groupBoard;    ///< page 04, and the answer of a login
    WithGroupUser popupBoard;    ///< page 11
    WithGroupUser allUsersBoard; ///< page 25
    Page miniDisplay;            ///< page 03
    WithCodeUser toggle;         ///< pages 05, 06, 60, 62 (they check the right themselves)
    WithCodeUser statusPage;     ///< pages 07, 80, 81, 82
    WithId showStatusPage;       ///< pages 08, 09, 10
    /// Status posts by keyword order 1 to 4 (they check the right themselves).
    std::function<void(int keyword, UserRecord& record, PageClient&)> statusPost;

    std::map<std::string, Page, std::less<>> pages; ///< pages without parameters, by code
    WithId editUserPage;                            ///< page 14
    WithId deleteUserPage;                          ///< page 15 and keyword 7
    WithId userLogReport;                           ///< page 26
    WithText searchUsers;                           ///< pages 16, 17 and the search form
    WithId deleteUser;               ///< keyword 8 and the GET form "confirmuserdelete"
    WithId editGroupPage;            ///< "hb4" links
    WithId deleteGroup;              ///< "hb5" links
    WithRecord addUser;              ///< keyword 6
    WithRecord editUser;             ///< keyword 9
    WithRequest addGroup;            ///< keyword 10 (reads its own form)
    WithRequest editGroup;           ///< keyword 11 (reads its own form)
    WithDates logByUserRangeReport;  ///< date-range report "dslrua"
    WithDates logByGroupRangeReport; ///< date-range report "dslre2"
};

/// The handlers of the process; the install functions set their entries, tests set their own.
RouteHandlers& routeHandlers();

/// Routes the status board: the four boards, the status-change pages (07, 80, 81, 82), the
/// in/out toggles (05, 06, 60, 62) and the status posts (BVSuser, ALLuser, POPuser, MINIuser).
void installStatusBoardRoutes(RouteHandlers& handlers);

/// Routes the reports: the status reports and user lists (18 to 20, 22 to 24), the log reports
/// (21, 26, 27) and the date-range form (35) with its two range reports, the address lookup
/// (33) and the archive (34).
void installReportRoutes(RouteHandlers& handlers);

/// Routes the user and group administration: the user forms (12, 14), the user edit menu (13),
/// the search (16, 17), the delete confirmation (15) and the deletion, the group pages (28, 29,
/// "hb4", "hb5") and the user and group posts.
void installUserAndGroupRoutes(RouteHandlers& handlers);

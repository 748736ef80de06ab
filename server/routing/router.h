// The GET router with its table of page codes, and the mass checkout.
//
// `routeGet` takes the page token out of a GET request (after the first "?", else after
// "GET /"), recognises the search, mass-checkout and delete-confirmation forms, and dispatches
// on the token's eight-digit page code under the rights table; other tokens are group links,
// the help document or pictures. A request that matches nothing gets no answer.
//
// The page builders of the boards and of the user, group and report pages live in their own
// modules and are reached through `routeHandlers()`: each module sets its entries when it is
// linked in. An entry that is not set is not routed yet, and its requests get no answer, as an
// unknown code does.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

class PageClient;
struct UserRecord;

/// The handlers the router and the packet entry call in other modules.
struct RouteHandlers {
    using Page = std::function<void(PageClient&)>;
    using WithId = std::function<void(PageClient&, std::int32_t)>;
    using WithGroupUser = std::function<void(PageClient&, std::int32_t group, std::int32_t user)>;
    using WithCodeUser = std::function<void(PageClient&, std::string_view code, std::int32_t user)>;
    using WithText = std::function<void(PageClient&, std::string_view)>;
    using WithRecord = std::function<void(const UserRecord&, PageClient&)>;
    using WithRequest = std::function<void(std::string_view request, PageClient&)>;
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

/// The handlers of the process; modules set their entries, tests set their own.
RouteHandlers& routeHandlers();

/// Answers a GET request through exactly one handler, or sends nothing.
void routeGet(std::string_view request, PageClient& client);

/// Checks out everybody who is not out, writing a status-log row for each; sends nothing.
void checkOutAll(PageClient& client);

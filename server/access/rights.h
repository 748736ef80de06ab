// What a viewer may have. The server decides every page, post and status change from its own
// login record (access/login_record.h), never from the browser's cookie. This file holds the
// `Viewer`, the two rules `mayChangeStatus` and `mayManageUser`, the table of page and post
// rights, the refusal text, the test that refuses changing requests a browser marks as coming
// from another site, and the one that keeps private pages from another site's name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class PageClient;
struct Request;

namespace bvs {

/// The text of the page that answers a refused request.
inline constexpr std::string_view kPermissionDenied = "Permission denied";

/// Who is asking: the login record of the client's address, or the guest (all 0).
struct Viewer {
    std::int32_t userId = 0;        ///< iuserid of the login record; 0 for a guest
    std::int32_t securityLevel = 0; ///< iusecuritylevel (1 to 6); 0 for a guest
    std::int32_t groupId = 0;       ///< iugroup; 0 for a guest
};

/// The user a request concerns, as its usertable row holds it; absent when no row has the id.
struct StoredUser {
    std::int32_t groupId = 0;       ///< iugroup
    std::int32_t securityLevel = 0; ///< iusecuritylevel
};

/// The viewer may change the status of the user: the user is the viewer, or the viewer has
/// level 2 or above and the user's group is the viewer's, or the viewer's level is 3 or 6. A
/// user that no row holds passes (the status handler answers for it).
bool mayChangeStatus(const Viewer& viewer, std::int32_t userId,
                     const std::optional<StoredUser>& user);

/// The viewer may manage the user: level 4 or above in the user's group, or level 6. A user
/// that no row holds fails.
bool mayManageUser(const Viewer& viewer, const std::optional<StoredUser>& user);

/// What a request needs of its viewer (the rights table).
enum class Access {
    Any,          ///< every viewer, guests included
    Level4,       ///< level 4 or above
    Level5,       ///< level 5 or above
    Level6,       ///< level 6
    ChangeStatus, ///< mayChangeStatus for the user concerned (checked by the handler)
    ManageUser,   ///< mayManageUser for the user concerned
    AddUser,      ///< the add-user post's rule (mayAddUser)
    EditUser,     ///< the edit-user post's rule (mayEditUser)
    DeleteUser,   ///< the deletion's rule (mayDeleteUser)
};

/// The right a GET page code needs (eight digits); Access::Any for codes the table leaves open
/// and for codes it does not know.
Access pageAccess(std::string_view pageCode);

/// The right a post keyword needs, by its place (1 to 12) in the packet entry's table.
Access postAccess(int keywordOrder);

/// The simple level rules: Any, Level4, Level5 and Level6 against the viewer's level.
bool levelAllows(Access access, const Viewer& viewer);

/// The add-user post: level 4 or above, the posted level from 1 to the viewer's, and below
/// level 6 the posted group is the viewer's. Whether the group exists is the caller's test.
bool mayAddUser(const Viewer& viewer, std::int32_t postedLevel, std::int32_t postedGroup);

/// The edit-user post: mayManageUser, the viewer's level not below the user's stored level,
/// the posted level from 1 to the viewer's, and a change of group needs level 5 or above.
/// Whether the group exists is the caller's test.
bool mayEditUser(const Viewer& viewer, const std::optional<StoredUser>& user,
                 std::int32_t postedLevel, std::int32_t postedGroup);

/// Deleting a user (the confirmation page and the deletion itself): mayManageUser and the
/// viewer's level not below the user's stored level.
bool mayDeleteUser(const Viewer& viewer, const std::optional<StoredUser>& user);

/// Whether the browser marks the request as coming from another site: a header
/// "Sec-Fetch-Site: cross-site", or an Origin header whose host is not the request's Host.
/// Requests without these headers are not marked.
bool isCrossSiteRequest(const Request& request);

/// Whether the request's Host names this server: the link host that the server writes into
/// the pages it sends the client (linkHost), the host of the page scripts (linkHostText), or a
/// loopback address (localhost, 127.0.0.0/8, [::1]). Host names compare without regard to
/// case, ports as numbers (none is 80). A page of another site that a DNS name rebinds to the
/// server still sends its own name.
bool isServerHost(const Request& request, const PageClient& client);

/// Whether a request that changes something must be refused as not coming from the server's own
/// pages: marked cross-site by the browser, or sent to a Host that is not the server's.
bool isForeignRequest(const Request& request, const PageClient& client);

/// Whether a page that needs `access` holds more than the boards show: every page that needs
/// level 4 or more or a right over a user (the reports, the user and group lists and forms, the
/// address list, the archive). Such pages, and the server log, are served only under the
/// server's own Host (isServerHost): a page of another site whose name rebinds to the server
/// sends its own name, and must not read them with the rights of the viewer's address. The
/// boards, the login page and the pictures are served under any name.
bool isPrivateRead(Access access);

} // namespace bvs

// The small fragments every page is built from: picture buttons, icon links, status pictures
// and page frame pieces, and the addresses outside this system that some links point to.
// Fragments only build text; none sends anything.
//
// Text from the database or a request is escaped by the fragment that writes it (text/escape.h);
// the titles and messages a caller passes are composed text and may hold HTML, so a caller escapes
// any database or request text inside them before composing them.
#pragma once

#include "http/page_client.h"

#include <string>
#include <string_view>

// Picture buttons and icon links.

std::string backIcon(const PageClient& client);
std::string forwardIcon(const PageClient& client);
std::string miniDisplayLink(const PageClient& client, int userId);
std::string allUsersLink(const PageClient& client, int groupId, int userId);
/// The home link of `userId`; moves the users recordset to that user's row. A user id that no
/// row holds (a guest) links to group 0.
std::string homeLink(const PageClient& client, int userId);
std::string helpIconLink(const PageClient& client);
std::string addUserIconLink(const PageClient& client);
std::string logoffIconLink(const PageClient& client);
std::string loginAgainIconLink(const PageClient& client);
std::string editUserIconLink(const PageClient& client);
std::string editGroupIconLink(const PageClient& client);
std::string addGroupIconLink(const PageClient& client);
std::string massCheckoutIconLink(const PageClient& client);
std::string popupGroupLink(int groupId, const PageClient& client, std::string_view userIdText);
std::string makerLogoLink(const PageClient& client);

// Status pictures and the status-icon links of board rows. A link's pictures are those of the
// link host `host`; `memberId` is the user of the row, whose status the link toggles.

std::string inIcon(const PageClient& client);
std::string outIcon(const PageClient& client);
std::string inIcon(std::string_view host);
std::string outIcon(std::string_view host);
/// The status-icon link of a board row around its member's id: the text before the id and the
/// text after it. Boards write it once per page and the member's id into it for every row.
struct IconLinkAroundId {
    std::string before; ///< up to the member's id
    std::string after;  ///< from the end of the member's id
};
/// The group board's link: page 05 for the member and `viewerUserId`.
IconLinkAroundId statusIconLink(int inFlag, std::string_view host, int viewerUserId);
/// The all-users board's link: page 60 for the member.
IconLinkAroundId allStatusIconLink(int inFlag, std::string_view host);
/// The popup board's link: page 62 for the member.
IconLinkAroundId popupStatusIconLink(int inFlag, std::string_view host);
/// The whole link of a member.
std::string iconLinkFor(const IconLinkAroundId& link, int memberId);

// Page frame pieces.

std::string docTypeHead(const PageClient& client);
/// The end of the head and the body tag of a page whose scripts read the login cookie: the body
/// runs readlevel() when it loads.
std::string readLevelBody();
std::string pageStart();
std::string pageEnd();
std::string lineBreak();
std::string backButton();
std::string smallBar(const PageClient& client);

// Addresses outside this system that some links point to.

/// The maker's web site (logo links).
inline constexpr std::string_view makerSiteAddress = "http://www.brivasta.com/";
/// The maker's update page (the "FindUpdate" link of the board menu bar).
inline constexpr std::string_view makerUpdateAddress = "http://www.brivasta.com/update.htm";
/// The maker's support page (the support picture of the home page).
inline constexpr std::string_view makerSupportAddress = "http://www.brivasta.com/support.htm";

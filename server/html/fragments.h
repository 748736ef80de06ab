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

// Status pictures and the status-icon links of board rows (the row is the current row of rsWork).

std::string inIcon(const PageClient& client);
std::string outIcon(const PageClient& client);
std::string statusIconLink(int inFlag, const PageClient& client, int viewerUserId);
std::string allStatusIconLink(int inFlag, const PageClient& client);
std::string popupStatusIconLink(int inFlag, const PageClient& client);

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

// The compact boards: the popup board of one group (page 11), the board of all users (page 25)
// and the mini display of all users, four to a table row (page 03), with the row-highlight
// script that these boards and the menus of the client scripts carry.
//
// Each board builds its whole page from the current rows, sends it as the one answer and
// closes the connection; a board without rows answers with the empty-board page instead. The
// in/out icons of the popup and all-users boards show for every reader: the server checks
// every toggle when it arrives.
#pragma once

#include <cstdint>
#include <string>

class PageClient;

/// Builds the popup board of group `groupId` for viewing user `userId` (an unknown id counts
/// as 0), sends it and closes the connection; a group without members gets the page "No users
/// exist in this group".
void popupBoard(PageClient& client, std::int32_t groupId, std::int32_t userId);

/// Builds the board of all users; `groupId` and `userId` go into the reload address and the
/// header only. Sends it and closes the connection.
void allUsersBoard(PageClient& client, std::int32_t groupId, std::int32_t userId);

/// Builds the mini display of all users, the same page for every reader; sends it and closes
/// the connection.
void miniBoard(PageClient& client);

/// The row-highlight script: movein, moveout (which restores colour slot 10), statin and
/// statout.
std::string rowHighlightScript();

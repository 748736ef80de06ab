// The in/out toggles of the boards: a click on a board row's in/out icon. A user who is out (codes
// 0, 1, 3) is checked in at once (status 2, remark "none", a blank return time) with a status-log
// row, and the board is shown again; for a user who is in, nothing is written and the user's
// status-change page answers with the out choice checked. The requester's right is checked first; a
// user id that no user or status row holds gets a message and nothing is written.
#pragma once

#include "http/page_client.h"

#include <cstdint>

/// Page 05: the toggle of the group board.
void toggleBoardStatus(PageClient& client, std::int32_t userId);
/// Page 60: the toggle of the all-users board.
void toggleAllStatus(PageClient& client, std::int32_t userId);
/// Page 62: the toggle of the popup board.
void togglePopupStatus(PageClient& client, std::int32_t userId);
/// Page 06: answers a check-in with the popup board and a user who is in with the group
/// board's status-change page.
void toggleStatus06(PageClient& client, std::int32_t userId);

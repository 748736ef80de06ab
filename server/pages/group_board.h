// The group board: the in/out status of every member of one group, one row a member, with the
// member's status, expected return, time of the last change and remark. It is the page a login
// answers with, the page of page code 04, and the page the group board's toggles and status
// form answer with after a change.
//
// The boards decide nothing on the server side; the scripts in the page show or hide links by
// the reader's cookie, and every change a page offers is checked again when it arrives. What
// the boards share lives in pages/board_rows.h.
#pragma once

#include <cstdint>

class PageClient;

/// Builds the board of group `groupId` for viewing user `userId` (0 or an unknown id: a
/// guest), sends it as the whole answer and closes the connection. Leaves rsWork holding the
/// group's members and the groups recordset at its first row.
void groupBoard(PageClient& client, std::int32_t groupId, std::int32_t userId);

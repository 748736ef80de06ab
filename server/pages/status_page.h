// The status-change page of one user and the status form posts it sends back.
//
// The page shows the user's card (name, group, title, phone numbers, e-mail address, status,
// return time, remarks, time stamp) and a form to choose a new status, return time and
// remarks. It comes in four variants, one per board, which differ only in the page head, the
// form's target and the name of the hidden user-id field; that name is the post keyword that
// picks the handler, and so the board that answers the change. The scripts in the page show
// the choices and the OK button by the reader's cookie; whether a posted change is allowed is
// decided here on the server when it arrives.
#pragma once

#include <cstdint>
#include <string>

class PageClient;
struct UserRecord;

/// The status-change page reached from the group board (page 07); its form posts BVSuser.
/// `preselectOut` checks the out choice (code 0) whatever the stored status.
void statusPage(PageClient& client, std::int32_t userId, bool preselectOut);
/// The variant of the all-users board (page 80); posts ALLuser.
void statusPageAll(PageClient& client, std::int32_t userId, bool preselectOut);
/// The variant of the mini display (page 81); posts MINIuser.
void statusPageMini(PageClient& client, std::int32_t userId, bool preselectOut);
/// The variant of the popup board (page 82); posts POPuser.
void statusPagePopup(PageClient& client, std::int32_t userId, bool preselectOut);

/// The status post of the group board (keyword BVSuser): checks the right and the return-time
/// rule, writes the status row and the status log row, and answers with the group board.
void postUserStatus(const UserRecord& record, PageClient& client);
/// The status post of the all-users board (ALLuser); answers with the all-users board.
void postAllUserStatus(const UserRecord& record, PageClient& client);
/// The status post of the popup board (POPuser); answers with the popup board.
void postPopupStatus(const UserRecord& record, PageClient& client);
/// The status post of the mini display (MINIuser); answers with the mini display.
void postMiniStatus(const UserRecord& record, PageClient& client);

/// The message for a user id that no user row (or no status row) holds.
std::string userNotFoundText(std::int32_t userId);

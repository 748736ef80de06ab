// The reports over the users and their present status: the status of every user by user, by
// status and by group (pages 18, 19, 20), and the user lists with level, telephone, e-mail
// address and group by name, by level and by group (pages 22, 23, 24).
//
// All six read a user's row joined to the user's status row and that row's status code: a user
// without both is in none of them. The by-group reports also join the user's group, so a user
// whose group is gone is left out of those two. They have no row limit.
#pragma once

class PageClient;

/// Page 18: "Status Report by User".
void statusByUserReport(PageClient& client);
/// Page 19: "Status Report by Status", the lowest status code first.
void statusByStatusReport(PageClient& client);
/// Page 20: "Status Report by Group ", with the group in a column of its own.
void statusByGroupReport(PageClient& client);
/// Page 22: "Master User List".
void masterUserListReport(PageClient& client);
/// Page 23: "Master User List by Level", the lowest level first.
void userListByLevelReport(PageClient& client);
/// Page 24: "Master User List by Group".
void userListByGroupReport(PageClient& client);

// The posts of the user forms and the deletion of a user: adding a user with its status row,
// editing a user, the delete confirmation page (page 15) and the deletion it confirms.
//
// The packet entry and the router have checked the requester's rights before these run (the
// rights table of access/rights.h); each answers the request itself and closes the connection.
// Passwords are stored as hashes and never written to a page or the server log.
#pragma once

#include <cstdint>

class PageClient;
struct UserRecord;

/// Checks the posted add form and answers its messages, or adds the user and the user's status
/// row (out, as of now), re-initialises the server and answers the new user's status page.
void addUser(const UserRecord& record, PageClient& client);

/// Checks the posted edit form and answers its messages, or saves the user (the stored password
/// stays when both password fields are empty) and answers the user's status page.
void editUser(const UserRecord& record, PageClient& client);

/// Sends the confirmation page of deleting user `userId`, or the refusal page when no user has
/// the id.
void deleteUserPage(PageClient& client, std::int32_t userId);

/// Deletes user `userId` and answers the board of the user's group, or the refusal page when no
/// user has the id. The user's status and log rows stay.
void deleteUser(PageClient& client, std::int32_t userId);

// The reading of posted forms: a request's form values, logged by their header lines first, and
// the add-user and edit-user forms as `UserRecord`s.
#pragma once

#include "state/globals.h"

#include <string>
#include <string_view>
#include <vector>

/// The decoded form values of a posted request, numbered from 1 (position 0 is empty). Writes
/// the request's header lines (never its body) to the server log first.
std::vector<std::string> parseRequest(std::string_view request);

/// An add-user (values 2 to 15) or edit-user (values 2 to 16, the last the user id) post as a
/// UserRecord. Fewer values, or a group, level or id that is no whole number, fail.
UserRecord readUserForm(std::string_view request, bool withUserId);

/// The add-user post (values 2 to 15) as a UserRecord; its user id stays 0.
inline UserRecord readAddUserForm(std::string_view request) {
    return readUserForm(request, false);
}
/// The edit-user post (values 2 to 16) as a UserRecord.
inline UserRecord readEditUserForm(std::string_view request) {
    return readUserForm(request, true);
}

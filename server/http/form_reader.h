// The reading of posted forms from a request: the form's values by position, logged by the
// request's head first, the add-user and edit-user forms as `UserRecord`s and the dates of the
// date-range form.
#pragma once

#include "http/request.h"
#include "state/globals.h"

#include <string>
#include <vector>

/// The decoded values of the posted form, numbered from 1 (position 0 exists and is empty).
/// Writes the request's head (never its body) to the server log first while extendedlogging is
/// on. A Keep-Alive line must hold a whole number from -32768 to 32767, and every value must
/// decode, else the request fails.
std::vector<std::string> formValues(const Request& request);

/// An add-user (values 2 to 15) or edit-user (values 2 to 16, the last the user id) post as a
/// UserRecord. Fewer values, or a group, level or id that is no whole number, fail.
UserRecord readUserForm(const Request& request, bool withUserId);

/// The add-user post (values 2 to 15) as a UserRecord; its user id stays 0.
inline UserRecord readAddUserForm(const Request& request) {
    return readUserForm(request, false);
}
/// The edit-user post (values 2 to 16) as a UserRecord.
inline UserRecord readEditUserForm(const Request& request) {
    return readUserForm(request, true);
}

/// The start date of a date-range post: the value of the first field with an "=" after the
/// field that carries the keyword "DateSelect", decoded as a form value ("+" a blank, %XX the
/// character it spells), as browsers send "1/6/2026 12:00". A value whose escapes cannot be
/// decoded is given as sent; empty when there is none.
std::string readStartDate(const Request& request);

/// The end date of a date-range post: the field "enddate", decoded as readStartDate decodes;
/// empty when the post has none.
std::string readEndDate(const Request& request);

// The add-user and edit-user forms (pages 12 and 14) and the texts of the six security levels.
//
// Both forms post their fields in one fixed order, which is the post format the user posts read
// by position: Page, loginname, password, Vpassword, firstname, lastname, title, phone,
// extension, mobile, pager, fax, Email, group, sec, and on the edit form Userid. The scripts in
// the forms show the detail rows, the group choice and the level choice by the reader's cookie;
// whether a posted form may be saved is decided on the server when it arrives.
#pragma once

#include "state/globals.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

class PageClient;

/// The texts of the security levels 1 to 6, as the level choice shows them.
inline constexpr std::array<std::string_view, 6> securityLevelTexts = {
    "Level 1, Normal User",
    "Level 2, Check Out/In Other Users in same group",
    "Level 3, Check Out/In Anyone",
    "Level 4, Run Reports & Update user details within same group",
    "Level 5, Group Administrator - & Update details within same group",
    "Level 6, System Administrator, all above + security, Mass Checkout",
};

/// Sends the empty add-user form; the group and level chosen are the requester's own.
void addUserPage(PageClient& client);

/// Sends the edit form of user `userId`, or the refusal page when no user has the id.
void editUserPage(PageClient& client, std::int32_t userId);

/// The messages of the posted texts that are longer than their field of the forms takes (its
/// maxlength: 14 for the login and the passwords, 50 for the names, the title and the e-mail
/// address, 20 for the phone numbers, 10 for the extension), each naming the field in the
/// forms' order: "<br> Last Name longer than 50 characters". Empty when every text fits.
std::string tooLongMessages(const UserRecord& record);

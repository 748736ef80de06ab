// The user edit menu (page 13) and the user search (pages 16 and 17 and the board's search
// form): both list users by name, the menu with links to the edit form and the delete
// confirmation for the readers whose cookie allows them.
#pragma once

#include <string_view>

class PageClient;

/// Sends the menu of every user; the script of each row writes the edit and delete links for
/// a reader of level 6 or of the user's group, the name alone for the others.
void userEditMenuPage(PageClient& client);

/// Looks up the users whose last name begins with `text` (letter case aside; every character
/// of the text is literal) and answers the message "Unable to locate" for none, that user's
/// group board for one, and the list of them for more.
void searchUsers(PageClient& client, std::string_view text);

/// Sends the list of the users whose last name begins with `text`, each linked to the user's
/// status page.
void multipleUsersPage(PageClient& client, std::string_view text);

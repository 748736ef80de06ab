// The message pages: a message (composed text, which may hold HTML) between the title bar and
// the footer bar, the failed-login page and the empty-board page. Each is sent whole and closes
// the connection. A caller escapes any database or request text inside the message it composes.
#pragma once

#include "http/page_client.h"

#include <string_view>

/// Sends the message page: `message` (may hold HTML) between the title bar and the footer bar.
void messagePage(std::string_view message, PageClient& client);
/// Sends the message page with a home link in place of the Back button.
void messageHomePage(std::string_view message, PageClient& client);
/// Sends the page of a failed login with `message`.
void loginErrorPage(std::string_view message, PageClient& client);
/// Sends the page that an empty board shows in place of its table.
void boardPageHead(std::string_view text, PageClient& client, std::string_view title);

// What the user and group administration pages share: the opening of a page whose scripts read
// the login cookie, the alternating colours and the font of their lists, and the form fields.
#pragma once

#include "http/page_client.h"

#include <string>
#include <string_view>

/// The head of an administration page: pageStart, a line end, readLevelScript and
/// handlerScript. The head is left open for a title.
std::string adminPageHead(const PageClient& client);

/// The end of the head, the body tag that runs readlevel(), callReadLevel and the title bar of
/// `title` (composed text: a caller escapes database or request text in it).
std::string adminPageTop(const PageClient& client, std::string_view title);

/// The background of list row `index` (0 for the first): colour 10, then "white", in turn.
std::string listRowColour(int index);

/// The font of the list cells.
inline constexpr std::string_view listFont =
    "<font face=\"Arial, Helvetica, sans-serif\" size=\"-1\">";

/// A form input of the user and group forms: its type ("text", "password", "hidden"), name,
/// maxlength and Size (none when 0), and its value, which is escaped here.
std::string formInput(std::string_view type, std::string_view name, int size,
                      std::string_view value);

/// The hidden input of a form: name and value (escaped here).
std::string hiddenInput(std::string_view name, std::string_view value);

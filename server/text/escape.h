// The escaping of text for the places where it enters a page.
//
// Text that comes from the database or from a request is escaped where it enters a page:
// escapeHtml for page text and attribute values, escapeScript (then the escaping of whatever the
// script stands in) for the inside of a quoted script string, encodeUrlText for values that end up
// in an address that a script builds. Text the program composes itself may hold HTML.
#pragma once

#include <string>
#include <string_view>

/// The text with every backslash doubled and every apostrophe written as \' , for placing
/// inside a single-quoted script string ("it's" gives "it\'s").
std::string escapeQuote(std::string_view text);

/// The text with & < > " ' and the control characters but the tab (0 to 31 and 127; NUL as
/// the replacement character U+FFFD) written as character references, for page text and
/// attribute values.
std::string escapeHtml(std::string_view text);

/// The text made safe inside a quoted script string of either quote: backslash, both quotes,
/// the control characters but the tab (CR and LF among them), the two Unicode line separators
/// and "<" (so that neither "</script>" nor "<!--" can end or bend the script block) are
/// written as script escapes.
std::string escapeScript(std::string_view text);

/// The text with every byte outside the unreserved URL characters (letters, digits, - . _ ~)
/// percent-encoded: for ids and groups that scripts put into addresses and the cookie. A whole
/// number passes unchanged.
std::string encodeUrlText(std::string_view text);

/// An address text with quotes, backslashes, angle brackets, blanks and control characters
/// percent-encoded, so that it can stand inside nested script strings; an ordinary address
/// passes unchanged.
std::string encodeAddress(std::string_view text);

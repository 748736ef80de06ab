// Group administration pages and posts of the server, the per-group array that every
// initialisation sizes afresh, and the pieces every page needs for its links and texts: the link
// host of absolute links and the escaping of text for the places where it enters a page.
//
// Every absolute link the server writes is "http://" + linkHost(client) + "/" + path. The host is
// chosen per request: a browser on the server's own network is sent to the server's address, one
// outside it (when the proxy is enabled) to the firewall's public address.
//
// Text that comes from the database or from a request is escaped where it enters a page:
// escapeHtml for page text and attribute values, escapeScript (then the escaping of whatever the
// script stands in) for the inside of a quoted script string, encodeUrlText for values that end up
// in an address that a script builds. Text the program composes itself may hold HTML.
#pragma once

#include "state/globals.h"

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

class PageClient;

/// A run-time failure of a page builder: number, source and description, as an error trap logs
/// them.
class PageError : public std::runtime_error {
  public:
    PageError(int number, std::string source, const std::string& description)
        : std::runtime_error(description), number_(number), source_(std::move(source)) {}
    /// The error number (9: subscript out of range).
    int number() const { return number_; }
    /// The procedure that raised it.
    const std::string& source() const { return source_; }

  private:
    int number_;         ///< error number
    std::string source_; ///< raising procedure
};

/// The host (and ":" port unless the port is exactly "80") of the absolute links written for
/// `client`, from the current settings. Throws PageError 9 when the proxy is enabled and the
/// client's address or `IPaddress` has fewer than four dot-separated parts.
std::string linkHost(const PageClient& client);

/// linkHost for given settings (`IPaddress`, `Port`, `Proxy`, `Class`, `proxyenabled`) and a
/// client address.
std::string linkHost(const ServerSettings& settings, std::string_view clientAddress);

/// The text with every backslash doubled and every apostrophe written as \' , for placing
/// inside a single-quoted script string ("it's" gives "it\'s").
std::string escapeQuote(std::string_view text);

/// The text with & < > " ' written as character references, for page text and attribute
/// values.
std::string escapeHtml(std::string_view text);

/// The text made safe inside a quoted script string of either quote: backslash, both quotes,
/// CR, LF, the two Unicode line separators and "<" (so that neither "</script>" nor "<!--"
/// can end or bend the script block) are written as script escapes.
std::string escapeScript(std::string_view text);

/// The text with every byte outside the unreserved URL characters (letters, digits, - . _ ~)
/// percent-encoded: for ids and groups that scripts put into addresses and the cookie. A whole
/// number passes unchanged.
std::string encodeUrlText(std::string_view text);

/// An address text with quotes, backslashes, angle brackets, blanks and control characters
/// percent-encoded, so that it can stand inside nested script strings; an ordinary address
/// passes unchanged.
std::string encodeAddress(std::string_view text);

/// Sizes groupPages afresh (every slot empty): indexes 0 to the highest group id plus 5, or 0 to
/// 5 without groups.
void loadGroupArray();

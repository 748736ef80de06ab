// The heads of the server's answers and the one sequence by which a page goes out.
//
// Pages are built in memory as UTF-8 text with CR LF line ends and sent whole, as UTF-8: their
// head declares it ("Content-Type: text/html; charset=utf-8"), so that browsers send forms and
// queries in UTF-8 as well. sendHtmlPage builds the head with the byte count beside the page
// and hands both to the client in one call before it closes the connection; the page's text is
// moved on to the connection, never copied. Every head says "Connection: close": the server
// answers one request per connection.
//
// An answer that is no page of the board (a request that matches nothing, one the server cannot
// read) goes out with its HTTP status and a short page naming it.
#pragma once

#include "http/page_client.h"

#include <cstdint>
#include <string>
#include <string_view>

/// The head of an HTML page of `length` bytes, dated by the server's clock.
std::string writeHttpHead(std::int32_t length);
/// The head of the help document of `length` bytes.
std::string writePdfHead(std::int32_t length);
/// The head of a picture of `length` bytes.
std::string writeImageHead(std::int32_t length);
/// Sends the page behind its head in one call and closes the connection. The page is taken
/// over: a builder moves its page in.
void sendHtmlPage(PageClient& client, std::string page);
/// The reason phrase of an HTTP status the server answers with ("Not Found" for 404).
std::string_view statusReason(int status);
/// Answers with the status (400, 404, 417, 500, 501, 505, ...) and a short page naming it, and
/// closes the connection.
void sendStatusPage(PageClient& client, int status);

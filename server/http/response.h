// The heads of the server's answers and the one sequence by which a page goes out.
//
// Pages are built in memory as UTF-8 text with CR LF line ends and sent whole: sendHtmlPage turns
// the page into Windows-1252 (the pages declare no character set, which browsers read as
// Windows-1252), puts the head with the byte count in front and hands both to the client in one
// call before it closes the connection.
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
/// Sends the page behind its head in one call and closes the connection.
void sendHtmlPage(PageClient& client, std::string_view page);

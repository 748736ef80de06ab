// Response heads and sending (see response.h).
#include "http/response.h"

#include "state/globals.h"
#include "text/page_text.h"

#include <cstdio>
#include <ctime>

// Response heads.

namespace {

/// The time as an HTTP date: "Sun, 06 Nov 1994 08:49:37 GMT". Every page's head carries it, so
/// the text of the last second asked for is kept.
std::string httpDate(std::time_t when) {
    // Keeps one formatted second in statics. A call for any other time formats it anew and
    // replaces the cached one.
    static std::time_t lastWhen = -1;
    static std::string lastText;
    if (when == lastWhen) return lastText;
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm tm{};
    // The time is broken down in UTC. `tm_wday` 0 is Sunday, matching `days`, and `tm_year` counts
    // from 1900.
    gmtime_r(&when, &tm);
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[tm.tm_wday],
                  tm.tm_mday, months[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                  tm.tm_sec);
    lastWhen = when;
    lastText = text;
    return lastText;
}

} // namespace

std::string writeHttpHead(std::int32_t length) {
    return crlfLines({
        "HTTP/1.1 200 OK",
        "Date: " + httpDate(serverNow()),
        "Server: BVSServer 1.2",
        "Content-Type: text/html; charset=utf-8",
        "Content-Length: " + std::to_string(length),
        "Connection: close",
        "",
    });
}

// The PDF and image heads carry no Date line, unlike the HTML and status heads.
std::string writePdfHead(std::int32_t length) {
    return crlfLines({
        "HTTP/1.1 200 OK",
        "Server: BVSServer 1.2",
        "Content-type: application/pdf",
        "Content-Length: " + std::to_string(length),
        "Connection: close",
        "",
    });
}

std::string writeImageHead(std::int32_t length) {
    return crlfLines({
        "HTTP/1.1 200 OK",
        "Server: BVSServer 1.2",
        "Content-type: image/*",
        "Content-Length: " + std::to_string(length),
        "Connection: close",
        "",
    });
}

void sendHtmlPage(PageClient& client, std::string page) {
    // The page is made valid UTF-8 before it is measured, so Content-Length counts the bytes that
    // are actually sent.
    page = validUtf8(std::move(page));
    std::string head = writeHttpHead(static_cast<std::int32_t>(page.size()));
    // Head and body are handed over apart, so a client that writes both at once need not join
    // them. The close comes after the send, so it follows the delivery.
    client.SendWithHead(std::move(head), std::move(page));
    client.CloseConnection();
}

// A status not listed gets "Error", so 403 gives the title "403 Error".
std::string_view statusReason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 417:
        return "Expectation Failed";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 505:
        return "HTTP Version Not Supported";
    default:
        return "Error";
    }
}

void sendStatusPage(PageClient& client, int status) {
    const std::string title = std::to_string(status) + " " + std::string(statusReason(status));
    const std::string body = "<HTML><HEAD><TITLE>" + title + "</TITLE></HEAD><BODY><H1>" + title +
                             "</H1></BODY></HTML>\r\n";
    // The body's length is taken before it is appended. The head and body go out as one joined
    // text through Send.
    client.Send(crlfLines({
                    "HTTP/1.1 " + title,
                    "Date: " + httpDate(serverNow()),
                    "Server: BVSServer 1.2",
                    "Content-Type: text/html; charset=utf-8",
                    "Content-Length: " + std::to_string(body.size()),
                    "Connection: close",
                    "",
                }) +
                body);
    client.CloseConnection();
}

// What the server accepts of a request's head before it looks for a page: a request line of a
// method, a target and an HTTP/1.x version separated by single blanks; no NUL anywhere in the
// head; one Host line in an HTTP/1.1 request (at most one in HTTP/1.0); no expectation but
// "100-continue"; and one of the methods the board answers, GET and POST. The listener has
// framed the request already (its length, its chunks); this reads what framing does not need.
#pragma once

#include <string_view>

/// The HTTP status that refuses the request, or 0 when it may be routed: 400 for a request line
/// that is not "METHOD TARGET HTTP/x.y", a NUL or another control character in it, a NUL in a
/// header line, an HTTP/1.1 request without a Host line or any request with more than one; 505
/// for a version other than HTTP/1.x; 417 for an Expect other than 100-continue; 501 for a
/// method other than GET and POST.
int requestRefusal(std::string_view request);

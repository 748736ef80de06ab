// One request as the server reads it. The packet entry turns the listener's packet (one whole
// HTTP request: its head, then its body) into this value once, and every layer above reads the
// value, never the packet's text: the request line's method, target and version, the target's
// path and query with their escapes decoded, the header fields, the body and the fields of the
// posted form, in the order they were sent.
//
// The bytes are read as UTF-8 (the pages declare it, so browsers send their forms, queries and
// paths in it); a byte that is no part of valid UTF-8 is the Windows-1252 character it is, as a
// client that sends that older character set means it.
//
// Reading also decides what the server accepts of the head before it looks for a page
// (`refusal`): a request line of a method, a target and an HTTP/1.x version separated by single
// blanks, the target a path or a whole "http://" address; header lines of a name without blanks, a
// colon and the value; no NUL anywhere in the head; one Host line in an HTTP/1.1 request (at most
// one in HTTP/1.0), and a host and port in it and in a whole address (readAuthority); no
// expectation but "100-continue"; and one of the methods the board answers, GET and POST. The
// listener has framed the request already (its length, its chunks); this reads what framing does
// not need.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// Text of the request with its %XX escapes decoded once. An escape that cannot be decoded (a
/// "%" without hex digits after it) leaves the text empty and marked: whoever needs the text
/// fails the request then, as reading the escape would.
struct DecodedText {
    std::string text; ///< the decoded text
    bool ok = true;   ///< false when an escape could not be decoded
    /// The decoded text; raises Type mismatch when it could not be decoded.
    const std::string& get() const;
};

/// One header line: its name as sent, its value without the blanks and tabs around it.
struct HeaderField {
    std::string name;  ///< the text before the line's first ":"
    std::string value; ///< the text after it, trimmed
};

/// One field of a form, a posted body or a query: the pairs "name=value" joined by "&".
struct FormField {
    std::string name;       ///< the pair's text before its first "=" (the whole pair without one)
    std::string sent;       ///< the pair's text after its first "=", as sent; empty without one
    bool hasEquals = false; ///< the pair has an "="
    DecodedText value;      ///< decoded as a form value ("+" a blank, then the escapes); a pair
                            ///< without "=" is its own value
};

/// One request, read once.
struct Request {
    /// The HTTP status that refuses the request, or 0 when it may be routed: 400 for a request
    /// line that is not "METHOD TARGET HTTP/x.y", a NUL or another control character in it, a
    /// target that is neither a path ("/...") nor an "http://host/..." address (such as "*"), a
    /// header line that is not "name: value" (no colon, a blank in or before the name), a NUL
    /// in a header line, an HTTP/1.1 request without a Host line or any request with more
    /// than one, a Host line or a whole address whose host and port readAuthority does not
    /// read (a Host line may be empty), a "%" in the target or a posted body that does not
    /// start an escape of two hex digits; 505 for a version other than HTTP/1.x; 417 for an Expect
    /// other than 100-continue; 501 for a method other than GET and POST. The fields below are read
    /// only as far as the request line allows.
    int refusal = 0;
    std::string method;                 ///< the request line's first word ("GET")
    std::string target;                 ///< its second word, as sent ("/00000004.htm|12|3");
                                        ///< of an "http://host/x" address only its path "/x"
    std::string version;                ///< its third word ("HTTP/1.1")
    DecodedText path;                   ///< the target up to its first "?", escapes decoded
    std::optional<DecodedText> query;   ///< the target after its first "?", escapes decoded;
                                        ///< none when the target has no "?"
    std::vector<FormField> queryFields; ///< the query's fields
    std::vector<HeaderField> headers;   ///< the header lines after the request line; the Host
                                        ///< line says the host an address target names
    std::string body;                   ///< what follows the empty line that ends the head
    std::vector<FormField> form;        ///< the body's fields
    /// The head as the server log may show it: the lines up to the empty line that ends them,
    /// without it; without an empty line only a first line that starts with an HTTP method.
    /// Never any of the body, which may hold passwords.
    std::string loggedHead;

    /// The value of the first header line of the name (compared without regard to case).
    const std::string* header(std::string_view name) const;
    /// The first field of the posted form named exactly so.
    const FormField* formField(std::string_view name) const;
    /// Whether the posted form carries `keyword` (a post's keyword): a field named exactly so,
    /// or the forms' hidden page field "Page" valued exactly so, as the fields were sent. A
    /// keyword is never a piece of some other text, nor a value a user typed.
    bool hasKeyword(std::string_view keyword) const { return carries(form, keyword); }
    /// The same for the fields of the query (the forms that are sent as GET requests).
    bool queryHasKeyword(std::string_view keyword) const { return carries(queryFields, keyword); }

  private:
    static bool carries(const std::vector<FormField>& fields, std::string_view keyword);
};

/// A host and port as a request names them: in its Host line, or in a whole "http://" target.
struct Authority {
    std::string host; ///< a name or an IPv4 address, or an IPv6 address in brackets, as sent
    long port = 80;   ///< the port, 80 when none is given
};

/// Reads `text` as a host and an optional ":" and port, as browsers and proxies send them
/// ("localhost", "127.0.0.1:8080", "[::1]:8080", "board.example"): the host a name of letters,
/// digits and "-._~!$&'()*+,;=" (an IPv4 address is such a name) or an IPv6 address in
/// brackets; the port digits up to 65535 (none, or none after the ":", is 80). Nothing for any
/// other text: an empty host, another character in a name (a "%" among them: browsers send a
/// name with its escapes decoded), a bracket left open or followed by anything but a port, a
/// port that is no number or out of range. The one rule for Host lines and whole addresses.
std::optional<Authority> readAuthority(std::string_view text);

/// Reads the packet the listener framed: any bytes give a request, refused when they are no
/// request the server can read.
Request readRequest(std::string_view packet);

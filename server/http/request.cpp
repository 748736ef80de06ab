// The reading of one request (see request.h).
#include "http/request.h"

#include "text/errors.h"
#include "text/request_text.h"

#include <arpa/inet.h>

namespace {

/// A character that may stand in a method name (a token of HTTP).
bool isTokenChar(char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

/// Two names compared without regard to (ASCII) case.
bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

/// The text without the blanks and tabs around it.
std::string_view trimmed(std::string_view v) {
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t'))
        v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t'))
        v.remove_suffix(1);
    return v;
}

/// The text decoded by `decode`, or marked when an escape cannot be decoded.
template <class Decode> DecodedText decoded(std::string_view text, Decode decode) {
    try {
        return DecodedText{decode(text), true};
    } catch (const bvs::RuntimeError&) {
        return DecodedText{std::string(), false};
    }
}

/// The fields of a form: its pairs joined by "&" (an empty text has none, "a&&b" an empty one
/// between its two).
std::vector<FormField> formFields(std::string_view form) {
    std::vector<FormField> fields;
    if (form.empty()) return fields;
    for (std::size_t start = 0;;) {
        const std::size_t amp = form.find('&', start);
        const std::string_view pair = form.substr(
            start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
        const std::size_t eq = pair.find('=');
        FormField& field = fields.emplace_back();
        field.name = pair.substr(0, eq);
        if (eq != std::string_view::npos) {
            field.sent = pair.substr(eq + 1);
            field.hasEquals = true;
        }
        field.value = decoded(eq == std::string_view::npos ? pair : pair.substr(eq + 1),
                              [](std::string_view v) { return bvs::formDecode(v); });
        if (amp == std::string_view::npos) return fields;
        start = amp + 1;
    }
}

/// The head as the log may show it (see Request::loggedHead). `emptyLine` is where the empty
/// line that ends the head starts, npos when there is none.
std::string loggedHeadOf(std::string_view text, std::size_t emptyLine) {
    if (emptyLine != std::string_view::npos) {
        if (emptyLine == 0) return "";
        std::size_t end = emptyLine - 1; // the LF that ends the last head line
        if (end > 0 && text[end - 1] == '\r') --end;
        return std::string(text.substr(0, end));
    }
    const std::string_view first = text.substr(0, text.find_first_of("\r\n"));
    static constexpr std::string_view kMethods[] = {
        "GET ", "POST ", "HEAD ", "PUT ", "DELETE ", "OPTIONS ", "PATCH ", "TRACE ", "CONNECT "};
    for (std::string_view m : kMethods)
        if (first.substr(0, m.size()) == m) return std::string(first);
    return "";
}

/// Whether every "%" of the text starts an escape of two hex digits.
bool escapesReadable(std::string_view text) {
    const auto isHex = [](char c) {
        return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    };
    for (std::size_t at = text.find('%'); at != std::string_view::npos; at = text.find('%', at + 3))
        if (at + 2 >= text.size() || !isHex(text[at + 1]) || !isHex(text[at + 2])) return false;
    return true;
}

/// A character of a host name: an unreserved character or a sub-delimiter of a URI.
bool isNameChar(char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || isDigit(c)) return true;
    return std::string_view("-._~!$&'()*+,;=").find(c) != std::string_view::npos;
}

/// Reads the target of a request line that is otherwise accepted, and decides its refusal. A
/// target is a path ("/x?y"), or a whole address ("http://host:port/x?y", as proxies send it),
/// which names the host itself: it stands for its path, and its host is the request's host,
/// whatever a Host line says; an address whose host and port readAuthority does not read (user
/// information before an "@" among them) is refused. Anything else ("*", "x", "host:80",
/// another scheme) names no page of this server.
int readTarget(Request& r) {
    if (!sameName(std::string_view(r.target).substr(0, 7), "http://"))
        return r.target.front() == '/' ? 0 : 400;
    const std::string_view rest = std::string_view(r.target).substr(7);
    const std::size_t pathStart = rest.find_first_of("/?");
    const std::string authority(rest.substr(0, pathStart));
    if (!readAuthority(authority)) return 400;
    const std::string path(pathStart == std::string_view::npos ? "" : rest.substr(pathStart));
    r.target = path.empty() || path.front() == '?' ? "/" + path : path;
    bool replaced = false;
    for (HeaderField& field : r.headers)
        if (sameName(field.name, "host")) {
            field.value = authority;
            replaced = true;
        }
    if (!replaced) r.headers.push_back(HeaderField{"Host", authority});
    return 0;
}

/// Reads the request line and the header lines into `r` and decides its refusal.
int readHead(std::string_view head, Request& r) {
    if (head.find('\0') != std::string_view::npos) return 400;

    std::string_view first = head.substr(0, head.find('\n'));
    if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
    const std::size_t blank1 = first.find(' ');
    const std::size_t blank2 =
        blank1 == std::string_view::npos ? blank1 : first.find(' ', blank1 + 1);
    if (blank2 == std::string_view::npos) return 400;
    r.method = first.substr(0, blank1);
    r.target = first.substr(blank1 + 1, blank2 - blank1 - 1);
    r.version = first.substr(blank2 + 1);
    if (r.method.empty() || r.target.empty()) return 400;
    for (char c : r.method)
        if (!isTokenChar(c)) return 400;
    for (char c : r.target)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return 400;
    const std::string_view version = r.version;
    if (version.size() != 8 || version.substr(0, 5) != "HTTP/" || !isDigit(version[5]) ||
        version[6] != '.' || !isDigit(version[7]))
        return 400;

    int hosts = 0;
    bool unknownExpectation = false;
    for (std::size_t start = head.find('\n'); start != std::string_view::npos;) {
        ++start;
        const std::size_t lf = head.find('\n', start);
        std::string_view line = head.substr(start, lf == std::string_view::npos ? lf : lf - start);
        start = lf;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue; // the end of the head
        // A header line is a name, a colon and the value. A line without a colon, a folded
        // line (one that starts with a blank) and a name with blanks could be read two ways.
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) return 400;
        const std::string_view name = line.substr(0, colon);
        if (name.find_first_of(" \t") != std::string_view::npos) return 400;
        const std::string_view value = trimmed(line.substr(colon + 1));
        r.headers.push_back(HeaderField{std::string(name), std::string(value)});
        if (sameName(name, "host")) {
            ++hosts;
            if (!value.empty() && !readAuthority(value)) return 400;
        }
        if (sameName(name, "expect") && !sameName(value, "100-continue")) unknownExpectation = true;
    }
    if (hosts > 1 || (version == "HTTP/1.1" && hosts == 0)) return 400;
    if (version[5] != '1') return 505;
    if (unknownExpectation) return 417;
    if (r.method != "GET" && r.method != "POST") return 501;
    return readTarget(r);
}

} // namespace

std::optional<Authority> readAuthority(std::string_view text) {
    Authority authority;
    std::size_t hostEnd = 0;
    if (!text.empty() && text.front() == '[') {
        hostEnd = text.find(']');
        if (hostEnd == std::string_view::npos) return std::nullopt;
        const std::string address(text.substr(1, hostEnd - 1));
        in6_addr parsed{};
        if (::inet_pton(AF_INET6, address.c_str(), &parsed) != 1) return std::nullopt;
        ++hostEnd;
    } else {
        while (hostEnd < text.size() && isNameChar(text[hostEnd]))
            ++hostEnd;
        if (hostEnd == 0) return std::nullopt;
    }
    authority.host = text.substr(0, hostEnd);
    if (hostEnd == text.size()) return authority;
    if (text[hostEnd] != ':') return std::nullopt;
    const std::string_view digits = text.substr(hostEnd + 1);
    if (digits.empty()) return authority;
    long port = 0;
    for (char c : digits) {
        if (!isDigit(c)) return std::nullopt;
        port = port * 10 + (c - '0');
        if (port > 65535) return std::nullopt;
    }
    authority.port = port;
    return authority;
}

const std::string& DecodedText::get() const {
    if (!ok) bvs::raiseError(bvs::kErrTypeMismatch);
    return text;
}

const std::string* Request::header(std::string_view name) const {
    for (const HeaderField& field : headers)
        if (sameName(field.name, name)) return &field.value;
    return nullptr;
}

const FormField* Request::formField(std::string_view name) const {
    for (const FormField& field : form)
        if (field.name == name) return &field;
    return nullptr;
}

bool Request::carries(const std::vector<FormField>& fields, std::string_view keyword) {
    for (const FormField& field : fields)
        if (field.name == keyword) return true;
    for (const FormField& field : fields)
        if (field.name == "Page") return field.sent == keyword;
    return false;
}

Request readRequest(std::string_view packet) {
    const std::string text = bvs::requestText(packet);
    const std::string_view all = text;
    // The head ends at the first empty line; lines end in CR LF or in LF alone.
    std::size_t emptyLine = std::string_view::npos, bodyStart = std::string_view::npos;
    for (std::size_t start = 0;;) {
        const std::size_t lf = all.find('\n', start);
        if (lf == std::string_view::npos) break;
        const std::string_view line = all.substr(start, lf - start);
        if (line.empty() || line == "\r") {
            emptyLine = start;
            bodyStart = lf + 1;
            break;
        }
        start = lf + 1;
    }

    Request r;
    r.loggedHead = loggedHeadOf(all, emptyLine);
    r.refusal = readHead(all.substr(0, emptyLine), r);
    if (bodyStart != std::string_view::npos) r.body = all.substr(bodyStart);
    r.form = formFields(r.body);
    const std::string_view target = r.target;
    const std::size_t question = target.find('?');
    r.path =
        decoded(target.substr(0, question), [](std::string_view v) { return bvs::urlDecode(v); });
    if (question != std::string_view::npos) {
        const std::string_view query = target.substr(question + 1);
        r.query = decoded(query, [](std::string_view v) { return bvs::urlDecode(v); });
        r.queryFields = formFields(query);
    }
    // A "%" that does not start an escape of two hex digits is refused wherever it stands:
    // the path, the query or a posted form, in a field a page reads or one it passes over.
    if (r.refusal == 0 &&
        (!escapesReadable(r.target) || (r.method == "POST" && !escapesReadable(r.body))))
        r.refusal = 400;
    return r;
}

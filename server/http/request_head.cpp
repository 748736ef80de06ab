// The checks of a request's head (see request_head.h).
#include "http/request_head.h"

#include <string>

namespace {

/// A character that may stand in a method name (a token of HTTP).
bool isTokenChar(char c) {
    // Letters, digits and the listed punctuation only; a blank, a control byte or any byte above
    // 0x7F in the method refuses the request with 400.
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

/// The name of a header line compared without regard to case.
bool named(std::string_view line, std::string_view name) {
    // The colon must follow the name at once, so "Host: x" matches "host" but "Host : x" and
    // "Hostname: x" do not. Only the line's letters are lowered, so `name` must be passed in lower
    // case. Example: "HOST:a" against "host" has size 6 > 4 and ':' at index 4, and each lowered
    // letter matches.
    if (line.size() <= name.size() || line[name.size()] != ':') return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        char c = line[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != name[i]) return false;
    }
    return true;
}

/// A header value without the blanks and tabs around it, lower-cased.
std::string lowerValue(std::string_view line) {
    // Called only after `named` matched, so the line has a colon and `find` never gives npos here.
    std::string_view v = line.substr(line.find(':') + 1);
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t'))
        v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t'))
        v.remove_suffix(1);
    std::string out(v);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

} // namespace

int requestRefusal(std::string_view request) {
    // The head: the lines up to the first empty one (lines end in CR LF or LF alone).
    std::size_t end = request.size();
    // Without an empty line `end` stays at the text's size, so the whole request counts as the
    // head.
    for (std::size_t start = 0; start < request.size();) {
        const std::size_t lf = request.find('\n', start);
        if (lf == std::string_view::npos) break;
        const std::string_view line = request.substr(start, lf - start);
        if (line.empty() || line == "\r") {
            end = start;
            break;
        }
        start = lf + 1;
    }
    const std::string_view head = request.substr(0, end);
    // The NUL check runs over the whole head, so a NUL in a header line refuses the request as
    // well as one in the request line.
    if (head.find('\0') != std::string_view::npos) return 400;

    std::string_view first = head.substr(0, head.find('\n'));
    if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
    const std::size_t blank1 = first.find(' ');
    const std::size_t blank2 =
        blank1 == std::string_view::npos ? blank1 : first.find(' ', blank1 + 1);
    // Both blanks are needed: "GET /" has only one and gives 400. Text after a third blank stays
    // in `version`, whose length then is not 8, so that also gives 400.
    if (blank2 == std::string_view::npos) return 400;
    const std::string_view method = first.substr(0, blank1);
    const std::string_view target = first.substr(blank1 + 1, blank2 - blank1 - 1);
    const std::string_view version = first.substr(blank2 + 1);
    if (method.empty() || target.empty()) return 400;
    for (char c : method)
        if (!isTokenChar(c)) return 400;
    for (char c : target)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return 400;
    if (version.size() != 8 || version.substr(0, 5) != "HTTP/" || !isDigit(version[5]) ||
        version[6] != '.' || !isDigit(version[7]))
        return 400;

    int hosts = 0;
    bool unknownExpectation = false;
    // `start` sits on an LF and is moved past it, so the request line is skipped. The last line
    // has no LF, so `lf` is npos and the loop ends after it. The empty line and any line without
    // "name:" match neither name.
    for (std::size_t start = head.find('\n'); start != std::string_view::npos;) {
        ++start;
        const std::size_t lf = head.find('\n', start);
        std::string_view line = head.substr(start, lf == std::string_view::npos ? lf : lf - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (named(line, "host")) ++hosts;
        if (named(line, "expect") && lowerValue(line) != "100-continue") unknownExpectation = true;
        start = lf;
    }
    // The checks run in this order: 400, then 505, then 417, then 501. Example: "HTTP/2.0" without
    // a Host line is not "HTTP/1.1", so it passes the 400 check and gets 505.
    if (hosts > 1 || (version == "HTTP/1.1" && hosts == 0)) return 400;
    if (version[5] != '1') return 505;
    if (unknownExpectation) return 417;
    if (method != "GET" && method != "POST") return 501;
    return 0;
}

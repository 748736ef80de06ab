// Framing of HTTP requests on one connection. See request_framer.h.
#include "listener/request_framer.h"

#include <algorithm>
#include <cctype>

namespace bvs::listener {
namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

/// The end of the head (just after its blank line), or npos. Lines may end in CR LF or LF.
std::size_t headEnd(const std::string& b) {
    std::size_t crlf = b.find("\r\n\r\n");
    std::size_t lf = b.find("\n\n");
    std::size_t a = crlf == std::string::npos ? std::string::npos : crlf + 4;
    std::size_t c = lf == std::string::npos ? std::string::npos : lf + 2;
    return std::min(a, c);
}

/// The Content-Length of a head, or nullopt when it has none (or an unreadable one).
std::optional<std::size_t> contentLength(std::string_view head) {
    std::string h = lower(head);
    std::size_t pos = 0;
    while ((pos = h.find("content-length", pos)) != std::string::npos) {
        bool lineStart = pos > 0 && h[pos - 1] == '\n';
        std::size_t i = pos + 14;
        pos = i;
        if (!lineStart) continue;
        while (i < h.size() && (h[i] == ' ' || h[i] == '\t'))
            ++i;
        if (i >= h.size() || h[i] != ':') continue;
        ++i;
        while (i < h.size() && (h[i] == ' ' || h[i] == '\t'))
            ++i;
        std::size_t n = 0, digits = 0;
        while (i < h.size() && std::isdigit(static_cast<unsigned char>(h[i])) && digits < 12) {
            n = n * 10 + static_cast<std::size_t>(h[i] - '0');
            ++i, ++digits;
        }
        if (digits > 0) return n;
    }
    return std::nullopt;
}

bool methodHasBody(std::string_view head) {
    std::string m = lower(head.substr(0, head.find(' ')));
    return m == "post" || m == "put" || m == "patch";
}

} // namespace

void RequestFramer::append(std::string_view bytes) {
    if (discard_ > 0) {
        std::size_t n = std::min(discard_, bytes.size());
        discard_ -= n;
        bytes.remove_prefix(n);
    }
    buffer_.append(bytes);
}

std::optional<std::string> RequestFramer::next() {
    if (buffer_.empty()) return std::nullopt;
    std::size_t end = headEnd(buffer_);
    std::size_t take = 0;
    if (end == std::string::npos || end > cap_) {
        if (buffer_.size() < cap_) return std::nullopt;
        take = cap_; // a head longer than the cap: hand on the cap's worth
    } else if (auto length = contentLength(std::string_view(buffer_).substr(0, end))) {
        std::size_t total = end + *length;
        if (total > cap_) {
            if (buffer_.size() < cap_) return std::nullopt;
            take = cap_;
            discard_ = total - cap_;
        } else {
            if (buffer_.size() < total) return std::nullopt;
            take = total;
        }
    } else if (methodHasBody(buffer_)) {
        if (buffer_.size() < cap_) return std::nullopt; // wait for the quiet time
        take = cap_;
    } else {
        take = end;
    }
    std::string packet = buffer_.substr(0, take);
    buffer_.erase(0, take);
    if (discard_ > 0) {
        std::size_t n = std::min(discard_, buffer_.size());
        buffer_.erase(0, n);
        discard_ -= n;
    }
    return packet;
}

std::string RequestFramer::flush() {
    std::size_t take = std::min(buffer_.size(), cap_);
    std::string packet = buffer_.substr(0, take);
    buffer_.erase(0, take);
    return packet;
}

} // namespace bvs::listener

// Framing of HTTP requests on one connection. See request_framer.h.
#include "listener/request_framer.h"

#include "text/ascii.h"

#include <vector>

namespace bvs::listener {
namespace {

/// The longest chunk-size line (with its extensions) accepted.
constexpr std::size_t kMaxChunkLine = 1024;

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

/// The line that starts at `from` (without its CR LF or LF) and the position after its end;
/// nullopt while its end has not arrived.
std::optional<std::pair<std::string_view, std::size_t>> lineAt(std::string_view text,
                                                               std::size_t from) {
    const std::size_t lf = text.find('\n', from);
    if (lf == std::string_view::npos) return std::nullopt;
    std::string_view line = text.substr(from, lf - from);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return std::pair{line, lf + 1};
}

/// The members of a comma-separated header value, trimmed; empty members are dropped.
std::vector<std::string_view> listMembers(std::string_view value) {
    std::vector<std::string_view> out;
    while (true) {
        const std::size_t comma = value.find(',');
        std::string_view member = trimBlanks(value.substr(0, comma));
        if (!member.empty()) out.push_back(member);
        if (comma == std::string_view::npos) return out;
        value.remove_prefix(comma + 1);
    }
}

/// A length of decimal digits only; nullopt for anything else. Values beyond any cap read as
/// the largest size, so that they are refused as too large rather than wrap.
std::optional<std::size_t> decimalLength(std::string_view digits) {
    if (digits.empty()) return std::nullopt;
    std::size_t n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n > (SIZE_MAX - 9) / 10 ? SIZE_MAX : n * 10 + static_cast<std::size_t>(c - '0');
    }
    return n;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

RequestFramer::RequestFramer(Limits limits) : limits_(limits) {}

void RequestFramer::append(std::string_view bytes) {
    if (refusal_) return;
    buffer_.append(bytes);
}

void RequestFramer::refuse(int status) {
    refusal_ = status;
    buffer_.clear();
    chunkBody_.clear();
    head_.reset();
    headScan_ = 0;
}

void RequestFramer::endOfStream() {
    if (refusal_) return;
    // Empty lines between requests are no request.
    if (buffer_.find_first_not_of("\r\n") == std::string::npos) {
        buffer_.clear();
        return;
    }
    refuse(400);
}

bool RequestFramer::takeContinue() {
    if (refusal_ || !head_ || !head_->expectsContinue || continueSent_) return false;
    continueSent_ = true;
    return true;
}

std::optional<RequestFramer::Head> RequestFramer::readHead() {
    // The end of the head: the first empty line. The lines already seen are not read again.
    std::size_t end = 0;
    while (true) {
        auto line = lineAt(buffer_, headScan_);
        if (!line) {
            if (buffer_.size() > limits_.maxHead) refuse(431);
            return std::nullopt;
        }
        if (line->second > limits_.maxHead) return refuse(431), std::nullopt;
        headScan_ = line->second;
        if (line->first.empty()) {
            end = headScan_;
            break;
        }
    }

    Head head;
    head.size = end;
    const std::string_view text = std::string_view(buffer_).substr(0, end);
    auto requestLine = lineAt(text, 0);
    const std::string_view first = requestLine->first;
    const bool http10 = first.size() >= 8 && first.substr(first.size() - 8) == "HTTP/1.0";
    std::optional<std::size_t> length;
    std::vector<std::string> codings;
    bool haveCodings = false;
    for (std::size_t pos = requestLine->second;;) {
        auto line = lineAt(text, pos);
        pos = line->second;
        const std::string_view l = line->first;
        if (l.empty()) break;
        // A folded line continues the one before it: obsolete, and a way to hide a length.
        if (isBlank(l.front())) return refuse(400), std::nullopt;
        const std::size_t colon = l.find(':');
        // A line that is no header line could hide one from another reader: refused.
        if (colon == std::string_view::npos) return refuse(400), std::nullopt;
        const std::string_view name = l.substr(0, colon);
        // Blanks before the colon make the name ambiguous between readers: refused.
        if (name.empty() || name.find_first_of(" \t") != std::string_view::npos)
            return refuse(400), std::nullopt;
        const std::string_view value = trimBlanks(l.substr(colon + 1));
        const std::string lowerName = text::lower(name);
        if (lowerName == "content-length") {
            const auto members = listMembers(value);
            if (members.empty()) return refuse(400), std::nullopt;
            for (std::string_view member : members) {
                const auto n = decimalLength(member);
                if (!n || (length && *length != *n)) return refuse(400), std::nullopt;
                length = n;
            }
        } else if (lowerName == "transfer-encoding") {
            haveCodings = true;
            for (std::string_view member : listMembers(value))
                codings.push_back(text::lower(member));
        } else if (lowerName == "expect") {
            head.expectsContinue = !http10 && text::lower(value) == "100-continue";
        }
    }
    if (haveCodings) {
        // Chunks alone are decoded; a length beside them could be read two ways.
        if (length || codings.empty()) return refuse(400), std::nullopt;
        if (codings.size() != 1 || codings.front() != "chunked") return refuse(501), std::nullopt;
        head.chunked = true;
    }
    head.length = length.value_or(0);
    if (head.length > limits_.maxBody) return refuse(413), std::nullopt;
    return head;
}

bool RequestFramer::readChunks() {
    // Only whole chunks move chunkPos_ on, so each byte is decoded once. The bytes left unread
    // are at most one chunk line and one chunk; the chunk lines around small chunks may outgrow
    // the body, but not without end.
    const std::size_t from = head_->size;
    const std::size_t maxRead = 2 * limits_.maxBody + kMaxChunkLine;
    while (true) {
        auto line = lineAt(buffer_, chunkPos_);
        if (!line) {
            if (buffer_.size() - chunkPos_ > kMaxChunkLine) return refuse(400), false;
            return false;
        }
        if (line->second - chunkPos_ > kMaxChunkLine) return refuse(400), false;
        const std::string_view sizeText = trimBlanks(line->first.substr(0, line->first.find(';')));
        if (sizeText.empty() || sizeText.size() > 8) return refuse(400), false;
        std::size_t size = 0;
        for (char c : sizeText) {
            const int v = hexValue(c);
            if (v < 0) return refuse(400), false;
            size = size * 16 + static_cast<std::size_t>(v);
        }
        std::size_t pos = line->second;
        if (size == 0) {
            // Trailer lines up to an empty line; they are read and dropped.
            while (true) {
                auto trailer = lineAt(buffer_, pos);
                if (!trailer) {
                    if (buffer_.size() - pos > limits_.maxHead) return refuse(431), false;
                    return false;
                }
                pos = trailer->second;
                if (trailer->first.empty()) break;
                if (pos - line->second > limits_.maxHead) return refuse(431), false;
            }
            chunkPos_ = pos;
            return true;
        }
        if (chunkBody_.size() + size > limits_.maxBody) return refuse(413), false;
        if (buffer_.size() < pos + size + 1) return false;
        std::size_t after = pos + size;
        if (buffer_[after] == '\r') {
            if (buffer_.size() < after + 2) return false;
            ++after;
        }
        if (buffer_[after] != '\n') return refuse(400), false;
        chunkBody_.append(buffer_, pos, size);
        chunkPos_ = after + 1;
        if (chunkPos_ - from > maxRead) return refuse(413), false;
    }
}

std::optional<std::string> RequestFramer::next() {
    if (refusal_) return std::nullopt;
    if (!head_) {
        // Empty lines before a request line are passed over.
        const std::size_t start = buffer_.find_first_not_of("\r\n");
        buffer_.erase(0, start == std::string::npos ? buffer_.size() : start);
        if (buffer_.empty()) return std::nullopt;
        head_ = readHead();
        if (!head_) return std::nullopt;
        chunkPos_ = head_->size;
    }
    std::string packet;
    if (head_->chunked) {
        if (!readChunks()) return std::nullopt;
        packet = buffer_.substr(0, head_->size) + chunkBody_;
        buffer_.erase(0, chunkPos_);
        chunkBody_.clear();
    } else {
        const std::size_t total = head_->size + head_->length;
        if (buffer_.size() < total) return std::nullopt;
        packet = buffer_.substr(0, total);
        buffer_.erase(0, total);
    }
    head_.reset();
    headScan_ = 0;
    continueSent_ = false;
    return packet;
}

} // namespace bvs::listener

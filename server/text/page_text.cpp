// Text helpers of the page kit (see page_text.h).
#include "text/page_text.h"

#include "text/utf8.h"

#include <cstdint>
#include <cstring>

std::string crlfLines(std::initializer_list<std::string_view> lines) {
    std::string out;
    std::size_t size = 0;
    for (std::string_view line : lines)
        size += line.size() + 2;
    out.reserve(size);
    for (std::string_view line : lines) {
        out += line;
        out += "\r\n";
    }
    return out;
}

// UTF-8.

std::string validUtf8(std::string text) {
    // Pages are mostly ASCII: looked at eight bytes at a time, up to the first byte that is not.
    std::size_t at = 0;
    for (; at + 8 <= text.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + at, 8);
        if ((word & 0x8080808080808080ull) != 0) break;
    }
    // The rest checked as UTF-8, up to the first byte that is no part of it.
    const std::string_view view = text;
    while (at < view.size()) {
        if (static_cast<unsigned char>(view[at]) < 0x80) {
            ++at;
        } else if (const auto decoded = bvs::text::decodeUtf8(view.substr(at))) {
            at += decoded->second;
        } else {
            break;
        }
    }
    if (at == view.size()) return text;

    std::string out;
    out.reserve(text.size() + 16);
    out.append(view, 0, at);
    while (at < view.size()) {
        if (const auto decoded = bvs::text::decodeUtf8(view.substr(at))) {
            out.append(view, at, decoded->second);
            at += decoded->second;
        } else {
            out += "\xEF\xBF\xBD"; // U+FFFD
            ++at;
        }
    }
    return out;
}

std::size_t characterCount(std::string_view text) {
    std::size_t count = 0;
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    return count;
}

std::string firstCharacters(std::string_view text, std::size_t count) {
    std::size_t i = 0;
    for (std::size_t n = 0; i < text.size() && n < count; ++n) {
        ++i;
        // Continuation bytes belong to the character before them.
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            ++i;
    }
    return std::string(text.substr(0, i));
}

// Text helper.

std::string blankIfEmpty(const std::optional<std::string>& value) {
    return value && !value->empty() ? *value : std::string(" ");
}

std::string blankIfEmpty(std::string_view value) {
    return value.empty() ? std::string(" ") : std::string(value);
}

bvs::dao::Variant blankIfEmpty(const bvs::dao::Variant& value) {
    if (value.isNull() || (value.isText() && value.text().empty())) return bvs::dao::Variant(" ");
    return value;
}

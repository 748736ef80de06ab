// The text of the Windows-1252 code page (see code_page.h).
#include "text/code_page.h"
#include "text/errors.h"
#include "text/text_helpers.h"

#include "text/utf8.h"

#include <charconv>

namespace kst {
namespace {

// Letter case of Windows-1252: ASCII, the Latin-1 letters and the four letter pairs of the
// page's 0x80..0x9F row.
char32_t upperCp(char32_t c) {
    if (c >= 'a' && c <= 'z') return c - 32;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
    switch (c) {
    case 0xFF:
        return 0x178;
    case 0x161:
        return 0x160;
    case 0x153:
        return 0x152;
    case 0x17E:
        return 0x17D;
    default:
        return c;
    }
}

char32_t lowerCp(char32_t c) {
    if (c >= 'A' && c <= 'Z') return c + 32;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
    switch (c) {
    case 0x178:
        return 0xFF;
    case 0x160:
        return 0x161;
    case 0x152:
        return 0x153;
    case 0x17D:
        return 0x17E;
    default:
        return c;
    }
}

// The characters of the code page's 0x80..0x9F row; 0 marks the five codes the page leaves
// undefined, which stand for the control character of the same number.
constexpr char32_t kCp1252Row80[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

} // namespace

// Code points stand in for the characters of the code page. Bytes that are not valid UTF-8 are
// carried as U+DC80..U+DCFF so that they come back unchanged.
std::u32string toCodePoints(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        int len = c < 0x80           ? 1
                  : (c >> 5) == 0x6  ? 2
                  : (c >> 4) == 0xE  ? 3
                  : (c >> 3) == 0x1E ? 4
                                     : 0;
        char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        bool ok = len > 0 && i + len <= s.size();
        for (int k = 1; ok && k < len; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80)
                ok = false;
            else
                cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms, surrogates and values beyond Unicode are not valid UTF-8.
        if (ok && ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) ||
                   (len == 4 && cp < 0x10000) || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF))
            ok = false;
        if (ok) {
            out += cp;
            i += len;
        } else {
            out += char32_t(0xDC00 + c);
            ++i;
        }
    }
    return out;
}

std::string fromCodePoints(std::u32string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char32_t cp : s) {
        if (cp >= 0xDC80 && cp <= 0xDCFF) {
            out += char(cp - 0xDC00);
        } else {
            bvs::text::appendUtf8(out, cp);
        }
    }
    return out;
}

// The character of a code-page code (0..255).
char32_t fromCodePage(unsigned code) {
    if (code >= 0x80 && code <= 0x9F && kCp1252Row80[code - 0x80] != 0)
        return kCp1252Row80[code - 0x80];
    return char32_t(code);
}

// The code-page code of a character; a character the page does not hold reads as "?".
unsigned toCodePage(char32_t c) {
    if (c >= 0xDC80 && c <= 0xDCFF) return unsigned(c - 0xDC00); // a byte carried as it came
    for (unsigned i = 0; i < 32; ++i)
        if (kCp1252Row80[i] == c && c != 0) return 0x80 + i;
    if (c >= 0x80 && c <= 0x9F) return kCp1252Row80[c - 0x80] == 0 ? unsigned(c) : unsigned('?');
    return c <= 0xFF ? unsigned(c) : unsigned('?');
}

std::u32string upperCps(std::u32string s) {
    for (auto& c : s)
        c = upperCp(c);
    return s;
}

std::u32string lowerCps(std::u32string s) {
    for (auto& c : s)
        c = lowerCp(c);
    return s;
}

namespace {

// A signed decimal number of the type's range: optional sign, digits, nothing else.
template <typename Int> std::optional<Int> parseInteger(std::string_view text) {
    if (text.empty()) return std::nullopt;
    const char* b = text.data();
    const char* e = b + text.size();
    if (*b == '+') {
        ++b; // from_chars takes a minus sign only
        if (b != e && *b == '-') return std::nullopt;
    }
    if (b == e || (*b == '-' && b + 1 == e)) return std::nullopt;
    Int v = 0;
    auto [p, ec] = std::from_chars(b, e, v);
    if (ec != std::errc() || p != e) return std::nullopt;
    return v;
}

} // namespace

std::optional<int32_t> parseInt32(std::string_view text) {
    return parseInteger<int32_t>(text);
}

std::optional<int64_t> parseInt64(std::string_view text) {
    return parseInteger<int64_t>(text);
}

std::string trimControls(std::string_view text) {
    size_t b = 0, e = text.size();
    while (b < e && static_cast<unsigned char>(text[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ')
        --e;
    return std::string(text.substr(b, e - b));
}

bool IsTrueText(std::string_view text) {
    return kst::sameText(text, "TRUE") || text == "-1";
}

int ArgumentAsInteger(std::string_view text) {
    std::string_view s = text;
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    int value = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (s.empty() || ec != std::errc() || p != s.data() + s.size())
        throw EngineError("'" + std::string(text) + "' is not a valid integer value", 0,
                          "ArgumentAsInteger");
    return value;
}

int compareCodePage(std::string_view a, std::string_view b) {
    const std::u32string x = toCodePoints(a), y = toCodePoints(b);
    // The page's code, or a key above every code for a character outside the page.
    const auto key = [](char32_t c) -> uint32_t {
        const unsigned code = toCodePage(c);
        return code == '?' && c != U'?' ? 0x100 + uint32_t(c) : code;
    };
    for (size_t i = 0; i < x.size() && i < y.size(); ++i)
        if (key(x[i]) != key(y[i])) return key(x[i]) < key(y[i]) ? -1 : 1;
    return x.size() == y.size() ? 0 : x.size() < y.size() ? -1 : 1;
}

std::string ansiUpperCase(std::string_view text) {
    return fromCodePoints(upperCps(toCodePoints(text)));
}

std::string ansiLowerCase(std::string_view text) {
    return fromCodePoints(lowerCps(toCodePoints(text)));
}

} // namespace kst

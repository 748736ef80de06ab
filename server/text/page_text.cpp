// Text helpers of the page kit (see page_text.h).
#include "text/page_text.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iconv.h>
#include <stdexcept>
#include <utility>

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

// Windows-1252.

namespace {

/// Decodes one UTF-8 sequence at the start of `text`: its code point and length, or nothing
/// when the bytes are not a valid sequence.
std::optional<std::pair<char32_t, std::size_t>> decodeUtf8(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t len;
    char32_t cp;
    if (lead < 0x80) return std::pair<char32_t, std::size_t>(lead, 1);
    if (lead >= 0xC2 && lead <= 0xDF)
        len = 2, cp = lead & 0x1F;
    else if (lead >= 0xE0 && lead <= 0xEF)
        len = 3, cp = lead & 0x0F;
    else if (lead >= 0xF0 && lead <= 0xF4)
        len = 4, cp = lead & 0x07;
    else
        return std::nullopt;
    if (text.size() < len) return std::nullopt;
    for (std::size_t i = 1; i < len; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
        cp = (cp << 6) | (byte(i) & 0x3F);
    }
    const char32_t minimum = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    return std::pair<char32_t, std::size_t>(cp, len);
}

/// One iconv conversion, closed when it goes.
class Converter {
  public:
    Converter() : cd_(iconv_open("WINDOWS-1252", "UTF-8")) {
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error("iconv cannot convert UTF-8 to WINDOWS-1252");
    }
    ~Converter() { iconv_close(cd_); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    iconv_t get() const { return cd_; }

  private:
    iconv_t cd_; ///< the conversion descriptor
};

} // namespace

std::string toWindows1252(std::string_view utf8) {
    // Pages are mostly ASCII, which both encodings share: looked at eight bytes at a time.
    bool ascii = true;
    std::size_t i = 0;
    for (; ascii && i + 8 <= utf8.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, utf8.data() + i, 8);
        ascii = (word & 0x8080808080808080ull) == 0;
    }
    for (; ascii && i < utf8.size(); ++i)
        ascii = static_cast<unsigned char>(utf8[i]) < 0x80;
    if (ascii) return std::string(utf8);

    Converter converter;
    std::string out;
    out.reserve(utf8.size());
    char* in = const_cast<char*>(utf8.data());
    std::size_t inLeft = utf8.size();
    while (inLeft > 0) {
        char buffer[4096];
        char* o = buffer;
        std::size_t outLeft = sizeof buffer;
        const std::size_t result = iconv(converter.get(), &in, &inLeft, &o, &outLeft);
        out.append(buffer, static_cast<std::size_t>(o - buffer));
        if (result != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
        // A character without a Windows-1252 byte, or bytes that are not UTF-8.
        if (auto decoded = decodeUtf8(std::string_view(in, inLeft))) {
            out += "&#" + std::to_string(static_cast<unsigned long>(decoded->first)) + ";";
            in += decoded->second;
            inLeft -= decoded->second;
        } else {
            out += '?';
            ++in;
            --inLeft;
        }
    }
    return out;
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

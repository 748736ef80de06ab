// GUID texts and their packed form. See guid.h.
#include "msi/guid.h"

#include "text/ascii.h"

#include <cctype>

namespace bvs::msi {
namespace {

bool hexDigit(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// The 32 digits of a GUID in order, upper case.
std::string digits(std::string_view guid) {
    std::string out;
    for (char c : guid)
        if (hexDigit(c)) out += text::upperChar(c);
    return out;
}

// Packing is its own inverse on the 32 digits: reverse 8, 4, 4, then swap the pairs of the rest.
std::string shuffle(const std::string& d) {
    std::string out(d.rbegin() + 24, d.rend());   // digits 0..7 reversed
    out.append(d.rbegin() + 20, d.rbegin() + 24); // digits 8..11 reversed
    out.append(d.rbegin() + 16, d.rbegin() + 20); // digits 12..15 reversed
    for (size_t i = 16; i < 32; i += 2) {
        out += d[i + 1];
        out += d[i];
    }
    return out;
}

} // namespace

bool isGuid(std::string_view s) {
    if (s.size() != 38 || s.front() != '{' || s.back() != '}') return false;
    for (size_t i = 1; i < 37; ++i) {
        const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
        if (dash ? s[i] != '-' : !hexDigit(s[i])) return false;
    }
    return true;
}

std::string packGuid(std::string_view guid) {
    if (!isGuid(guid)) return {};
    return shuffle(digits(guid));
}

std::string unpackGuid(std::string_view packed) {
    if (packed.size() != 32) return {};
    for (char c : packed)
        if (!hexDigit(c)) return {};
    const std::string d = shuffle(digits(packed));
    return "{" + d.substr(0, 8) + "-" + d.substr(8, 4) + "-" + d.substr(12, 4) + "-" +
           d.substr(16, 4) + "-" + d.substr(20) + "}";
}

} // namespace bvs::msi

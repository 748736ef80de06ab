// Letter case for names and keywords: registry and value names, file names on the emulated
// drives, HTTP header names, settings, script keywords; and the blanks around a setting's text.
// Only ASCII letters and blanks are touched; bytes above 127 (UTF-8 sequences) are kept as they
// are, so these never damage text.
#pragma once

#include <string>
#include <string_view>

namespace bvs::text {

/// ASCII lower case of one character.
inline char lowerChar(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

/// ASCII upper case of one character.
inline char upperChar(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

/// The text with its ASCII letters lower-cased.
inline std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = lowerChar(c);
    return out;
}

/// The text with its ASCII letters upper-cased.
inline std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = upperChar(c);
    return out;
}

/// Equal without regard to ASCII letter case.
inline bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lowerChar(a[i]) != lowerChar(b[i])) return false;
    return true;
}

/// The text without the blanks (spaces and tabs) at either end.
inline std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

} // namespace bvs::text

// Small text helpers shared by the setup engine's units: letter case (ASCII, as the engine's
// names and keywords are), comparisons and replacements without regard to case, and line
// splitting. Script text is UTF-8; bytes above 127 are never changed by these helpers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "text/ascii.h"

namespace kst {

/// ASCII upper case of one character.
inline char upperChar(char c) {
    return bvs::text::upperChar(c);
}

/// The text with its ASCII letters upper-cased.
inline std::string upperCase(std::string_view s) {
    return bvs::text::upper(s);
}

/// The text with its ASCII letters lower-cased.
inline std::string lowerCase(std::string_view s) {
    return bvs::text::lower(s);
}

/// Equal without regard to (ASCII) case.
inline bool sameText(std::string_view a, std::string_view b) {
    return bvs::text::iequals(a, b);
}

/// Position of the first occurrence of `what` in `text` at or after `from`, without regard
/// to case; npos when there is none.
inline size_t findNoCase(std::string_view text, std::string_view what, size_t from = 0) {
    if (what.empty()) return from <= text.size() ? from : std::string_view::npos;
    for (size_t i = from; i + what.size() <= text.size(); ++i) {
        size_t j = 0;
        while (j < what.size() && upperChar(text[i + j]) == upperChar(what[j]))
            ++j;
        if (j == what.size()) return i;
    }
    return std::string_view::npos;
}

/// Replaces every occurrence of `what` (without regard to case) by `with`, left to right;
/// replaced text is not searched again.
inline std::string replaceAllNoCase(std::string_view text, std::string_view what,
                                    std::string_view with) {
    if (what.empty()) return std::string(text);
    std::string out;
    size_t pos = 0;
    for (size_t hit; (hit = findNoCase(text, what, pos)) != std::string_view::npos;
         pos = hit + what.size()) {
        out.append(text.substr(pos, hit - pos));
        out.append(with);
    }
    out.append(text.substr(pos));
    return out;
}

/// Replaces every occurrence of `what` (with case) by `with`, left to right.
inline std::string replaceAll(std::string_view text, std::string_view what, std::string_view with) {
    if (what.empty()) return std::string(text);
    std::string out;
    size_t pos = 0;
    for (size_t hit; (hit = text.find(what, pos)) != std::string_view::npos;
         pos = hit + what.size()) {
        out.append(text.substr(pos, hit - pos));
        out.append(with);
    }
    out.append(text.substr(pos));
    return out;
}

} // namespace kst

// Text cut at a separator character: lists in property values ("a;b"), NUL-separated lists of
// multi-strings and argument lists, tab-separated records.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace bvs::text {

/// The parts of `text` between the separators, in order; with `keepEmpty` false, empty parts
/// are left out (and an empty text has none).
inline std::vector<std::string> split(std::string_view text, char separator,
                                      bool keepEmpty = true) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t end = text.find(separator, start);
        const std::string_view part = text.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (keepEmpty || !part.empty()) parts.emplace_back(part);
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

} // namespace bvs::text

// SQL identifiers as text: a table or column name quoted for SQLite, whatever it holds, so a
// name never changes what a statement does.
#pragma once

#include <string>
#include <string_view>

namespace bvs::text {

/// `name` in double quotes, each quote inside it doubled.
inline std::string quoteIdent(std::string_view name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

} // namespace bvs::text

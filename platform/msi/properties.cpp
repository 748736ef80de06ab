// Properties and formatted text. See properties.h.
#include "msi/properties.h"

#include "text/split.h"

namespace bvs::msi {

// The lookup takes a string_view without building a std::string, because the map's comparator is
// std::less<>. A missing name yields "", just as a property set to "" would, since set never
// stores an empty value.
std::string Properties::get(std::string_view name) const {
    auto it = values_.find(name);
    return it == values_.end() ? std::string() : it->second;
}

void Properties::set(std::string_view name, std::string_view value) {
    // An empty value erases the entry instead of storing it, so has() and all() only ever see
    // non-empty values. Clearing a name that is not set does nothing.
    if (value.empty()) {
        auto it = values_.find(name);
        if (it != values_.end()) values_.erase(it);
        return;
    }
    values_.insert_or_assign(std::string(name), std::string(value));
}

std::set<std::string> hiddenProperties(const Properties& properties) {
    // Each piece between ";" becomes one name. The set drops duplicate names and sorts the rest.
    const auto names = text::split(properties.get("MsiHiddenProperties"), ';', false);
    return std::set<std::string>(names.begin(), names.end());
}

std::string formatText(std::string_view text, const Properties& properties,
                       const FormatLookups& lookups) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '[') {
            out += text[i++];
            continue;
        }
        // Example: "a[b[X]" with X = "1" gives "a[b1". At the first "[", another "[" comes before
        // the "]", so that "[" is copied as written and the inner "[X]" is resolved.
        const size_t close = text.find(']', i + 1);
        const size_t nextOpen = text.find('[', i + 1);
        // "[\[]" and "[\]]" name a bracket; otherwise a reference ends at the first "]".
        const bool escapedClose = i + 3 < text.size() && text[i + 1] == '\\' && text[i + 3] == ']';
        if (!escapedClose && (close == std::string_view::npos || close == i + 1 ||
                              (nextOpen != std::string_view::npos && nextOpen < close))) {
            out += text[i++];
            continue;
        }
        if (escapedClose) {
            out += text[i + 2];
            i += 4;
            continue;
        }
        // close > i+1 here, so inner is never empty and inner[0] can be read.
        const std::string_view inner = text.substr(i + 1, close - i - 1);
        if (inner == "~")
            out += '\0';
        else if (inner[0] == '#')
            out += lookups.file ? lookups.file(inner.substr(1)) : std::string();
        else if (inner[0] == '$')
            out += lookups.component ? lookups.component(inner.substr(1)) : std::string();
        else
            out += properties.get(inner);
        // Scanning resumes in text, not in out, so a substituted value is never scanned for
        // references again.
        i = close + 1;
    }
    return out;
}

} // namespace bvs::msi

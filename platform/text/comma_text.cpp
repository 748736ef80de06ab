// Comma text (see comma_text.h).
#include "text/comma_text.h"

namespace bvs::text {

std::string delimitedText(const std::vector<std::string>& items, char delimiter) {
    // Written as "" because an empty line would parse back as no items at all.
    if (items.size() == 1 && items[0].empty()) return "\"\"";
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) out += delimiter;
        const std::string& item = items[i];
        bool quote = false;
        // Bytes above 127 compare as unsigned, so they never force quotes. An empty item among
        // others stays unquoted: {"a",""} gives "a,".
        for (unsigned char c : item)
            if (c <= ' ' || c == '"' || c == static_cast<unsigned char>(delimiter)) quote = true;
        if (!quote) {
            out += item;
            continue;
        }
        out += '"';
        for (char c : item) {
            // Inner quotes are doubled: x"y is written as "x""y".
            if (c == '"') out += '"';
            out += c;
        }
        out += '"';
    }
    return out;
}

std::string commaText(const std::vector<std::string>& items) {
    return delimitedText(items, ',');
}

std::vector<std::string> parseCommaText(std::string_view text) {
    std::vector<std::string> items;
    size_t p = 0;
    const auto atBlank = [&] {
        return p < text.size() && static_cast<unsigned char>(text[p]) <= ' ';
    };
    while (atBlank())
        ++p;
    while (p < text.size()) {
        std::string item;
        if (text[p] == '"') {
            ++p;
            while (p < text.size()) {
                if (text[p] == '"') {
                    // A doubled quote is one literal quote and a lone quote closes the item; an
                    // item whose quote never closes takes the rest of the text.
                    if (p + 1 < text.size() && text[p + 1] == '"') {
                        item += '"';
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                item += text[p++];
            }
        } else {
            const size_t start = p;
            // An unquoted item ends at a blank or a comma.
            while (p < text.size() && static_cast<unsigned char>(text[p]) > ' ' && text[p] != ',')
                ++p;
            item.assign(text.substr(start, p - start));
        }
        items.push_back(std::move(item));
        while (atBlank())
            ++p;
        if (p < text.size() && text[p] == ',') {
            // A trailing comma means a last empty item, so "a," parses back to {"a",""}.
            if (p + 1 == text.size()) items.emplace_back();
            do
                ++p;
            while (atBlank());
        }
    }
    return items;
}

} // namespace bvs::text

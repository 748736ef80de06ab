// What the product's plug-ins share (see plugin_support.h).
#include "plugin_support.h"

#include "text/ascii.h"
#include "text/comma_text.h"
#include "text/split.h"

#include <cstring>
#include <exception>

namespace bvs::plugins {

// Reads the list as NAME,VALUE pairs; a trailing name without a value is dropped, so "A,1,B"
// defines only A.
Variables::Variables(std::string_view commaText) {
    const std::vector<std::string> list = text::parseCommaText(commaText);
    for (size_t i = 0; i + 1 < list.size(); i += 2)
        items_.emplace_back(list[i], list[i + 1]);
}

// The first name that matches without regard to case wins; a missing name and an empty value both
// give "", so callers use has to tell them apart.
std::string Variables::get(std::string_view name) const {
    for (const auto& [n, v] : items_)
        if (text::iequals(n, name)) return v;
    return {};
}

bool Variables::has(std::string_view name) const {
    for (const auto& item : items_)
        if (text::iequals(item.first, name)) return true;
    return false;
}

// An existing variable keeps the letter case of its name and its place in the order; only a new
// name is stored upper-cased and appended.
void Variables::set(std::string_view name, std::string value) {
    for (auto& [n, v] : items_)
        if (text::iequals(n, name)) {
            v = std::move(value);
            return;
        }
    items_.emplace_back(text::upper(name), std::move(value));
}

void Variables::maskAssignments(std::string_view name, std::string_view mask) {
    const std::string key = text::upper(name) + "=";
    for (auto& item : items_) {
        std::string& value = item.second;
        // The search runs again on an upper-cased copy on each pass, because each replacement
        // changes the value's length.
        for (size_t at = 0; (at = text::upper(value).find(key, at)) != std::string::npos;) {
            size_t start = at + key.size(), end;
            if (at > 0 && value[at - 1] == '"') { // the whole assignment quoted: "NAME=a b"
                end = value.find('"', start);
            } else if (start < value.size() && value[start] == '"') {
                end = value.find('"', ++start);
            } else {
                end = value.find_first_of(" \t", start);
            }
            // A value with no closing quote or blank is masked up to its end.
            if (end == std::string::npos) end = value.size();
            value.replace(start, end - start, mask);
            // Resuming after the mask keeps a mask that itself holds "NAME=" from being matched
            // again, so "X ADMINPASSWORD=secret Y" becomes "X ADMINPASSWORD=*** Y" once.
            at = start + mask.size();
        }
    }
}

// With "$A$B$", where only B exists, "A" is no variable, so "$" is written and the scan restarts
// at the second '$', giving "$A" followed by B's value.
std::string Variables::expand(std::string_view in) const {
    std::string out;
    size_t p = 0;
    while (p < in.size()) {
        const size_t open = in.find('$', p);
        const size_t close = open == std::string_view::npos ? open : in.find('$', open + 1);
        // A lone '$' with no partner ends the scan, and the rest is copied as it stands.
        if (close == std::string_view::npos) break;
        const std::string_view name = in.substr(open + 1, close - open - 1);
        out.append(in.substr(p, open - p));
        if (!name.empty() && has(name)) {
            out += get(name);
            p = close + 1;
        } else {
            out += '$';
            p = open + 1;
        }
    }
    out.append(in.substr(p));
    return out;
}

std::string Variables::text() const {
    std::vector<std::string> list;
    for (const auto& [n, v] : items_) {
        list.push_back(n);
        list.push_back(v);
    }
    return text::commaText(list);
}

namespace {

std::string failure; // why the last first call failed

} // namespace

const char* lastFailure() {
    return failure.c_str();
}

int32_t runPlugin(const char* variables, const char* parameters, KstPluginProgress progress,
                  char* buffer, Body body) {
    // Shared by both calls: the second call copies it with its terminator, so buffer needs room
    // for the answer's length plus one.
    static std::string answer; // the first call's answer, which the second hands over
    if (buffer) {
        std::memcpy(buffer, answer.c_str(), answer.size() + 1);
        return static_cast<int32_t>(answer.size());
    }
    failure.clear();
    try {
        Variables vars(variables ? variables : "");
        std::vector<std::string> fields;
        // Fields are split before expansion, so a value holding a comma stays within its field.
        for (const std::string& raw : text::split(parameters ? parameters : "", ','))
            fields.push_back(vars.expand(raw));
        body(vars, fields, progress);
        answer = vars.text();
        return static_cast<int32_t>(answer.size());
    } catch (const std::exception& e) {
        failure = e.what();
        return -1;
    }
}

std::string field(const std::vector<std::string>& fields, size_t n) {
    return n < fields.size() ? fields[n] : std::string();
}

} // namespace bvs::plugins

// Text helpers of the page kit: joining page lines with CR LF, the Windows-1252 bytes a page is
// sent as, and the single blank that stands for an empty value.
#pragma once

#include "dao/dao.h"

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

/// The lines joined, each followed by CR LF.
std::string crlfLines(std::initializer_list<std::string_view> lines);

/// UTF-8 text as Windows-1252 bytes; a character without a Windows-1252 byte becomes a numeric
/// character reference, an invalid UTF-8 byte a question mark.
std::string toWindows1252(std::string_view utf8);

/// A single blank for Null or an empty text, else the text unchanged.
std::string blankIfEmpty(const std::optional<std::string>& value);
std::string blankIfEmpty(std::string_view value);
inline std::string blankIfEmpty(const std::string& value) {
    return blankIfEmpty(std::string_view(value));
}
inline std::string blankIfEmpty(const char* value) {
    return blankIfEmpty(std::string_view(value));
}
/// A database value: a single blank for Null or empty text; numbers and other texts unchanged.
bvs::dao::Variant blankIfEmpty(const bvs::dao::Variant& value);

// Text helpers of the page kit: joining page lines with CR LF, the UTF-8 bytes a page is sent
// as, counting and cutting UTF-8 text by characters, and the single blank that stands for an
// empty value.
#pragma once

#include "dao/dao.h"

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

/// The lines joined, each followed by CR LF.
std::string crlfLines(std::initializer_list<std::string_view> lines);

/// The text as the UTF-8 bytes a page is sent as: every byte that is no part of a valid UTF-8
/// sequence becomes U+FFFD, the replacement character, so a page always is valid UTF-8. A text
/// that is valid already (most pages are all ASCII) is only read and handed back as it is.
std::string validUtf8(std::string text);

/// The number of characters of a UTF-8 text (its bytes that do not continue a character).
std::size_t characterCount(std::string_view text);

/// The first `count` characters of a UTF-8 text (a character is never cut in two).
std::string firstCharacters(std::string_view text, std::size_t count);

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

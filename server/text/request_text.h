// Text helpers of the request road: the request's bytes as text, decoding of form values and
// escapes, replacing text, and the numbers of a page token (the number after its page code,
// the "|" fields). None keeps state; the failures they raise end the request in the request
// error trap of the packet entry. The request itself is read once, by http/request.h, which
// uses these.
//
// Requests arrive as UTF-8 bytes (the pages declare UTF-8, so browsers send their forms, queries
// and paths in it); requestText turns them into text, and the bytes that %XX escapes spell are
// read the same way. A byte that is no part of valid UTF-8 is taken as the Windows-1252
// character it is, as a client that sends that older character set means it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bvs {

/// One Windows-1252 byte as UTF-8 text (the five unassigned bytes map to the control
/// characters of the same number, as Windows does).
std::string cp1252Char(unsigned char byte);

/// Bytes a client sent as UTF-8 text: each valid UTF-8 sequence stays as it is, each other byte
/// becomes the Windows-1252 character it is.
std::string requestText(std::string_view bytes);

/// Decodes the %XX escapes of a text in one left-to-right pass; a produced "%" is not read
/// again. A "%" without two hex digits after it (also one cut short at the end of the text)
/// fails with Type mismatch. The bytes the escapes spell are read as
/// requestText reads them (UTF-8, else Windows-1252 byte by byte).
std::string urlDecode(std::string_view text);

/// Decodes a form value: every "+" becomes a blank, then the escapes are decoded.
std::string formDecode(std::string_view text);

/// Replaces every occurrence of `search` (not empty) by `replacement`, searching on after each
/// inserted replacement. compareMode 0 compares exactly, 1 without regard to (ASCII) case. An
/// absent text gives an absent text.
std::optional<std::string> replaceText(const std::optional<std::string>& text,
                                       std::string_view search, std::string_view replacement,
                                       int compareMode);

/// The text with every CR and every LF replaced by a blank.
std::string flattenLineBreaks(std::string_view text);

/// The text without its trailing characters whose code is below 33.
std::string trimControlChars(std::string_view text);

/// The number that follows the token's first 8 characters, read as `Val` reads it and rounded
/// halves to even (Overflow when it does not fit 32 bits).
std::int32_t pageCodeValue(std::string_view token);

/// The number in the token's second "|"-separated field; 0 when there is none or on failure.
std::int32_t pipeFieldValue(std::string_view token);

/// The first occurrence of `needle` in `hay` compared without regard to ASCII case, or npos.
size_t findNoCase(std::string_view hay, std::string_view needle, size_t from = 0);

/// The text with blanks removed at both ends.
std::string trimBlank(std::string_view text);

/// The text upper-cased (ASCII letters).
std::string upperAscii(std::string_view text);

} // namespace bvs

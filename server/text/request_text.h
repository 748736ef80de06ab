// Text helpers of the request road: decoding of form values and escapes, replacing text, and
// picking single values (page token, page number, "|" fields, dates, search text) out of the
// text of one request. None keeps state; the failures they raise end the request in the
// request error trap of the packet entry.
//
// Requests arrive as UTF-8 bytes (the pages declare UTF-8, so browsers send their forms, queries
// and paths in it); the packet entry turns them into text with requestText before these helpers
// see them, and the bytes that %XX escapes spell are read the same way. A byte that is no part
// of valid UTF-8 is taken as the Windows-1252 character it is, as a client that sends that
// older character set means it.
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
/// again. A "%" standing second-to-last takes the one character after it. A "%" without hex
/// digits after it fails with Type mismatch. The bytes the escapes spell are read as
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

/// Whether "00000017" occurs within the first 30 characters of the request.
bool isSearchRequest(std::string_view request);

/// The characters from `start` (1-based) up to the first blank at or after it; "000" when no
/// blank follows or `start` is not within the text.
std::string readPageToken(std::string_view request, long start);

/// The number that follows the token's first 8 characters, read as `Val` reads it and rounded
/// halves to even (Overflow when it does not fit 32 bits).
std::int32_t pageCodeValue(std::string_view token);

/// The number in the token's second "|"-separated field; 0 when there is none or on failure.
std::int32_t pipeFieldValue(std::string_view token);

/// The start-date text of a date-range post (after "DateSelect": the value after the first
/// "=" that follows the first "&", up to the next "&"), decoded as a form value: "+" is a
/// blank and %XX the character it spells, as browsers send "1/6/2026 12:00". A value whose
/// escapes cannot be decoded is given as sent.
std::string readStartDate(std::string_view request);

/// The end-date text of a date-range post (after "enddate=" up to the next "&" or the end),
/// decoded as readStartDate decodes; empty when the post has no "enddate=".
std::string readEndDate(std::string_view request);

/// The parameter of a GET request: the decoded request's text after its first "=" up to the
/// next blank; a single blank when it has no "=". An "=" without a blank after it fails.
std::string requestParameter(std::string_view request);

/// The header lines of a request, up to the empty line that ends them (without it; lines end in
/// CR LF or LF). A request without an empty line gives its first line when that starts with an
/// HTTP method, else the empty text: the form body, which may hold passwords, is never part of
/// the result.
std::string requestHeadLines(std::string_view request);

/// The body of a request: the text after the empty line that ends its head (lines end in CR LF
/// or LF); empty when the request has no empty line. The listener hands on every request as its
/// head followed by exactly its body, so this is the one body the request carries.
std::string_view requestBody(std::string_view request);

/// The decoded values of a request's form body (requestBody), numbered from 1 (position 0
/// exists and is empty). A Keep-Alive line must hold a whole number from -32768 to 32767, else
/// the parse fails; the length of the body is the listener's to check.
std::vector<std::string> parseFormValues(std::string_view request);

/// Whether a form (a body, or a query without its "?") carries `keyword` as a field: a field
/// named exactly so, or the forms' hidden page field "Page" valued exactly so, as the fields
/// were sent. A keyword is never a piece of some other text, nor a value a user typed.
bool hasFormField(std::string_view form, std::string_view keyword);

/// The value of the first field of a form named exactly `name`, as it was sent (not decoded);
/// absent when no field has the name.
std::optional<std::string_view> formFieldText(std::string_view form, std::string_view name);

/// The first occurrence of `needle` in `hay` compared without regard to ASCII case, or npos.
size_t findNoCase(std::string_view hay, std::string_view needle, size_t from = 0);

/// The text with blanks removed at both ends.
std::string trimBlank(std::string_view text);

/// The text upper-cased (ASCII letters).
std::string upperAscii(std::string_view text);

} // namespace bvs

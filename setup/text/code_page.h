// Script text as the Windows-1252 code page sees it. Script text is UTF-8; where the engine counts
// characters, changes letter case or compares texts it works on code points, with the case rules
// of the code page (ASCII and the Latin letters of that page); bytes that are not valid UTF-8
// pass through unchanged. Also the whole-number and flag readings of arguments that the executor
// and the statements share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kst {

/// The text as a signed 32-bit decimal number (optional sign, digits, nothing else); empty
/// when it is none or out of range.
std::optional<int32_t> parseInt32(std::string_view text);
/// The same for a signed 64-bit number.
std::optional<int64_t> parseInt64(std::string_view text);

/// The flag reading of an argument: "TRUE" in any case, or exactly "-1".
bool IsTrueText(std::string_view text);
/// An integer argument; text that is no signed 32-bit decimal number raises a failure.
int ArgumentAsInteger(std::string_view text);

/// The text without leading and trailing blanks and control characters (codes up to 32).
std::string trimControls(std::string_view text);

/// Compares two texts character by character on their code-page codes (a proper prefix is
/// smaller): negative, 0 or positive. Characters the page does not hold sort after all that it
/// holds, by their code points.
int compareCodePage(std::string_view a, std::string_view b);

/// Upper or lower case by the code page's rules (ASCII and the Latin letters of Windows-1252).
std::string ansiUpperCase(std::string_view text);
std::string ansiLowerCase(std::string_view text);

/// The code points of UTF-8 text; a byte that is not valid UTF-8 is carried as U+DC80..U+DCFF
/// so that it comes back unchanged.
std::u32string toCodePoints(std::string_view s);
/// UTF-8 text of code points (the carried bytes as they came).
std::string fromCodePoints(std::u32string_view s);
/// The character of a code-page code (0..255).
char32_t fromCodePage(unsigned code);
/// The code-page code of a character; a character the page does not hold reads as "?".
unsigned toCodePage(char32_t c);
/// Upper or lower case of each code point by the code page's rules.
std::u32string upperCps(std::u32string s);
std::u32string lowerCps(std::u32string s);

} // namespace kst

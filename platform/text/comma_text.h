// Comma text: a list written as one line, the form in which the setup engine hands its variables
// to a plug-in and takes them back (NAME,VALUE,NAME,VALUE,...). An item holding a blank, a
// control character, a double quote or the delimiter stands in double quotes, inner double
// quotes doubled.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace bvs::text {

/// The items joined by `delimiter`, quoted where they need it; one empty item gives "".
std::string delimitedText(const std::vector<std::string>& items, char delimiter);
/// delimitedText with ",".
std::string commaText(const std::vector<std::string>& items);
/// The items of comma text (the reverse of commaText, lenient as to blanks between items).
std::vector<std::string> parseCommaText(std::string_view text);

} // namespace bvs::text

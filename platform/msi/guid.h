// GUID texts as Windows Installer writes them: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in
// upper case, and the packed form (32 hexadecimal digits, no braces or dashes) that names the
// installer's registry keys.
#pragma once

#include <string>
#include <string_view>

namespace bvs::msi {

/// True for "{8-4-4-4-12}" hexadecimal text (either case).
bool isGuid(std::string_view text);

/// The packed form: the first three groups reversed digit by digit, each byte of the last two
/// groups with its two digits swapped, upper case. "" when `guid` is not a GUID.
std::string packGuid(std::string_view guid);

/// The braced form of a packed GUID; "" when `packed` is not 32 hexadecimal digits.
std::string unpackGuid(std::string_view packed);

} // namespace bvs::msi

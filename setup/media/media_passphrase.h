// The passwords of web media blocks as the script carries them. The build tool scrambles each
// block's password into the script's media password list; the engine finds a block's stored
// value and turns it back into the clear password just before extraction. Scrambling is
// obfuscation, not protection: anyone holding the setup can recover the password.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kst {

/// The stored value for `name` in a media password list (pairs of lines: block name, stored
/// value): the line after the first name line equal to `name` without regard to case; "" when
/// no name matches.
std::string FindMediaPassphrase(const std::vector<std::string>& list, std::string_view name);

/// The stored form of a clear password: two upper-case hexadecimal digits per byte, each byte
/// mixed with a fixed key.
std::string ScrambleMediaPassphrase(std::string_view clear);

/// The clear password of a stored value (half its length); "" for an empty value or one that is
/// not made of hexadecimal digit pairs.
std::string UnscrambleMediaPassphrase(std::string_view stored);

} // namespace kst

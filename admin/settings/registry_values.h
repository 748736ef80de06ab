// The administration program's access to its settings, the text values under
// HKLM\SOFTWARE\BVS (modReg). Every call is one registry operation of its own and runs no window
// events. A read that fails is told apart from a missing value, so that the form never takes
// an unreadable registry for empty settings and writes blanks over them.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace bvs::admin {

/// The key of the settings, below HKLM.
inline constexpr std::string_view kSettingsKey = "SOFTWARE\\BVS";

/// The registry could not be read (busy past its timeout, a damaged file): the value is unknown.
class RegistryReadError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

/// A value could not be written; the stored value is as it was.
class RegistryWriteError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

/// Writes `text` as the REG_SZ value `name`, creating the key when needed. A value already
/// stored keeps the spelling of its name. Throws RegistryWriteError.
void writeRegValue(std::string_view name, std::string_view text);

/// The text of the value `name`: empty for a missing key or value and for empty data. Throws
/// RegistryReadError when the registry cannot be read.
std::string readRegValue(std::string_view name);

} // namespace bvs::admin

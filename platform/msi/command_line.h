// The property command line of an install: "NAME=value" items separated by blanks. A value may
// be written in double quotes, in which "" stands for one quote; a quoted part may sit inside
// an unquoted value. A backslash is never an escape, so ARPINSTALLLOCATION="C:\x\" reads as
// C:\x\. An item without "=", an empty name or a quote left open makes the line malformed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bvs::msi {

/// The (name, value) items in order; nullopt when the line is malformed.
std::optional<std::vector<std::pair<std::string, std::string>>>
parseCommandLine(std::string_view line);

/// One item in the form parseCommandLine reads back: the value quoted when it needs it.
std::string commandLineItem(std::string_view name, std::string_view value);

} // namespace bvs::msi

// The settings of the server: text values under HKLM\SOFTWARE\BVS that the installer and the
// administration program write and the server reads at every initialisation, their conversions,
// and the display-name rule that one of them decides.
#pragma once

#include "state/globals.h"

#include <cstdint>
#include <string>
#include <string_view>

/// The text of a value under HKLM\SOFTWARE\BVS (name without regard to case); empty when the
/// key or the value is missing.
std::string readSetting(std::string_view name);
/// Reads and converts every setting, in the order the initialisation reads them.
ServerSettings readServerSettings();
/// An on/off setting: a number (0 off, any other on) or True/False in any case; anything else
/// gives `fallback`.
bool settingFlag(std::string_view text, bool fallback);
/// The refresh setting: a whole number from -32768 to 32767, else 60.
int16_t settingRefresh(std::string_view text);
/// The cap of the server log, maxlogsize: a whole number of kilobytes from 1 to
/// kMaxLogKilobytes, given in bytes; anything else gives the default.
std::uint64_t settingLogSize(std::string_view text);
/// The small logo's file name from the per-user program settings (default "DUVurorsm.gif").
std::string readSmallLogo();

/// The display name: "Last, First" with Lastfirst on, else "First Last" (both trimmed).
std::string formatName(std::string_view lastName, std::string_view firstName);

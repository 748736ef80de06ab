// The predefined variables that every script starts with, and the date and time forms they use.
#pragma once

#include <ctime>
#include <string>

namespace kst {

/// Whether installations default to all users: on the NT family when the user is an
/// administrator of the machine.
bool IsAllUsersDefault();

/// The first wave of predefined variables: empties the store, then TARGETDIR (empty), STARTMENU
/// (the title) and ALLUSERS, source "Pre-Initialization".
void DefinePreInitializationVariables();

/// The predefined variables set after the maintenance detection, source "Initialization", from
/// the values the start-up road fixed and the script's own values; `packagePath` becomes MSIFILE.
/// USERNAME and USERCOMPANY are the machine's registered owner and organisation (the owner is
/// the machine's user when the registry names none).
void DefinePredefinedVariables(const std::string& packagePath);

/// Sets DATE and TIME to the current local date and time.
void SetDateAndTimeVariables();

/// The date in the user's short date format (US English: 12/14/2026).
std::string ShortDateText(const std::tm& when);
/// The time in the user's long time format (US English: 3:04:05 PM).
std::string LongTimeText(const std::tm& when);

} // namespace kst

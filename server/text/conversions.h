// The conversions of text to numbers and dates that the request road relies on, with the
// results and failures that the server's callers expect of them: `CInt` and `CLng` round to
// the nearest whole number (halves to even) and fail with "Overflow" (6) outside their range
// and "Type mismatch" (13) for text that is no number; `Val` reads as much of a number as the
// text begins with and never fails; `IsDate` and `CDate` accept the US date forms that people
// type into the date-range form.
//
// A failure is a `RuntimeError` (text/errors.h), the exception that carries number, source and
// description up to the request error trap.
#pragma once

#include "text/errors.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace bvs {

/// Text to a 16-bit whole number; blanks around it, a sign, a decimal point, an exponent and
/// the prefixes &H and &O are accepted; rounded halves to even.
std::int16_t CInt(std::string_view text);

/// Text to a 32-bit whole number, as CInt.
std::int32_t CLng(std::string_view text);

/// A number to a 32-bit whole number, rounded halves to even; Overflow outside the range.
std::int32_t CLng(double value);

/// The number the text begins with: blanks, tabs and line feeds are skipped wherever they
/// stand, then an optional sign, digits with an optional decimal point and an optional
/// exponent (or &H / &O digits); reading stops at the first character that cannot continue
/// the number. Nothing readable gives 0.
double Val(std::string_view text);

/// A calendar date with a time of day, as the date conversion produces it.
struct VbDate {
    int year = 0, month = 0, day = 0;
    int hour = 0, minute = 0, second = 0;

    auto operator<=>(const VbDate&) const = default;
};

/// The date the text spells, when it spells one: m/d/yyyy, m-d-yyyy, m/d/yy, m/d (this
/// year), yyyy-m-d, yyyy/m/d, month names ("Jan 15, 2007", "15 January 2007"), each with an
/// optional time (h:mm, h:mm:ss, with AM or PM), or a time alone. Two-digit years 00 to 29
/// are 20xx, 30 to 99 19xx.
std::optional<VbDate> parseDate(std::string_view text, int currentYear);

/// Whether the text is a date parseDate accepts (the current year from the clock).
bool IsDate(std::string_view text);

/// The date the text spells; Type mismatch when it is none.
VbDate CDate(std::string_view text);

/// The US short date form: month/day/year without leading zeros ("1/15/2007").
std::string shortDate(const VbDate& date);

/// The short date form, followed by the time of day on the 24-hour clock ("1/15/2007 13:05:00")
/// unless the time is midnight; CDate reads it back as the same moment.
std::string shortDateTime(const VbDate& date);

} // namespace bvs

// The server log BVS.log in the program folder and the time stamps of its lines. The log is
// opened, appended and closed for every line, so the purge of the log can delete it at any time
// and the next line starts a new file.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

/// Appends "<logTime> <message>" to BVS.log while extendedlogging is on.
void writeLog(std::string_view message);
/// Appends one line to BVS.log as it stands (CR LF added), whatever extendedlogging says.
void appendLogLine(std::string_view line);
/// The time stamp of log lines: "mm/dd/yyyy hh:mm:ss", or with MilitaryTime off the 12-hour
/// hour followed by " AM" or " PM".
std::string logTime();
/// The same for a given time and form.
std::string logTime(std::time_t when, bool military);
/// The general date-and-time form of US English: "M/d/yyyy h:mm:ss AM".
std::string generalDateTime(std::time_t when);
/// The general date form of a stored date-time: the date alone ("M/d/yyyy") at exactly
/// midnight, else generalDateTime.
std::string generalDate(std::time_t when);

// Start-up of the server: the program entry, the (re-)initialisation, the listener start, the
// settings, the colour scheme, the display-name rule and the server log writer.
#pragma once

#include "state/globals.h"

#include <exception>
#include <string>
#include <string_view>

/// The program entry: prepares the main window (service shell, "start" line), initialises and
/// runs the event loop until the service stops. Returns the process's exit code.
int Main(int argc, char** argv);

/// Full initialisation: settings, log lines, database and standing cursors, colours, group
/// array, listener start, grooming.
void initServer();
/// Starts the listener on the address and port unless it is already listening. A failure is
/// reported and ends the process.
void startServer(const std::string& address, const std::string& port);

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
/// The small logo's file name from the per-user program settings (default "DUVurorsm.gif").
std::string readSmallLogo();

/// The host and port of the page scripts: Proxy when proxyenabled, else IPaddress; ":" and the
/// Port text unless Port is exactly "80".
std::string linkHostText(const ServerSettings& settings);

/// Fills pageColours from the colour cursor.
void loadColours();

/// The display name: "Last, First" with Lastfirst on, else "First Last" (both trimmed).
std::string formatName(std::string_view lastName, std::string_view firstName);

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

/// Number, source and description of a run-time failure, as the error traps write them.
struct ErrorInfo {
    long number = 0;
    std::string source;
    std::string description;
};
ErrorInfo errorInfo(const std::exception& e);
/// Reports a failure that ends the process: the server log, standard error and the event log.
void reportFatal(const std::exception& e);

/// A message box of the server, which has no desktop: information goes to standard output,
/// a critical message to standard error, and both to the event log.
void messageBox(std::string_view text, bool critical, std::string_view title);

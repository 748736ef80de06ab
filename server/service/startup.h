// Start-up of the server: the program entry, the (re-)initialisation, the listener start, and
// the reports of failures that end the process.
#pragma once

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

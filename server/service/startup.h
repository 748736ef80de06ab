// Start-up of the server: the (re-)initialisation, the listener start, and the reports of
// failures. The program entry Main (main.cpp) makes the main window (service/service_shell.h),
// which runs the initialisation again from its service start event and its timer; the window
// hands the start-up its listener as a ServerWindow, so that the start-up needs nothing else of
// it.
#pragma once

#include "listener/listener.h"

#include <exception>
#include <string>
#include <string_view>

/// What the start-up needs of the server's main window: the listener that startServer starts.
class ServerWindow {
  public:
    virtual bvs::listener::Listener& listener() = 0;

  protected:
    ~ServerWindow() = default;
};

/// The one main window while the program runs (null before Main creates it).
extern ServerWindow* mainWindow;

/// Full initialisation: settings, log lines, database and standing cursors, colours, group
/// array, listener start, grooming.
void initServer();
/// Starts the main window's listener on the address and port unless it is already listening. A
/// failure is reported and ends the process.
void startServer(const std::string& address, const std::string& port);

/// Number, source and description of a run-time failure, as the error traps write them.
struct ErrorInfo {
    long number = 0;
    std::string source;
    std::string description;
};
ErrorInfo errorInfo(const std::exception& e);

/// A message box of the server, which has no desktop: information goes to standard output,
/// a critical message to standard error, and both to the event log.
void messageBox(std::string_view text, bool critical, std::string_view title);

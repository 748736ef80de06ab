// BVSServer: the in/out board's HTTP server. Run by the service manager it is the service
// BVSWebServer; run by hand it behaves the same in the foreground until SIGTERM or SIGINT.
// "-install" and "-uninstall" register and remove the service.
//
// The program entry Main makes the main window (service/service_shell.h), which prepares the
// service shell and writes the "start" line, initialises the server (service/startup.h) and
// runs the window's event loop until the service stops.
#include "service/service_shell.h"
#include "service/startup.h"
#include "state/database.h"
#include "state/globals.h"
#include "state/server_log.h"

#include "listener/listener.h"
#include "services/services.h"

#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

/// Closes the listener and releases the database before the window goes. The window's
/// service control holds the service's lock, and once that is free the service counts as
/// stopped: a restart may then bind the port and a maintenance run may copy the database file.
void releaseServer(fmain& window) {
    window.svr.setListenMode(bvs::listener::Listener::SERVER_MODE_INACTIVE);
    // A clean stop loses none of the activity records noted in memory.
    window.activityTimer_Timer();
    for (auto* rs : {&rsWork, &rsColours, &rsLog, &rsAddresses, &rsStatusCodes, &rsStatus,
                     &rsGroups, &rsUsers})
        rs->reset();
    dbMain.reset();
    wsMain.reset();
}

/// Reports a failure that ends the process: the server log, standard error and the event log.
void reportFatal(const std::exception& e) {
    auto info = errorInfo(e);
    writeLog("error #" + std::to_string(info.number) + "source " + info.source +
             "description:" + info.description);
    std::cerr << "BVSServer: " << info.description << " (" << info.number << ", " << info.source
              << ")" << std::endl;
    bvs::svc::writeEventLog(kServiceName, bvs::svc::EventError, 109,
                            "Error: " + std::to_string(info.number) + " - " + info.description);
}

/// The program entry: prepares the main window (service shell, "start" line), initialises and
/// runs the event loop until the service stops. Returns the process's exit code.
int Main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    int exitCode = 0;
    auto window = std::make_unique<fmain>();
    mainWindow = window.get();
    // Adding a user and deleting a group re-initialise the server inside their request.
    setServerReinitialisation(initServer);
    try {
        window->Form_Load(args);
        try {
            initServer();
        } catch (const std::exception& e) {
            reportFatal(e);
            throw EndProcess{1};
        }
        window->loop.run();
        if (!window->serviceStopped()) window->Form_Unload();
    } catch (const EndProcess& end) {
        exitCode = end.exitCode;
    } catch (const std::exception& e) {
        // A failure outside the traps (a failed re-initialisation) ends the process.
        reportFatal(e);
        exitCode = 1;
    }
    releaseServer(*window);
    window.reset();
    mainWindow = nullptr;
    return exitCode;
}

} // namespace

int main(int argc, char** argv) {
    return Main(argc, argv);
}

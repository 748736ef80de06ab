// Start-up of the server: the program entry with the initialisation, the listener start, and the
// reports of failures that end the process (see startup.h).
#include "service/startup.h"

#include "http/link_host.h"
#include "service/service_shell.h"
#include "state/database.h"
#include "state/globals.h"
#include "state/grooming.h"
#include "state/server_log.h"
#include "state/settings.h"

#include "dao/dao.h"
#include "listener/listener.h"
#include "services/services.h"

#include <iostream>
#include <stdexcept>
#include <system_error>
#include <vector>

void messageBox(std::string_view text, bool critical, std::string_view title) {
    (critical ? std::cerr : std::cout) << title << ": " << text << std::endl;
    // Under a source of their own, so that the service control's entries stay as they are.
    bvs::svc::writeEventLog("BVSServer",
                            critical ? bvs::svc::EventError : bvs::svc::EventInformation, 0,
                            std::string(title) + ": " + std::string(text));
}

ErrorInfo errorInfo(const std::exception& e) {
    if (auto* d = dynamic_cast<const bvs::dao::Error*>(&e))
        return {d->number(), d->source(), d->description()};
    if (auto* l = dynamic_cast<const bvs::listener::ListenError*>(&e))
        return {l->number(), l->source(), l->what()};
    if (auto* s = dynamic_cast<const bvs::svc::ServiceError*>(&e))
        return {s->number(), "Service", s->what()};
    if (auto* sys = dynamic_cast<const std::system_error*>(&e))
        return {sys->code().value(), "BVSServer", sys->what()};
    return {0, "BVSServer", e.what()};
}

// ---- Initialisation ------------------------------------------------------------------------

void startServer(const std::string& address, const std::string& port) {
    if (!mainWindow) throw std::logic_error("The server's main window does not exist yet.");
    auto& svr = mainWindow->svr;
    if (svr.listenMode() == bvs::listener::Listener::SERVER_MODE_ACTIVE) {
        writeLog(" Server is Running Already ");
        return;
    }
    try {
        svr.setListenMode(bvs::listener::Listener::SERVER_MODE_INACTIVE);
        svr.setServerAddress(address);
        svr.setPort(port);
        svr.setListenMode(bvs::listener::Listener::SERVER_MODE_ACTIVE);
        writeLog(" Kicking off the server ");
    } catch (const std::exception& e) {
        auto info = errorInfo(e);
        std::string description = "Check ip address and Port in bvs web admin\r\n";
        description += "Error listening on \r\n";
        description += "IP: " + address + "\r\n";
        description += "Port: " + port + "\r\n";
        description += "\r\n";
        description += info.description;
        if (port == "80")
            description =
                "Try disabling world wide web publishing service w3svc or changing ports\r\n" +
                description;
        writeLog("error #" + std::to_string(info.number) + "source " + info.source +
                 "description:" + description);
        messageBox(description + " " + std::to_string(info.number) + " " + info.source, true,
                   "Kicking off the BVSweb server");
        throw EndProcess{1};
    }
}

void initServer() {
    ServerSettings s = readServerSettings();
    s.linkHostText = linkHostText(s);
    serverSettings = s;
    writeLog(s.IPaddress);
    auto flag = [](bool b) { return std::string(b ? "True" : "False"); };
    writeLog("Logging = : " + flag(s.logusers));
    writeLog("IP Logging = : " + flag(s.logip));
    writeLog("Server IP  = : " + s.IPaddress);
    writeLog("Proxy Enabled = : " + flag(s.proxyenabled));
    writeLog("Proxy IP  = : " + s.Proxy);
    writeLog("Military Time = : " + flag(s.MilitaryTime));
    writeLog("Port = : " + s.Port);
    writeLog("Server port set to " + s.Port);
    writeLog("Server refresh =  " + s.refreshText);
    openMainDatabase(programFolder(), s.dbpassword, s.Lastfirst);
    loadColours();
    if (rsGroups->RecordCount() > 0) rsGroups->MoveFirst();
    loadGroupArray();
    startServer(s.IPaddress, s.Port);
    groomRecordsets([](const std::string& line) { writeLog(line); });
}

namespace {

/// Closes the listener, writes the activity records noted in memory and releases the database
/// before the window goes. The window's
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

} // namespace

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

void reportFatal(const std::exception& e) {
    auto info = errorInfo(e);
    writeLog("error #" + std::to_string(info.number) + "source " + info.source +
             "description:" + info.description);
    std::cerr << "BVSServer: " << info.description << " (" << info.number << ", " << info.source
              << ")" << std::endl;
    bvs::svc::writeEventLog(kServiceName, bvs::svc::EventError, 109,
                            "Error: " + std::to_string(info.number) + " - " + info.description);
}

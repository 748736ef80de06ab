// Start-up of the server: the initialisation, the listener start, and the reports of failures
// (see startup.h).
#include "service/startup.h"

#include "http/link_host.h"
#include "state/database.h"
#include "state/globals.h"
#include "state/grooming.h"
#include "state/server_log.h"
#include "state/settings.h"

#include "dao/dao.h"
#include "listener/listener.h"
#include "services/services.h"
#include "shipdb/shipdb.h"

#include <iostream>
#include <stdexcept>
#include <system_error>

ServerWindow* mainWindow = nullptr;

namespace {

/// Room the main database's page cache keeps beyond the pages start-up has read.
constexpr int kCacheRoomKiB = 1024;

} // namespace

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
    auto& svr = mainWindow->listener();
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
    // Opening has read the tables the pages show. The page cache keeps them and room for a
    // little more, so that the pages of the log and the address table, which grow with every
    // status change and new client, take the place of older ones instead of more memory (also
    // while grooming first gives a long existing table its index of Nulls).
    dbMain->FitCache(kCacheRoomKiB);
    startServer(s.IPaddress, s.Port);
    groomRecordsets([](const std::string& line) { writeLog(line); });
    // The address report walks the newest addresses in this index instead of sorting the table.
    ensureIndex(std::string(bvs::shipdb::kAddressTimesIndex),
                std::string(bvs::shipdb::kAddressTimesIndexSql));
}

// Start-up of the server (SUBMAIN): the settings and their conversions, the display-name rule,
// the server log writer and its time stamps, and the program entry with the initialisation.
//
// The settings are text values under HKLM\SOFTWARE\BVS that the installer and the
// administration program write; the server only reads them, at every initialisation. The
// server log BVS.log is opened, appended and closed for every line, so the purge of the log can
// delete it at any time and the next line starts a new file.
#include "service/startup.h"

#include "state/database.h"
#include "text/escape.h"
#include "service/service_shell.h"

#include "dao/dao.h"
#include "listener/listener.h"
#include "registry/registry.h"
#include "shipdb/shipdb.h"
#include "services/services.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <fstream>
#include <iostream>
#include <unistd.h>
#include <vector>

namespace {

const char* kSettingsKey = "SOFTWARE\\BVS";
const char* kProgramSettingsKey = "Software\\VB and VBA Program Settings\\BVS2K\\Settings";

std::filesystem::path programFolderOverride;
std::function<std::time_t()> clockOverride;

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

std::string_view trimSpaces(std::string_view s) {
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    return s;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::tm localTime(std::time_t when) {
    std::tm tm{};
    ::localtime_r(&when, &tm);
    return tm;
}

std::string twoDigits(int n) {
    std::string s = std::to_string(n);
    return s.size() < 2 ? "0" + s : s;
}

} // namespace

// ---- Program folder and clock --------------------------------------------------------------

std::filesystem::path programFolder() {
    if (!programFolderOverride.empty()) return programFolderOverride;
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::filesystem::current_path();
    return exe.parent_path();
}

void setProgramFolder(const std::filesystem::path& folder) {
    programFolderOverride = folder;
}

std::time_t serverNow() {
    return clockOverride ? clockOverride() : std::time(nullptr);
}

void setServerClock(std::function<std::time_t()> clock) {
    clockOverride = std::move(clock);
}

// ---- Settings ------------------------------------------------------------------------------

std::string readSetting(std::string_view name) {
    bvs::reg::Registry reg;
    return reg.getText(bvs::reg::Root::HKLM, kSettingsKey, name).value_or("");
}

bool settingFlag(std::string_view text, bool fallback) {
    auto t = trimBlanks(text);
    if (t.empty()) return fallback;
    if (equalsNoCase(t, "true")) return true;
    if (equalsNoCase(t, "false")) return false;
    // A number in decimal form, with an optional sign and fraction: 0 is off, any other on.
    std::string s(t);
    size_t i = (s[0] == '+' || s[0] == '-') ? 1 : 0;
    bool digits = false, point = false;
    for (; i < s.size(); ++i) {
        if (std::isdigit(static_cast<unsigned char>(s[i])))
            digits = true;
        else if (s[i] == '.' && !point)
            point = true;
        else
            return fallback;
    }
    if (!digits) return fallback;
    return std::strtod(s.c_str(), nullptr) != 0.0;
}

int16_t settingRefresh(std::string_view text) {
    auto t = trimBlanks(text);
    bool negative = !t.empty() && t[0] == '-';
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) t.remove_prefix(1);
    if (t.empty()) return 60;
    for (char c : t)
        if (!std::isdigit(static_cast<unsigned char>(c))) return 60;
    // Leading zeros do not count towards the size of the number.
    while (t.size() > 1 && t.front() == '0')
        t.remove_prefix(1);
    if (t.size() > 5) return 60;
    long n = std::strtol(std::string(t).c_str(), nullptr, 10) * (negative ? -1 : 1);
    if (n < -32768 || n > 32767) return 60;
    return static_cast<int16_t>(n);
}

std::string readSmallLogo() {
    bvs::reg::Registry reg;
    auto v = reg.getText(bvs::reg::Root::HKCU, kProgramSettingsKey, "smalllogo");
    return v ? *v : "DUVurorsm.gif";
}

ServerSettings readServerSettings() {
    ServerSettings s;
    s.IPaddress = readSetting("IPaddress");
    s.Port = readSetting("Port");
    s.Proxy = readSetting("Proxy");
    s.Class = readSetting("Class");
    s.proxyenabled = settingFlag(readSetting("proxyenabled"), false);
    s.extendedlogging = settingFlag(readSetting("extendedlogging"), true);
    s.refresh = settingRefresh(readSetting("refresh"));
    s.refreshText = std::to_string(s.refresh);
    s.logusers = settingFlag(readSetting("logusers"), true);
    s.logip = settingFlag(readSetting("logip"), true);
    s.MilitaryTime = settingFlag(readSetting("MilitaryTime"), true);
    s.returnreq = settingFlag(readSetting("returnreq"), false);
    s.mainlogo = readSetting("mainlogo");
    s.Lastfirst = settingFlag(readSetting("Lastfirst"), true);
    // The password of the shipped database is the default of the setting, never a constant of
    // the code that opens the database.
    bvs::reg::Registry reg;
    auto pwd = reg.getText(bvs::reg::Root::HKLM, kSettingsKey, "dbpassword");
    s.dbpassword = pwd ? *pwd : std::string(bvs::shipdb::kDbPasswordSettingDefault);
    s.smalllogo = readSmallLogo();
    return s;
}

std::string linkHostText(const ServerSettings& settings) {
    std::string host = settings.proxyenabled ? settings.Proxy : settings.IPaddress;
    if (settings.Port != "80") host += ":" + settings.Port;
    return host;
}

std::string formatName(std::string_view lastName, std::string_view firstName) {
    auto last = trimSpaces(lastName);
    auto first = trimSpaces(firstName);
    if (serverSettings.Lastfirst) return std::string(last) + ", " + std::string(first);
    return std::string(first) + " " + std::string(last);
}

// ---- Server log ----------------------------------------------------------------------------

std::string logTime(std::time_t when, bool military) {
    std::tm tm = localTime(when);
    std::string date = twoDigits(tm.tm_mon + 1) + "/" + twoDigits(tm.tm_mday) + "/" +
                       std::to_string(tm.tm_year + 1900) + " ";
    if (military)
        return date + twoDigits(tm.tm_hour) + ":" + twoDigits(tm.tm_min) + ":" +
               twoDigits(tm.tm_sec);
    int hour = tm.tm_hour % 12 == 0 ? 12 : tm.tm_hour % 12;
    return date + twoDigits(hour) + ":" + twoDigits(tm.tm_min) + ":" + twoDigits(tm.tm_sec) +
           (tm.tm_hour < 12 ? " AM" : " PM");
}

std::string logTime() {
    return logTime(serverNow(), serverSettings.MilitaryTime);
}

std::string generalDateTime(std::time_t when) {
    std::tm tm = localTime(when);
    int hour = tm.tm_hour % 12 == 0 ? 12 : tm.tm_hour % 12;
    return std::to_string(tm.tm_mon + 1) + "/" + std::to_string(tm.tm_mday) + "/" +
           std::to_string(tm.tm_year + 1900) + " " + std::to_string(hour) + ":" +
           twoDigits(tm.tm_min) + ":" + twoDigits(tm.tm_sec) + (tm.tm_hour < 12 ? " AM" : " PM");
}

void appendLogLine(std::string_view line) {
    // A log file that cannot be opened loses the line; the server's work does not depend on it.
    std::ofstream out(programFolder() / "BVS.log", std::ios::app | std::ios::binary);
    if (out) out << line << "\r\n";
}

void writeLog(std::string_view message) {
    if (!serverSettings.extendedlogging) return;
    appendLogLine(logTime() + " " + std::string(message));
}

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

void loadColours() {
    // Row n of the colour cursor fills slot n; a slot without a row, or whose colour has no
    // value, is left empty (the browser's default colour).
    pageColours.fill(std::string());
    if (rsColours->RecordCount() == 0) return;
    rsColours->MoveFirst();
    for (size_t slot = 1; slot <= 10 && !rsColours->isEOF(); ++slot) {
        pageColours[slot] = rsColours->Fields("Hex").Value().text();
        rsColours->MoveNext();
    }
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

/// Closes the listener and releases the database before the window goes. The window's
/// service control holds the service's lock, and once that is free the service counts as
/// stopped: a restart may then bind the port and a maintenance run may copy the database file.
void releaseServer(fmain& window) {
    window.svr.setListenMode(bvs::listener::Listener::SERVER_MODE_INACTIVE);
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

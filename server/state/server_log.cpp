// The server log writer and its time stamps (see server_log.h).
#include "state/server_log.h"

#include "state/globals.h"

#include <fstream>

namespace {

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

std::string generalDate(std::time_t when) {
    const std::tm tm = localTime(when);
    if (tm.tm_hour != 0 || tm.tm_min != 0 || tm.tm_sec != 0) return generalDateTime(when);
    return std::to_string(tm.tm_mon + 1) + "/" + std::to_string(tm.tm_mday) + "/" +
           std::to_string(tm.tm_year + 1900);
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

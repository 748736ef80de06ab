// The settings and their conversions, and the display-name rule (see settings.h).
#include "state/settings.h"

#include "registry/registry.h"
#include "shipdb/shipdb.h"

#include <cctype>
#include <cstdlib>

namespace {

// The key under HKLM that readSetting looks every server setting up in, by name.
const char* kSettingsKey = "SOFTWARE\\BVS";
// The per-user key under HKCU; only readSmallLogo reads from it.
const char* kProgramSettingsKey = "Software\\VB and VBA Program Settings\\BVS2K\\Settings";

// Strips spaces and tabs only, so a value such as " 1\t" still converts, while a CR or LF left in
// the text makes it no number and gives the fallback.
std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// Strips spaces only, for the two name parts in formatName; tabs stay in the name.
std::string_view trimSpaces(std::string_view s) {
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    return s;
}

// Compares byte by byte after tolower, so "TRUE" and "true" match; texts of different lengths
// never match.
bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

} // namespace

std::string readSetting(std::string_view name) {
    bvs::reg::Registry reg;
    return reg.getText(bvs::reg::Root::HKLM, kSettingsKey, name).value_or("");
}

// Order matters: the words True and False are tried before the number form. For example "-0.5" is
// on, "0.0" is off, and "1e3", "yes" or an empty text give the fallback.
bool settingFlag(std::string_view text, bool fallback) {
    auto t = trimBlanks(text);
    if (t.empty()) return fallback;
    if (equalsNoCase(t, "true")) return true;
    if (equalsNoCase(t, "false")) return false;
    // A number in decimal form, with an optional sign and fraction: 0 is off, any other on.
    std::string s(t);
    // A lone "+" or "-" has no digit after it and falls back at the digits check below.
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
    // strtod reads the whole checked text, and only an exact zero such as "0.000" turns the flag
    // off.
    return std::strtod(s.c_str(), nullptr) != 0.0;
}

// For example " 30 " gives 30, "-32768" gives -32768, and "40000", "3.5" or an empty text give 60.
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
    // More than five significant digits can never fit in 16 bits; rejecting them here keeps strtol
    // away from numbers too long for it.
    if (t.size() > 5) return 60;
    long n = std::strtol(std::string(t).c_str(), nullptr, 10) * (negative ? -1 : 1);
    if (n < -32768 || n > 32767) return 60;
    return static_cast<int16_t>(n);
}

// Only plain digits count, with no sign or point: "512" gives 524288 bytes.
std::uint64_t settingLogSize(std::string_view text) {
    const std::string_view t = trimBlanks(text);
    std::uint64_t kilobytes = 0;
    for (char c : t) {
        // Stopping once the running value passes the cap keeps the product from growing more than
        // one digit beyond kMaxLogKilobytes, so it cannot overflow.
        if (!std::isdigit(static_cast<unsigned char>(c)) || kilobytes > kMaxLogKilobytes)
            return kDefaultLogKilobytes * 1024;
        kilobytes = kilobytes * 10 + static_cast<std::uint64_t>(c - '0');
    }
    // An empty text ends the loop with 0 and so also takes the default.
    if (kilobytes == 0 || kilobytes > kMaxLogKilobytes) return kDefaultLogKilobytes * 1024;
    return kilobytes * 1024;
}

std::string readSmallLogo() {
    bvs::reg::Registry reg;
    auto v = reg.getText(bvs::reg::Root::HKCU, kProgramSettingsKey, "smalllogo");
    // Only a missing value takes the default name; a value stored empty stays empty.
    return v ? *v : "DUVurorsm.gif";
}

// On/off settings whose value is missing or unreadable default to on, except proxyenabled and
// returnreq, which default to off.
ServerSettings readServerSettings() {
    ServerSettings s;
    s.IPaddress = readSetting("IPaddress");
    s.Port = readSetting("Port");
    s.Proxy = readSetting("Proxy");
    s.Class = readSetting("Class");
    s.proxyenabled = settingFlag(readSetting("proxyenabled"), false);
    s.extendedlogging = settingFlag(readSetting("extendedlogging"), true);
    s.refresh = settingRefresh(readSetting("refresh"));
    // The text form follows the converted number, so "0060" stores "60", and unreadable text also
    // stores "60".
    s.refreshText = std::to_string(s.refresh);
    s.logusers = settingFlag(readSetting("logusers"), true);
    s.logip = settingFlag(readSetting("logip"), true);
    s.MilitaryTime = settingFlag(readSetting("MilitaryTime"), true);
    s.returnreq = settingFlag(readSetting("returnreq"), false);
    s.mainlogo = readSetting("mainlogo");
    s.Lastfirst = settingFlag(readSetting("Lastfirst"), true);
    s.maxLogBytes = settingLogSize(readSetting("maxlogsize"));
    // Read by the rule every program shares, so that all open the database with one password.
    s.dbpassword = bvs::shipdb::databasePassword();
    s.smalllogo = readSmallLogo();
    return s;
}

std::string formatName(std::string_view lastName, std::string_view firstName) {
    auto last = trimSpaces(lastName);
    auto first = trimSpaces(firstName);
    // Reads the global serverSettings, so it follows whatever readServerSettings last stored
    // there. An empty first name still gives "Smith, " in the Lastfirst form.
    if (serverSettings.Lastfirst) return std::string(last) + ", " + std::string(first);
    return std::string(first) + " " + std::string(last);
}

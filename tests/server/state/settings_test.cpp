// Settings, their conversions and defaults, the link host text, the display name and the log's
// time stamps.
#include "http/link_host.h"
#include "state/server_log.h"
#include "state/settings.h"

#include "registry/registry.h"
#include "temp_machine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

using bvs::reg::Root;

namespace {

// Builds a local time from calendar fields through std::mktime. A tm_isdst of -1 lets mktime
// decide daylight saving, so the given wall-clock hour holds in any season.
std::time_t localAt(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

// From the cases: numeric text, even with spaces around it, is true unless it is zero ("-1", "2"
// and "0.5" are true, "0.0" is false). "true" and "false" match in any case. Any other text, empty
// included, gives the fallback: "yes" yields whatever fallback is passed.
TEST(Settings, FlagConversions) {
    struct Case {
        const char* text;
        bool fallback;
        bool expected;
    };
    const Case cases[] = {
        {"1", false, true},     {"0", true, false},      {"-1", false, true},
        {"2", false, true},     {" 1 ", false, true},    {"0.0", true, false},
        {"0.5", false, true},   {"True", false, true},   {"tRUE", false, true},
        {"FALSE", true, false}, {"", true, true},        {"", false, false},
        {"yes", true, true},    {"yes", false, false},   {"1x", false, false},
        {"-", true, true},      {"1.2.3", false, false}, {".", true, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(settingFlag(c.text, c.fallback), c.expected) << '"' << c.text << '"';
}

// From the cases: a whole decimal number with an optional sign and surrounding spaces is taken if
// it lies in -32768..32767. Leading zeros are allowed, so "0000061" gives 61. Anything else gives
// 60: "32768", "-32769", "12.5", "1e3", "+", "- 5" and "".
TEST(Settings, RefreshConversions) {
    struct Case {
        const char* text;
        int expected;
    };
    const Case cases[] = {
        {"60", 60},         {"30", 30},         {" 45 ", 45},   {"-5", -5},       {"32767", 32767},
        {"32768", 60},      {"-32768", -32768}, {"-32769", 60}, {"abc", 60},      {"", 60},
        {"12.5", 60},       {"1e3", 60},        {"+20", 20},    {"99999999", 60}, {"0000061", 61},
        {"-0000100", -100}, {"000000", 0},      {"+", 60},      {"- 5", 60}};
    for (const auto& c : cases)
        EXPECT_EQ(settingRefresh(c.text), c.expected) << '"' << c.text << '"';
}

// With an empty registry every setting takes its default, flags mostly true, proxyenabled and
// returnreq false, and the refresh 60 with text "60".
TEST(Settings, ReadWithDefaultsAndWithoutRegardToCase) {
    bvs::test::TempMachine machine;
    auto s = readServerSettings();
    EXPECT_EQ(s.IPaddress, "");
    EXPECT_EQ(s.Port, "");
    EXPECT_TRUE(s.extendedlogging);
    EXPECT_TRUE(s.logusers);
    EXPECT_TRUE(s.logip);
    EXPECT_TRUE(s.MilitaryTime);
    EXPECT_TRUE(s.Lastfirst);
    EXPECT_FALSE(s.proxyenabled);
    EXPECT_FALSE(s.returnreq);
    EXPECT_EQ(s.refresh, 60);
    EXPECT_EQ(s.refreshText, "60");
    EXPECT_EQ(s.smalllogo, "DUVurorsm.gif");
    EXPECT_EQ(s.dbpassword, "Fennix");

    // Names are matched regardless of case, so "ipaddress" fills IPaddress and "PORT" fills Port.
    // Refresh "abc" falls back to 60.
    bvs::reg::Registry reg;
    auto set = [&](const char* name, const char* value) {
        reg.setValue(Root::HKLM, "SOFTWARE\\BVS", name, bvs::reg::Value::sz(value));
    };
    set("ipaddress", "10.0.0.5");
    set("PORT", "8080");
    set("ProxyEnabled", "True");
    set("militarytime", "0");
    set("Refresh", "abc");
    set("Lastfirst", "false");
    set("dbpassword", "");
    // smalllogo is read from the current user's program-settings key, not the machine key used
    // above.
    reg.setValue(Root::HKCU, "Software\\VB and VBA Program Settings\\BVS2K\\Settings", "smalllogo",
                 bvs::reg::Value::sz("mine.gif"));
    s = readServerSettings();
    EXPECT_EQ(s.IPaddress, "10.0.0.5");
    EXPECT_EQ(s.Port, "8080");
    EXPECT_TRUE(s.proxyenabled);
    EXPECT_FALSE(s.MilitaryTime);
    EXPECT_EQ(s.refresh, 60);
    EXPECT_FALSE(s.Lastfirst);
    EXPECT_EQ(s.dbpassword, ""); // present but empty: taken as it stands
    EXPECT_EQ(s.smalllogo, "mine.gif");
    EXPECT_EQ(readSetting("IPADDRESS"), "10.0.0.5");
    EXPECT_EQ(readSetting("missing"), "");
}

// The host is Proxy when proxyenabled, else IPaddress. The port follows a colon unless it is
// exactly "80", so "080" and an empty port still add one.
TEST(Settings, LinkHostText) {
    struct Case {
        const char* address;
        const char* port;
        bool proxyEnabled;
        const char* proxy;
        const char* expected;
    };
    const Case cases[] = {
        {"10.0.0.5", "80", false, "203.0.113.9", "10.0.0.5"},
        {"10.0.0.5", "8080", false, "203.0.113.9", "10.0.0.5:8080"},
        {"10.0.0.5", "8080", true, "203.0.113.9", "203.0.113.9:8080"},
        {"10.0.0.5", "80", true, "203.0.113.9", "203.0.113.9"},
        {"10.0.0.5", "080", false, "", "10.0.0.5:080"},
        {"10.0.0.5", "", false, "", "10.0.0.5:"},
    };
    for (const auto& c : cases) {
        ServerSettings s;
        s.IPaddress = c.address;
        s.Port = c.port;
        s.proxyenabled = c.proxyEnabled;
        s.Proxy = c.proxy;
        EXPECT_EQ(linkHostText(s), c.expected);
    }
}

// Both parts are trimmed. Last-first joins them with ", " and first-last with a single space, so
// empty names still give ", " or " ". The global Lastfirst is set back to true, its default.
TEST(Settings, FormatName) {
    serverSettings.Lastfirst = true;
    EXPECT_EQ(formatName("  Smith ", "Ann"), "Smith, Ann");
    EXPECT_EQ(formatName(" ", " "), ", ");
    EXPECT_EQ(formatName("", ""), ", ");
    serverSettings.Lastfirst = false;
    EXPECT_EQ(formatName("  Smith ", "Ann"), "Ann Smith");
    EXPECT_EQ(formatName(" ", ""), " ");
    serverSettings.Lastfirst = true;
}

// logTime writes zero-padded month/day/year, with a 24-hour clock when military, else 12-hour with
// AM/PM: midnight is 12 AM and half past noon 12:30 PM. generalDateTime drops leading zeros from
// month, day and hour and always uses AM/PM.
TEST(Settings, LogTimeForms) {
    struct Case {
        std::time_t when;
        bool military;
        const char* expected;
    };
    const Case cases[] = {
        {localAt(2026, 2, 3, 14, 5, 9), true, "02/03/2026 14:05:09"},
        {localAt(2026, 2, 3, 14, 5, 9), false, "02/03/2026 02:05:09 PM"},
        {localAt(2026, 12, 31, 0, 0, 0), false, "12/31/2026 12:00:00 AM"},
        {localAt(2026, 12, 31, 0, 0, 0), true, "12/31/2026 00:00:00"},
        {localAt(2026, 7, 4, 12, 30, 0), false, "07/04/2026 12:30:00 PM"},
        {localAt(2026, 7, 4, 11, 59, 59), false, "07/04/2026 11:59:59 AM"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(logTime(c.when, c.military), c.expected);
    EXPECT_EQ(generalDateTime(localAt(2026, 2, 3, 14, 5, 9)), "2/3/2026 2:05:09 PM");
    EXPECT_EQ(generalDateTime(localAt(2026, 11, 23, 9, 0, 0)), "11/23/2026 9:00:00 AM");
}

// Only writeLog heeds extendedlogging, while appendLogLine writes its text as given, without a
// time. The time form follows MilitaryTime when each line is written, and lines end in CRLF. The
// clock, folder and settings are restored for later tests.
TEST(Settings, WriteLogFollowsExtendedLogging) {
    bvs::test::TempMachine machine;
    setProgramFolder(machine.root());
    setServerClock([] { return localAt(2026, 2, 3, 14, 5, 9); });
    serverSettings = ServerSettings{};
    writeLog("first");
    serverSettings.extendedlogging = false;
    writeLog("hidden");
    appendLogLine("BVS Service Started: x");
    serverSettings.extendedlogging = true;
    serverSettings.MilitaryTime = false;
    writeLog("second");
    std::ifstream in(machine.root() / "BVS.log", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "02/03/2026 14:05:09 first\r\nBVS Service Started: x\r\n"
                          "02/03/2026 02:05:09 PM second\r\n");
    setServerClock(nullptr);
    setProgramFolder({});
    serverSettings = ServerSettings{};
}

// The log stays open between lines, yet each line goes to the file the path names now: after the
// file was deleted, renamed or replaced by another program, the next line starts or joins that.
TEST(Settings, WriteLogFollowsTheFileThePathNames) {
    bvs::test::TempMachine machine;
    setProgramFolder(machine.root());
    setServerClock([] { return localAt(2026, 2, 3, 14, 5, 9); });
    serverSettings = ServerSettings{};
    const std::filesystem::path log = machine.root() / "BVS.log";
    const auto read = [](const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    const std::filesystem::path moved = machine.root() / "old.log";
    struct Case {
        const char* what;
        std::function<void()> change;
        std::string expected; ///< BVS.log afterwards
    };
    const std::vector<Case> cases = {
        {"deleted", [&] { std::filesystem::remove(log); }, "x after\r\n"},
        {"renamed", [&] { std::filesystem::rename(log, moved); }, "x after\r\n"},
        {"replaced",
         [&] {
             std::filesystem::rename(log, moved);
             std::ofstream(log, std::ios::binary) << "kept\r\n";
         },
         "kept\r\nx after\r\n"},
    };
    // Each case starts with neither file present. Where the old file was kept under the other
    // name, it holds only the line written before the change.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(log);
        std::filesystem::remove(moved);
        appendLogLine("x before");
        c.change();
        appendLogLine("x after");
        EXPECT_EQ(read(log), c.expected);
        if (std::filesystem::exists(moved)) {
            EXPECT_EQ(read(moved), "x before\r\n");
        }
    }
    setServerClock(nullptr);
    setProgramFolder({});
    serverSettings = ServerSettings{};
}

} // namespace

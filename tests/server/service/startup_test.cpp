// Start-up inside the test process on a fixture machine: the timers' counters driven tick by
// tick, the re-initialisation, the per-group array, the colour slots, the listen-failure
// report on port 80, and the status log, address table and last-activity writers.
#include "service/service_shell.h"
#include "service/startup.h"
#include "shipdb/shipdb.h"
#include "state/activity.h"
#include "state/database.h"
#include "state/globals.h"
#include "state/grooming.h"
#include "state/server_log.h"
#include "state/settings.h"

#include "server_fixture.h"

#include <gtest/gtest.h>

namespace dao = bvs::dao;
namespace fs = std::filesystem;

namespace {

constexpr std::time_t kNow = 1770000000;

class StartupTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder = machine.root() / "prog";
        fs::create_directories(folder);
        auto ws = dao::CreateWorkspace("", "admin", "");
        auto db = ws->CreateDatabase(folder / "bvs2k.mdb", ";pwd=pw");
        bvs::shipdb::createMainSchema(*db);
        for (const char* sql : {
                 "INSERT INTO groups (igroupid, sgroupdescription, sgroupremarks) "
                 "VALUES (1, 'Lab', ' '), (2, 'Office', ' '), (7, 'Sales', ' ')",
                 "INSERT INTO statuscodes VALUES (0, 'Out'), (1, 'Lunch'), (2, 'In'), (3, 'Away')",
                 "INSERT INTO usertable (iuserid, suserlogin, sufirstname, sulastname, iugroup, "
                 "slastipaddress, dtime) VALUES (4, 'ann', 'Ann', 'Lee', 1, '10.0.0.9', "
                 "'2026-01-01 00:00:00'), (5, 'bob', 'Bob', 'Ray', 2, ' ', '2026-01-01 00:00:00')",
             })
            db->Execute(sql);
        for (int i = 1; i <= 12; ++i) {
            db->Execute("INSERT INTO Color VALUES (?, ?)",
                        {"c" + std::to_string(i), "#0000" + std::to_string(10 + i)});
            db->Execute("INSERT INTO SelectedColors VALUES (?, ?)", {i, "c" + std::to_string(i)});
        }
        ws->Close();
        bvs::reg::Registry reg;
        auto set = [&](const char* name, const char* value) {
            reg.setValue(bvs::reg::Root::HKLM, "SOFTWARE\\BVS", name, bvs::reg::Value::sz(value));
        };
        set("IPaddress", "127.0.0.1");
        set("Port", "0");
        set("dbpassword", "pw");
        setProgramFolder(folder);
        dao::setFixedTime(kNow);
        window = std::make_unique<fmain>();
        mainWindow = window.get();
    }
    void TearDown() override {
        for (auto* rs : {&rsUsers, &rsGroups, &rsStatus, &rsStatusCodes, &rsAddresses, &rsLog,
                         &rsColours, &rsWork})
            rs->reset();
        dbMain.reset();
        wsMain.reset();
        mainWindow = nullptr;
        window.reset();
        dao::setFixedTime(0);
        setProgramFolder({});
        serverSettings = ServerSettings{};
    }
    /// BVS.log's lines without their time stamps.
    std::vector<std::string> log() {
        std::vector<std::string> out;
        for (auto line : bvs::test::fileLines(folder / "BVS.log"))
            out.push_back(line.size() > 20 && line[2] == '/' ? line.substr(20) : line);
        return out;
    }
    long count(const std::string& sql) {
        auto rs = dbMain->OpenRecordset(sql);
        return rs->RecordCount();
    }

    bvs::test::TempMachine machine;
    fs::path folder;
    std::unique_ptr<fmain> window;
};

TEST_F(StartupTest, TimerCountersWithInjectedTicks) {
    initServer();
    fs::remove(folder / "BVS.log");
    auto alive = [&] {
        auto l = log();
        return std::count_if(l.begin(), l.end(),
                             [](auto& s) { return s.rfind("Alive: ", 0) == 0; });
    };
    for (int i = 0; i < 3; ++i)
        window->tmrMain_Timer();
    EXPECT_EQ(alive(), 0);
    window->tmrMain_Timer();
    EXPECT_EQ(alive(), 1);
    for (int i = 4; i < 24; ++i)
        window->tmrMain_Timer();
    EXPECT_EQ(alive(), 6);
    window->tmrMain_Timer(); // the 25th: the log is purged and starts again
    EXPECT_EQ(log(), std::vector<std::string>{" log file purged"});
    EXPECT_EQ(window->aliveTicks, 1);
    EXPECT_EQ(window->purgeTicks, 0);

    fs::remove(folder / "BVS.log");
    for (int i = 0; i < 600; ++i)
        window->MainTimer_Timer();
    EXPECT_FALSE(fs::exists(folder / "BVS.log"));
    EXPECT_EQ(window->reinitTicks, 600);
    window->MainTimer_Timer();
    EXPECT_EQ(window->reinitTicks, 0);
    auto lines = log();
    ASSERT_EQ(lines.size(), 18u);
    EXPECT_EQ(lines[0], "127.0.0.1");
    EXPECT_EQ(lines[10], " Server is Running Already ");
    EXPECT_EQ(lines[11], "Grooming recordsets");
    EXPECT_EQ(lines[17],
              "-1 " + std::to_string(window->svr.port()) + "  opening the data structures");
}

TEST_F(StartupTest, WindowLoadArmsTheTimersAndDeliversTheStartEvent) {
    // A window of its own with timers of a few milliseconds.
    mainWindow = nullptr;
    window = std::make_unique<fmain>(
        TimerPeriods{std::chrono::milliseconds(2), std::chrono::milliseconds(2)});
    mainWindow = window.get();
    window->Form_Load({});
    initServer();
    for (int i = 0; i < 500 && window->reinitTicks < 5; ++i)
        window->loop.run_for(std::chrono::milliseconds(10));
    EXPECT_GE(window->reinitTicks, 5);
    EXPECT_GT(window->purgeTicks, 0);
    auto events = bvs::test::fileLines(machine.root() / "eventlog.txt");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_NE(events[0].find(" BVS starting..."), std::string::npos);
    EXPECT_NE(events[1].find("[Start Event] Starting Service"), std::string::npos);
}

TEST_F(StartupTest, ExtendedLoggingOffKeepsOnlyServiceLines) {
    bvs::reg::Registry().setValue(bvs::reg::Root::HKLM, "SOFTWARE\\BVS", "extendedlogging",
                                  bvs::reg::Value::sz("0"));
    initServer();
    writeServiceLog("pause");
    auto lines = log();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("BVS Service Paused: ", 0), 0u);
}

TEST_F(StartupTest, GroupArrayAndColourSlots) {
    initServer();
    EXPECT_EQ(groupPages.upperBound, 12); // groups 1, 2 and 7: indexes 0 to 12
    groupPages.slots[3] = "kept?";
    dbMain->Execute("DELETE FROM groups");
    loadGroupArray();
    EXPECT_EQ(groupPages.upperBound, 5); // 0 to 5, every slot empty
    EXPECT_TRUE(groupPages.slots.empty());
    // A group number near the top of the range is only a bound: nothing is allocated for it.
    dbMain->Execute("INSERT INTO groups (igroupid, sgroupdescription) VALUES (2147483000, 'x')");
    loadGroupArray();
    EXPECT_EQ(groupPages.upperBound, 2147483005);

    EXPECT_EQ(pageColours[1], "#000011");
    EXPECT_EQ(pageColours[10], "#000020"); // rows 11 and 12 are ignored
    // Fewer rows and a colour without a value: slots stay empty, nothing fails.
    dbMain->Execute("DELETE FROM SelectedColors WHERE UID > 2");
    dbMain->Execute("DELETE FROM Color WHERE ColorName = 'c2'");
    rsColours->Requery();
    loadColours();
    EXPECT_EQ(pageColours[1], "#000011");
    EXPECT_EQ(pageColours[2], "");
    EXPECT_EQ(pageColours[3], "");
}

TEST_F(StartupTest, ListenFailureOnPort80AdvisesTheWebPublishingService) {
    serverSettings.extendedlogging = true;
    try {
        startServer("192.0.2.1", "80"); // not an address of this machine: no socket is bound
        FAIL() << "listened";
    } catch (const EndProcess& end) {
        EXPECT_EQ(end.exitCode, 1);
    }
    auto lines = log();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].rfind("error #99source Listenerdescription:Try disabling world wide web "
                             "publishing service w3svc or changing ports",
                             0),
              0u)
        << lines[0];
    EXPECT_EQ(window->svr.listenMode(), 0);
}

TEST_F(StartupTest, StatusLogRows) {
    initServer();
    UserRecord r;
    r.userId = 4;
    r.firstName = "Ann";
    r.lastName = "Lee";
    r.statusCode = 2;
    r.remarks = std::string(300, 'r');
    writeStatusLog(r, "10.0.0.9");
    r.statusCode = 9; // no statuscodes row: the number stands for the text
    r.remarks = "";
    r.returnTime = "3 pm";
    writeStatusLog(r, "10.0.0.9");
    serverSettings.logusers = false;
    writeStatusLog(r, "10.0.0.9");

    auto rs = dbMain->OpenRecordset("SELECT * FROM log ORDER BY ddate, sstatus");
    ASSERT_EQ(rs->RecordCount(), 2);
    std::vector<std::vector<std::string>> rows;
    for (rs->MoveFirst(); !rs->isEOF(); rs->MoveNext()) {
        std::vector<std::string> row;
        for (const char* f : {"iuserid", "sFirstName", "sLastName", "sstatus", "sipaddress",
                              "sRemarks", "sreturn", "ddate"})
            row.push_back(rs->Fields(f).Value().text());
        rows.push_back(row);
    }
    std::string stamp = dao::Variant::dateTime(kNow).text();
    EXPECT_EQ(rows[0], (std::vector<std::string>{"4", "Ann ", "Lee ", "9", "10.0.0.9 ", " ", "3 pm",
                                                 stamp}));
    EXPECT_EQ(rows[1], (std::vector<std::string>{"4", "Ann ", "Lee ", "In", "10.0.0.9 ",
                                                 std::string(250, 'r'), " ", stamp}));
}

TEST_F(StartupTest, ALongLogAndAddressTableAreNeitherHeldNorScanned) {
    // Far more log rows and addresses than anything else on the board, a Null in each to groom.
    constexpr long kLogRows = 5000, kAddresses = 2000;
    const auto asAnotherProgram = [&](const std::vector<std::string>& statements) {
        auto ws = dao::CreateWorkspace("", "admin", "");
        auto db = ws->OpenDatabase(folder / "bvs2k.mdb", false, false, ";pwd=pw");
        for (const std::string& sql : statements)
            db->Execute(sql);
        ws->Close();
    };
    asAnotherProgram({
        "BEGIN",
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
            std::to_string(kLogRows) +
            ") INSERT INTO log (iuserid, sFirstName, sLastName, sstatus, sipaddress, sRemarks, "
            "sreturn, ddate) SELECT 4, 'Ann ', 'Lee ', 'In', '10.0.0.9 ', 'r' || i, ' ', "
            "'2026-01-01 00:00:00' FROM n",
        "UPDATE log SET sFirstName = NULL, ddate = NULL WHERE logid = 7",
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
            std::to_string(kAddresses) +
            ") INSERT INTO iplookup (sipaddress, sresolved, dIptime) SELECT '10.1.' || (i / 256) "
            "|| '.' || (i % 256), ' ', '2026-01-01 00:00:00' FROM n",
        "INSERT INTO iplookup (sipaddress) VALUES ('10.9.9.9')",
        "COMMIT",
    });
    const auto nulls = [&] {
        return count("SELECT * FROM log WHERE sFirstName IS NULL OR ddate IS NULL OR sRemarks "
                     "IS NULL") +
               count("SELECT * FROM iplookup WHERE sresolved IS NULL OR dIptime IS NULL");
    };

    const dao::EngineCounts before = dao::engineCounts();
    initServer();
    // A status change from an address not seen yet, written as a post writes it.
    UserRecord bob;
    bob.userId = 5;
    bob.lastName = "Ray";
    logClientIp("10.2.2.2");
    writeStatusLog(bob, "10.2.2.2");
    writeActivity();
    // Another program leaves a Null in an old row; the re-initialisation grooms it.
    asAnotherProgram({"UPDATE log SET sRemarks = NULL WHERE logid = 9"});
    initServer();
    const dao::EngineCounts after = dao::engineCounts();

    // Neither the standing recordsets nor grooming went through the long tables' rows: what
    // was read and scanned is the rest of the board and the schema.
    EXPECT_LT(after.rowsRead - before.rowsRead, 200u);
    EXPECT_LT(after.rowsScanned - before.rowsScanned, kAddresses / 2);
    EXPECT_EQ(nulls(), 0);
    EXPECT_EQ(count("SELECT * FROM log WHERE logid = 9 AND sRemarks = ' '"), 1);
    EXPECT_EQ(count("SELECT * FROM log WHERE sipaddress = '10.2.2.2 '"), 1);
    EXPECT_EQ(count("SELECT * FROM iplookup WHERE sipaddress = '10.2.2.2'"), 1);
}

TEST_F(StartupTest, AddressTableAndLastActivityAreNotedThenWritten) {
    initServer();
    logClientIp("10.1.1.1");
    logClientIp("10.1.1.1");
    serverSettings.logip = false;
    logClientIp("10.2.2.2");
    dao::setFixedTime(kNow + 60);
    stampLastActivity("10.0.0.9");
    stampLastActivity("10.9.9.9"); // nobody is logged in from there: nothing is noted
    const auto dtimes = [&] {
        std::string out;
        auto rs = dbMain->OpenRecordset("SELECT iuserid, dtime FROM usertable ORDER BY iuserid");
        for (; !rs->isEOF(); rs->MoveNext())
            out += rs->Fields("dtime").Value().text() + ";";
        return out;
    };
    // Noted only: a read writes nothing.
    EXPECT_EQ(count("SELECT * FROM iplookup"), 0);
    EXPECT_EQ(dtimes(), "2026-01-01 00:00:00;2026-01-01 00:00:00;");

    writeActivity();
    EXPECT_FALSE(activityUnwritten());
    EXPECT_EQ(count("SELECT * FROM iplookup WHERE sipaddress = '10.1.1.1'"), 1);
    EXPECT_EQ(count("SELECT * FROM iplookup"), 1);
    EXPECT_EQ(dtimes(), dao::Variant::dateTime(kNow + 60).text() + ";2026-01-01 00:00:00;");

    // An address the table holds is not noted again, also by a new connection.
    serverSettings.logip = true;
    initServer();
    logClientIp("10.1.1.1");
    EXPECT_FALSE(activityUnwritten());

    // A transaction that writes anyway takes what was noted along.
    logClientIp("10.3.3.3");
    {
        MainTransaction transaction;
        dbMain->Execute("UPDATE groups SET sgroupremarks = 'x' WHERE igroupid = 1");
        transaction.commit();
    }
    EXPECT_FALSE(activityUnwritten());
    EXPECT_EQ(count("SELECT * FROM iplookup"), 2);
}

} // namespace

// The server's main window (fmain): service shell, timers, error traps and service lines.
//
// The window is the server's one event loop. The service control delivers its four events on
// it, the timers tick on it and the listener raises its events on it, so each handler runs to
// its end before the next begins and no state is locked. An error trap ends the process by
// throwing EndProcess, which leaves the loop and reaches Main; a stopped service ends its
// process the same way once its stop event has run, so that nothing holds the database any
// more when the service manager reports it stopped.
#include "service/service_shell.h"

#include "access/login_throttle.h"
#include "routing/packet.h"
#include "service/startup.h"
#include "state/activity.h"
#include "state/database.h"
#include "state/globals.h"
#include "state/server_log.h"

#include "dao/dao.h"

#include <filesystem>
#include <iostream>

namespace {

/// The path of the running executable, which -install registers.
std::string executablePath() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.string();
}

} // namespace

fmain::fmain(TimerPeriods periods, bvs::listener::Options listenerOptions)
    : svr(loop, listenerOptions), periods_(periods), tmrMainTimer_(loop), mainTimer_(loop),
      activityTimer_(loop) {
    svr.onPacketReceived(svr_PacketReceived);
    svr.onClientSocketError(svr_ClientSocketError);
}

fmain::~fmain() = default;

void fmain::Form_Load(const std::vector<std::string>& args) {
    setupService(args);
    writeServiceLog("start");
    tmrMainTimer_.expires_after(periods_.tmrMain);
    armTmrMain();
    mainTimer_.expires_after(periods_.MainTimer);
    armMainTimer();
    activityTimer_.expires_after(periods_.activity);
    armActivityTimer();
}

void fmain::setupService(const std::vector<std::string>& args) {
    const std::string displayName = kServiceName;
    if (args.size() == 1 && args[0] == "-install") {
        logServiceEvent(bvs::svc::EventInformation, 110, " BVS Server installing");
        try {
            bvs::svc::createService(kServiceName, displayName, executablePath(), 2, "LocalSystem");
        } catch (const std::exception& e) {
            messageBox(displayName + " did not install!", true, "BVS");
            throw EndProcess{1};
        }
        logServiceEvent(bvs::svc::EventInformation, 110, " BVS Server successfully installed");
        messageBox(displayName + " installed successfully!", false, "BVS");
        throw EndProcess{0};
    }
    if (args.size() == 1 && args[0] == "-uninstall") {
        logServiceEvent(bvs::svc::EventInformation, 110, " BVS Server uninstalling");
        try {
            bvs::svc::deleteService(kServiceName);
        } catch (const std::exception& e) {
            messageBox(displayName + " did not uninstall!", true, "BVS");
            throw EndProcess{1};
        }
        messageBox(displayName + " uninstalled successfully!", false, "BVS");
        throw EndProcess{0};
    }
    try {
        svcMain = std::make_unique<bvs::svc::ServiceHost>(loop, kServiceName);
        svcMain->setHandlers({
            [this](bool& success) { svcMain_Start(success); },
            [this] { svcMain_Stop(); },
            [this](bool& success) { svcMain_Pause(success); },
            [this](bool& success) { svcMain_Continue(success); },
        });
        svcMain->setAcceptsPauseContinue(true);
        logServiceEvent(bvs::svc::EventInformation, 110, " BVS starting...");
        svcMain->startDispatcher();
    } catch (const std::exception& e) {
        trapError(e);
    }
}

void fmain::Form_Unload() {
    writeServiceLog("stop");
}

void fmain::svcMain_Start(bool& success) {
    try {
        logServiceEvent(bvs::svc::EventInformation, 110, "[Start Event] Starting Service");
        writeServiceLog("start");
        success = true;
        initServer();
    } catch (const std::exception& e) {
        success = false;
        trapError(e);
    }
}

void fmain::svcMain_Stop() {
    try {
        logServiceEvent(bvs::svc::EventInformation, 110, "[Stop Event] Stopping Service");
        writeServiceLog("stop");
        // A server run by hand in a terminal learns why it ends and whether the board runs on.
        // The stop itself does not say who asked for it: the administration program's Save and
        // Repair/Compact start the service again once this process has ended, while its service
        // button and a controller's stop leave the board stopped.
        if (svcMain && svcMain->stoppedByControl())
            std::cout << "BVSServer: stopped through the service control of " << kServiceName
                      << ". When BVSAdmin's Save or Repair/Compact stopped it, BVSAdmin starts "
                         "the service again and the board runs on as the service; a stop by "
                         "bvssc stop or BVSAdmin's service button leaves the board stopped "
                         "(bvssc start "
                      << kServiceName << " or the service button starts it)." << std::endl;
    } catch (const std::exception& e) {
        trapError(e);
    }
}

void fmain::svcMain_Pause(bool& success) {
    try {
        logServiceEvent(bvs::svc::EventError, 109, "Service paused");
        writeServiceLog("pause");
        success = true;
    } catch (const std::exception& e) {
        trapError(e);
    }
}

void fmain::svcMain_Continue(bool& success) {
    try {
        writeServiceLog("continue");
        success = true;
        logServiceEvent(bvs::svc::EventInformation, 110, "Service continued");
    } catch (const std::exception& e) {
        trapError(e);
    }
}

namespace {

/// The lapsed entries of each of the login throttle's tables that a tick of the activity timer
/// drops.
constexpr std::size_t kThrottleUpkeepPerTick = 4096;

} // namespace

void fmain::tmrMain_Timer() {
    if (aliveTicks < 3) {
        ++aliveTicks;
    } else {
        writeServiceLog("");
        aliveTicks = 0;
    }
    if (purgeTicks < 24) {
        ++purgeTicks;
    } else {
        purgeLog();
        purgeTicks = 0;
    }
}

void fmain::MainTimer_Timer() {
    ++reinitTicks;
    if (reinitTicks <= 600) return;
    try {
        initServer();
    } catch (const bvs::dao::Error& e) {
        // A database that is merely busy (the administration program at work on it) is waited
        // for: the next tick tries again. Any other failure ends the process.
        if (e.number() != 3218) throw;
        writeLog("Database busy, re-initialisation tried again at the next tick: " +
                 e.description());
        return;
    }
    writeLog(std::to_string(svr.listenMode()) + " " + std::to_string(svr.port()) +
             "  opening the data structures");
    loadGroupArray();
    reinitTicks = 0;
}

void fmain::activityTimer_Timer() {
    try {
        writeActivity();
    } catch (const bvs::dao::Error& e) {
        writeLog("error #" + std::to_string(e.number()) + "source " + e.source() +
                 "description:Writing the activity records: " + e.description());
    }
    // The login throttle's upkeep while no login drives it: what a flood of failed logins left
    // drains a bounded batch a tick (some thousands of entries, a millisecond or two).
    bvs::LoginThrottle& throttle = bvs::loginThrottle();
    throttle.forgetLapsed(throttle.now(), kThrottleUpkeepPerTick);
}

namespace {

/// The next expiry one period after the last, so that ticks do not drift; ticks missed while a
/// long handler ran are not made up for in a burst: the next one comes a period from now.
void rearm(asio::steady_timer& timer, std::chrono::milliseconds period) {
    auto next = timer.expiry() + period;
    if (next < std::chrono::steady_clock::now())
        timer.expires_after(period);
    else
        timer.expires_at(next);
}

} // namespace

void fmain::armTmrMain() {
    tmrMainTimer_.async_wait([this](std::error_code ec) {
        if (ec) return;
        tmrMain_Timer();
        rearm(tmrMainTimer_, periods_.tmrMain);
        armTmrMain();
    });
}

void fmain::armMainTimer() {
    mainTimer_.async_wait([this](std::error_code ec) {
        if (ec) return;
        MainTimer_Timer();
        rearm(mainTimer_, periods_.MainTimer);
        armMainTimer();
    });
}

void fmain::armActivityTimer() {
    activityTimer_.async_wait([this](std::error_code ec) {
        if (ec) return;
        activityTimer_Timer();
        rearm(activityTimer_, periods_.activity);
        armActivityTimer();
    });
}

void fmain::trapError(const std::exception& e) {
    auto info = errorInfo(e);
    logServiceEvent(bvs::svc::EventError, 109,
                    "Error: " + std::to_string(info.number) + " - " + info.description);
    // Said on standard error as well, so that a server run by hand does not end in silence.
    std::cerr << "BVSServer: " << info.description << " (" << info.number << ")" << std::endl;
    if (info.number == 1056)
        std::cerr << "BVSServer: the board already runs on this machine; stop it with: bvssc stop "
                  << kServiceName << std::endl;
    throw EndProcess{1};
}

void writeServiceLog(std::string_view kind) {
    std::string text;
    if (kind == "start")
        text = "BVS Service Started: ";
    else if (kind == "stop")
        text = "BVS Service Stopped: ";
    else if (kind == "pause")
        text = "BVS Service Paused: ";
    else if (kind == "continue")
        text = "BVS Service Resumed: ";
    else
        text = "Alive: ";
    appendLogLine(text + generalDateTime(serverNow()));
}

void purgeLog() {
    std::error_code ec;
    std::filesystem::remove(programFolder() / "BVS.log", ec);
    std::filesystem::remove(programFolder() / "BVS.log.1", ec); // the part moved aside at the cap
    writeLog(" log file purged");
}

void logServiceEvent(int type, int id, std::string_view text) {
    bvs::svc::writeEventLog(kServiceName, type, id, text);
}

// The server's main window (fmain): the one event loop of the server and its event sources,
// the listener svr, the service control svcMain and the timers tmrMain ("Alive" lines and the
// log purge), MainTimer (re-initialisation) and the activity timer (the last-activity times
// and client addresses noted in memory are written every few seconds). Every event runs to its
// end on the one thread before the next one begins. The window runs the start-up's
// initialisation (service/startup.h) and is the ServerWindow whose listener the start-up starts.
#pragma once

#include "listener/listener.h"
#include "service/startup.h"
#include "services/services.h"

#include <asio.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

/// The service's name and display name.
inline constexpr const char* kServiceName = "BVSWebServer";

/// Periods of the timers; tests shorten them.
struct TimerPeriods {
    std::chrono::milliseconds tmrMain{60000};   ///< "Alive" lines and log purge
    std::chrono::milliseconds MainTimer{10000}; ///< re-initialisation
    std::chrono::milliseconds activity{5000};   ///< noted activity records written
};

class fmain final : public ServerWindow {
  public:
    explicit fmain(TimerPeriods periods = {}, bvs::listener::Options listenerOptions = {});
    ~fmain();
    fmain(const fmain&) = delete;
    fmain& operator=(const fmain&) = delete;

    /// Window load: prepares the service shell from the command line, then writes the "start"
    /// service line and enables the timers.
    void Form_Load(const std::vector<std::string>& args);
    /// Handles -install and -uninstall (the process then ends), or starts the dispatcher.
    void setupService(const std::vector<std::string>& args);
    /// Window closed by the system: the "stop" service line.
    void Form_Unload();

    /// The four service events.
    void svcMain_Start(bool& success);
    void svcMain_Stop();
    void svcMain_Pause(bool& success);
    void svcMain_Continue(bool& success);

    /// Timer ticks.
    void tmrMain_Timer();
    void MainTimer_Timer();
    /// Writes the activity records noted since the last tick; a failure is logged and they are
    /// tried again at the next tick.
    void activityTimer_Timer();

    /// The listener svr, which the start-up starts.
    bvs::listener::Listener& listener() override { return svr; }

    /// True once the service's stop has been handled.
    bool serviceStopped() const { return svcMain && svcMain->stopped(); }

    asio::io_context loop;                          ///< the window's event loop
    bvs::listener::Listener svr;                    ///< the listener
    std::unique_ptr<bvs::svc::ServiceHost> svcMain; ///< the service control
    int16_t aliveTicks = 0;                         ///< tmrMain ticks since the last "Alive" line
    int16_t purgeTicks = 0;                         ///< tmrMain ticks since the last purge
    int32_t reinitTicks = 0; ///< MainTimer ticks since the last re-initialisation

  private:
    /// Re-arms a timer one period after its last expiry.
    void armTmrMain();
    void armMainTimer();
    void armActivityTimer();
    /// The error trap of setupService and the service events: the event-log entry, then the
    /// process ends.
    [[noreturn]] void trapError(const std::exception& e);

    TimerPeriods periods_;             ///< timer periods
    asio::steady_timer tmrMainTimer_;  ///< tmrMain
    asio::steady_timer mainTimer_;     ///< MainTimer
    asio::steady_timer activityTimer_; ///< writes the noted activity records
};

/// Appends a service line ("start", "stop", "pause", "continue", any other: "Alive: ") with the
/// current date and time to BVS.log, whatever extendedlogging says.
void writeServiceLog(std::string_view kind);
/// Deletes BVS.log and the BVS.log.1 that its cap moved aside (a missing file is no error),
/// then writes " log file purged".
void purgeLog();
/// Writes an entry of the service control to the event log.
void logServiceEvent(int type, int id, std::string_view text);

// The machine's service manager: what Windows' service control manager, the NT service control
// (service side) and the service manager control (controller side) offer the programs.
//
// Registrations live where Windows keeps them, under
// HKLM\SYSTEM\CurrentControlSet\Services\<name> in the machine's registry. A started service is
// its ImagePath spawned detached; it holds a lock on <root>/services/<name>.lock for exactly as
// long as its process lives, reports its state in <root>/services/<name>.state and takes
// control requests on the Unix socket <root>/services/<name>.ctl. Any process reads the state;
// a service whose lock is free is Stopped, so "Stopped" always means its process has ended and
// holds no file any more.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace asio {
class io_context;
}

namespace bvs::svc {

/// Service states with their Windows numbers; NotInstalled has no Windows number.
enum class State {
    NotInstalled = 0,
    Stopped = 1,
    StartPending = 2,
    StopPending = 3,
    Running = 4,
    ContinuePending = 5,
    PausePending = 6,
    Paused = 7,
};

/// A failed service operation, with the Windows error number (1060 not installed, 1056 already
/// running, 1062 not started, 1073 exists, 1061 cannot accept the control now, ...).
class ServiceError : public std::runtime_error {
  public:
    ServiceError(long number, const std::string& text)
        : std::runtime_error(text), number_(number) {}
    /// The Windows error number.
    long number() const { return number_; }

  private:
    long number_; ///< Windows error number
};

/// The registry key of a service's registration, below HKLM.
std::string serviceKey(std::string_view name);

/// "STOPPED", "START_PENDING", ... "PAUSED", "NOT_INSTALLED".
std::string stateWord(State state);
/// The state text of the service manager control: "Stopped", "Start Pending", "Stop Pending",
/// "Started", "Continue Pending", "Pause Pending", "Paused", "Not Installed".
std::string stateText(State state);
/// True for the four pending states.
bool isPending(State state);

// ---- Controller side -------------------------------------------------------------------------

/// What a registration holds, as the values Type, Start, ErrorControl, ImagePath (expandable),
/// DisplayName, ObjectName, Group, DependOnService and Description. A password is never kept.
struct ServiceConfig {
    std::string displayName;
    std::string imagePath;
    unsigned type = 0x10; ///< a service of its own process
    unsigned startType = 2;
    unsigned errorControl = 1;
    std::string account = "LocalSystem";
    std::string loadOrderGroup;            ///< "Group", written when not empty
    std::vector<std::string> dependencies; ///< "DependOnService", written when not empty
    std::string description;               ///< "Description", written when not empty
};

/// Registers a service of its own process. Throws ServiceError 1073 when it is registered.
void createService(std::string_view name, std::string_view displayName, std::string_view imagePath,
                   unsigned startType = 2, std::string_view account = "LocalSystem");
/// Registers the service, or rewrites the values of a registered one (values and subkeys it
/// does not write stay), as Windows' CreateService and ChangeServiceConfig do.
void installService(std::string_view name, const ServiceConfig& config);
/// Removes the registration, and the service's files (its state, output and lock) unless an
/// instance runs. Throws ServiceError 1060 when it is not registered. A running instance goes on
/// until it is stopped.
void deleteService(std::string_view name);
/// True when the service is registered.
bool serviceExists(std::string_view name);
/// The current state: NotInstalled without a registration, Stopped when no process of it lives.
State queryState(std::string_view name);
/// The state of the service's process as a controller watching it sees it: while a process of
/// the service lives (registered, or run by hand from a terminal) the state it reports, else
/// Stopped when the service is registered and NotInstalled when not. A program run by hand can
/// thus be watched and stopped like a started service.
State queryLiveState(std::string_view name);
/// Spawns the registered ImagePath detached, with `arguments` after the ImagePath's own. Returns
/// once the program has been executed; the service then reports Start Pending and Running itself.
void startService(std::string_view name, const std::vector<std::string>& arguments = {});
/// Asks the running service to stop, pause or continue; returns once the service has taken the
/// request (its state then moves through the pending state).
void stopService(std::string_view name);
void pauseService(std::string_view name);
void continueService(std::string_view name);
/// Polls until the state is no longer pending or `timeoutMs` has passed; returns the last state.
State waitSettled(std::string_view name, int timeoutMs);

// ---- Event log -------------------------------------------------------------------------------

/// Event types of the Windows event log.
enum EventType : int { EventError = 1, EventWarning = 2, EventInformation = 4 };

/// Appends one entry to <root>/eventlog.txt as one line: local time "YYYY-MM-DD HH:MM:SS",
/// source, type, id and text separated by tabs (line breaks in the text become blanks).
void writeEventLog(std::string_view source, int type, int id, std::string_view text);

/// One entry of the event log.
struct EventLogEntry {
    std::string time;   ///< "YYYY-MM-DD HH:MM:SS", local time
    std::string source; ///< the program or service that wrote it
    int type = 0;       ///< an EventType
    int id = 0;         ///< the event id
    std::string text;   ///< the entry's text, line breaks turned into blanks
};

/// The event log's present end, for reading only the entries written after it.
std::uintmax_t eventLogEnd();
/// The entries from byte `from` on (0: all), in the order they were written.
std::vector<EventLogEntry> readEventLog(std::uintmax_t from = 0);

// ---- Service side ----------------------------------------------------------------------------

/// The service side of one service inside its program: takes the control requests of the
/// service manager (and SIGTERM / SIGINT, which count as a stop) and delivers them as events
/// on the program's event loop, one at a time. A program run by hand behaves as if the manager
/// had started it.
class ServiceHost {
  public:
    /// Handlers of the four service events; the flag tells whether the request succeeded.
    struct Handlers {
        std::function<void(bool& success)> start;
        std::function<void()> stop;
        std::function<void(bool& success)> pause;
        std::function<void(bool& success)> resume; ///< the continue event
    };

    ServiceHost(asio::io_context& loop, std::string name);
    ~ServiceHost();
    ServiceHost(const ServiceHost&) = delete;
    ServiceHost& operator=(const ServiceHost&) = delete;

    /// Sets the handlers of the service events.
    void setHandlers(Handlers handlers);
    /// Whether pause and continue requests are accepted (stop always is).
    void setAcceptsPauseContinue(bool accepts);
    /// Takes the service's lock, opens the control channel, reports Start Pending and queues the
    /// start event on the loop. Throws ServiceError 1056 when an instance already runs.
    void startDispatcher();
    /// True once a stop request has been handled; the loop has then been told to end.
    bool stopped() const;
    /// True when the stop was asked for through the control channel (a controller such as
    /// bvssc or the administration program), not by SIGTERM or SIGINT.
    bool stoppedByControl() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_; ///< lock, control socket, signals and the current state
};

} // namespace bvs::svc

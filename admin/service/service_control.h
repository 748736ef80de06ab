// The service control of the administration form (`ctlService1`): it is given the name of the
// server's service once and then reports the service's state as text, starts it and stops it,
// without waiting for either. The bounded waits that Save needs are `waitForStop` and
// `waitForStart`.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace bvs::admin {

/// The service that the form watches and controls.
inline constexpr std::string_view kServiceName = "BVSWebServer";

class ServiceControl {
  public:
    /// Names the service that the other members act on.
    void setServiceName(std::string_view name) { name_ = name; }
    const std::string& serviceName() const { return name_; }

    /// The state text: "Started", "Stopped", "Start Pending", "Stop Pending", "Paused",
    /// "Pause Pending" or "Continue Pending". A program of the service run by hand counts as
    /// the service; when no process of the service lives, registered or not, it is "Stopped".
    std::string stateText() const;

    /// Asks the service to start; throws svc::ServiceError (1060 not installed, 1056 already
    /// running, 2 program missing) or the registry's std::runtime_error.
    void start() const;
    /// Asks the service to stop; throws svc::ServiceError (1062 not started, 1061 cannot accept
    /// the control now).
    void stop() const;

  private:
    std::string name_; ///< the service's name
};

/// The time limit of the waits below: 30 s, or BVSADMIN_STOP_WAIT_MS milliseconds when set.
int serviceWaitLimitMs();

/// Polls the state text until it reads "Stopped" or `limitMs` has passed, letting window events
/// run between two polls (the timer keeps the display current). Gives the last state text.
std::string waitForStop(const ServiceControl& control, int limitMs);

/// Polls the state text until it reads "Started" or "Stopped" (the program ended) or `limitMs`
/// has passed, letting window events run between two polls. Gives the last state text.
std::string waitForStart(const ServiceControl& control, int limitMs);

/// The event log's present end, to read later what the service's program wrote after it.
std::uintmax_t eventLogPosition();

/// The texts of the error entries that the service's program wrote to the event log from the
/// log position `from` on (its own reasons for ending, such as an address and port it cannot
/// listen on), one entry a line; empty when there are none.
std::string serviceErrorsSince(const ServiceControl& control, std::uintmax_t from);

} // namespace bvs::admin

// The service control of the administration form (`ctlService1`): it is given the name of the
// server's service once and then reports the service's state as text, starts it and stops it,
// without waiting for either. The bounded waits that Save and the compactions need are
// `waitForStop`, `waitForStart` and `startAndWait`.
#pragma once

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

/// A wait limit as the messages say it: whole seconds, rounded up ("30 s").
std::string waitLimitText(int limitMs);

/// Starts the service and waits up to `limitMs` until it reports "Started". Gives empty text
/// when it did; otherwise why not, as a message says it: the start's own failure, the end of
/// the service's program with the error entries it wrote to the event log (its own reasons,
/// such as an address and port it cannot listen on), or the state it was left in.
std::string startAndWait(const ServiceControl& control, int limitMs);

} // namespace bvs::admin

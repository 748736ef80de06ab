// The service control and its bounded waits. See service_control.h.
#include "service/service_control.h"

#include "services/services.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <cstdlib>
#include <functional>

namespace bvs::admin {
namespace {

// The default wait limit; serviceWaitLimitMs accepts overrides up to ten times this, 300000 ms.
constexpr int kWaitLimitMs = 30000;
constexpr int kPollMs = 100;

// Reads the state once before any event loop, so a state already done returns at once. Otherwise a
// 100 ms timer re-reads it inside a local event loop, which keeps window events running, and quits
// when done or past the deadline. The deadline is checked only at a tick, so the wait can overrun
// limitMs by up to one poll.
std::string waitUntil(const ServiceControl& control, int limitMs,
                      const std::function<bool(const std::string&)>& done) {
    std::string state = control.stateText();
    if (done(state)) return state;
    QDeadlineTimer deadline(limitMs);
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(kPollMs);
    // Capturing by reference holds because loop.exec() below blocks until this handler quits the
    // loop.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        state = control.stateText();
        if (done(state) || deadline.hasExpired()) loop.quit();
    });
    poll.start();
    loop.exec();
    return state;
}

} // namespace

std::string ServiceControl::stateText() const {
    try {
        const auto state = svc::queryLiveState(name_);
        // An unregistered service reads as Stopped, so callers see the same text whether the
        // service is missing or merely down.
        return svc::stateText(state == svc::State::NotInstalled ? svc::State::Stopped : state);
    } catch (const std::exception&) {
        // The query reads the registry only when no process of the service holds its lock,
        // so a registry that cannot be read still means that none runs.
        return svc::stateText(svc::State::Stopped);
    }
}

void ServiceControl::start() const {
    svc::startService(name_);
}

void ServiceControl::stop() const {
    svc::stopService(name_);
}

int serviceWaitLimitMs() {
    if (const char* v = std::getenv("BVSADMIN_STOP_WAIT_MS"); v && *v) {
        char* end = nullptr;
        const long ms = std::strtol(v, &end, 10);
        // The whole value must be digits in 1 to 300000: "45s", "0" or "-5" fall back to 30000,
        // while "45000" gives 45000.
        if (*end == '\0' && ms > 0 && ms <= kWaitLimitMs * 10) return static_cast<int>(ms);
    }
    return kWaitLimitMs;
}

std::string waitForStop(const ServiceControl& control, int limitMs) {
    return waitUntil(control, limitMs, [](const std::string& s) { return s == "Stopped"; });
}

std::string waitForStart(const ServiceControl& control, int limitMs) {
    return waitUntil(control, limitMs,
                     [](const std::string& s) { return s == "Started" || s == "Stopped"; });
}

std::string waitLimitText(int limitMs) {
    // Rounds up: 30000 gives "30 s", 1500 gives "2 s", 1 gives "1 s".
    return std::to_string((limitMs + 999) / 1000) + " s";
}

std::string startAndWait(const ServiceControl& control, int limitMs) {
    const std::string& name = control.serviceName();
    // The log's end is taken before the start, so only entries written from here on are read
    // below.
    const auto logFrom = svc::eventLogEnd();
    try {
        control.start();
    } catch (const std::exception& e) {
        return "The service " + name + " could not be started again: " + e.what();
    }
    const std::string state = waitForStart(control, limitMs);
    // Empty text means success; every other outcome returns a message.
    if (state == "Started") return {};
    // Any state other than Stopped after the wait, such as "Start Pending", is reported as a
    // timeout with that state.
    std::string text = state == "Stopped"
                           ? "The service " + name + " ended instead of starting again."
                           : "The service " + name + " did not start again within " +
                                 waitLimitText(limitMs) + ". Its state is: " + state;
    std::string reasons;
    for (const auto& e : svc::readEventLog(logFrom)) {
        // The server writes its listen failure under its program's name, its other fatal
        // errors under the service's name.
        if (e.type != svc::EventError) continue;
        if (e.source != "BVSServer" && e.source != name) continue;
        // The first reason is set off from the message by a blank line, each later one by a single
        // line break.
        reasons += (reasons.empty() ? "\n\n" : "\n") + e.text;
    }
    return text + reasons;
}

} // namespace bvs::admin

// The cancel state of the run. See cancel_state.h.
#include "state/cancel_state.h"

#include "state/setup_log.h"

#include <atomic>

namespace kst {
namespace {

// The user's cancel request. Read and written on the main thread; atomic so that a worker that
// looks does no harm.
std::atomic<bool> UserCancelled{false};
// The run counts as cancelled by its user.
std::atomic<bool> RunCancelledByUser{false};

// A signal and the package's commit, as bits of one word, so that the signal handler and the
// main thread agree on their order without a lock: a signal cancels only while the commit bit
// is clear. A signal whose bit was set before the commit bit (one the installer took too late
// to stop its commit) counts as having come after the commit, as does every later one.
constexpr unsigned kSignal = 1, kCommitted = 2;
std::atomic<unsigned> SignalState{0};
std::atomic<bool> SignalCancelReported{false};
std::atomic<bool> InstallerRunning{false};
std::atomic<bool> LateSignalReported{false};
static_assert(std::atomic<unsigned>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

bool signalCancels() {
    return SignalState.load() == kSignal;
}

void reportLateSignal() {
    if (SignalState.load() == (kSignal | kCommitted) && !LateSignalReported.exchange(true))
        ReportFailure("a signal came after the package was committed: the run finishes its "
                      "remaining steps instead of cancelling");
}

} // namespace

int UserCancelState() {
    return UserCancelled || signalCancels() ? -1 : 1;
}

void SetUserCancelled(bool cancelled) {
    UserCancelled = cancelled;
}

void ConfirmRunCancel() {
    UserCancelled = true;
    RunCancelledByUser = true;
}

void WithdrawRunCancel() {
    RunCancelledByUser = false;
}

void CancelBySignal() {
    SignalState.fetch_or(kSignal);
}

bool CancelledBySignal() {
    reportLateSignal();
    if (InstallerRunning || !signalCancels()) return false;
    if (!SignalCancelReported.exchange(true)) ReportFailure("cancelled by a signal");
    return true;
}

bool RunCancelled() {
    return RunCancelledByUser || signalCancels();
}

void SetInstallerRunning(bool running) {
    InstallerRunning = running;
}

bool PackageHasCommitted() {
    return (SignalState.load() & kCommitted) != 0;
}

void PackageCommitted() {
    SignalState.fetch_or(kCommitted);
    reportLateSignal();
    // The user's cancel that reached the installer only after its commit.
    if (RunCancelledByUser || UserCancelled) {
        UserCancelled = false;
        RunCancelledByUser = false;
        ReportFailure("the cancel came after the package was committed: the run finishes its "
                      "remaining steps");
    }
}

} // namespace kst

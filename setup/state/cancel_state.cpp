// The cancel state of the run. See cancel_state.h.
#include "state/cancel_state.h"

#include "state/setup_log.h"

#include <atomic>

namespace kst {
namespace {

// The user's cancel request. Read and written on the main thread; atomic so that a worker that
// looks does no harm.
std::atomic<bool> UserCancelled{false};
// A signal's cancel, set in the signal handler (lock-free atomics only there).
std::atomic<bool> SignalCancel{false};
std::atomic<bool> SignalCancelReported{false};
// The run counts as cancelled by its user.
std::atomic<bool> RunCancelledByUser{false};
static_assert(std::atomic<bool>::is_always_lock_free);

} // namespace

int UserCancelState() {
    return UserCancelled || SignalCancel ? -1 : 1;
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
    SignalCancel = true;
    UserCancelled = true;
}

bool CancelledBySignal() {
    if (!SignalCancel) return false;
    if (!SignalCancelReported.exchange(true)) ReportFailure("cancelled by a signal");
    return true;
}

bool RunCancelled() {
    return RunCancelledByUser || SignalCancel;
}

} // namespace kst

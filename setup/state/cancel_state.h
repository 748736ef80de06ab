// The cancel state of the run: the user's cancel request, a cancel by signal, and whether the
// run counts as cancelled.
//
// The cancel state is set when the user confirms the cancel question of a dialog, when a page
// cannot be shown, and by SIGTERM or SIGINT (for good: a signal's cancel is never withdrawn),
// and set or cleared when the script assigns ABORT; before each statement the executor turns it
// into ABORT ("TRUE" after a cancel, else "FALSE"). A run that its user or a signal cancelled
// ends with its own exit code (RunCancelled).
#pragma once

#include <string_view>

namespace kst {

/// -1 after the user cancelled (or a signal asked the engine to stop), else 1.
int UserCancelState();
/// Sets or clears the user's cancel request; a signal's cancel stays.
void SetUserCancelled(bool cancelled);

/// The source under which the executor hands the cancel state to ABORT before each statement;
/// any other assignment of a false value to ABORT is the script withdrawing a cancel.
inline constexpr std::string_view kCancelStateSource = "Cancel State";

/// The run's user cancelled it: a confirmed Cancel, or a page that could not be shown. Sets the
/// cancel request, and the run counts as cancelled (RunCancelled) until the script withdraws
/// the cancel (WithdrawRunCancel).
void ConfirmRunCancel();
/// The script assigned a false value to ABORT: the run no longer counts as cancelled by its
/// user. A signal's cancel stays.
void WithdrawRunCancel();
/// SIGTERM or SIGINT: a confirmed cancel that nothing withdraws. Safe to call in a signal
/// handler.
void CancelBySignal();
/// Whether a signal cancelled the run. The first call that finds it so reports it (setup log,
/// and standard error in a silent run); call it on the main thread.
bool CancelledBySignal();
/// Whether the run counts as cancelled (a confirmed Cancel not withdrawn, a page that could not
/// be shown, a signal): it then ends with kCancelledExitCode unless the script chose its code.
bool RunCancelled();

} // namespace kst

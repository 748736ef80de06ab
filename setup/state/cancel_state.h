// The cancel state of the run: the user's cancel request, a cancel by signal, and whether the
// run counts as cancelled.
//
// The cancel state is set when the user confirms the cancel question of a dialog, when a page
// cannot be shown, and by SIGTERM or SIGINT (for good: a signal's cancel is never withdrawn),
// and set or cleared when the script assigns ABORT; before each statement the executor turns it
// into ABORT ("TRUE" after a cancel, else "FALSE"). A run that its user or a signal cancelled
// ends with its own exit code (RunCancelled).
//
// Once the installer has committed the product's package in this run, nothing can take the
// change back, as the installer itself no longer lets a cancel in: a cancel that the installer
// did not honour before its commit, and every signal after it, no longer cancels the run. The
// run finishes its remaining steps, and the log (and standard error in a silent run) says that
// the signal or the cancel came after the commit.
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
/// SIGTERM or SIGINT: a confirmed cancel that nothing withdraws, unless the package has
/// committed (then it is only noted). Safe to call in a signal handler.
void CancelBySignal();
/// Whether a signal cancelled the run. The first call that finds it so reports it (setup log,
/// and standard error in a silent run); so does the first call after a signal that came once
/// the package had committed. Call it on the main thread.
bool CancelledBySignal();
/// Whether the run counts as cancelled (a confirmed Cancel not withdrawn, a page that could not
/// be shown, a signal before the commit): it then ends with kCancelledExitCode unless the
/// script chose its code.
bool RunCancelled();

/// The installer runs the package (true) or has ended (false). While it runs, a signal is left
/// to the installer, which rolls back what it has not committed yet: CancelledBySignal does not
/// take it as the run's cancel until the installer has ended and its commit is known.
void SetInstallerRunning(bool running);
/// The installer committed the product's package in this run (call it on the main thread once
/// the installer has returned success). From now on a signal no longer cancels the run; a
/// signal's or the user's cancel that came too late to stop the commit is withdrawn and noted.
void PackageCommitted();
/// Whether the installer committed the product's package in this run: the progress page's
/// Cancel then has nothing left to take back and is turned off, as the installer turns its own
/// off once it commits.
bool PackageHasCommitted();

} // namespace kst

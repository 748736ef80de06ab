// Progress and the worker wait: what long-running statements share.
//
// A statement that runs long work hands it to a worker thread and waits for it on the main
// thread with RunWorker, so that dialogs stay live while it works:
//
//     RunWorker([&](const WorkerThread& thread) {
//         for (const auto& file : files) {
//             if (thread.TerminateRequested()) return;  // the wait asked the work to stop
//             UpdateProgress("Copying\r" + file, done++, files.size(), 0);
//             copy(file);
//         }
//     }, {.cancellable = true});
//
// The body takes its inputs from values the statement wrote before the call and leaves its
// results in values the statement reads after it; RunWorker returns once the body has ended,
// and a failure thrown by the body is thrown again on the main thread, where it fails the
// statement. The body must not touch widgets: it reports through UpdateProgress, whose record
// the dialog on screen reads on its own timer and, while the wait handles events, whenever the
// record changes (SetProgressFollower).
//
// The wait: while it runs, WorkerRunning is set. When the engine is interactive (not silent,
// with a Qt application) the main thread handles its events between passes, blocking until one
// arrives; the end of the body posts one, so the wait wakes as soon as the work is done. A
// silent engine waits for the thread to end, with a pass every 100 ms. With `cancellable`, each
// pass (the first one before the body starts) looks at UserCancelState (state/cancel_state.h)
// and, after a cancel, asks the body to stop (TerminateRequested); the wait goes on until the
// body has returned, or, with `abandonAfterCancel`, at most that long after the request: a body
// still running then is abandoned. It runs on to its end unwatched, and the statement ignores
// whatever it leaves, so such a body keeps what it uses in values it owns (captured by value),
// never in the caller's locals. Nothing is ever stopped by force: a body may hold the progress
// or variable lock. With `scriptProgress`, each pass hands the variables PROGRESSTEXT and
// PROGRESS (of 100) to UpdateProgress, for work that does not report itself.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kst {

/// The progress that workers report and the dialog on screen shows: a text (often two lines,
/// action and detail, joined by CR) and a position within a range.
struct ProgressRecord {
    std::string Text;
    std::int64_t Position = 0;
    std::int64_t Maximum = 0;
    std::int64_t Minimum = 0;
};

/// Guards Progress; held by every writer and by every reader for its whole run, so that the text
/// and the three numbers are always read and written together.
extern std::mutex ProgressLock;
/// The one progress record of the engine; empty text and zero numbers at start.
extern ProgressRecord Progress;

/// The text argument of UpdateProgress that keeps the whole record as it is.
inline constexpr std::string_view kProgressKeepAll = "$QZEH$";
/// The text argument of UpdateProgress that keeps the stored text.
inline constexpr std::string_view kProgressKeepText = "$IGNORE$";

/// Stores a progress report under ProgressLock: a position of -1 changes only the text, the text
/// "$IGNORE$" changes only the numbers, the text "$QZEH$" changes nothing.
void UpdateProgress(std::string_view text, std::int64_t position, std::int64_t maximum,
                    std::int64_t minimum);
/// A copy of the progress record, taken under ProgressLock.
ProgressRecord ReadProgress();

/// What shows the record while a statement waits for its worker (the dialog on screen; an
/// empty function: nothing). A report that changes the record while the wait handles events
/// wakes the wait, which calls `follow` on the main thread once for all the reports made since
/// it last ran: the screen follows the work as it reports, however quickly its steps pass.
void SetProgressFollower(std::function<void()> follow);

/// Set while a statement waits for a worker thread.
extern std::atomic<bool> WorkerRunning;

/// Sets WorkerRunning for its lifetime and clears it on every path.
class WorkerRunningScope {
  public:
    WorkerRunningScope() { WorkerRunning = true; }
    ~WorkerRunningScope() { WorkerRunning = false; }
    WorkerRunningScope(const WorkerRunningScope&) = delete;
    WorkerRunningScope& operator=(const WorkerRunningScope&) = delete;
};

/// How RunWorker waits.
struct WorkerOptions {
    /// Ask the body to stop once the user has cancelled (UserCancelState -1).
    bool cancellable = false;
    /// Hand PROGRESSTEXT and PROGRESS to UpdateProgress on every pass of the wait.
    bool scriptProgress = false;
    /// How long after the terminate request the wait still waits for the body; zero: until it
    /// returns.
    std::chrono::milliseconds abandonAfterCancel{0};
};

/// What a worker body sees of its thread.
class WorkerThread {
  public:
    /// Whether the wait has asked the body to stop; a body that can stop early polls this.
    bool TerminateRequested() const { return terminate_.load(); }

  private:
    friend bool RunWorker(const std::function<void(const WorkerThread&)>&, const WorkerOptions&);
    std::atomic<bool> terminate_{false}; ///< the terminate request
};

/// Runs `body` on a worker thread and waits for it as described above; rethrows what the body
/// threw. False when the body was abandoned (it is still running), else true.
bool RunWorker(const std::function<void(const WorkerThread&)>& body,
               const WorkerOptions& options = {});

/// Runs `call` for a worker body on the main thread, where windows live, and gives its result:
/// at once when called on the main thread or without a Qt application; queued to the wait
/// while the wait handles events, the body waiting for the answer. nullopt while the wait does
/// not handle events (a silent wait), so that nothing is shown then.
std::optional<int> CallOnMainThread(const std::function<int()>& call);

} // namespace kst

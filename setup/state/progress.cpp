// Progress record and the worker wait. See progress.h.
#include "state/progress.h"

#include "state/cancel_state.h"
#include "state/variables.h"
#include "system/startup_values.h"
#include "text/code_page.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <condition_variable>
#include <exception>
#include <memory>
#include <optional>
#include <thread>

namespace kst {

std::mutex ProgressLock;
ProgressRecord Progress;
std::atomic<bool> WorkerRunning{false};

namespace {

// Set while the worker wait handles events, so that a body may queue calls to the main thread.
std::atomic<bool> WaitHandlesEvents{false};

// What shows the record (SetProgressFollower), set and called on the main thread only, and
// whether a call of it is queued already.
std::function<void()> Follower;
std::atomic<bool> FollowQueued{false};

// Queues one call of the follower for the wait to handle, unless one is queued already: the
// call reads the record as it is then, so reports made meanwhile need no call of their own.
void follow() {
    QCoreApplication* const app = QCoreApplication::instance();
    if (!app || !WaitHandlesEvents || FollowQueued.exchange(true)) return;
    QMetaObject::invokeMethod(
        app,
        [] {
            FollowQueued = false;
            if (Follower) Follower();
        },
        Qt::QueuedConnection);
}

} // namespace

void UpdateProgress(std::string_view text, std::int64_t position, std::int64_t maximum,
                    std::int64_t minimum) {
    bool changed = false;
    {
        std::lock_guard lock(ProgressLock);
        if (text == kProgressKeepAll) return; // the stored record, stored again
        if (position != -1) {
            changed = Progress.Position != position || Progress.Maximum != maximum ||
                      Progress.Minimum != minimum;
            Progress.Position = position;
            Progress.Maximum = maximum;
            Progress.Minimum = minimum;
        }
        if (text != kProgressKeepText && Progress.Text != text) {
            changed = true;
            Progress.Text = std::string(text);
        }
    }
    // A report that changes nothing wakes nobody: the wait's own passes report the script's
    // unchanged values again and again.
    if (changed) follow();
}

void SetProgressFollower(std::function<void()> follow) {
    Follower = std::move(follow);
}

ProgressRecord ReadProgress() {
    std::lock_guard lock(ProgressLock);
    return Progress;
}

bool RunWorker(const std::function<void(const WorkerThread&)>& body, const WorkerOptions& options) {
    QCoreApplication* const app = QCoreApplication::instance();
    const bool pump = !SilentMode && app;
    struct Running {
        const bool was = WorkerRunning.exchange(true); // a longer wait may hold it already
        const bool handled;                            // whether an outer wait handled events
        explicit Running(bool pump) : handled(WaitHandlesEvents.exchange(pump)) {}
        ~Running() {
            WaitHandlesEvents = handled;
            WorkerRunning = was;
        }
    } running(pump);
    // What the thread uses lives as long as the thread, which may outlive this call when it is
    // abandoned.
    struct Shared {
        std::function<void(const WorkerThread&)> body;
        WorkerThread thread;
        std::mutex mutex;
        std::condition_variable ended;
        bool done = false;
        bool abandoned = false;
        std::exception_ptr failure;
    };
    auto shared = std::make_shared<Shared>();
    shared->body = body;
    const auto isDone = [&] {
        std::lock_guard lock(shared->mutex);
        return shared->done;
    };
    // One pass of the wait: the script's progress, the cancel request.
    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> deadline;
    const auto pass = [&] {
        if (options.scriptProgress)
            UpdateProgress(GetVariableExpanded("PROGRESSTEXT"),
                           parseInt32(GetVariableExpanded("PROGRESS")).value_or(0), 100, 0);
        if (options.cancellable && UserCancelState() == -1) shared->thread.terminate_ = true;
        if (shared->thread.terminate_ && options.abandonAfterCancel.count() > 0 && !deadline) {
            deadline = Clock::now() + options.abandonAfterCancel;
            // Wakes the interactive wait when the time is up.
            if (pump) QTimer::singleShot(options.abandonAfterCancel, app, [] {});
        }
    };
    pass(); // a cancel made before the start reaches the body before its first step

    std::thread worker([shared, pump, app] {
        try {
            shared->body(shared->thread);
        } catch (...) {
            shared->failure = std::current_exception();
        }
        std::lock_guard lock(shared->mutex);
        shared->done = true;
        shared->ended.notify_all();
        // The wake-up holds nothing and is harmless whenever it is handled; an abandoned wait
        // wants none.
        if (pump && !shared->abandoned)
            QMetaObject::invokeMethod(
                app, [] {}, Qt::QueuedConnection);
    });
    try {
        while (!isDone()) {
            if (deadline && Clock::now() >= *deadline) {
                std::lock_guard lock(shared->mutex);
                if (!shared->done) {
                    shared->abandoned = true;
                    worker.detach();
                    return false;
                }
                break;
            }
            if (pump) {
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            } else {
                std::unique_lock lock(shared->mutex);
                shared->ended.wait_for(lock, std::chrono::milliseconds(100),
                                       [&] { return shared->done; });
            }
            if (!isDone()) pass();
        }
    } catch (...) {
        // A failing pass stops the work before it fails the statement.
        shared->thread.terminate_ = true;
        worker.join();
        throw;
    }
    worker.join();
    if (shared->failure) std::rethrow_exception(shared->failure);
    return true;
}

std::optional<int> CallOnMainThread(const std::function<int()>& call) {
    QCoreApplication* const app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) return call();
    if (!WaitHandlesEvents) return std::nullopt;
    int result = 0;
    QMetaObject::invokeMethod(
        app, [&] { result = call(); }, Qt::BlockingQueuedConnection);
    return result;
}

} // namespace kst

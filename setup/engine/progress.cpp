// Progress record, cancel state and the worker wait. See progress.h.
#include "engine/progress.h"

#include "engine/code_page.h"
#include "engine/startup_values.h"
#include "engine/variables.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QThread>

#include <exception>
#include <thread>

namespace kst {

std::mutex ProgressLock;
ProgressRecord Progress;
std::atomic<bool> WorkerRunning{false};

namespace {

// The user's cancel request. Read and written on the main thread; atomic so that a worker that
// looks does no harm.
std::atomic<bool> UserCancelled{false};
// Set while the worker wait handles events, so that a body may queue calls to the main thread.
std::atomic<bool> WaitHandlesEvents{false};

} // namespace

void UpdateProgress(std::string_view text, std::int64_t position, std::int64_t maximum,
                    std::int64_t minimum) {
    std::lock_guard lock(ProgressLock);
    if (text == kProgressKeepAll) return; // the stored record, stored again
    if (position != -1) {
        Progress.Position = position;
        Progress.Maximum = maximum;
        Progress.Minimum = minimum;
    }
    if (text != kProgressKeepText) Progress.Text = std::string(text);
}

ProgressRecord ReadProgress() {
    std::lock_guard lock(ProgressLock);
    return Progress;
}

int UserCancelState() {
    return UserCancelled ? -1 : 1;
}

void SetUserCancelled(bool cancelled) {
    UserCancelled = cancelled;
}

void RunWorker(const std::function<void(const WorkerThread&)>& body, const WorkerOptions& options) {
    QCoreApplication* const app = QCoreApplication::instance();
    const bool pump = !SilentMode && app;
    struct Running {
        explicit Running(bool pump) {
            WorkerRunning = true;
            WaitHandlesEvents = pump;
        }
        ~Running() {
            WaitHandlesEvents = false;
            WorkerRunning = false;
        }
    } running(pump);
    WorkerThread thread;
    std::atomic<bool> done{false};
    std::exception_ptr failure;
    // The thread is joined before this function returns on every path, so it may use these
    // locals; the wake-up it posts holds nothing and is harmless whenever it is handled.
    std::thread worker([&] {
        try {
            body(thread);
        } catch (...) {
            failure = std::current_exception();
        }
        done = true;
        if (pump)
            QMetaObject::invokeMethod(
                app, [] {}, Qt::QueuedConnection);
    });
    // One pass of the wait before it blocks: the script's progress, the cancel request.
    const auto pass = [&] {
        if (options.scriptProgress)
            UpdateProgress(GetVariableExpanded("PROGRESSTEXT"),
                           parseInt32(GetVariableExpanded("PROGRESS")).value_or(0), 100, 0);
        if (options.cancellable && UserCancelState() == -1) thread.terminate_ = true;
    };
    try {
        pass();
        while (pump && !done) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            if (!done) pass();
        }
    } catch (...) {
        // A failing pass stops the work before it fails the statement.
        thread.terminate_ = true;
        worker.join();
        throw;
    }
    worker.join();
    if (failure) std::rethrow_exception(failure);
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

// Progress record, cancel state and the worker wait. See progress.h.
#include "engine/progress.h"

#include "engine/code_page.h"
#include "engine/startup_values.h"
#include "engine/variables.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>

#include <exception>
#include <memory>
#include <thread>

namespace kst {

std::mutex ProgressLock;
std::atomic<bool> WorkerRunning{false};

namespace {

ProgressRecord progress; // guarded by ProgressLock

// Read and written on the main thread; atomic so that a worker that looks does no harm.
std::atomic<bool> userCancelled{false};

// What the worker thread and the waiting main thread share. Held by both, so that a wake-up
// the worker posts is harmless whenever it is handled.
struct WorkerState {
    WorkerThread thread;
    std::atomic<bool> done{false};
    std::exception_ptr failure;
};

} // namespace

void UpdateProgress(std::string_view text, std::int64_t position, std::int64_t maximum,
                    std::int64_t minimum) {
    std::lock_guard lock(ProgressLock);
    if (text == kProgressKeepAll) return; // the stored record, stored again
    if (position != -1) {
        progress.Position = position;
        progress.Maximum = maximum;
        progress.Minimum = minimum;
    }
    if (text != kProgressKeepText) progress.Text = std::string(text);
}

ProgressRecord ReadProgress() {
    std::lock_guard lock(ProgressLock);
    return progress;
}

int UserCancelState() {
    return userCancelled ? -1 : 1;
}

void SetUserCancelled(bool cancelled) {
    userCancelled = cancelled;
}

void RunWorker(const std::function<void(const WorkerThread&)>& body, const WorkerOptions& options) {
    struct Running {
        Running() { WorkerRunning = true; }
        ~Running() { WorkerRunning = false; }
    } running;
    QCoreApplication* const app = QCoreApplication::instance();
    const bool pump = !SilentMode && app;
    auto state = std::make_shared<WorkerState>();
    std::thread worker([state, &body, app, pump] {
        try {
            body(state->thread);
        } catch (...) {
            state->failure = std::current_exception();
        }
        state->done = true;
        // Wakes the main thread's event wait; the wait outlives the thread, and so does `app`.
        if (pump)
            QMetaObject::invokeMethod(
                app, [] {}, Qt::QueuedConnection);
    });
    // One pass of the wait before it blocks: the script's progress, the cancel request.
    const auto pass = [&] {
        if (options.scriptProgress)
            UpdateProgress(GetVariableExpanded("PROGRESSTEXT"),
                           parseInt32(GetVariableExpanded("PROGRESS")).value_or(0), 100, 0);
        if (options.cancellable && UserCancelState() == -1) state->thread.terminate_ = true;
    };
    try {
        pass();
        while (pump && !state->done) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            if (!state->done) pass();
        }
    } catch (...) {
        // A failing pass stops the work before it fails the statement.
        state->thread.terminate_ = true;
        worker.join();
        throw;
    }
    worker.join();
    if (state->failure) std::rethrow_exception(state->failure);
}

} // namespace kst

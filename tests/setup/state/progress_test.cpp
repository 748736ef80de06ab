// The progress record, the cancel state and the worker wait, in the engine's own process.
#include "state/cancel_state.h"
#include "state/progress.h"
#include "state/variables.h"
#include "system/startup_values.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

using namespace kst;
using namespace std::chrono_literals;

namespace {

// A Qt application for the waits that pump events, made once for the test program.
QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "progress_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// Waits (at most a few seconds) until `done` holds.
template <class F> bool eventually(F done) {
    for (int i = 0; i < 500 && !done(); ++i)
        std::this_thread::sleep_for(10ms);
    return done();
}

} // namespace

TEST(Progress, UpdateKeepsWhatItsMarkersSay) {
    UpdateProgress("Copying\rfile.txt", 10, 100, 0);
    UpdateProgress("Copying\rnext.txt", -1, 7, 7); // -1: only the text
    ProgressRecord r = ReadProgress();
    EXPECT_EQ(r.Text, "Copying\rnext.txt");
    EXPECT_EQ(r.Position, 10);
    EXPECT_EQ(r.Maximum, 100);
    UpdateProgress("$IGNORE$", 5'000'000'000, 6'000'000'000, 1); // only the numbers
    r = ReadProgress();
    EXPECT_EQ(r.Text, "Copying\rnext.txt");
    EXPECT_EQ(r.Position, 5'000'000'000);
    EXPECT_EQ(r.Maximum, 6'000'000'000);
    EXPECT_EQ(r.Minimum, 1);
    UpdateProgress("$QZEH$", 1, 2, 3); // nothing
    EXPECT_EQ(ReadProgress().Position, 5'000'000'000);
    EXPECT_EQ(ReadProgress().Text, "Copying\rnext.txt");
}

TEST(Progress, AbortFollowsTheCancelStateBothWays) {
    ClearVariables();
    SetUserCancelled(false);
    SetVariable("ABORT", "FALSE", "Initialization");
    EXPECT_EQ(UserCancelState(), 1);
    AssignVariable("abort", "true", "Set Variable Action");
    EXPECT_EQ(UserCancelState(), -1);
    AssignVariable("ABORT", "no", "Set Variable Action");
    EXPECT_EQ(UserCancelState(), 1);
    AssignVariable("ABORT", "-1", "Set Variable Action");
    EXPECT_EQ(UserCancelState(), -1);
    SetUserCancelled(false);
}

TEST(Progress, SilentWaitRunsTheBodyAndPassesItsFailureOn) {
    SilentMode = true;
    int result = 0;
    bool runningInside = false;
    RunWorker([&](const WorkerThread&) {
        runningInside = WorkerRunning;
        result = 42;
    });
    EXPECT_EQ(result, 42);
    EXPECT_TRUE(runningInside);
    EXPECT_FALSE(WorkerRunning);
    EXPECT_THROW(RunWorker([](const WorkerThread&) { throw std::runtime_error("disk full"); }),
                 std::runtime_error);
    EXPECT_FALSE(WorkerRunning);
}

TEST(Progress, CancelledWorkerEndsItsWait) {
    application();
    SilentMode = false;
    SetUserCancelled(false);
    // The user cancels on a dialog while the work runs: the wait handles that event, asks the
    // body to stop, and ends once the body has returned.
    QTimer::singleShot(50, [] { SetUserCancelled(true); });
    bool stopped = false;
    RunWorker(
        [&](const WorkerThread& thread) {
            stopped = eventually([&] { return thread.TerminateRequested(); });
        },
        {.cancellable = true});
    EXPECT_TRUE(stopped);

    // A wait that does not react to cancels lets the work run to its end.
    bool asked = true;
    RunWorker([&](const WorkerThread& thread) {
        std::this_thread::sleep_for(100ms);
        asked = thread.TerminateRequested();
    });
    EXPECT_FALSE(asked);
    SetUserCancelled(false);
}

TEST(Progress, WaitHandsTheScriptsProgressOn) {
    application();
    SilentMode = false;
    ClearVariables();
    SetVariable("PROGRESSTEXT", "Installing bvsweb", "Set Variable Action");
    SetVariable("PROGRESS", "40", "Set Variable Action");
    UpdateProgress("", 0, 0, 0);
    bool seen = false;
    RunWorker(
        [&](const WorkerThread&) {
            seen = eventually([] {
                const ProgressRecord r = ReadProgress();
                return r.Text == "Installing bvsweb" && r.Position == 40 && r.Maximum == 100;
            });
        },
        {.scriptProgress = true});
    EXPECT_TRUE(seen);
}

TEST(Progress, ABodyThatIgnoresTheCancelIsAbandonedAfterItsTime) {
    application();
    for (const bool silent : {true, false}) {
        SilentMode = silent;
        SetUserCancelled(true); // cancelled before the start: the body is asked at once
        auto finished = std::make_shared<std::atomic<bool>>(false);
        auto asked = std::make_shared<std::atomic<bool>>(false);
        const auto start = std::chrono::steady_clock::now();
        const bool ended = RunWorker(
            [finished, asked](const WorkerThread& thread) {
                *asked = thread.TerminateRequested();
                std::this_thread::sleep_for(800ms); // deaf to the request
                *finished = true;
            },
            {.cancellable = true, .abandonAfterCancel = 100ms});
        EXPECT_FALSE(ended) << "silent " << silent;
        EXPECT_LT(std::chrono::steady_clock::now() - start, 700ms) << "silent " << silent;
        EXPECT_FALSE(WorkerRunning);
        // The abandoned body runs on to its own end.
        EXPECT_TRUE(eventually([&] { return finished->load(); }));
        EXPECT_TRUE(asked->load());

        // A body that does stop in time is waited for.
        EXPECT_TRUE(RunWorker([](const WorkerThread&) {},
                              {.cancellable = true, .abandonAfterCancel = 100ms}));
    }
    SetUserCancelled(false);
}

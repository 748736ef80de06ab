// The service manager driven as a person or a script would: bvssc against a small test service
// that records its events, in a machine root of its own.
#include "services/services.h"
#include "services/service_files.h"

#include "run_process.h"
#include "temp_machine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/syscall.h>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace bvs::svc;
using bvs::test::runProcess;

namespace {

const std::string kBvssc = std::string(BVS_BIN_DIR) + "/bvssc";

class ServicesTest : public ::testing::Test {
  protected:
    ~ServicesTest() override {
        // Never leave a service running behind a removed machine root.
        if (detail::lockHeld("TestSvc")) {
            std::ofstream(machine.root() / "release");
            try {
                stopService("TestSvc");
            } catch (...) {
            }
            waitSettled("TestSvc", 10000);
        }
    }
    std::string events() {
        std::ifstream in(machine.root() / "events.txt");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bvs::test::ProcessResult sc(std::vector<std::string> args) { return runProcess(kBvssc, args); }

    bvs::test::TempMachine machine;
};

TEST_F(ServicesTest, FullLifecycleThroughBvssc) {
    EXPECT_EQ(sc({"query", "TestSvc"}).out, "NOT_INSTALLED\n");
    ASSERT_EQ(sc({"create", "TestSvc", TEST_SERVICE}).exitCode, 0);
    EXPECT_EQ(sc({"query", "TestSvc"}).out, "STOPPED\n");

    auto r = sc({"start", "TestSvc"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "RUNNING\n");
    EXPECT_EQ(stateText(queryState("TestSvc")), "Started");

    r = sc({"start", "TestSvc"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("already running"), std::string::npos) << r.err;

    r = sc({"pause", "TestSvc"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "PAUSED\n");
    r = sc({"continue", "TestSvc"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "RUNNING\n");

    r = sc({"stop", "TestSvc"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "STOPPED\n");
    // Stopped means the process has ended: it wrote its last line before the lock went.
    EXPECT_EQ(events(), "start\npause\ncontinue\nstop\nended\n");
    EXPECT_FALSE(std::filesystem::exists(detail::controlPath("TestSvc")));

    // It starts again after a stop.
    EXPECT_EQ(sc({"start", "TestSvc"}).out, "RUNNING\n");
    EXPECT_EQ(sc({"stop", "TestSvc"}).out, "STOPPED\n");

    EXPECT_TRUE(std::filesystem::exists(detail::statePath("TestSvc")));
    EXPECT_EQ(sc({"delete", "TestSvc"}).exitCode, 0);
    EXPECT_EQ(sc({"query", "TestSvc"}).out, "NOT_INSTALLED\n");
    // Its files went with it.
    for (const auto& file :
         {detail::statePath("TestSvc"), detail::outputPath("TestSvc"), detail::lockPath("TestSvc")})
        EXPECT_FALSE(std::filesystem::exists(file)) << file;
}

TEST_F(ServicesTest, FailuresAndBadArguments) {
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string errPart;
    };
    const Case cases[] = {
        {{"start", "Nope"}, 1, "does not exist"},
        {{"stop", "Nope"}, 1, "does not exist"},
        {{"delete", "Nope"}, 1, "does not exist"},
        {{"create", "TestSvc", TEST_SERVICE}, 1, "already exists"},
        {{"stop", "TestSvc"}, 1, "not been started"},
        {{"pause", "TestSvc"}, 1, "not been started"},
        {{}, 2, "usage"},
        {{"query"}, 2, "usage"},
        {{"query", "TestSvc", "x"}, 2, "usage"},
        {{"frobnicate", "TestSvc"}, 2, "usage"},
        {{"create", "TestSvc"}, 2, "usage"},
    };
    createService("TestSvc", "TestSvc", TEST_SERVICE);
    for (const auto& c : cases) {
        auto r = sc(c.args);
        std::string what = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(r.exitCode, c.exitCode) << what;
        EXPECT_NE(r.err.find(c.errPart), std::string::npos) << what << ": " << r.err;
    }
}

TEST_F(ServicesTest, MissingProgramAndFailedStart) {
    createService("Gone", "Gone", (machine.root() / "no-such-program").string());
    auto r = sc({"start", "Gone"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(queryState("Gone"), State::Stopped);

    createService("TestSvc", "TestSvc", std::string("\"") + TEST_SERVICE + "\" fail-start");
    r = sc({"start", "TestSvc"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "STOPPED\n");
    EXPECT_EQ(events(), "start\nended\n");
}

TEST_F(ServicesTest, StopPendingUntilTheProcessHasEnded) {
    createService("TestSvc", "TestSvc", std::string("\"") + TEST_SERVICE + "\" slow-stop");
    startService("TestSvc");
    ASSERT_EQ(waitSettled("TestSvc", 10000), State::Running);
    stopService("TestSvc");
    // The stop event is still running (it waits for the release file): not Stopped yet.
    EXPECT_EQ(queryState("TestSvc"), State::StopPending);
    EXPECT_EQ(sc({"query", "TestSvc"}).out, "STOP_PENDING\n");
    std::ofstream(machine.root() / "release");
    EXPECT_EQ(waitSettled("TestSvc", 10000), State::Stopped);
    EXPECT_EQ(events(), "start\nstop\nended\n");
}

TEST_F(ServicesTest, TerminationSignalIsAStopRequest) {
    createService("TestSvc", "TestSvc", TEST_SERVICE);
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
        std::filesystem::remove(machine.root() / "events.txt");
        startService("TestSvc");
        // Running is reported by the start event, which runs once both signals are handled.
        ASSERT_EQ(waitSettled("TestSvc", 10000), State::Running);
        std::ifstream state(detail::statePath("TestSvc"));
        int code = 0, pid = 0;
        state >> code >> pid;
        ASSERT_GT(pid, 1);
        // A signal is not acknowledged: the state stays Running until the service has handled
        // it, so waiting for a settled state may return before anything happened. Wait for the
        // process's end itself. The pidfd names that process (never a reused number) and turns
        // readable only after the process has exited, when the kernel has closed its files and
        // so released its lock.
        int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        ASSERT_GE(pidfd, 0) << std::strerror(errno);
        ASSERT_EQ(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0), 0)
            << std::strerror(errno);
        pollfd ended{pidfd, POLLIN, 0};
        int ready = ::poll(&ended, 1, 30000);
        ::close(pidfd);
        ASSERT_EQ(ready, 1) << "the service did not end within 30 s";
        EXPECT_EQ(queryState("TestSvc"), State::Stopped);
        EXPECT_EQ(events(), "start\nstop\nended\n");
    }
}

TEST_F(ServicesTest, ConcurrentStartsRunOneInstanceAndNeverReportItStopped) {
    createService("TestSvc", "TestSvc", TEST_SERVICE);
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Several controllers start the service at the same moment: one wins, the others are
        // told an instance already runs, and none of them changes what the winner reports.
        constexpr int kStarters = 6;
        std::atomic<int> ready{0};
        std::vector<long> results(kStarters, -1);
        std::vector<State> seen(kStarters, State::NotInstalled);
        std::vector<std::thread> starters;
        for (int i = 0; i < kStarters; ++i)
            starters.emplace_back([&, i] {
                ++ready;
                while (ready < kStarters)
                    std::this_thread::yield();
                try {
                    startService("TestSvc");
                    results[i] = 0;
                    seen[i] = waitSettled("TestSvc", 10000);
                } catch (const ServiceError& e) {
                    results[i] = e.number();
                }
            });
        for (auto& t : starters)
            t.join();
        EXPECT_EQ(std::count(results.begin(), results.end(), 0), 1);
        EXPECT_EQ(std::count(results.begin(), results.end(), 1056), kStarters - 1);
        for (int i = 0; i < kStarters; ++i) {
            if (results[i] == 0) {
                EXPECT_EQ(stateWord(seen[i]), "RUNNING");
            }
        }
        EXPECT_EQ(stateWord(queryState("TestSvc")), "RUNNING");
        stopService("TestSvc");
        ASSERT_EQ(waitSettled("TestSvc", 10000), State::Stopped);
    }
}

TEST_F(ServicesTest, EventLogEntriesAreOneLineEach) {
    writeEventLog("BVSWebServer", EventInformation, 110, " BVS starting...");
    writeEventLog("BVSWebServer", EventError, 109, "Error: 5 - two\r\nlines");
    std::ifstream in(machine.root() / "eventlog.txt");
    std::string line;
    std::vector<std::string> lines;
    while (std::getline(in, line))
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(19), "\tBVSWebServer\t4\t110\t BVS starting...");
    EXPECT_EQ(lines[1].substr(19), "\tBVSWebServer\t1\t109\tError: 5 - two  lines");
    EXPECT_EQ(lines[0][4], '-');
    EXPECT_EQ(lines[0][13], ':');

    // Read back whole, and from a position on.
    const auto end = eventLogEnd();
    writeEventLog("BVSServer", EventError, 0, "third");
    auto all = readEventLog();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[1].source, "BVSWebServer");
    EXPECT_EQ(all[1].type, EventError);
    EXPECT_EQ(all[1].id, 109);
    EXPECT_EQ(all[1].text, "Error: 5 - two  lines");
    EXPECT_EQ(all[1].time, lines[1].substr(0, 19));
    auto later = readEventLog(end);
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(later[0].text, "third");
}

TEST_F(ServicesTest, ProgramRunByHandIsSeenByTheLiveQuery) {
    EXPECT_EQ(queryLiveState("TestSvc"), State::NotInstalled);
    std::string program = TEST_SERVICE;
    char* argv[] = {program.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
    for (int i = 0; i < 500 && queryLiveState("TestSvc") != State::Running; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(queryLiveState("TestSvc"), State::Running);
    // The registration-based query and bvssc keep their words.
    EXPECT_EQ(queryState("TestSvc"), State::NotInstalled);
    EXPECT_EQ(sc({"query", "TestSvc"}).out, "NOT_INSTALLED\n");

    stopService("TestSvc");
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_EQ(queryLiveState("TestSvc"), State::NotInstalled);
    EXPECT_EQ(events(), "start\nstop\nended\n");
    createService("TestSvc", "TestSvc", TEST_SERVICE);
    EXPECT_EQ(queryLiveState("TestSvc"), State::Stopped);
}

} // namespace

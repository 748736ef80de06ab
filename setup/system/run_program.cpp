// Starting programs from the script. See run_program.h.
#include "system/run_program.h"

#include "system/file_system.h"
#include "system/system_info.h"

#include "accounts/accounts.h"
#include "process/command_line.h"
#include "process/shell_open.h"

#include <cerrno>
#include <csignal>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kst {
namespace {

using bvs::process::Child;

// The exit code once the child has ended; without waiting 259 while it still runs (the child is
// then reaped in the background when it ends).
int finish(Child& child, bool wait) {
    if (wait) return child.wait();
    // A child that already ended is reaped here; otherwise it is detached and the caller gets
    // kStillActive.
    if (auto code = child.poll()) return *code;
    child.detach();
    return kStillActive;
}

// The lines of an environment argument; nullopt when there are none. Empty lines are left out.
std::optional<std::vector<std::string>> environmentOf(std::string_view lines) {
    std::vector<std::string> out;
    size_t from = 0;
    // Splits at CRLF pairs; "A=1\r\n\r\nB=2\r\n" gives {"A=1", "B=2"}, and the final CRLF leaves
    // an empty tail that is skipped.
    while (from <= lines.size()) {
        size_t end = lines.find("\r\n", from);
        if (end == std::string_view::npos) end = lines.size();
        if (end > from) out.emplace_back(lines.substr(from, end - from));
        from = end + 2;
    }
    // No lines means no environment is set, so the child keeps the default environment.
    if (out.empty()) return std::nullopt;
    return out;
}

} // namespace

ProgramWait WaitForProgram(Child& program, std::chrono::milliseconds limit,
                           const std::function<bool()>& stop, std::chrono::milliseconds grace) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point started = Clock::now();
    std::optional<ProgramEnd> asked; // why the program was asked to stop
    Clock::time_point graceOver;
    // Polls every 20 ms: the first timeout or stop request sends SIGTERM, and a child still alive
    // after the grace time gets SIGKILL.
    for (;;) {
        // A child that ends during the grace time reports why it was asked to stop, TimedOut or
        // Stopped, rather than Ended.
        if (const auto code = program.poll()) return {asked.value_or(ProgramEnd::Ended), *code};
        const Clock::time_point now = Clock::now();
        if (!asked) {
            const bool timedOut = now - started >= limit;
            if (timedOut || (stop && stop())) {
                asked = timedOut ? ProgramEnd::TimedOut : ProgramEnd::Stopped;
                program.signal(SIGTERM);
                graceOver = now + grace;
            }
        } else if (now >= graceOver) {
            program.signal(SIGKILL);
            const int code = program.wait();
            // After SIGKILL a stop request reports Killed while a timeout stays TimedOut; with a 5
            // s limit and 2 s grace, a child ignoring SIGTERM is killed near 7 s as TimedOut.
            return {*asked == ProgramEnd::Stopped ? ProgramEnd::Killed : ProgramEnd::TimedOut,
                    code};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

Child StartProgram(std::string_view program, std::string_view parameters, bool show) {
    const std::string file = AbsolutePath(program);
    bvs::process::SpawnOptions options;
    options.hidden = !show;
    // Tries the "open" verb, then the default one; a failed spawn moves to the next verb, and when
    // both fail a default Child with pid 0 is returned.
    for (std::string_view verb : {"open", ""}) {
        auto launch = bvs::process::shellLaunch(file, parameters, verb);
        if (!launch) continue;
        options.arguments = std::move(launch->arguments);
        try {
            return bvs::process::spawn(launch->program, options);
        } catch (const std::system_error&) {
        }
    }
    return Child();
}

int RunAndWait(std::string_view program, std::string_view parameters, bool show, bool wait) {
    Child child = StartProgram(program, parameters, show);
    if (child.pid() == 0) return -1;
    return finish(child, wait);
}

int RunProgramAsUser(std::string_view domain, std::string_view user, std::string_view password,
                     std::string_view commandLine, std::string_view environmentLines, bool wait,
                     int showMode, std::string_view workingFolder) {
    bvs::process::SpawnOptions options;
    options.environment = environmentOf(environmentLines);
    if (!user.empty()) {
        // Each failure has its own code: -1 when the system is not NT, -3 for a refused logon, -5
        // for a disabled account.
        if (!GetOSVersion().NT) return -1;
        switch (bvs::accounts::logOn(domain, user, password)) {
        case bvs::accounts::Logon::Accepted:
            break;
        case bvs::accounts::Logon::Refused:
            return -3;
        case bvs::accounts::Logon::Disabled:
            return -5;
        }
        // The child is that account on this machine, spelt as the machine spells it.
        const auto account = bvs::accounts::findAccount(user);
        options.user = account ? account->name : std::string(user);
    }
    // Shown (0), maximised (2), minimised (3, 4): the program has its window; 1 and any other
    // value: hidden.
    options.hidden = !(showMode == 0 || showMode == 2 || showMode == 3 || showMode == 4);
    if (!workingFolder.empty()) {
        const auto folder = toHostPath(workingFolder);
        // The folder is used only when it can be entered and exists; otherwise the child's working
        // folder is left unset.
        if (::access(folder.c_str(), X_OK) == 0 && DirExistsAnsi(workingFolder))
            options.workingFolder = folder;
    }
    const bvs::process::CommandLine line = bvs::process::splitProgramLine(commandLine);
    options.arguments = line.arguments;
    Child child;
    try {
        // An empty program goes through the same path as a missing file, so with a user it gives
        // -9.
        if (line.program.empty()) throw std::system_error(ENOENT, std::generic_category());
        child = bvs::process::spawn(toHostPath(line.program), options);
    } catch (const std::system_error& e) {
        // Without a user every spawn failure gives -11; with one, missing files or folders give -9
        // and other errors -10.
        if (user.empty()) return -11;
        return e.code().value() == ENOENT || e.code().value() == ENOTDIR ? -9 : -10;
    }
    return finish(child, wait);
}

} // namespace kst

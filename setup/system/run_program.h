// Starting programs from the script: a program or document opened the way the shell opens it
// (`RunAndWait`), and a command line started as another machine account (`RunProgramAsUser`).
// Both may wait for the program's end and give its exit code; a worker body calls them while
// the statement waits in RunWorker (state/progress.h), so dialogs stay live.
//
// Programs start through the process layer (platform/process): arguments split by the Windows
// rules, never a shell; only the standard streams inherited; the machine and its user always
// handed on. A hidden program runs without a window and with its standard streams on
// /dev/null. A relative program path lies below the setup program's folder.
#pragma once

#include "process/spawn.h"

#include <chrono>
#include <functional>
#include <string_view>

namespace kst {

/// The exit code Windows reports for a process that still runs.
inline constexpr int kStillActive = 259;

/// How long a plug-in call or a program that the engine waits for may still run once the run is
/// cancelled: time to see the cancel and end. One still running then is ended.
inline constexpr std::chrono::seconds kStopGrace{5};

/// How a program that the engine waited for came to its end.
enum class ProgramEnd {
    Ended,    ///< by itself, within the time allowed
    Stopped,  ///< it ended within the grace after it was asked to stop
    Killed,   ///< it still ran when the grace after it was asked to stop was over
    TimedOut, ///< it had not ended when the time allowed was over, and was ended
};

/// The end of a program that the engine waited for, and its exit code.
struct ProgramWait {
    ProgramEnd end = ProgramEnd::Ended;
    int exitCode = -1;
};

/// Waits for `program` (started with endsWithCaller) to end, at most `limit`, polling `stop`
/// meanwhile. Once `stop` answers true, or the time is up, the program's group gets SIGTERM and
/// `grace` to end, then SIGKILL. Nothing of the program's group runs when this returns.
ProgramWait WaitForProgram(bvs::process::Child& program, std::chrono::milliseconds limit,
                           const std::function<bool()>& stop,
                           std::chrono::milliseconds grace = kStopGrace);

/// Starts `program` as the shell's "open" does (a document through its association; when
/// "open" starts nothing, through its default verb) with `parameters` split into arguments.
/// A child without process (pid 0) when nothing could be started.
bvs::process::Child StartProgram(std::string_view program, std::string_view parameters, bool show);

/// StartProgram, then with `wait` the program's exit code once it has ended; without, its exit
/// code when it has ended already, else 259 (it runs on and is reaped when it ends). -1 when
/// nothing could be started.
int RunAndWait(std::string_view program, std::string_view parameters, bool show, bool wait);

/// Starts `commandLine` (a program, in double quotes when it holds blanks, then its parameters)
/// as the account `user` of `domain` when a user is named, logged on with `password` against
/// the machine's accounts; else as the engine's own user. `environmentLines` (NAME=VALUE
/// separated by CR LF; empty: the engine's environment) is the child's whole environment, apart
/// from the machine and its user. `showMode`: 0 shown, 2 maximised, 3 minimised, 4 minimised
/// without activation; 1 and every other value hidden. `workingFolder`, when it can be entered,
/// is the child's working folder. The exit code (or 259 while it runs when not waiting), or:
/// -1 a user on a system outside the NT family, -3 logon refused (name, domain or password),
/// -5 a disabled account, -9 the program was not found and -10 it could not start (as a user),
/// -11 it could not start (without a user).
int RunProgramAsUser(std::string_view domain, std::string_view user, std::string_view password,
                     std::string_view commandLine, std::string_view environmentLines, bool wait,
                     int showMode, std::string_view workingFolder);

} // namespace kst

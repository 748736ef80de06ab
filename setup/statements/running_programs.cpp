// The statements that run other programs: "Run Program" (a program or a document, opened as
// the shell opens it), "Run Program As" (a command line as another machine account) and "Run
// Light Mode Setup" (a light-mode script turned into a runnable setup and run). Each waits for
// its start (and, when asked, for the program's end) in the worker wait, dialogs staying live,
// and writes the exit code or a negative failure code into its result variable; none of the
// failures ends the script.
#include "run/statement.h"
#include "run/statement_families.h"
#include "state/progress.h"
#include "state/setup_log.h"
#include "statements/families.h"
#include "system/file_system.h"
#include "system/image_size.h"
#include "system/process_info.h"
#include "system/run_program.h"
#include "system/system_info.h"

#include "machine/regular_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kst {
namespace {

namespace fs = std::filesystem;

// Writes the code into the result variable that argument `n` names; an empty name stores none.
void storeResult(const ScriptStatement& s, int n, int code) {
    const std::string name = s.Raw(n);
    if (!name.empty()) s.AssignResult(name, std::to_string(code));
}

void runProgram(const ScriptStatement& s) {
    RedirectionOffScope redirection;
    const std::string program = s.Path(1);
    const bool hidden = s.Boolean(2);
    const std::string parameters = s.Path(3);
    const bool wait = s.Boolean(4);
    int code = -1;
    RunWorker([&](const WorkerThread&) { code = RunAndWait(program, parameters, !hidden, wait); },
              {.scriptProgress = true});
    storeResult(s, 5, code);
}

void runProgramAs(const ScriptStatement& s) {
    RedirectionOffScope redirection;
    const std::string program = s.Path(1);
    const std::string folder = s.Path(2);
    const std::string commandLine = "\"" + program + "\" " + s.Path(3);
    const int show = s.Integer(4);
    const std::string user = s.Path(5);
    // A password is text as typed: backslashes in it are never collapsed as in a path.
    const std::string password = s.Expanded(6);
    const std::string domain = s.Path(7);
    const bool wait = s.Boolean(9);
    const std::string environment = s.Path(10);
    // A working folder that cannot be entered is passed over: the program starts all the same.
    if (!folder.empty() && !DirExistsAnsi(folder))
        ReportFailure("Run Program As: the working folder " + folder +
                      " cannot be entered; the program starts in the setup's current folder");
    int code = -1;
    RunWorker(
        [&](const WorkerThread&) {
            code = RunProgramAsUser(domain, user, password, commandLine, environment, wait, show,
                                    folder);
        },
        {.scriptProgress = true});
    storeResult(s, 8, code);
}

// --- "Run Light Mode Setup" -------------------------------------------------------------------

// The engine's files that a setup needs beside it: the archive library and the plug-in helper.
constexpr const char* kRuntimeFiles[] = {"kst.lib", "kstplug"};

// Appends the first `limit` bytes of `from` (all of them when `limit` is 0) to `out`; a file
// that is no regular file is never opened.
bool appendFile(int out, const fs::path& from, std::uint64_t limit) {
    const bvs::machine::RegularFile in(from);
    if (!in.ok() || limit > in.size()) return false; // a short engine image is a failure
    return in.appendTo(out, 0, limit ? limit : in.size());
}

// Renames without ever replacing a file that lies at `to`.
bool renameNoReplace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the flag: a link is never made over an existing name.
    return ::link(from.c_str(), to.c_str()) == 0 && ::unlink(from.c_str()) == 0;
}

// Makes the named light-mode script file runnable: the engine's image followed by the script,
// built as "<file>.to" (created afresh, never through a link), the file moved aside to
// "<file>.nox" (never over one that lies there) and the built file moved in under its name. On
// any failure the file keeps its name and nothing of the attempt stays.
bool BuildLightSetup(const std::string& file) {
    const fs::path host = toHostPath(file);
    const fs::path to = host.string() + ".to", nox = host.string() + ".nox";
    const std::string self = ModuleHostPath();
    const std::uint64_t image = ModuleImageSize(self);
    if (image == 0) return false;
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0755);
    if (out < 0) return false;
    bool built = appendFile(out, self, image) && appendFile(out, host, 0);
    built = ::close(out) == 0 && built;
    if (built && renameNoReplace(host, nox)) {
        if (renameNoReplace(to, host)) return true;
        renameNoReplace(nox, host);
    }
    ::unlink(to.c_str());
    return false;
}

// Copies the engine's run-time files into `folder` where none lies yet; the copies made. A
// file of that name already there, another setup's perhaps, is left as it is.
std::vector<fs::path> placeRuntimeFiles(const fs::path& folder) {
    std::vector<fs::path> placed;
    const fs::path engine = fs::path(ModuleHostPath()).parent_path();
    std::error_code ec;
    if (fs::equivalent(engine, folder, ec)) return placed;
    for (const char* name : kRuntimeFiles) {
        struct stat st;
        if (::stat((engine / name).c_str(), &st) != 0) continue;
        const fs::path target = folder / name;
        if (bvs::machine::RegularFile(engine / name).copyTo(target, 0, st.st_mode & 0777))
            placed.push_back(target);
    }
    return placed;
}

// Puts the named file back under its name (over the built setup) and removes the run-time
// files this statement placed.
void restoreLightSetup(const fs::path& host, const std::vector<fs::path>& placed) {
    const fs::path nox = host.string() + ".nox";
    ::rename(nox.c_str(), host.c_str());
    for (const auto& file : placed)
        ::unlink(file.c_str());
}

void runLightModeSetup(const ScriptStatement& s) {
    RedirectionOffScope redirection;
    const std::string file = AbsolutePath(s.Path(1));
    const std::string parameters = s.Path(3);
    const bool wait = s.Boolean(4);
    if (!BuildLightSetup(file)) {
        storeResult(s, 2, -1);
        return;
    }
    const fs::path host = toHostPath(file);
    const std::vector<fs::path> placed = placeRuntimeFiles(host.parent_path());
    int code = -1;
    if (wait) {
        RunWorker([&](const WorkerThread&) { code = RunAndWait(file, parameters, true, true); },
                  {.scriptProgress = true});
        restoreLightSetup(host, placed);
    } else {
        // The setup runs on with its program file and the library beside it: they are put
        // back once it ends, when that is while this engine still runs; otherwise they stay.
        bvs::process::Child child = StartProgram(file, parameters, true);
        const auto ended = child.pid() ? child.poll() : std::optional<int>(-1);
        if (ended) {
            code = *ended;
            restoreLightSetup(host, placed);
        } else {
            code = kStillActive;
            child.detach([host, placed](int) { restoreLightSetup(host, placed); });
        }
    }
    storeResult(s, 2, code);
}

} // namespace

void RegisterRunningProgramStatements() {
    RegisterStatementFamily({{
        {"Run Program", runProgram},
        {"Run Program As", runProgramAs},
        {"Run Light Mode Setup", runLightModeSetup},
    }});
}

} // namespace kst

// The statements that change the machine at once: deleting registry keys and values, closing
// program windows, registering libraries, running the .NET assembly tools, and the restarts.
// None of them fails the statement: failures are passed over, each with a line in the setup log
// ("Register Library" also answers "FALSE"), but for "Delete Registry" of a key the machine
// stands on, which is refused, and one whose root is no number. A
// restart is recorded in the machine's event log, never performed; the script then ends and the
// engine ends normally, with the exit code "Reboot Computer" gives when it gives one.
#include "machine/machine.h"
#include "machine/profile.h"
#include "msi/sql.h"
#include "process/crash_point.h"
#include "process/spawn.h"
#include "registry/registry.h"
#include "run/statement.h"
#include "run/statement_families.h"
#include "script/script_block.h"
#include "services/services.h"
#include "state/cancel_state.h"
#include "state/progress.h"
#include "state/setup_log.h"
#include "state/variables.h"
#include "statements/families.h"
#include "system/file_system.h"
#include "system/image_size.h"
#include "system/process_info.h"
#include "system/run_program.h"
#include "system/startup_values.h"
#include "system/system_info.h"
#include "text/ascii.h"
#include "text/code_page.h"
#include "text/errors.h"
#include "typelib/type_library.h"
#include "windows/window_table.h"

#include <chrono>
#include <dlfcn.h>

namespace kst {
namespace {

using bvs::reg::Root;

// --- "Delete Registry" ------------------------------------------------------------------------

Root deletionRoot(int root) {
    switch (root) {
    case 0:
        return Root::HKCR;
    case 2:
        return Root::HKLM;
    case 3:
        return Root::HKU;
    case 4:
        return Root::HKCC;
    default:
        return Root::HKCU; // 1, and every number outside 0-4
    }
}

// A key the machine stands on (a root, a key one level below it, a standard key of Windows:
// bvs::reg::isSystemKey) is never deleted: a key built from a mistyped or empty variable must
// not wipe the machine. That refusal, and a root that is no number, stop the script; a deletion
// that fails otherwise is passed over with a line in the setup log, and one of a key or value
// that is not there changes nothing.
void deleteRegistry(const ScriptStatement& s) {
    RegistryViewScope view;
    int rootNumber = 0;
    try {
        rootNumber = s.Integer(1);
    } catch (const EngineError& e) {
        throw EngineError("\"Delete Registry\": the root " + std::string(e.what()));
    }
    const Root root = deletionRoot(rootNumber);
    const std::string key = s.Path(2);
    const bool wholeKey = s.Boolean(4);
    const std::string shown = bvs::reg::rootName(root) + "\\" + key;
    if (wholeKey && bvs::reg::isSystemKey(root, key))
        throw EngineError("\"Delete Registry\" does not delete the system key " + shown);
    std::string what = "the key " + shown;
    try {
        bvs::reg::Registry registry;
        long result = bvs::reg::ERROR_SUCCESS;
        if (wholeKey && IsWow64() && PackagePlatform != "Win32") {
            // A 64-bit package on 64-bit Windows deletes the key in the 64-bit view, where the
            // system deletes one key alone: never a key with subkeys, nor one right below its
            // root.
            if (registry.keyExists(root, key) && !DeleteKey64(root, key))
                ReportFailure("Delete Registry: " + what +
                              " is not deleted: in 64-bit mode only a key below another key, "
                              "without subkeys, is deleted");
        } else if (wholeKey) {
            result = registry.deleteTree(root, key);
        } else if (registry.keyExists(root, key)) {
            what = "the value \"" + s.Path(3) + "\" of " + what;
            result = registry.deleteValue(root, key, s.Path(3));
        }
        if (result == bvs::reg::ERROR_ACCESS_DENIED)
            ReportFailure("Delete Registry: " + what + " cannot be deleted: access is denied");
    } catch (const std::exception& e) {
        ReportFailure("Delete Registry: " + what + " cannot be deleted: " + e.what());
    }
}

// --- "Terminate Program" ----------------------------------------------------------------------

bool CloseWindows(const std::string& classPart, const std::string& titlePart, bool post) {
    if (classPart.empty() && titlePart.empty()) return false;
    for (const auto& w : bvs::windows::listWindows()) {
        if (!classPart.empty() && w.className.find(classPart) == std::string::npos) continue;
        if (!titlePart.empty() && w.title.find(titlePart) == std::string::npos) continue;
        if (post) bvs::windows::requestClose(w.id);
        return true;
    }
    return false;
}

void terminateProgram(const ScriptStatement& s) {
    const std::string title = s.Path(1), windowClass = s.Path(2);
    for (int i = 0; i < 10; ++i)
        CloseWindows(windowClass, title, true);
}

// --- "Register Library" -----------------------------------------------------------------------

/// How long a registering program may take before the registration counts as failed.
constexpr auto kRegistrationTimeout = std::chrono::minutes(2);

// Each registering function answers whether the library is (un)registered, and else puts the
// reason in `why`.

// Reads the library's own header; registering writes its keys with the folder of its help file
// as the help folder, unregistering removes them. Once the library reads, unregistering answers
// TRUE whether or not it was registered.
bool RegisterTypeLibrary(const std::string& path, bool registering, std::string& why) {
    // A path that leads out of the machine's drives is refused here, with its reason.
    const auto host = toHostPath(path);
    std::error_code ec;
    const auto status = std::filesystem::status(host, ec);
    if (!std::filesystem::exists(status) || std::filesystem::is_directory(status)) {
        why = "there is no such file";
        return false;
    }
    const auto library = bvs::typelib::readTypeLibrary(host, why);
    if (!library) return false;
    if (!registering) {
        bvs::typelib::unregisterTypeLibrary(*library);
        return true;
    }
    if (library->sysKind == bvs::typelib::SysKind::Mac) {
        why = "it is made for another system (the Macintosh), whose type libraries Windows does "
              "not register";
        return false;
    }
    if (bvs::typelib::registerTypeLibrary(*library, path, ExtractFilePath(library->helpFile)))
        return true;
    why = "its keys cannot be written";
    return false;
}

bool RegisterServerExe(const std::string& path, bool registering, std::string& why) {
    const auto host = toHostPath(path);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(host, ec)) {
        why = "there is no such file";
        return false;
    }
    // A cancel (the user's, or a signal) that comes while the program registers stops it as it
    // stops a plug-in call; a registration that the script runs once the run is cancelled
    // (undoing its work, say) runs to its end. Whether the run was cancelled is taken before the
    // program starts: a cancel that comes while it is being started comes during its
    // registration.
    const bool cancelledBefore = UserCancelState() == -1;
    bvs::process::SpawnOptions options;
    options.arguments = {registering ? "/regserver" : "/unregserver"};
    options.hidden = true;
    // Nothing the program starts in its process group outlives its registration, nor the
    // engine; what leaves the group (a service the program starts) runs on.
    options.endsWithCaller = true;
    bvs::process::Child child = bvs::process::spawn(host, options);
    if (child.pid() == 0) {
        why = "it cannot be started";
        return false;
    }
    bvs::process::crashPoint("registration-started"); // test hook: started, not waited for yet
    ProgramWait waited;
    RunWorker(
        [&](const WorkerThread& thread) {
            waited = WaitForProgram(child, kRegistrationTimeout,
                                    [&thread] { return thread.TerminateRequested(); });
        },
        {.cancellable = !cancelledBefore});
    switch (waited.end) {
    case ProgramEnd::Ended:
        if (waited.exitCode == 0) return true;
        why = "it ended with the exit code " + std::to_string(waited.exitCode);
        return false;
    case ProgramEnd::Stopped:
        why = "the cancel stopped it";
        return false;
    case ProgramEnd::Killed:
        why = "it did not stop within " + std::to_string(kStopGrace.count()) +
              " seconds of the cancel, so it was ended";
        return false;
    case ProgramEnd::TimedOut:
        break;
    }
    why = "it did not end within two minutes, so it was ended";
    return false;
}

bool RegisterServerDll(const std::string& path, bool registering, std::string& why) {
    // A file that is no whole library of this machine is never handed to the loader, which
    // would die on a cut one or wait on a FIFO.
    LibraryFault fault;
    void* library = LoadCheckedLibrary(toHostPath(path).string(), RTLD_NOW | RTLD_LOCAL, fault);
    if (!library) {
        why = "it cannot be loaded as a library: " + fault.why;
        return false;
    }
    const char* name = registering ? "DllRegisterServer" : "DllUnregisterServer";
    using EntryPoint = int (*)();
    auto entry = reinterpret_cast<EntryPoint>(::dlsym(library, name));
    const int result = entry ? entry() : 0;
    ::dlclose(library);
    if (!entry)
        why = std::string("it has no ") + name;
    else if (result != 0)
        why = std::string(name) + " returned " + std::to_string(result);
    return entry && result == 0;
}

bool RegisterLibrary(const std::string& path, bool registering, std::string& why) {
    try {
        const std::string ext = bvs::text::upper(ExtractFileExtNoDot(path));
        if (ext == "TLB") return RegisterTypeLibrary(path, registering, why);
        if (ext == "EXE") return RegisterServerExe(path, registering, why);
        return RegisterServerDll(path, registering, why);
    } catch (const std::exception& e) {
        why = e.what();
        return false;
    }
}

void registerLibrary(const ScriptStatement& s) {
    RedirectionOffScope redirection;
    RegistryViewScope view;
    const std::string path = s.Path(1);
    const bool registering = s.Boolean(2);
    std::string why;
    const bool ok = RegisterLibrary(path, registering, why);
    if (!ok)
        ReportFailure("Register Library \"" + path + "\": " + why + "; it is not " +
                      (registering ? "registered" : "unregistered"));
    s.AssignResult(s.Raw(3), ok ? "TRUE" : "FALSE");
}

// --- the .NET tools ---------------------------------------------------------------------------

std::string frameworkTool(const char* version, const char* tool) {
    return AddBackslash(bvs::machine::knownFolder(bvs::machine::KnownFolder::Windows)) +
           "Microsoft.NET\\Framework\\" + version + "\\" + tool;
}

// Runs the tool hidden and waits for it; a tool that is missing or fails is passed over, the
// failure with a line in the setup log. True when the tool is there.
bool runTool(const std::string& statement, const std::string& tool, const std::string& parameters) {
    if (!FileExistsAnsi(tool)) return false;
    int code = 0;
    RunWorker([&](const WorkerThread&) { code = RunAndWait(tool, parameters, false, true); }, {});
    if (code != 0)
        ReportFailure(statement + ": " + tool +
                      (code == -1 ? std::string(" cannot be started")
                                  : " ended with the exit code " + std::to_string(code)));
    return true;
}

// Runs the framework tool of version 2.0, then that of version 1.1, each with its parameters;
// when neither framework has the tool, the setup log says so.
void runTools(const std::string& statement, const char* tool, const std::string& v2Parameters,
              const std::string& v1Parameters) {
    const bool v2 = runTool(statement, frameworkTool("v2.0.50727", tool), v2Parameters);
    const bool v1 = runTool(statement, frameworkTool("v1.1.4322", tool), v1Parameters);
    if (!v2 && !v1)
        ReportFailure(statement + ": no .NET Framework (v2.0.50727, v1.1.4322) has " + tool +
                      "; nothing is run");
}

void generateNativeImages(const ScriptStatement& s) {
    RedirectionOffScope redirection;
    const std::string assembly = s.Expanded(1);
    runTools(s.name(), "ngen.exe", "\"" + assembly + "\"", "install \"" + assembly + "\"");
}

void runInstallerClass(const ScriptStatement& s) {
    RedirectionOffScope redirection;
    const std::string assembly = s.Expanded(1);
    const std::string parameters = std::string(s.Boolean(2) ? "" : "/u") + " \"" + assembly + "\"";
    runTools(s.name(), "installutil.exe", parameters, parameters);
}

void registerAssembly(const ScriptStatement& s) {
    RedirectionOffScope redirection;
    const std::string parameters = "\"" + s.Expanded(1) + "\" /silent";
    runTools(s.name(), "regasm.exe", parameters, parameters);
}

// The assemblies a package installs, by the names and versions its MsiAssembly components
// carry in MsiAssemblyName, each uninstalled with `tool` ("/u name,Version=version"). Nothing
// runs when the package does not open or the two lists differ in length (the setup log says
// why), nor when it lists no assembly.
void UninstallPackageAssemblies(const std::string& package, const std::string& tool) {
    namespace sql = bvs::msi::sql;
    std::vector<std::string> names, versions;
    try {
        sql::Connection db(toHostPath(package), sql::Connection::Mode::ReadOnly);
        std::vector<std::string> components;
        // A query that fails ends its own collection only.
        const auto collect = [&](const char* query, const std::vector<std::string>& binds,
                                 std::vector<std::string>& into) {
            try {
                sql::Statement q(db, query);
                for (size_t i = 0; i < binds.size(); ++i)
                    q.bind(static_cast<int>(i) + 1, binds[i]);
                // Each value is read as the tool's buffer holds it: at most 10239 bytes.
                while (q.step())
                    into.push_back(q.text(0).substr(0, 10239));
            } catch (const sql::Error&) {
            }
        };
        collect("SELECT Component_ FROM MsiAssembly ORDER BY rowid", {}, components);
        for (const std::string& component : components) {
            constexpr const char* kValue = "SELECT Value FROM MsiAssemblyName WHERE Component_ = "
                                           "? AND Name = ? ORDER BY rowid";
            collect(kValue, {component, "Name"}, names);
            collect(kValue, {component, "Version"}, versions);
        }
    } catch (const std::exception& e) {
        ReportFailure("Remove Assemblies: the package " + package + " cannot be read: " + e.what());
        return;
    }
    if (names.size() != versions.size())
        ReportFailure("Remove Assemblies: the package lists " + std::to_string(names.size()) +
                      " assembly names but " + std::to_string(versions.size()) +
                      " versions; nothing is removed");
    if (names.empty() || names.size() != versions.size()) return;
    for (size_t i = 0; i < names.size(); ++i)
        runTool("Remove Assemblies", tool, "/u " + names[i] + ",Version=" + versions[i]);
}

void removeAssemblies(const ScriptStatement&) {
    RedirectionOffScope redirection;
    const std::string& package = RunValues().PackagePath;
    UninstallPackageAssemblies(package, frameworkTool("v2.0.50727", "installutil.exe"));
    UninstallPackageAssemblies(package, frameworkTool("v1.1.4322", "installutil.exe"));
}

// --- the restarts -----------------------------------------------------------------------------

/// Records the restart asked for with Windows' flags (2: restart) in the machine's event log, as
/// Windows records a restart that a program asks for; the machine is not restarted.
bool RebootComputer(unsigned flags) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%x", flags);
    try {
        bvs::svc::writeEventLog(
            "USER32", bvs::svc::EventInformation, 1074,
            "The process " + ModuleFileNameSafe() + " has initiated the restart of computer " +
                bvs::machine::computerName() + " on behalf of user " + bvs::machine::userName() +
                ". Shutdown type: restart (flags " + hex + ")");
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// An exit code given with the restart is the engine's, as "Terminate with Exit Code" sets it:
// a run that failed can still ask for the restart its other work needs without ending with 0.
void rebootComputer(const ScriptStatement& s) {
    if (!RebootComputer(2)) ReportFailure("Reboot Computer: the restart cannot be asked for");
    if (const auto code = parseInt32(s.Expanded(1))) {
        EngineExitCode = *code;
        ExitCodeFromScript = true;
    }
    RunValues().EndRequested = true;
}

void rebootAndResume(const ScriptStatement&) {
    try {
        const std::string& guid = EngineScript().ProductGuid;
        const bool allUsers = VariableExists("ALLUSERS") && IsTrueText(GetVariable("ALLUSERS"));
        const std::string program = Startup().selfExtractorPath.empty()
                                        ? ModuleFileNameSafe()
                                        : Startup().selfExtractorPath;
        // The path in double quotes, so that a blank in it cannot split it when it is run.
        std::string command = "\"" + program + "\"";
        if (!Startup().commandLineText.empty()) command += " " + Startup().commandLineText;
        if (guid.size() >= 9 &&
            bvs::reg::Registry().setValue(allUsers ? Root::HKLM : Root::HKCU,
                                          "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run",
                                          guid.substr(1, 8),
                                          bvs::reg::Value::sz(command)) != bvs::reg::ERROR_SUCCESS)
            throw std::runtime_error("the Run value cannot be written");
    } catch (const std::exception& e) {
        // passed over: the restart is asked for all the same
        ReportFailure(std::string("Reboot and Resume: the setup will not run again after the "
                                  "restart: ") +
                      e.what());
    }
    if (!RebootComputer(2)) ReportFailure("Reboot and Resume: the restart cannot be asked for");
    RunValues().EndRequested = true;
}

} // namespace

void RegisterSystemChangeStatements() {
    RegisterStatementFamily({{
        {"Delete Registry", deleteRegistry},
        {"Terminate Program", terminateProgram},
        {"Register Library", registerLibrary},
        {"Generate Native Images", generateNativeImages},
        {"Run .NET Installer Class", runInstallerClass},
        {"Register Assembly", registerAssembly},
        {"Remove Assemblies", removeAssemblies},
        {"Reboot Computer", rebootComputer},
        {"Reboot and Resume", rebootAndResume},
    }});
}

} // namespace kst

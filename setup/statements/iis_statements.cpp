// The IIS statements: web sites and virtual folders of the machine's web server
// (system/iis_admin.h). A failure ends the statement and the script goes on, with the reason
// in the setup log; so does an integer argument that is no number ("Get IIS Property" then
// answers "!ERROR!", as it does for every failure, without a log line). Without IIS the queries
// answer "0", "" and "!ERROR!" and nothing changes.
#include "iis/metabase.h"
#include "machine/machine.h"
#include "run/statement.h"
#include "run/statement_families.h"
#include "state/progress.h"
#include "state/setup_log.h"
#include "state/variables.h"
#include "statements/families.h"
#include "system/file_system.h"
#include "system/iis_admin.h"
#include "system/run_program.h"
#include "system/system_info.h"
#include "text/code_page.h"

#include <optional>
#include <stdexcept>

namespace kst {
namespace {

// Argument n as an integer; nullopt when it is no number, which ends the statement quietly
// but for a line in the setup log naming `what` the argument is.
std::optional<int> integerArgument(const ScriptStatement& s, int n, const std::string& what) {
    // The site index and the control code go through the script's path form before they are
    // parsed, so the failure line below quotes that same text.
    if (auto value = parseInt32(s.Path(n))) return value;
    ReportFailure(s.name() + ": " + what + " \"" + s.Path(n) + "\" is no number; nothing is done");
    return std::nullopt;
}

// The settings are filled inside the try so that a throw from reading any argument lands in the
// same log line as a failed creation. That line names whatever description had been read before
// the throw.
void createIisSite(const ScriptStatement& s) {
    IisSiteSettings site;
    try {
        site.description = s.LocalizedPath(1, 1);
        site.indexText = s.Path(2);
        site.ip = s.Path(3);
        site.hostHeader = s.Path(4);
        site.tcpPort = s.Path(5);
        site.sslPort = s.Path(6);
        site.connectionTimeout = s.Integer(7);
        site.keepAlive = s.Boolean(8);
        site.logging = s.Boolean(9);
        site.allowAsp = s.Boolean(10);
        site.allowExecutables = s.Boolean(11);
        site.unlimited = s.Boolean(12);
        site.maxConnections = s.Integer(14);
        site.size = s.Integer(15);
        // Success returns at once. A failure is turned into an exception so that it shares the
        // catch's log line, and the reason depends on whether IIS is installed at all.
        if (CreateIisSite(site)) return;
        throw std::runtime_error(bvs::iis::installed()
                                     ? "no site can be made at the index \"" + site.indexText + "\""
                                     : std::string("IIS is not installed"));
    } catch (const std::exception& e) {
        ReportFailure("Create IIS Site \"" + site.description + "\": " + e.what() +
                      "; the site is not made");
    }
}

void createVirtualFolder(const ScriptStatement& s) {
    IisFolderSettings f;
    // The lambda captures f by reference, so each log line names the folder as far as f.folder has
    // been filled when it fails.
    const auto fail = [&](const std::string& why) {
        ReportFailure("Create Virtual Folder \"" + f.folder + "\": " + why);
    };
    try {
        f.folder = s.LocalizedPath(1, 1);
        // Argument 9 holds "protection|pool" and argument 10 holds "permissions|version". For
        // example, "2|DefaultAppPool" gives protection "2" and pool "DefaultAppPool".
        const auto [protection, pool] = SplitAtFirst(s.Path(9), "|");
        auto [permissions, version] = SplitAtFirst(s.Path(10), "|");
        // An empty version part counts as "0", which the code below reads as "register no
        // ASP.NET".
        if (version.empty()) version = "0";
        // This object lives to the end of the try block, so every path read, the folder creation,
        // the file check and the tool run happen within its scope.
        RedirectionOffScope redirection;
        f.physicalPath = s.Path(2);
        f.source = s.Boolean(3);
        f.read = s.Boolean(4);
        f.write = s.Boolean(5);
        f.browse = s.Boolean(6);
        f.log = s.Boolean(7);
        f.index = s.Boolean(8);
        const auto protectionNumber = parseInt32(protection);
        const auto permissionNumber = parseInt32(permissions);
        // Both numbers must parse before anything is made; otherwise the statement ends with the
        // folder not created.
        if (!protectionNumber || !permissionNumber)
            return fail("the application protection \"" + protection +
                        "\" or the execute permissions \"" + permissions +
                        "\" is no number; the folder is not made");
        f.protection = *protectionNumber;
        f.poolName = pool;
        f.executePermissions = *permissionNumber;
        f.defaultDocEnabled = s.Boolean(11);
        f.defaultDocs = s.LocalizedPath(12, 2);
        f.footer = s.LocalizedPath(13, 3);
        f.anonymous = s.Boolean(14);
        f.ntlm = s.Boolean(15);
        f.basic = s.Boolean(16);
        f.mimeText = s.Path(17);
        f.siteIndex = s.Integer(18);
        if (!CreateVirtualFolder(f)) {
            // IisSiteFault supplies the reason for the site when it has one; an empty text falls
            // back to the generic message.
            const std::string fault = IisSiteFault(f.siteIndex);
            return fail((fault.empty() ? std::string("the folder cannot be made") : fault) +
                        "; the folder is not made");
        }
        if (version == "0") return;
        // "1" and "2" stand for fixed framework folder names, and any other text is used as the
        // folder name as it stands. For example, version "2" leads to
        // <Windows>\Microsoft.NET\Framework\v2.0.50727\aspnet_regiis.exe.
        const std::string framework = version == "1"   ? "v1.1.4322"
                                      : version == "2" ? "v2.0.50727"
                                                       : version;
        const std::string tool =
            AddBackslash(bvs::machine::knownFolder(bvs::machine::KnownFolder::Windows)) +
            "Microsoft.NET\\Framework\\" + framework + "\\aspnet_regiis.exe";
        if (!FileExistsAnsi(tool))
            return fail("the .NET Framework " + framework +
                        " has no aspnet_regiis.exe; ASP.NET is not registered for the folder");
        // For site 1 the parameters read -s "w3svc/1/<IisFolderPath of the folder>".
        const std::string parameters =
            "-s \"w3svc/" + std::to_string(f.siteIndex) + "/" + IisFolderPath(f.folder) + "\"";
        int code = 0;
        // The tool runs on a worker thread and its exit code is captured. A non-zero code is only
        // logged: the folder has already been made at this point.
        RunWorker([&](const WorkerThread&) { code = RunAndWait(tool, parameters, false, true); },
                  {});
        if (code != 0)
            fail(tool + " ended with the exit code " + std::to_string(code) +
                 "; ASP.NET may not be registered for the folder");
    } catch (const std::exception& e) {
        fail(std::string(e.what()) + "; the folder is not made");
    }
}

// A site or folder that is not there is not missed: deleting it changes nothing and says
// nothing.
void deleteIisSite(const ScriptStatement& s) {
    const auto index = integerArgument(s, 1, "the site index");
    // A failed delete is logged only when IisSiteFault gives no reason. A reason stands for the
    // missing site or folder described above, which stays silent.
    if (index && !DeleteIisSite(*index) && IisSiteFault(*index).empty())
        ReportFailure("Delete IIS Site: the web site " + std::to_string(*index) +
                      " cannot be deleted");
}

void deleteVirtualFolder(const ScriptStatement& s) {
    // This scope covers DeleteVirtualFolder. Its result is not checked, so nothing is logged here
    // when it fails.
    RedirectionOffScope redirection;
    if (auto index = integerArgument(s, 1, "the site index"))
        DeleteVirtualFolder(*index, s.Path(2));
}

void controlIisSite(const ScriptStatement& s) {
    const auto index = integerArgument(s, 1, "the site index");
    // The code is parsed only after the index has parsed, so a bad index yields one log line, not
    // two.
    const auto code = index ? integerArgument(s, 2, "the code") : std::nullopt;
    if (index && code && !ControlIisSite(*index, *code))
        ReportFailure("Control IIS Site: " + IisSiteFault(*index) + "; nothing is done");
}

void getIisSiteList(const ScriptStatement& s) {
    // The result is always assigned, into the variable named by argument 1 after BareName.
    s.AssignResult(BareName(s.Raw(1)), GetIisSiteList());
}

void getIisSiteIndex(const ScriptStatement& s) {
    s.AssignResult(BareName(s.Raw(2)), std::to_string(GetIisSiteIndex(s.LocalizedPath(1, 1))));
}

void getIisProperty(const ScriptStatement& s) {
    RedirectionOffScope redirection;
    std::string value;
    // The index is parsed with parseInt32 rather than integerArgument, so a non-number index gives
    // "!ERROR!" with no log line, just like a failed read.
    const auto index = parseInt32(s.Path(3));
    if (!index || !GetIisProperty(*index, s.Boolean(1), s.Path(4), s.Path(5), value))
        value = "!ERROR!";
    s.AssignResult(BareName(s.Raw(6)), value);
}

void setIisProperty(const ScriptStatement& s) {
    RedirectionOffScope redirection;
    const auto index = integerArgument(s, 3, "the site index");
    // The statement returns early both after a bad index, which integerArgument has already
    // logged, and after a successful write.
    if (!index || SetIisProperty(*index, s.Boolean(1), s.Path(4), s.Path(5), s.Path(6))) return;
    const std::string fault = IisSiteFault(*index);
    ReportFailure("Set IIS Property " + s.Path(5) + ": " +
                  (fault.empty() ? std::string("it cannot be written") : fault) +
                  "; it is not set");
}

void iisAnonymousUser(const ScriptStatement& s) {
    // The variable name is used raw, without BareName, unlike the other IIS queries.
    s.AssignResult(s.Raw(1), GetIisAnonymousUser());
}

} // namespace

void RegisterIisStatements() {
    // Only handlers are passed here, so this family registers no begin-run or end-run work.
    RegisterStatementFamily({{
        {"Create IIS Site", createIisSite},
        {"Create Virtual Folder", createVirtualFolder},
        {"Delete IIS Site", deleteIisSite},
        {"Delete Virtual Folder", deleteVirtualFolder},
        {"Control IIS Site", controlIisSite},
        {"Get IIS Site List", getIisSiteList},
        {"Get IIS Site Index", getIisSiteIndex},
        {"Get IIS Property", getIisProperty},
        {"Set IIS Property", setIisProperty},
        {"IIS Anonymous User", iisAnonymousUser},
    }});
}

} // namespace kst

// The IIS statements: web sites and virtual folders of the machine's web server
// (system/iis_admin.h). Failures are swallowed and the script goes on; an integer argument
// that is no number ends the statement quietly ("Get IIS Property" then answers "!ERROR!").
// Without IIS the queries answer "0", "" and "!ERROR!" and nothing changes.
#include "machine/machine.h"
#include "run/statement.h"
#include "run/statement_families.h"
#include "state/progress.h"
#include "state/variables.h"
#include "statements/families.h"
#include "system/file_system.h"
#include "system/iis_admin.h"
#include "system/run_program.h"
#include "system/system_info.h"
#include "text/code_page.h"

namespace kst {
namespace {

void createIisSite(const ScriptStatement& s) {
    try {
        IisSiteSettings site;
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
        CreateIisSite(site);
    } catch (const std::exception&) {
    }
}

void createVirtualFolder(const ScriptStatement& s) {
    try {
        const auto [protection, pool] = SplitAtFirst(s.Path(9), "|");
        auto [permissions, version] = SplitAtFirst(s.Path(10), "|");
        if (version.empty()) version = "0";
        RedirectionOffScope redirection;
        IisFolderSettings f;
        f.folder = s.LocalizedPath(1, 1);
        f.physicalPath = s.Path(2);
        f.source = s.Boolean(3);
        f.read = s.Boolean(4);
        f.write = s.Boolean(5);
        f.browse = s.Boolean(6);
        f.log = s.Boolean(7);
        f.index = s.Boolean(8);
        const auto protectionNumber = parseInt32(protection);
        const auto permissionNumber = parseInt32(permissions);
        if (!protectionNumber || !permissionNumber) return;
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
        if (!CreateVirtualFolder(f) || version == "0") return;
        const std::string framework = version == "1"   ? "v1.1.4322"
                                      : version == "2" ? "v2.0.50727"
                                                       : version;
        const std::string tool =
            AddBackslash(bvs::machine::knownFolder(bvs::machine::KnownFolder::Windows)) +
            "Microsoft.NET\\Framework\\" + framework + "\\aspnet_regiis.exe";
        if (!FileExistsAnsi(tool)) return;
        const std::string parameters =
            "-s \"w3svc/" + std::to_string(f.siteIndex) + "/" + IisFolderPath(f.folder) + "\"";
        RunWorker([&](const WorkerThread&) { RunAndWait(tool, parameters, false, true); }, {});
    } catch (const std::exception&) {
    }
}

void deleteIisSite(const ScriptStatement& s) {
    if (auto index = parseInt32(s.Path(1))) DeleteIisSite(*index);
}

void deleteVirtualFolder(const ScriptStatement& s) {
    RedirectionOffScope redirection;
    if (auto index = parseInt32(s.Path(1))) DeleteVirtualFolder(*index, s.Path(2));
}

void controlIisSite(const ScriptStatement& s) {
    const auto index = parseInt32(s.Path(1));
    const auto code = parseInt32(s.Path(2));
    if (index && code) ControlIisSite(*index, *code);
}

void getIisSiteList(const ScriptStatement& s) {
    s.AssignResult(BareName(s.Raw(1)), GetIisSiteList());
}

void getIisSiteIndex(const ScriptStatement& s) {
    s.AssignResult(BareName(s.Raw(2)), std::to_string(GetIisSiteIndex(s.LocalizedPath(1, 1))));
}

void getIisProperty(const ScriptStatement& s) {
    RedirectionOffScope redirection;
    std::string value;
    const auto index = parseInt32(s.Path(3));
    if (!index || !GetIisProperty(*index, s.Boolean(1), s.Path(4), s.Path(5), value))
        value = "!ERROR!";
    s.AssignResult(BareName(s.Raw(6)), value);
}

void setIisProperty(const ScriptStatement& s) {
    RedirectionOffScope redirection;
    if (auto index = parseInt32(s.Path(3)))
        SetIisProperty(*index, s.Boolean(1), s.Path(4), s.Path(5), s.Path(6));
}

void iisAnonymousUser(const ScriptStatement& s) {
    s.AssignResult(s.Raw(1), GetIisAnonymousUser());
}

} // namespace

void RegisterIisStatements() {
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

// The IIS administration routines over the machine's metabase (see iis_admin.h).
#include "system/iis_admin.h"

#include "iis/metabase.h"
#include "text/ascii.h"
#include "text/code_page.h"
#include "text/comma_text.h"

#include <algorithm>

namespace kst {
namespace {

namespace iis = bvs::iis;
using bvs::reg::Value;

// Builds the object path of site `index` under the web service node, e.g. 3 gives kWebService +
// "/3"; the index is not checked here.
std::string sitePath(int index) {
    return std::string(iis::kWebService) + "/" + std::to_string(index);
}

// A site counts only when its index is positive, IIS is installed and the object there has class
// IIsWebServer, compared without case; an object with no class reads as "" and fails.
bool siteExists(int index) {
    return index > 0 && iis::installed() &&
           bvs::text::iequals(iis::objectClass(sitePath(index)).value_or(""), "IIsWebServer");
}

// Adds `item` to a list property of the web service unless it is there already.
void enableInList(std::string_view property, const std::string& item) {
    // A value that is missing or not a string list starts an empty list, so writing it back
    // replaces whatever non-list value was stored.
    auto v = iis::get(iis::kWebService, property);
    std::vector<std::string> list =
        v && v->type == bvs::reg::Type::MultiSz ? v->strings : std::vector<std::string>{};
    // Compared without case, so "asp" already present keeps "ASP" from being added twice.
    if (std::none_of(list.begin(), list.end(),
                     [&](const std::string& s) { return bvs::text::iequals(s, item); }))
        list.push_back(item);
    iis::set(iis::kWebService, property, Value::multi(list));
}

// Puts one MIME entry into the folder's map, replacing the entry of the same extension.
void putMimeEntry(const std::string& path, const std::string& entry) {
    // Splits "ext=type" at the first '='; an entry with no '=' becomes the extension with an empty
    // type, so ".log" is stored as ".log,".
    const size_t eq = entry.find('=');
    const std::string extension = entry.substr(0, eq);
    const std::string type = eq == std::string::npos ? "" : entry.substr(eq + 1);
    auto v = iis::get(path, "MimeMap");
    std::vector<std::string> map =
        v && v->type == bvs::reg::Type::MultiSz ? v->strings : std::vector<std::string>{};
    // Matches stored entries by the text before their first comma, without case; only the first
    // match is replaced, so ".HTM,text/plain" is overwritten by ".htm=text/html" as
    // ".htm,text/html".
    const auto same = [&](const std::string& e) {
        return bvs::text::iequals(e.substr(0, e.find(',')), extension);
    };
    const std::string stored = extension + "," + type;
    if (auto it = std::find_if(map.begin(), map.end(), same); it != map.end())
        *it = stored;
    else
        map.push_back(stored);
    iis::set(path, "MimeMap", Value::multi(map));
}

} // namespace

// Backslashes become slashes and outer slashes are dropped: "\\app\\sub\\" gives "Root/app/sub",
// while "", "/" or "\\" give "Root".
std::string IisFolderPath(std::string_view folder) {
    std::string path = "Root";
    std::string rest(folder);
    std::replace(rest.begin(), rest.end(), '\\', '/');
    while (!rest.empty() && rest.front() == '/')
        rest.erase(rest.begin());
    while (!rest.empty() && rest.back() == '/')
        rest.pop_back();
    return rest.empty() ? path : path + "/" + rest;
}

std::string IisSiteFault(int index) {
    if (!iis::installed()) return "IIS is not installed";
    if (!siteExists(index)) return "there is no web site " + std::to_string(index);
    return {};
}

// Probes 1, 2, 3… and returns the first index with no object at all under the web service,
// whatever class an existing object has.
int NextFreeIisSiteIndex() {
    if (!iis::installed()) return -1;
    int i = 1;
    while (iis::exists(sitePath(i)))
        ++i;
    return i;
}

bool CreateIisSite(const IisSiteSettings& s) {
    if (!iis::installed()) return false;
    // The free index is computed even when the text parses, since value_or takes its argument
    // first; text of "0", a negative number, or -1 from an unreachable service ends at the next
    // line.
    const int index = parseInt32(s.indexText).value_or(NextFreeIisSiteIndex());
    if (index <= 0) return false;
    const std::string path = sitePath(index);
    // Only a newly made site is set Stopped; an existing site keeps its state while its other
    // properties are overwritten.
    if (!iis::exists(path)) {
        if (!iis::create(path, "IIsWebServer")) return false;
        iis::set(path, "ServerState", Value::dword(iis::Stopped));
    }
    iis::set(path, "ServerComment", Value::sz(s.description));
    // Each binding is "ip:port:host", so an empty ip and host with port 80 give ":80:".
    iis::set(path, "ServerBindings", Value::multi({s.ip + ":" + s.tcpPort + ":" + s.hostHeader}));
    iis::set(path, "SecureBindings", Value::multi({s.ip + ":" + s.sslPort + ":" + s.hostHeader}));
    iis::set(path, "ConnectionTimeout",
             Value::dword(static_cast<std::uint32_t>(s.connectionTimeout)));
    iis::setFlag(path, "AllowKeepAlive", s.keepAlive);
    iis::set(path, "LogType", Value::dword(s.logging ? 1 : 0));
    if (s.logging) iis::setFlag(path, "DontLog", false);
    if (s.allowAsp) enableInList("EnabledWebServiceExtensions", "ASP");
    if (s.allowExecutables) enableInList("EnabledExtensionFiles", "*.exe");
    // Unlimited writes the largest DWORD; otherwise the count is cast, so a negative count wraps
    // to a large unsigned value.
    iis::set(
        path, "MaxConnections",
        Value::dword(s.unlimited ? 0xFFFFFFFFu : static_cast<std::uint32_t>(s.maxConnections)));
    iis::set(path, "ServerSize", Value::dword(static_cast<std::uint32_t>(s.size)));
    return true;
}

bool CreateVirtualFolder(const IisFolderSettings& f) {
    if (!siteExists(f.siteIndex)) return false;
    const std::string site = sitePath(f.siteIndex);
    const std::string objectPath = IisFolderPath(f.folder);
    const std::string path = site + "/" + objectPath;
    // The site's Root folder is made first because every folder path from IisFolderPath lies at or
    // below it; an existing folder is updated in place.
    if (!iis::exists(site + "/Root") && !iis::create(site + "/Root", "IIsWebVirtualDir"))
        return false;
    if (!iis::exists(path) && !iis::create(path, "IIsWebVirtualDir")) return false;

    iis::set(path, "Path", Value::sz(f.physicalPath));
    iis::setFlag(path, "AccessSource", f.source);
    iis::setFlag(path, "AccessRead", f.read);
    iis::setFlag(path, "AccessWrite", f.write);
    iis::setFlag(path, "EnableDirBrowsing", f.browse);
    iis::setFlag(path, "DontLog", !f.log);
    iis::setFlag(path, "ContentIndexed", f.index);

    std::string pool = f.poolName;
    // With no AppPools node no AppPoolId is written; a missing pool is created, and its creation
    // result is not checked.
    if (!pool.empty()) {
        const std::string pools = std::string(iis::kWebService) + "/AppPools";
        if (!iis::exists(pools))
            pool.clear(); // an IIS without application pools
        else if (!iis::exists(pools + "/" + pool))
            iis::create(pools + "/" + pool, "IIsApplicationPool");
        if (!pool.empty()) iis::set(path, "AppPoolId", Value::sz(pool));
    }
    if (f.protection != 0) {
        // Index is the protection level: 1 gives 0, 2 gives 2, 3 gives 1; any level outside 1 to 3
        // gives 0. Entry 0 is never read here.
        static constexpr int kIsolation[] = {0, 0, 2, 1}; // low, pooled, isolated
        const int mode = f.protection >= 1 && f.protection <= 3 ? kIsolation[f.protection] : 0;
        iis::set(path, "AppIsolated", Value::dword(static_cast<std::uint32_t>(mode)));
        iis::set(path, "AppRoot", Value::sz("/" + path));
        iis::set(path, "AppFriendlyName", Value::sz(f.poolName));
    }
    // Level 1 enables scripts only; level 2 or higher enables scripts and executables.
    iis::setFlag(path, "AccessScript", f.executePermissions >= 1);
    iis::setFlag(path, "AccessExecute", f.executePermissions >= 2);
    iis::setFlag(path, "EnableDefaultDoc", f.defaultDocEnabled);
    iis::set(path, "DefaultDoc", Value::sz(f.defaultDocs));
    // The footer switch follows whether footer text was given; with empty text the stored
    // DefaultDocFooter is left as it was.
    iis::setFlag(path, "EnableDocFooter", !f.footer.empty());
    if (!f.footer.empty()) iis::set(path, "DefaultDocFooter", Value::sz(f.footer));
    iis::setFlag(path, "AuthAnonymous", f.anonymous);
    iis::setFlag(path, "AuthNTLM", f.ntlm);
    iis::setFlag(path, "AuthBasic", f.basic);
    // Each comma-separated "ext=type" entry is merged into the folder's MimeMap one at a time, so
    // later entries of the same extension win.
    if (!f.mimeText.empty())
        for (const std::string& entry : bvs::text::parseCommaText(f.mimeText))
            putMimeEntry(path, entry);
    return true;
}

bool DeleteIisSite(int index) {
    return siteExists(index) && iis::remove(sitePath(index));
}

// Only an object of class IIsWebVirtualDir is removed, so an empty folder removes the site's Root
// folder but never the site itself.
bool DeleteVirtualFolder(int index, std::string_view folder) {
    if (!siteExists(index)) return false;
    const std::string path = sitePath(index) + "/" + IisFolderPath(folder);
    return bvs::text::iequals(iis::objectClass(path).value_or(""), "IIsWebVirtualDir") &&
           iis::remove(path);
}

int GetIisSiteStatus(int index) {
    if (!siteExists(index)) return -1;
    auto v = iis::get(sitePath(index), "ServerState");
    // A state stored as anything but a DWORD reads as -1, the same as an unreachable site.
    return v && v->type == bvs::reg::Type::Dword ? static_cast<int>(v->number) : -1;
}

bool ControlIisSite(int index, int code) {
    if (GetIisSiteStatus(index) == -1) return false;
    const std::string path = sitePath(index);
    const auto state = [&](iis::ServerState s) { iis::set(path, "ServerState", Value::dword(s)); };
    // Codes above 1 first write Started, so pause ends as Paused after a start; codes above 3 only
    // start, and negative codes write nothing yet still return true.
    if (code > 1) state(iis::Started);
    switch (code) {
    case 0:
        state(iis::Started);
        break;
    case 1:
        state(iis::Stopped);
        break;
    case 2:
        state(iis::Paused);
        break;
    case 3:
        state(iis::Started);
        break;
    default:
        break;
    }
    return true;
}

// Sites without a ServerComment still add an empty slot, so three sites with the middle one
// unnamed give "A$NEWLINE$$NEWLINE$C"; order follows the children listing.
std::string GetIisSiteList() {
    if (!iis::installed()) return {};
    std::string list;
    bool first = true;
    for (const std::string& name : iis::children(iis::kWebService)) {
        const std::string path = std::string(iis::kWebService) + "/" + name;
        if (!bvs::text::iequals(iis::objectClass(path).value_or(""), "IIsWebServer")) continue;
        auto comment = iis::get(path, "ServerComment");
        list += (first ? "" : "$NEWLINE$") + (comment ? comment->asText() : std::string());
        first = false;
    }
    return list;
}

int GetIisSiteIndex(std::string_view description) {
    if (!iis::installed()) return 0;
    for (const std::string& name : iis::children(iis::kWebService)) {
        const std::string path = std::string(iis::kWebService) + "/" + name;
        if (!bvs::text::iequals(iis::objectClass(path).value_or(""), "IIsWebServer")) continue;
        auto comment = iis::get(path, "ServerComment");
        // The comparison is exact, case included; a child name that does not parse as a number
        // returns 0, the same as no match.
        if (comment && comment->asText() == description) return parseInt32(name).value_or(0);
    }
    return 0;
}

std::string GetIisAnonymousUser() {
    // The setting every new site inherits, read where it is kept: no site is made for it.
    if (!iis::installed()) return {};
    auto v = iis::get(iis::kWebService, "AnonymousUserName");
    // A string list is not returned, since it cannot be given as one text.
    return v && v->type != bvs::reg::Type::MultiSz ? v->asText() : std::string();
}

bool GetIisProperty(int index, bool siteLevel, std::string_view folder, std::string_view name,
                    std::string& value) {
    if (!siteExists(index)) return false;
    const std::string path =
        siteLevel ? sitePath(index) : sitePath(index) + "/" + IisFolderPath(folder);
    if (!iis::exists(path)) return false;
    auto v = iis::get(path, name);
    if (!v || v->type == bvs::reg::Type::MultiSz) return false;
    // DWORDs are shown as signed 32-bit numbers, so 0xFFFFFFFF reads as "-1".
    value = v->type == bvs::reg::Type::Dword ? std::to_string(static_cast<std::int32_t>(v->number))
                                             : v->asText();
    return true;
}

bool SetIisProperty(int index, bool siteLevel, std::string_view folder, std::string_view name,
                    std::string_view value) {
    if (!siteExists(index)) return false;
    const std::string path =
        siteLevel ? sitePath(index) : sitePath(index) + "/" + IisFolderPath(folder);
    // A number property stays a number; every other value is text.
    auto old = iis::get(path, name);
    // Text that does not parse as a number is written as a string even over a DWORD property; "-1"
    // over a DWORD is stored as 0xFFFFFFFF.
    if (old && old->type == bvs::reg::Type::Dword)
        if (auto n = parseInt32(value))
            return iis::set(path, name, Value::dword(static_cast<std::uint32_t>(*n)));
    return iis::set(path, name, Value::sz(value));
}

} // namespace kst

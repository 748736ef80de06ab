// The IIS administration routines of the engine: web sites and virtual folders of the local
// web server, their properties and states, over the machine's metabase (platform/iis). Every
// routine fails quietly (false, -1, 0 or empty text) when IIS is not installed.
#pragma once

#include <string>
#include <string_view>

namespace kst {

/// The values of a new or changed web site.
struct IisSiteSettings {
    std::string description, indexText, ip, hostHeader, tcpPort, sslPort;
    int connectionTimeout = 0;
    bool keepAlive = false, logging = false, allowAsp = false, allowExecutables = false;
    bool unlimited = false;
    int maxConnections = 0, size = 0;
};

/// The values of a new or changed virtual folder.
struct IisFolderSettings {
    std::string folder; ///< below the site's root; empty: the root
    int siteIndex = 0;
    std::string physicalPath;
    bool source = false, read = false, write = false, browse = false, log = false, index = false;
    int protection = 0;         ///< 0 none, 1 low, 2 medium (pooled), 3 high (isolated)
    int executePermissions = 0; ///< 0 none, 1 scripts, 2 scripts and executables
    bool defaultDocEnabled = false;
    std::string defaultDocs, footer;
    bool anonymous = false, ntlm = false, basic = false;
    std::string mimeText; ///< "ext=type,ext=type"
    std::string poolName;
};

/// The object path of a virtual folder below a site: "Root" or "Root/" + folder.
std::string IisFolderPath(std::string_view folder);

/// Why the web site of that index cannot be worked on: "IIS is not installed", "there is no web
/// site <index>"; "" when it can.
std::string IisSiteFault(int index);

bool CreateIisSite(const IisSiteSettings& site);
bool CreateVirtualFolder(const IisFolderSettings& folder);
bool DeleteIisSite(int index);
bool DeleteVirtualFolder(int index, std::string_view folder);
/// 0 start, 1 stop, 2 pause, 3 continue; pausing and continuing start the site first.
bool ControlIisSite(int index, int code);
/// The site's state ("ServerState"), -1 when the site or the web service cannot be reached.
int GetIisSiteStatus(int index);
/// The descriptions of the sites joined by "$NEWLINE$".
std::string GetIisSiteList();
/// The index of the first site with exactly this description; 0 when none.
int GetIisSiteIndex(std::string_view description);
/// The anonymous account new sites get (the web service's setting); empty when unknown.
std::string GetIisAnonymousUser();
/// The lowest index from 1 that no site has; -1 when the web service cannot be reached.
int NextFreeIisSiteIndex();
/// A property of the site (siteLevel) or of its virtual folder, as text; false when it cannot
/// be read (a list cannot be read as text).
bool GetIisProperty(int index, bool siteLevel, std::string_view folder, std::string_view name,
                    std::string& value);
bool SetIisProperty(int index, bool siteLevel, std::string_view folder, std::string_view name,
                    std::string_view value);

} // namespace kst

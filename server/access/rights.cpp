// The rules and the table of page and post rights (see rights.h).
#include "access/rights.h"

#include "http/link_host.h"
#include "http/request.h"
#include "state/globals.h"
#include "text/errors.h"
#include "text/request_text.h"

#include <arpa/inet.h>

#include <map>
#include <string>

namespace bvs {

// Checks run in order and the first that holds wins. A missing row passes before any viewer test,
// so even a guest gets true; with a row present, a guest's userId 0 is kept from matching by the
// nonzero test. Example: a level 2 viewer in group 7 may change a group-7 user but not a group-8
// user, while a level 3 viewer may change both.
bool mayChangeStatus(const Viewer& viewer, std::int32_t userId,
                     const std::optional<StoredUser>& user) {
    if (!user) return true;
    if (viewer.userId != 0 && viewer.userId == userId) return true;
    if (viewer.securityLevel >= 2 && user->groupId == viewer.groupId) return true;
    return viewer.securityLevel == 3 || viewer.securityLevel == 6;
}

// Unlike mayChangeStatus, a missing row fails here. Example: a level 5 viewer of group 2 manages a
// group-2 user but not a group-3 user; a level 6 viewer manages both.
bool mayManageUser(const Viewer& viewer, const std::optional<StoredUser>& user) {
    if (!user) return false;
    return (viewer.securityLevel >= 4 && user->groupId == viewer.groupId) ||
           viewer.securityLevel == 6;
}

Access pageAccess(std::string_view pageCode) {
    // Built once on the first call. The keys are string literals, so the string_view keys stay
    // valid for the life of the program.
    static const std::map<std::string_view, Access> kTable = {
        {"00000005", Access::ChangeStatus}, {"00000006", Access::ChangeStatus},
        {"00000060", Access::ChangeStatus}, {"00000062", Access::ChangeStatus},
        {"00000012", Access::Level4},       {"00000013", Access::Level4},
        {"00000014", Access::ManageUser},   {"00000015", Access::ManageUser},
        {"00000026", Access::ManageUser},   {"00000018", Access::Level4},
        {"00000019", Access::Level4},       {"00000020", Access::Level4},
        {"00000021", Access::Level4},       {"00000022", Access::Level4},
        {"00000023", Access::Level4},       {"00000024", Access::Level4},
        {"00000027", Access::Level4},       {"00000035", Access::Level4},
        {"00000028", Access::Level5},       {"00000029", Access::Level5},
        {"00000032", Access::Level6},       {"00000033", Access::Level6},
        {"00000034", Access::Level6},
    };
    auto it = kTable.find(pageCode);
    // A code absent from the table, including a malformed one, needs nothing.
    return it == kTable.end() ? Access::Any : it->second;
}

Access postAccess(int keywordOrder) {
    // Places 1 to 4 share the status-change rule. Places outside 1 to 12, including 0 and
    // negatives, need nothing.
    switch (keywordOrder) {
    case 1:
    case 2:
    case 3:
    case 4:
        return Access::ChangeStatus;
    case 5:
        return Access::Level4;
    case 6:
        return Access::AddUser;
    case 7:
        return Access::ManageUser;
    case 8:
        return Access::DeleteUser;
    case 9:
        return Access::EditUser;
    case 10:
    case 11:
        return Access::Level5;
    case 12:
        return Access::Level6;
    default:
        return Access::Any;
    }
}

bool levelAllows(Access access, const Viewer& viewer) {
    // Only the four level rights are decided here. ChangeStatus, ManageUser, AddUser, EditUser and
    // DeleteUser fall to default and return false; their own functions decide them.
    switch (access) {
    case Access::Any:
        return true;
    case Access::Level4:
        return viewer.securityLevel >= 4;
    case Access::Level5:
        return viewer.securityLevel >= 5;
    case Access::Level6:
        return viewer.securityLevel == 6;
    default:
        return false;
    }
}

bool mayAddUser(const Viewer& viewer, std::int32_t postedLevel, std::int32_t postedGroup) {
    // Example: a level 4 viewer of group 3 may post levels 1 to 4 into group 3 only, and posting
    // level 5 or level 0 fails. Level 5 is still held to its own group; only level 6 may post into
    // any group.
    if (viewer.securityLevel < 4 || postedLevel < 1 || postedLevel > viewer.securityLevel)
        return false;
    return viewer.securityLevel >= 6 || postedGroup == viewer.groupId;
}

bool mayEditUser(const Viewer& viewer, const std::optional<StoredUser>& user,
                 std::int32_t postedLevel, std::int32_t postedGroup) {
    // mayManageUser fails on a missing row, so every dereference of user below runs only with a
    // value.
    if (!mayManageUser(viewer, user)) return false;
    if (viewer.securityLevel < user->securityLevel || postedLevel < 1 ||
        postedLevel > viewer.securityLevel)
        return false;
    // Keeping the user's stored group needs nothing more; moving the user to another group needs
    // level 5. Example: a level 4 viewer may set a level 3 user of its group to level 2, but may
    // not move that user to another group.
    return postedGroup == user->groupId || viewer.securityLevel >= 5;
}

bool mayDeleteUser(const Viewer& viewer, const std::optional<StoredUser>& user) {
    // The && short-circuits, so user is dereferenced only after mayManageUser has proved it
    // present. Equal levels pass: a level 4 viewer may delete another level 4 user of its group.
    return mayManageUser(viewer, user) && viewer.securityLevel >= user->securityLevel;
}

namespace {

// A host text split into its name in upper case and its port ("[::1]:8080", "10.0.0.5",
// "board:80"), as a request's Host line is read; a text that is no host and port has the port -1.
std::pair<std::string, long> hostAndPort(std::string_view host) {
    const std::optional<Authority> authority = readAuthority(host);
    // A text readAuthority cannot read gives an empty name and port -1, which isServerHost
    // refuses.
    if (!authority) return {std::string(), -1};
    // The name is upper-cased so that later comparisons ignore case.
    return {upperAscii(authority->host), authority->port};
}

bool isLoopbackName(const std::string& upperName) {
    if (upperName == "LOCALHOST" || upperName == "[::1]") return true;
    in_addr address{};
    return ::inet_pton(AF_INET, upperName.c_str(), &address) == 1 &&
           (ntohl(address.s_addr) >> 24) == 127;
}

} // namespace

bool isCrossSiteRequest(const Request& request) {
    // Only the value cross-site decides at once; same-site, same-origin or none fall through to
    // the Origin test.
    if (const std::string* site = request.header("Sec-Fetch-Site");
        site && upperAscii(*site) == "CROSS-SITE")
        return true;
    const std::string* origin = request.header("Origin");
    // With neither a cross-site mark nor an Origin header, the request is not marked.
    if (!origin) return false;
    std::string_view originHost = *origin;
    if (size_t scheme = originHost.find("://"); scheme != std::string_view::npos)
        originHost.remove_prefix(scheme + 3);
    originHost = originHost.substr(0, originHost.find('/'));
    const std::string* host = request.header("Host");
    // An Origin with no Host header counts as cross-site.
    return !host || upperAscii(*host) != upperAscii(originHost);
}

bool isServerHost(const Request& request, const PageClient& client) {
    const std::string* host = request.header("Host");
    if (!host) return false;
    const auto asked = hostAndPort(*host);
    // A Host that readAuthority rejects gives port -1 and is refused.
    if (asked.second < 0) return false;
    if (isLoopbackName(asked.first)) return true;
    // linkHost may throw PageError for this client's address. It is caught so that the scripts'
    // host can still match.
    try {
        // The pairs compare the upper-cased name and the port as numbers.
        if (hostAndPort(linkHost(client)) == asked) return true;
    } catch (const PageError&) {
        // No link host for this client's address: only the scripts' host is left.
    }
    const std::string& scripts = serverSettings.linkHostText;
    // An empty linkHostText is skipped rather than parsed.
    return !scripts.empty() && hostAndPort(scripts) == asked;
}

bool isForeignRequest(const Request& request, const PageClient& client) {
    // Either test alone refuses. A same-site request sent under another Host name still counts as
    // foreign.
    return isCrossSiteRequest(request) || !isServerHost(request, client);
}

bool isPrivateRead(Access access) {
    // Only Any and ChangeStatus count as public reads. Every level and per-user right, AddUser,
    // EditUser and DeleteUser included, counts as private.
    return access != Access::Any && access != Access::ChangeStatus;
}

} // namespace bvs

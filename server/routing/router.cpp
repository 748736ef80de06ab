// The GET router (see router.h).
#include "routing/router.h"

#include "access/login_record.h"
#include "access/rights.h"
#include "html/message_pages.h"
#include "http/request.h"
#include "pages/fixed_pages.h"
#include "pages/mass_checkout.h"
#include "pages/static_files.h"
#include "routing/route_handlers.h"
#include "text/conversions.h"
#include "text/request_text.h"

#include <algorithm>
#include <optional>
#include <vector>

using namespace bvs;

namespace {

// Splits the token at every "|" (a token without "|" is one field).
std::vector<std::string> fields(std::string_view token) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t bar = token.find('|', start);
        out.emplace_back(token.substr(start, bar == std::string_view::npos ? std::string_view::npos
                                                                           : bar - start));
        if (bar == std::string_view::npos) return out;
        start = bar + 1;
    }
}

// A field the table needs that the token does not have: the request fails.
[[noreturn]] void missingField() {
    raiseError(kErrSubscript, "routeGet");
}

// Whether the text is a number as a whole (blanks around it allowed).
bool isNumber(std::string_view text) {
    try {
        (void)CInt(text);
        return true;
    } catch (const RuntimeError& e) {
        return e.number() == kErrOverflow;
    }
}

// The codes of the table's pages without parameters that other modules build (user, group and
// report pages).
bool isPlainPage(std::string_view code) {
    static constexpr std::string_view kCodes[] = {"00000012", "00000013", "00000018", "00000019",
                                                  "00000020", "00000021", "00000022", "00000023",
                                                  "00000024", "00000027", "00000028", "00000029",
                                                  "00000033", "00000034", "00000035"};
    for (std::string_view c : kCodes)
        if (c == code) return true;
    return false;
}

// Runs `handler` when it is set; an unset handler is a page not routed yet: no answer.
template <class F, class... Args> void call(const F& handler, Args&&... args) {
    if (handler) handler(std::forward<Args>(args)...);
}

// The viewer, looked up once per request and only when a right needs it.
class LazyViewer {
  public:
    explicit LazyViewer(const PageClient& client) : client_(client) {}
    const Viewer& get() {
        if (!viewer_) viewer_ = findViewer(client_);
        return *viewer_;
    }

  private:
    const PageClient& client_;
    std::optional<Viewer> viewer_;
};

// Pages 14 and 26: the right over one user.
bool mayManage(LazyViewer& viewer, std::int32_t userId) {
    return mayManageUser(viewer.get(), storedUser(userId));
}

// The token's page code table. Returns false when the code is no code of the table.
bool dispatchCode(std::string_view code, const std::string& token, const Request& request,
                  bool crossSite, bool foreignHost, PageClient& client, LazyViewer& viewer) {
    RouteHandlers& h = routeHandlers();
    const std::vector<std::string> f = fields(token);
    const Access access = pageAccess(code);
    // A page beyond the boards, asked under another site's name: refused before any right.
    if (foreignHost && isPrivateRead(access)) return refuse(client), true;
    auto allowed = [&] {
        if (levelAllows(access, viewer.get())) return true;
        refuse(client);
        return false;
    };

    if (code == "00000001" || code == "00000048") {
        loginPage(client);
    } else if (code == "00000002") {
        if (crossSite) return refuse(client), true;
        logoutPage(client);
    } else if (code == "00000003") {
        call(h.miniDisplay, client);
    } else if (code == "00000004") {
        if (f.size() == 2) missingField();
        if (f.size() >= 3)
            call(h.groupBoard, client, CLng(Val(f[2])), CLng(f[1]));
        else
            call(h.groupBoard, client, pageCodeValue(token), 0);
    } else if (code == "00000005" || code == "00000006" || code == "00000060" ||
               code == "00000062") {
        if (crossSite) return refuse(client), true;
        call(h.toggle, client, code, pipeFieldValue(token));
    } else if (code == "00000007" || code == "00000080" || code == "00000081" ||
               code == "00000082") {
        call(h.statusPage, client, code, pipeFieldValue(token));
    } else if (code == "00000008" || code == "00000009" || code == "00000010") {
        call(h.showStatusPage, client, pipeFieldValue(token));
    } else if (code == "00000011") {
        const std::int32_t group = pageCodeValue(token);
        if (f.size() < 2) missingField();
        bool login = !isNumber(f[1]) || Val(f[1]) >= 2147483647.0;
        std::int32_t user = 0;
        if (!login && f.size() <= 3) {
            user = CLng(f[1]);
        } else if (!login) {
            login = !isNumber(f[2]);
            if (!login) user = CLng(f[2]);
        }
        if (login)
            loginPage(client);
        else
            call(h.popupBoard, client, group, user);
    } else if (code == "00000014") {
        if (token.size() <= 9) return loginPage(client), true;
        const size_t dot = token.find('.', 8);
        const std::int32_t user =
            CInt(token.substr(8, dot == std::string::npos ? std::string::npos : dot - 8));
        if (mayManage(viewer, user))
            call(h.editUserPage, client, user);
        else
            refuse(client);
    } else if (code == "00000015") {
        const std::int32_t user = CInt(token.substr(8));
        if (mayDeleteUser(viewer.get(), storedUser(user)))
            call(h.deleteUserPage, client, user);
        else
            refuse(client);
    } else if (code == "00000016") {
        if (token.size() < 13) return loginPage(client), true;
        call(h.searchUsers, client, std::string_view(token).substr(8, token.size() - 12));
    } else if (code == "00000017") {
        call(h.searchUsers, client, requestParameter(request));
    } else if (code == "00000025") {
        if (f.size() < 2) missingField();
        const std::int32_t group = pageCodeValue(token);
        call(h.allUsersBoard, client, group, CLng(f.size() >= 4 ? f[2] : f[1]));
    } else if (code == "00000026") {
        if (token.size() < 13) return loginPage(client), true;
        const std::int32_t user = CInt(std::string_view(token).substr(8, token.size() - 12));
        // Level 6 reads the log of any id, also of a user deleted since (the log keeps the
        // rows); below it the user must exist and be in the viewer's group.
        if (viewer.get().securityLevel == 6 || mayManage(viewer, user))
            call(h.userLogReport, client, user);
        else
            refuse(client);
    } else if (code == "00000031") {
        aboutPage(client);
    } else if (code == "00000032") {
        if (allowed()) massCheckoutPage(client);
    } else if (code == "00000036") {
        homePage(client);
    } else if (isPlainPage(code)) {
        // A page of the table whose builder is not linked in yet passes the rights table and then
        // gets no answer.
        if (!allowed()) return true;
        if (auto page = h.pages.find(code); page != h.pages.end() && page->second)
            page->second(client);
    } else {
        return false;
    }
    return true;
}

} // namespace

void routeGet(const Request& request, PageClient& client) {
    // A request that changes something is refused when it does not come from the server's own
    // pages, and one that reads more than the boards when it is sent under another name than
    // the server's. The page token and the forms come from the target alone: no header (the
    // Referer's address, Chromium's "sec-ch-ua-mobile: ?0") takes part in them.
    const bool foreignHost = !isServerHost(request, client);
    const bool crossSite = foreignHost || isCrossSiteRequest(request);
    LazyViewer viewer(client);

    // The search form: its page code within the first 30 characters of the request line, of
    // which "GET " takes four.
    if (std::string_view(request.target).substr(0, 26).find("00000017") != std::string::npos) {
        searchFromRequest(request, client);
        return;
    }
    // The two forms that arrive as GET requests are known by a field of their query, never by
    // a search text or a path that happens to hold the word.
    if (request.queryHasKeyword("masscheckout")) {
        if (!levelAllows(Access::Level6, viewer.get()) || crossSite) return refuse(client);
        checkOutAll(client);
        loginPage(client);
        return;
    }
    if (request.queryHasKeyword("confirmuserdelete")) {
        const auto field = std::find_if(request.queryFields.begin(), request.queryFields.end(),
                                        [](const FormField& f) { return f.name == "iuser"; });
        if (field == request.queryFields.end()) raiseError(kErrInvalidCall, "routeGet");
        const std::int32_t user = CLng(field->sent);
        if (crossSite || !mayDeleteUser(viewer.get(), storedUser(user))) return refuse(client);
        call(routeHandlers().deleteUser, client, user);
        return;
    }

    // The token: the query when the target has a "?", else the path after its "/".
    const std::string decoded =
        request.query ? request.query->get()
                      : request.path.get().substr(std::min<size_t>(1, request.path.text.size()));
    const std::string_view code = std::string_view(decoded).substr(0, 8);
    if (code.size() == 8 &&
        dispatchCode(code, decoded, request, crossSite, foreignHost, client, viewer))
        return;

    if (decoded.empty()) {
        loginPage(client);
    } else if (decoded.rfind("hb", 0) == 0) {
        const char kind = decoded.size() > 2 ? decoded[2] : '\0';
        if (kind != '4' && kind != '5') return;
        const std::int32_t group =
            CLng(std::string_view(decoded).substr(3, decoded.size() >= 7 ? decoded.size() - 7 : 0));
        if (foreignHost || !levelAllows(Access::Level5, viewer.get()) || (kind == '5' && crossSite))
            return refuse(client);
        call(kind == '4' ? routeHandlers().editGroupPage : routeHandlers().deleteGroup, client,
             group);
    } else if (decoded.find("searchtext") != std::string::npos ||
               decoded.find("SEARCHTEXT") != std::string::npos) {
        // no reply
    } else if (decoded.find(".pdf") != std::string::npos) {
        sendHelpPdf(client);
    } else {
        const std::string upper = upperAscii(decoded);
        if (upper.find(".JPG") != std::string::npos || upper.find(".GIF") != std::string::npos ||
            upper.find(".ICO") != std::string::npos)
            sendGraphic(client, decoded);
    }
}

namespace {

// The text the search form sends: the value of the query's first field that has an "=",
// decoded as a form value ("Jo+Ann" is "Jo Ann", "O%27Brien" "O'Brien"); none without one. A
// value whose escapes cannot be decoded fails the request.
const std::string* searchValue(const Request& request) {
    for (const FormField& field : request.queryFields)
        if (field.hasEquals) return &field.value.get();
    return nullptr;
}

} // namespace

std::string requestParameter(const Request& request) {
    const std::string* value = searchValue(request);
    if (!value) return " ";
    return value->substr(0, value->find(' '));
}

void searchFromRequest(const Request& request, PageClient& client) {
    const std::string* value = searchValue(request);
    const std::string text = value ? trimBlank(*value) : std::string();
    if (text.empty()) {
        messagePage("User not found", client);
        return;
    }
    if (routeHandlers().searchUsers) routeHandlers().searchUsers(client, text);
}

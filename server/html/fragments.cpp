// The page kit's base: response heads, sending, message pages and the small page fragments.
#include "html/fragments.h"

#include "html/client_scripts.h"
#include "html/bars.h"

#include "listener/client.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <iconv.h>
#include <stdexcept>

// The listener's client.

std::string ListenerPageClient::Address() const {
    return client_.address();
}

void ListenerPageClient::Send(std::string_view bytes) {
    client_.send(bytes);
}

void ListenerPageClient::CloseConnection() {
    client_.closeConnection();
}

// Recordsets.

namespace {

/// A standing recordset that must be open: the database is opened before the first request.
bvs::dao::Recordset& openRecordset(const std::unique_ptr<bvs::dao::Recordset>& rs,
                                   const char* name) {
    if (!rs) throw PageError(91, name, "Object variable or With block variable not set");
    return *rs;
}

} // namespace

std::optional<int> findUserGroup(int userId) {
    bvs::dao::Recordset& users = openRecordset(rsUsers, "rsUsers");
    users.FindFirst("iuserid = ?", {bvs::dao::Variant(userId)});
    if (users.NoMatch()) return std::nullopt;
    return static_cast<int>(users.Fields("iugroup").Value().toLong());
}

std::string crlfLines(std::initializer_list<std::string_view> lines) {
    std::string out;
    for (std::string_view line : lines) {
        out += line;
        out += "\r\n";
    }
    return out;
}

// Windows-1252.

namespace {

/// Decodes one UTF-8 sequence at the start of `text`: its code point and length, or nothing
/// when the bytes are not a valid sequence.
std::optional<std::pair<char32_t, std::size_t>> decodeUtf8(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t len;
    char32_t cp;
    if (lead < 0x80) return std::pair<char32_t, std::size_t>(lead, 1);
    if (lead >= 0xC2 && lead <= 0xDF)
        len = 2, cp = lead & 0x1F;
    else if (lead >= 0xE0 && lead <= 0xEF)
        len = 3, cp = lead & 0x0F;
    else if (lead >= 0xF0 && lead <= 0xF4)
        len = 4, cp = lead & 0x07;
    else
        return std::nullopt;
    if (text.size() < len) return std::nullopt;
    for (std::size_t i = 1; i < len; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
        cp = (cp << 6) | (byte(i) & 0x3F);
    }
    const char32_t minimum = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    return std::pair<char32_t, std::size_t>(cp, len);
}

/// One iconv conversion, closed when it goes.
class Converter {
  public:
    Converter() : cd_(iconv_open("WINDOWS-1252", "UTF-8")) {
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error("iconv cannot convert UTF-8 to WINDOWS-1252");
    }
    ~Converter() { iconv_close(cd_); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    iconv_t get() const { return cd_; }

  private:
    iconv_t cd_; ///< the conversion descriptor
};

} // namespace

std::string toWindows1252(std::string_view utf8) {
    bool ascii = true;
    for (char c : utf8)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) return std::string(utf8);

    Converter converter;
    std::string out;
    out.reserve(utf8.size());
    char* in = const_cast<char*>(utf8.data());
    std::size_t inLeft = utf8.size();
    while (inLeft > 0) {
        char buffer[4096];
        char* o = buffer;
        std::size_t outLeft = sizeof buffer;
        const std::size_t result = iconv(converter.get(), &in, &inLeft, &o, &outLeft);
        out.append(buffer, static_cast<std::size_t>(o - buffer));
        if (result != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
        // A character without a Windows-1252 byte, or bytes that are not UTF-8.
        if (auto decoded = decodeUtf8(std::string_view(in, inLeft))) {
            out += "&#" + std::to_string(static_cast<unsigned long>(decoded->first)) + ";";
            in += decoded->second;
            inLeft -= decoded->second;
        } else {
            out += '?';
            ++in;
            --inLeft;
        }
    }
    return out;
}

// Response heads.

namespace {

/// The time as an HTTP date: "Sun, 06 Nov 1994 08:49:37 GMT".
std::string httpDate(std::time_t when) {
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm tm{};
    gmtime_r(&when, &tm);
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[tm.tm_wday],
                  tm.tm_mday, months[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                  tm.tm_sec);
    return text;
}

} // namespace

std::string writeHttpHead(std::int32_t length) {
    return crlfLines({
        "HTTP/1.1 200 OK",
        "Date: " + httpDate(serverNow()),
        "Server: BVSServer 1.2",
        "Content-Type: text/html",
        "Content-Length: " + std::to_string(length),
        "",
    });
}

std::string writePdfHead(std::int32_t length) {
    return crlfLines({
        "HTTP/1.1 200 OK",
        "Server: BVSServer 1.2",
        "Content-type: application/pdf",
        "Content-Length: " + std::to_string(length),
        "",
    });
}

std::string writeImageHead(std::int32_t length) {
    return crlfLines({
        "HTTP/1.1 200 OK",
        "Server: BVSServer 1.2",
        "Content-type: image/*",
        "Content-Length: " + std::to_string(length),
        "",
    });
}

// Sending and message pages.

void sendHtmlPage(PageClient& client, std::string_view page) {
    const std::string body = toWindows1252(page);
    client.Send(writeHttpHead(static_cast<std::int32_t>(body.size())) + body);
    client.CloseConnection();
}

namespace {

/// The message page; `closing` stands where the Back button goes.
std::string messagePageText(std::string_view message, PageClient& client,
                            const std::string& closing) {
    std::string page;
    page += pageStart() + "\r\n";
    page += readLevelScript() + handlerScript(client);
    page += "</HEAD><BODY leftmargin=\"0\" topmargin=\"0\" onload=\"readlevel();\" bgcolor "
            "=\"White\">\r\n";
    page += callReadLevel() + "\r\n";
    page += titleBar(client, " ") + "\r\n";
    page += lineBreak() + "<font face=\"Arial,Helvetica,Sans Serif\" size=3 color=Black>";
    page += std::string(message) + lineBreak() + "<P>\r\n";
    page += footerBar(client);
    page += closing;
    page += pageFooter(0, client);
    page += pageEnd() + "\r\n";
    return page;
}

} // namespace

void messagePage(std::string_view message, PageClient& client) {
    sendHtmlPage(client, messagePageText(message, client, backButton() + lineBreak()));
}

void messageHomePage(std::string_view message, PageClient& client) {
    sendHtmlPage(client, messagePageText(message, client, homeLink(client, 0)));
}

void loginErrorPage(std::string_view message, PageClient& client) {
    std::string page;
    page += pageStart() + "\r\n";
    page += titleBar(client, " ") + "\r\n";
    page += lineBreak() + "<font face=\"Arial,Helvetica,Sans Serif\" size=3 color=Black>";
    page += std::string(message) + lineBreak();
    page += footerBar(client);
    page += pageFooter(0, client) + "\r\n";
    page += backButton() + lineBreak();
    sendHtmlPage(client, page);
}

void boardPageHead(std::string_view text, PageClient& client, std::string_view title) {
    std::string page;
    page += handlerScript(client);
    page += "<Title>" + std::string(text) + "</Title></HEAD>\r\n";
    page += "<BODY leftmargin=\"0\" topmargin=\"0\" link=\"Black\" vlink=\"Black\" alink=\"Black\" "
            "bgcolor=\"White\">";
    page += "<font face=\"Arial,Helvetica,Sans Serif\" size=2>\r\n";
    page += titleBar(client, title) + "\r\n";
    page += lineBreak() + "<font face=\"Arial,Helvetica,Sans Serif\" size=2>" + std::string(text) +
            lineBreak();
    sendHtmlPage(client, page);
}

// Picture buttons and icon links.

namespace {

/// "http://" + link host + "/graphics/" + picture.
std::string pictureAddress(const std::string& host, std::string_view picture) {
    return "http://" + host + "/graphics/" + std::string(picture);
}

std::string pictureButton(const PageClient& client, std::string_view picture, std::string_view name,
                          std::string_view onClick, std::string_view alt, std::string_view title) {
    return "<input type=\"image\" name=\"" + std::string(name) + "\" src=\"" +
           pictureAddress(linkHost(client), picture) + "\" border=\"0\" onClick=\"" +
           std::string(onClick) + "\" ALT=\"" + std::string(alt) + "\" Title=\"" +
           std::string(title) + "\">";
}

/// An anchor to "http://" + link host + target around one picture of the graphics folder.
std::string iconLink(const PageClient& client, std::string_view target, std::string_view picture,
                     std::string_view alt, std::string_view title) {
    const std::string host = linkHost(client);
    return "<a href=\"http://" + host + std::string(target) + "\"><img src=\"" +
           pictureAddress(host, picture) + "\" border=\"0\" ALT=\"" + std::string(alt) +
           "\" Title=\"" + std::string(title) + "\"></a>";
}

} // namespace

std::string backIcon(const PageClient& client) {
    return pictureButton(client, "iconback.gif", "imgback", "history.back()", "Back|", "Back ");
}

std::string forwardIcon(const PageClient& client) {
    return pictureButton(client, "iconforward.gif", "imgFwd", "history.forward()", "Forward|",
                         "Forward ");
}

std::string miniDisplayLink(const PageClient& client, int userId) {
    return iconLink(client, "/00000003" + std::to_string(userId) + ".htm", "main.gif",
                    "MiniDisplay|", "Mini Display All Users ");
}

std::string allUsersLink(const PageClient& client, int groupId, int userId) {
    return iconLink(client,
                    "/00000025" + std::to_string(groupId) + ".htm|" + std::to_string(userId),
                    "bullet.gif", "AllUserDisplay|", "All User Display ");
}

std::string homeLink(const PageClient& client, int userId) {
    const int group = findUserGroup(userId).value_or(0);
    const std::string g = std::to_string(group);
    return iconLink(client, "/00000004" + g + ".html|" + std::to_string(userId) + "|" + g,
                    "home.gif", "GoHome|", "Go Home ");
}

std::string helpIconLink(const PageClient& client) {
    return iconLink(client, "/help.pdf", "iconhelp.gif", "Help", "Help ");
}

std::string addUserIconLink(const PageClient& client) {
    return iconLink(client, "/00000012.htm", "iconadduser.gif", "AddaUser|", "Add a User ");
}

std::string logoffIconLink(const PageClient& client) {
    return iconLink(client, "/00000002.htm", "iconlogoff.gif", "Logoff|", "Logoff ");
}

std::string loginAgainIconLink(const PageClient& client) {
    return iconLink(client, "/00000001.htm", "iconlogin.gif", "LoginAgain|", "LoginAgain ");
}

std::string editUserIconLink(const PageClient& client) {
    return iconLink(client, "/00000013.htm", "iconedituser.gif", "Edit/DeleteUser|",
                    "Edit/DeleteUser ");
}

std::string editGroupIconLink(const PageClient& client) {
    return iconLink(client, "/00000029.htm", "iconeditgroup.gif", "EditGroup|", "Edit a Group ");
}

std::string addGroupIconLink(const PageClient& client) {
    return iconLink(client, "/00000028.htm", "iconaddgroup.gif", "AddGroup|", "Add a Group ");
}

std::string massCheckoutIconLink(const PageClient& client) {
    return iconLink(client, "/00000032.htm", "mini.gif", "MassCheckOut|", "MassCheckOut ");
}

std::string popupGroupLink(int groupId, const PageClient& client, std::string_view userIdText) {
    const std::string host = linkHost(client);
    return "<a href=\"http://" + host + "/00000011" + std::to_string(groupId) + ".htm|" +
           encodeUrlText(userIdText) + "\"><img src=\"" + pictureAddress(host, "bullet.gif") +
           "\" border=\"0\"></a>";
}

std::string makerLogoLink(const PageClient& client) {
    return "<a href=\"" + std::string(makerSiteAddress) + "\"><img src=\"" +
           pictureAddress(linkHost(client), escapeHtml(serverSettings.smalllogo)) +
           "\" border=\"0\"></a>";
}

// Status pictures and status-icon links.

std::string inIcon(const PageClient& client) {
    return "<img Title=\"ClickToChange \" src=\"" + pictureAddress(linkHost(client), "inicon.gif") +
           "\" border=\"0\">";
}

std::string outIcon(const PageClient& client) {
    return "<img Title=\"Click to Change\" src=\"" +
           pictureAddress(linkHost(client), "outicon.gif") + "\" border=\"0\">";
}

namespace {

/// The user id of the row a board is writing: the current row of rsWork.
int workRowUserId() {
    return static_cast<int>(
        openRecordset(rsWork, "rsWork").Fields("UserTable.iUserId").Value().toLong());
}

std::string statusAnchor(int inFlag, const PageClient& client, const std::string& address) {
    return "<a href=\"" + address + "\">" + (inFlag != 0 ? inIcon(client) : outIcon(client)) +
           "</a>";
}

} // namespace

std::string statusIconLink(int inFlag, const PageClient& client, int viewerUserId) {
    return statusAnchor(inFlag, client,
                        "00000005|" + std::to_string(workRowUserId()) + "|.htm|" +
                            std::to_string(viewerUserId));
}

std::string allStatusIconLink(int inFlag, const PageClient& client) {
    return statusAnchor(inFlag, client, "00000060|" + std::to_string(workRowUserId()) + "|.htm|");
}

std::string popupStatusIconLink(int inFlag, const PageClient& client) {
    return statusAnchor(inFlag, client, "00000062|" + std::to_string(workRowUserId()) + "|.htm|");
}

// Page frame pieces.

std::string docTypeHead(const PageClient& client) {
    return crlfLines({
        "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" "
        "\"http://www.w3.org/TR/html4/loose.dtd\">",
        "<HTML>",
        "<HEAD>",
        "<LINK REL=\"SHORTCUT ICON\" HREF=\"" + pictureAddress(linkHost(client), "favicon.ico") +
            "\">",
    });
}

std::string pageStart() {
    return "<HTML>\r\n"
           "<HEAD></HEAD><BODY topmargin=\"0\" leftmargin=\"0\" bgcolor=\"White\">"
           "<font face=\"Arial,Helvetica,Sans Serif\" size=2>\r\n";
}

std::string pageEnd() {
    return "</body></HTML>\r\n";
}

std::string lineBreak() {
    return "<br>";
}

std::string backButton() {
    return "<input type=\"button\" name=\"backbtn\" value=\"Back\" onClick=\"history.back()\">";
}

std::string smallBar(const PageClient& client) {
    return "<table height=\"30\" width=\"100%\" bgcolor=\"White\" border=\"0\" cellpadding=\"0\" "
           "cellspacing=\"0\" background=\"" +
           pictureAddress(linkHost(client), "iconbg.gif") +
           "\"><tr><td class=\"smallv\" align=\"left\" height=\"10\"></td></tr></table>\r\n";
}

// Text helper.

std::string blankIfEmpty(const std::optional<std::string>& value) {
    return value && !value->empty() ? *value : std::string(" ");
}

std::string blankIfEmpty(std::string_view value) {
    return value.empty() ? std::string(" ") : std::string(value);
}

bvs::dao::Variant blankIfEmpty(const bvs::dao::Variant& value) {
    if (value.isNull() || (value.isText() && value.text().empty())) return bvs::dao::Variant(" ");
    return value;
}

// ---- In/out toggles ----------------------------------------------------------------------------

#include "state/globals.h"
#include "state/database.h"
#include "pages/group_board.h"
#include "pages/compact_boards.h"
#include "access/rights.h"
#include "pages/status_page.h"

namespace {

/// The answers of one toggle: the board after a check-in, the status page for a user who is in.
struct ToggleAnswers {
    void (*board)(PageClient&, std::int32_t group, std::int32_t user);
    void (*statusPage)(PageClient&, std::int32_t user, bool preselectOut);
};

void toggleStatus(PageClient& client, std::int32_t userId, const ToggleAnswers& answers) {
    using bvs::dao::Variant;
    // 1. The user's status row, then the user's row.
    rsStatus->FindFirst("iuserid = ?", {Variant(userId)});
    const bool hasStatus = !rsStatus->NoMatch();
    rsUsers->FindFirst("iuserid = ?", {Variant(userId)});
    const bool hasUser = !rsUsers->NoMatch();
    UserRecord log;
    std::int32_t group = 0;
    if (hasUser) {
        group = static_cast<std::int32_t>(rsUsers->Fields("iugroup").Value().toLong());
        log.firstName = rsUsers->Fields("suFIRstname").Value().text();
        log.lastName = rsUsers->Fields("suLAStname").Value().text();
    }

    // 2. The requester's right, from the server's own login record.
    if (!bvs::mayChangeStatus(bvs::findViewer(client), userId, bvs::storedUser(userId)))
        return bvs::refuse(client);
    if (!hasStatus || !hasUser) return messagePage(escapeHtml(userNotFoundText(userId)), client);

    // 3. By the stored status: check in who is out; for anyone else (in, or a code outside 0
    // to 3) nothing is written and the status page lets the requester choose.
    const Variant stored = rsStatus->Fields("iStatus").Value();
    const long long code = stored.isNull() ? -1 : stored.toLong();
    if (code != 0 && code != 1 && code != 3) return answers.statusPage(client, userId, true);

    // 4. The status row, in one edit.
    rsStatus->Edit();
    rsStatus->Fields("iStatus") = Variant(2);
    rsStatus->Fields("sReturnDesc") = Variant(" ");
    rsStatus->Fields("sRemark") = Variant("none");
    rsStatus->Fields("dTimeStamp") = Variant::dateTime(serverNow());
    rsStatus->Update();

    // 5. The status log row.
    log.userId = userId;
    log.statusCode = 2;
    log.returnTime = "N/A";
    log.remarks = "Checked In";
    writeStatusLog(log, client.Address());

    // 6. The board, for the user's own group and the user.
    answers.board(client, group, userId);
}

} // namespace

void toggleBoardStatus(PageClient& client, std::int32_t userId) {
    toggleStatus(client, userId, {groupBoard, statusPage});
}

void toggleAllStatus(PageClient& client, std::int32_t userId) {
    toggleStatus(client, userId, {allUsersBoard, statusPageAll});
}

void togglePopupStatus(PageClient& client, std::int32_t userId) {
    toggleStatus(client, userId, {popupBoard, statusPagePopup});
}

void toggleStatus06(PageClient& client, std::int32_t userId) {
    toggleStatus(client, userId, {popupBoard, statusPage});
}

// The page kit's base: the client a page is sent to, the HTTP response heads, the one sequence by
// which a page goes out, the message pages, and the small fragments every page is built from
// (picture buttons, icon links, status pictures, page frame pieces, the blank-for-empty rule).
//
// Pages are built in memory as UTF-8 text with CR LF line ends and sent whole: sendHtmlPage turns
// the page into Windows-1252 (the pages declare no character set, which browsers read as
// Windows-1252), puts the head with the byte count in front and hands both to the client in one
// call before it closes the connection. Fragments only build text; none sends anything.
//
// Text from the database or a request is escaped by the fragment that writes it (ModGroupHTML.h);
// the titles and messages a caller passes are composed text and may hold HTML, so a caller escapes
// any database or request text inside them before composing them.
#pragma once

#include <cstdint>
#include <memory>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "state/globals.h"
#include "text/escape.h"
#include "dao/dao.h"

/// The connection of one request as the page kit uses it: its remote address, sending and
/// closing. The listener's client object offers these; tests offer their own.
class PageClient {
  public:
    virtual ~PageClient() = default;
    /// The remote IPv4 address of the connection as dotted text.
    virtual std::string Address() const = 0;
    /// Queues the bytes for sending; everything queued is delivered before the close completes.
    virtual void Send(std::string_view bytes) = 0;
    /// Closes the connection once everything sent has been delivered.
    virtual void CloseConnection() = 0;
};

namespace bvs::listener {
class Client;
}

/// The listener's client object as the page kit uses it. The packet entry wraps the client of a
/// request once and hands the wrapper to every page builder.
class ListenerPageClient : public PageClient {
  public:
    explicit ListenerPageClient(bvs::listener::Client& client) : client_(client) {}
    std::string Address() const override;
    void Send(std::string_view bytes) override;
    void CloseConnection() override;

  private:
    bvs::listener::Client& client_; ///< the connection of the request
};

/// Moves the users recordset to the first row whose `iuserid` is `userId` and returns that
/// row's `iugroup`; nothing when no row has the id.
std::optional<int> findUserGroup(int userId);

/// The lines joined, each followed by CR LF.
std::string crlfLines(std::initializer_list<std::string_view> lines);

/// UTF-8 text as Windows-1252 bytes; a character without a Windows-1252 byte becomes a numeric
/// character reference, an invalid UTF-8 byte a question mark.
std::string toWindows1252(std::string_view utf8);

// Response heads, sending and message pages.

/// The head of an HTML page of `length` bytes, dated by the server's clock.
std::string writeHttpHead(std::int32_t length);
/// The head of the help document of `length` bytes.
std::string writePdfHead(std::int32_t length);
/// The head of a picture of `length` bytes.
std::string writeImageHead(std::int32_t length);
/// Sends the page behind its head in one call and closes the connection.
void sendHtmlPage(PageClient& client, std::string_view page);
/// Sends the message page: `message` (may hold HTML) between the title bar and the footer bar.
void messagePage(std::string_view message, PageClient& client);
/// Sends the message page with a home link in place of the Back button.
void messageHomePage(std::string_view message, PageClient& client);
/// Sends the page of a failed login with `message`.
void loginErrorPage(std::string_view message, PageClient& client);
/// Sends the page that an empty board shows in place of its table.
void boardPageHead(std::string_view text, PageClient& client, std::string_view title);

// Picture buttons and icon links.

std::string backIcon(const PageClient& client);
std::string forwardIcon(const PageClient& client);
std::string miniDisplayLink(const PageClient& client, int userId);
std::string allUsersLink(const PageClient& client, int groupId, int userId);
/// The home link of `userId`; moves the users recordset to that user's row. A user id that no
/// row holds (a guest) links to group 0.
std::string homeLink(const PageClient& client, int userId);
std::string helpIconLink(const PageClient& client);
std::string addUserIconLink(const PageClient& client);
std::string logoffIconLink(const PageClient& client);
std::string loginAgainIconLink(const PageClient& client);
std::string editUserIconLink(const PageClient& client);
std::string editGroupIconLink(const PageClient& client);
std::string addGroupIconLink(const PageClient& client);
std::string massCheckoutIconLink(const PageClient& client);
std::string popupGroupLink(int groupId, const PageClient& client, std::string_view userIdText);
std::string makerLogoLink(const PageClient& client);

// Status pictures and the status-icon links of board rows (the row is the current row of rsWork).

std::string inIcon(const PageClient& client);
std::string outIcon(const PageClient& client);
std::string statusIconLink(int inFlag, const PageClient& client, int viewerUserId);
std::string allStatusIconLink(int inFlag, const PageClient& client);
std::string popupStatusIconLink(int inFlag, const PageClient& client);

// Page frame pieces.

std::string docTypeHead(const PageClient& client);
std::string pageStart();
std::string pageEnd();
std::string lineBreak();
std::string backButton();
std::string smallBar(const PageClient& client);

// Text helper.

/// A single blank for Null or an empty text, else the text unchanged.
std::string blankIfEmpty(const std::optional<std::string>& value);
std::string blankIfEmpty(std::string_view value);
inline std::string blankIfEmpty(const std::string& value) {
    return blankIfEmpty(std::string_view(value));
}
inline std::string blankIfEmpty(const char* value) {
    return blankIfEmpty(std::string_view(value));
}
/// A database value: a single blank for Null or empty text; numbers and other texts unchanged.
bvs::dao::Variant blankIfEmpty(const bvs::dao::Variant& value);

// Addresses outside this system that some links point to.

/// The maker's web site (logo links).
inline constexpr std::string_view makerSiteAddress = "http://www.brivasta.com/";
/// The maker's update page (the "FindUpdate" link of the board menu bar).
inline constexpr std::string_view makerUpdateAddress = "http://www.brivasta.com/update.htm";
/// The maker's support page (the support picture of the home page).
inline constexpr std::string_view makerSupportAddress = "http://www.brivasta.com/support.htm";

// ---- In/out toggles ----------------------------------------------------------------------------
// A click on a board row's in/out icon. A user who is out (codes 0, 1, 3) is checked in at once
// (status 2, remark "none", a blank return time) with a status-log row, and the board is shown
// again; for a user who is in, nothing is written and the user's status-change page answers with
// the out choice checked. The requester's right is checked first; a user id that no user or
// status row holds gets a message and nothing is written.

/// Page 05: the toggle of the group board.
void toggleBoardStatus(PageClient& client, std::int32_t userId);
/// Page 60: the toggle of the all-users board.
void toggleAllStatus(PageClient& client, std::int32_t userId);
/// Page 62: the toggle of the popup board.
void togglePopupStatus(PageClient& client, std::int32_t userId);
/// Page 06: answers a check-in with the popup board and a user who is in with the group
/// board's status-change page.
void toggleStatus06(PageClient& client, std::int32_t userId);

// The bars of the pages: the style sheet, the logo bar, the title bars with today's date, the board
// header and menu bar, the footer bar and the plain bars. Each returns HTML text; none sends
// anything. The title a caller passes is composed text (it may hold HTML), so a caller escapes any
// database or request text inside it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

class PageClient;

/// The program version the bars show: major.minor.revision.
inline constexpr std::string_view programVersion = "1.3.1";

/// The style sheet of the boards and status pages (classes menu, budda, smallv, head).
std::string styleSheet();
/// The bar in the bar colour holding the main logo.
std::string logoBar(const PageClient& client);
/// The main logo, linked to the maker's web site; its picture address is relative.
std::string mainLogoLink(const PageClient& client);
/// Logo bar, then Back and Forward, the title in bold and today's date.
std::string titleBar(const PageClient& client, std::string_view title);
/// The title bar of the report pages.
std::string reportTitleBar(const PageClient& client, std::string_view title);
/// The title bar of the status-change pages (a plain first cell).
std::string statusTitleBar(const PageClient& client, std::string_view title);
/// The header of the boards: readlevel(), Back, Forward, the board links, title and date.
std::string boardHeader(const PageClient& client, int groupId, int userId, std::string_view title);
/// The bar showing the client's address and the build.
std::string footerBar(const PageClient& client);
/// The footer bar's table holding `text`.
std::string plainBar(const PageClient& client, std::string_view text);
/// readlevel() and a bar holding `text` at the right.
std::string statusInfoBar(const PageClient& client, std::string_view text);
/// The menu bar at the foot of the boards: address, version, admin icons, search, reports.
/// `hostText` is the link host the board computed for the client.
std::string boardMenuBar(std::string_view hostText, const PageClient& client);
/// The footer slot of the pages; every page passes 0, which adds nothing.
std::string pageFooter(int count, const PageClient& client);
/// Today's date by the server's clock, local time: "Monday 05 January, 2026".
std::string titleDate();

// ---- Fixed pages and static files ------------------------------------------------------------
//
// The five pages that depend on no group or user record (home, login, logout, mass-checkout
// confirmation, about) and the two file answers (pictures and the help document). Each page is
// built whole and sent with sendHtmlPage, which closes the connection.

/// The home page: About/News, the search box and the admin and reports drop-downs.
void homePage(PageClient& client);
/// The login page; its form posts BVSpage, ipaddress, lname and pword in this order.
void loginPage(PageClient& client);
/// The logout page: clears the client's login record and resets the cookie.
void logoutPage(PageClient& client);
/// The confirmation page of the mass checkout.
void massCheckoutPage(PageClient& client);
/// The about page with the site's announcement file mod.txt of the program folder.
void aboutPage(PageClient& client);
/// The about page with the announcement file of `programFolder`.
void aboutPage(PageClient& client, const std::filesystem::path& programFolder);

/// Answers a picture request: `token` is "graphics/" + a plain file name, looked up without
/// regard to case in the graphics folder; the file goes out in pieces of at most 100,000 bytes,
/// the head with the first. A refused or missing name gets no answer.
void sendGraphic(PageClient& client, std::string_view token);
/// sendGraphic with an explicit graphics folder.
void sendGraphic(PageClient& client, std::string_view token, const std::filesystem::path& graphics);
/// Answers a help request with help.PDF of the graphics folder; a missing file gets no answer.
void sendHelpPdf(PageClient& client);
/// sendHelpPdf with an explicit graphics folder.
void sendHelpPdf(PageClient& client, const std::filesystem::path& graphics);
/// The file of `name` in `folder`, matched without regard to case; nothing when there is none.
std::optional<std::filesystem::path> findFileNoCase(const std::filesystem::path& folder, std::string_view name);

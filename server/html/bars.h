// The bars of the pages: the style sheet, the logo bar, the title bars with today's date, the board
// header and menu bar, the footer bar and the plain bars. Each returns HTML text; none sends
// anything. The title a caller passes is composed text (it may hold HTML), so a caller escapes any
// database or request text inside it.
#pragma once

#include "http/page_client.h"

#include <string>
#include <string_view>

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

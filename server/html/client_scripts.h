// The client scripts that the server writes into its pages, and the login cookie they share.
//
// The cookie BVS holds "x" (not logged in) or id "+" level "+" group. The scripts read it to show
// or hide menus, icons and the status form's OK button; that is all it decides. The server takes
// no level, group or id from it: every page, post and status change is decided from the server's
// own login record and rights table.
//
// Each function returns one piece of page text with CR LF line ends. The script texts are exact:
// browsers and the pages that embed them rely on their names and shapes. Ids and groups that a
// caller passes as text may come from a request, so they are percent-encoded where the scripts
// put them into addresses or the cookie; database text is escaped for the script string and for
// the attribute or page it stands in.
#pragma once

#include <string>
#include <string_view>

class PageClient;

/// A script block: the SCRIPT element of type text/JavaScript whose body lies between the lines
/// "<!-- Begin" and "// End -->".
std::string scriptBlock(std::string_view body);
/// One script line writing page text: document.write('...'); with the text escaped for the
/// script string. The text is HTML whose database and request text is escaped already.
std::string writeScriptLine(std::string_view html);

/// Defines readlevel(), which splits the cookie into usernumber, userlevel and usergroup.
std::string readLevelScript();
/// A script that calls readlevel() at once.
std::string callReadLevel();
/// The group board's variables userlvl, userid, svraddress, group and setcook(), which writes
/// the full cookie of the user over "x"; the cookie's group is the user's own (0 for no user).
std::string setCookieScript(std::string_view userIdText, std::string_view levelText,
                            std::string_view linkHostText, std::string_view groupText);
/// The variables svraddress (the fixed link host), userid 0 and group 0.
std::string addressScript();
/// The variables svraddress (the fixed link host), userid 0 and group `groupText`.
std::string groupAddressScript(std::string_view groupText);
/// The admin icons of the board menu bar, shown by level.
std::string adminIconScript(const PageClient& client);
/// The admin drop-down of the home page (needs svraddress defined before it).
std::string adminMenuScript();
/// The reports drop-down, shown from level 4 (address lookup and archive from level 6).
std::string reportMenuScript(const PageClient& client);
/// The row-highlight script: movein(), moveout(), statin() and statout() in their own script
/// block; the side menu, the group list and the boards carry a copy.
std::string highlightFunctions();
/// The highlight functions and the side menu of the status form of user `shownUserId`.
std::string statusSideMenu(const PageClient& client, int shownUserId);
/// The highlight functions and the group list of the group board.
std::string groupListMenu(const PageClient& client, std::string_view userIdText);
/// lpage() and lpage1(), which reload `baseAddress` after `refreshSeconds`.
std::string refreshScript(int refreshSeconds, std::string_view baseAddress);
/// gPick() and uPick(), which open `baseAddress` for another group or user.
std::string pickScript(std::string_view baseAddress);
/// formHandler(), reportHandler(), srch(), inbvs() and outbvs().
std::string handlerScript(const PageClient& client);
/// reld() and setfocus() for the form `formName`.
std::string focusScript(std::string_view formName);
/// openwin(), opengrp() and reld().
std::string popupScript();

// The fixed pages: the five pages that depend on no group or user record (home, login, logout,
// mass-checkout confirmation, about). Each page is built whole and sent with sendHtmlPage, which
// closes the connection.
#pragma once

#include "http/page_client.h"

#include <filesystem>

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

// The GET router with its table of page codes.
//
// `routeGet` takes the page token out of a GET request (after the first "?", else after
// "GET /"), recognises the search, mass-checkout and delete-confirmation forms, and dispatches
// on the token's eight-digit page code under the rights table; other tokens are group links,
// the help document or pictures. A request that matches nothing gets no answer. The page
// builders of the boards and of the user, group and report pages are reached through
// `routeHandlers()` (routing/route_handlers.h).
#pragma once

#include <string_view>

class PageClient;

/// Answers a GET request through exactly one handler, or sends nothing.
void routeGet(std::string_view request, PageClient& client);

/// Answers the search form: the text after the first "=" up to the next blank, form-decoded
/// and trimmed; empty gives the message "User not found", else the user search answers.
void searchFromRequest(std::string_view request, PageClient& client);

// The GET router with its table of page codes.
//
// `routeGet` takes the page token out of a GET request's target (its query when it has a "?",
// else its path after the "/", escapes decoded), recognises the search, mass-checkout and
// delete-confirmation forms, and dispatches on the token's eight-digit page code under the
// rights table; other tokens are group links, the help document or pictures. A request that matches
// nothing gets no answer. The page builders of the boards and of the user, group and report pages
// are reached through `routeHandlers()` (routing/route_handlers.h).
#pragma once

#include <string>

class PageClient;
struct Request;

/// Answers a GET request through exactly one handler, or sends nothing.
void routeGet(const Request& request, PageClient& client);

/// The parameter of page 17 reached by its code: the value of the query's first field with an
/// "=", decoded as a form value, up to its first blank; a single blank when there is none.
std::string requestParameter(const Request& request);

/// Answers the search form: the value of the query's first field with an "=", decoded as a
/// form value and trimmed; empty (or no such field) gives the message "User not found", else
/// the user search answers.
void searchFromRequest(const Request& request, PageClient& client);

// Where every request enters the server: the listener's packet event with its request error
// trap, `parsepkt` (address record, server log page, login, GET routing, form-post dispatch by
// keyword), and the reading of the status form that the status posts carry.
//
// A request is one packet (the listener hands over one whole HTTP request as one packet: its
// head and then its body), read here once into a Request (http/request.h) that everything
// above takes. Every answer closes the connection; a request that matches nothing gets 404. A
// post's keyword is one of its form fields, named or valued as the keyword, and a request that
// changes something is refused unless it comes from the server's own pages (access/rights.h).
// Failed logins are braked (access/login_throttle.h), and a login's password is compared off
// the server's thread (routing/login.h). A failure anywhere below the packet event is
// logged with the request's header lines only (never the body, which may hold passwords), the
// connection is closed, and the server goes on with the next event.
//
// Each request runs as one transaction of the main database (a login whose password is compared
// as two, one on each side of the comparison), and its answer is held until the transaction has
// committed. An answer that promises a change (any change but the activity
// records: a status post, a login, a toggle) goes out only once the change is on the disk, and
// so does every answer built while such a change is still on its way there, so that no page
// shows what a power loss could still undo. Waiting answers are flushed together: one sync of
// the database's log serves all of them.
#pragma once

#include "routing/login.h"
#include "state/globals.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

class PageClient;
struct Request;

namespace bvs::listener {
class Client;
}

/// A status-form post as a UserRecord: exactly five values (status, user id, group, return
/// time, remarks), the group taken from the user's row; any other count gives a fresh record.
UserRecord readStatusForm(const Request& request);

/// Handles one whole request from the client. A login whose password must be compared is not
/// answered here: it is given back (routing/login.h).
std::optional<PasswordLogin> parsepkt(const Request& request, PageClient& client);

/// Runs parsepkt under the request error trap: the packet is read into a Request once, and any
/// failure is logged with the header lines only and answered with its status. A login's
/// password is compared on this thread, and its outcome applied in a transaction of its own.
/// The answer reaches `client` once the request's changes are safe; this waits for the disk
/// when they must be on it.
void handlePacket(PageClient& client, std::string_view packet);

/// The listener's packet-received event: as handlePacket, but a login's password is compared
/// on the event loop's worker threads (listener/worker_pool.h) while the loop answers other
/// requests, and its outcome is applied when it comes back to the loop, in the order the
/// comparisons end (a login from an address its user is known at is compared ahead of the
/// others, the users taking turns; another finding as many passwords waiting as routing/login.h
/// allows gets the wait page at once instead; one whose connection is reset before its
/// comparison starts is dropped); an
/// answer that waits for the disk goes out from the event loop once the flush is done.
void svr_PacketReceived(const std::shared_ptr<bvs::listener::Client>& client,
                        const std::string& packet);

/// The listener's socket-error event: writes "Socket Error occured " to the server log.
void svr_ClientSocketError(const std::shared_ptr<bvs::listener::Client>& client,
                           const std::error_code& error);

// Where every request enters the server: the listener's packet event with its request error
// trap, `parsepkt` (address record, server log page, login, GET routing, form-post dispatch by
// keyword), and the reading of the status form that the status posts carry.
//
// A request is the text of one packet (the listener hands over one whole HTTP request as one
// packet). Every answer closes the connection; a request that matches nothing gets no answer.
// A failure anywhere below the packet event is logged with the request's header lines only
// (never the body, which may hold passwords), the connection is closed, and the server goes
// on with the next event.
#pragma once

#include "state/globals.h"

#include <memory>
#include <string>
#include <string_view>
#include <system_error>

class PageClient;

namespace bvs::listener {
class Client;
}

/// A status-form post as a UserRecord: exactly five values (status, user id, group, return
/// time, remarks), the group taken from the user's row; any other count gives a fresh record.
UserRecord readStatusForm(std::string_view request);

/// Handles one whole request from the client.
void parsepkt(std::string_view request, PageClient& client);

/// Runs parsepkt under the request error trap: the packet's bytes (Windows-1252, as browsers
/// send them to pages that declare no character set) become text, and any failure is logged
/// with the header lines only and closes the connection.
void handlePacket(PageClient& client, std::string_view packet);

/// The listener's packet-received event.
void svr_PacketReceived(const std::shared_ptr<bvs::listener::Client>& client,
                        const std::string& packet);

/// The listener's socket-error event: writes "Socket Error occured " to the server log.
void svr_ClientSocketError(const std::shared_ptr<bvs::listener::Client>& client,
                           const std::error_code& error);

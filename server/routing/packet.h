// Where every request enters the server: the listener's packet event with its request error
// trap, `parsepkt` (address record, server log page, login, GET routing, form-post dispatch by
// keyword), and the parser that takes posted forms apart into `UserRecord`s.
//
// A request is the text of one packet (the listener hands over one whole HTTP request as one
// packet). Every answer closes the connection; a request that matches nothing gets no answer.
// A failure anywhere below the packet event is logged with the request's header lines only
// (never the body, which may hold passwords), the connection is closed, and the server goes
// on with the next event.
#pragma once

#include "state/globals.h"

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

class PageClient;

namespace bvs::listener {
class Client;
}

/// The decoded form values of a posted request, numbered from 1 (position 0 is empty). Writes
/// the request's header lines (never its body) to the server log first.
std::vector<std::string> parseRequest(std::string_view request);

/// A status-form post as a UserRecord: exactly five values (status, user id, group, return
/// time, remarks), the group taken from the user's row; any other count gives a fresh record.
UserRecord readStatusForm(std::string_view request);

/// An add-user (values 2 to 15) or edit-user (values 2 to 16, the last the user id) post as a
/// UserRecord. Fewer values, or a group, level or id that is no whole number, fail.
UserRecord readUserForm(std::string_view request, bool withUserId);

/// Answers the search form: the raw text after the first "=" up to the next blank, trimmed;
/// empty gives the message "User not found", else the user search answers.
void searchFromRequest(std::string_view request, PageClient& client);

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

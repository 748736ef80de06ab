// The host of the absolute links the server writes: every absolute link is "http://" +
// linkHost(client) + "/" + path. The host is chosen per request: a browser on the server's own
// network is sent to the server's address, one outside it (when the proxy is enabled) to the
// firewall's public address.
#pragma once

#include "state/globals.h"

#include <string>
#include <string_view>

class PageClient;

/// The host (and ":" port unless the port is exactly "80") of the absolute links written for
/// `client`, from the current settings. Throws PageError 9 when the proxy is enabled and the
/// client's address or `IPaddress` has fewer than four dot-separated parts.
std::string linkHost(const PageClient& client);

/// linkHost for given settings (`IPaddress`, `Port`, `Proxy`, `Class`, `proxyenabled`) and a
/// client address.
std::string linkHost(const ServerSettings& settings, std::string_view clientAddress);

/// The host and port of the page scripts: Proxy when proxyenabled, else IPaddress; ":" and the
/// Port text unless Port is exactly "80".
std::string linkHostText(const ServerSettings& settings);

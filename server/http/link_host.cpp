// The link host of absolute links (see link_host.h).
#include "http/link_host.h"

#include "http/page_client.h"
#include "text/errors.h"

namespace {

/// The first four dot-separated parts of an IPv4 address text, kept as text.
struct IpOctetsRecord {
    std::string octet[4];
};

/// Splits an address at "."; fewer than four parts is a subscript-out-of-range failure, parts
/// beyond the fourth are ignored.
IpOctetsRecord splitOctets(std::string_view address) {
    IpOctetsRecord r;
    std::size_t part = 0;
    std::size_t start = 0;
    while (part < 4) {
        std::size_t dot = address.find('.', start);
        if (dot == std::string_view::npos) {
            r.octet[part++] = std::string(address.substr(start));
            break;
        }
        r.octet[part++] = std::string(address.substr(start, dot - start));
        start = dot + 1;
    }
    if (part < 4) throw PageError(9, "linkHost", "Subscript out of range");
    return r;
}

} // namespace

std::string linkHost(const ServerSettings& settings, std::string_view clientAddress) {
    const std::string suffix = settings.Port == "80" ? std::string() : ":" + settings.Port;
    if (!settings.proxyenabled) return settings.IPaddress + suffix;

    // Both addresses are split before the class is looked at, so a short address fails
    // whatever the class says.
    const IpOctetsRecord client = splitOctets(clientAddress);
    const IpOctetsRecord server = splitOctets(settings.IPaddress);
    int compared;
    if (settings.Class == "A")
        compared = 1;
    else if (settings.Class == "B")
        compared = 2;
    else if (settings.Class == "C")
        compared = 3;
    else
        return std::string();

    for (int i = 0; i < compared; ++i)
        if (client.octet[i] != server.octet[i]) return settings.Proxy + suffix;
    return settings.IPaddress + suffix;
}

std::string linkHost(const PageClient& client) {
    // The client's address matters only when outside browsers may be sent to the proxy.
    return linkHost(serverSettings, serverSettings.proxyenabled ? client.Address() : std::string());
}

std::string linkHostText(const ServerSettings& settings) {
    std::string host = settings.proxyenabled ? settings.Proxy : settings.IPaddress;
    if (settings.Port != "80") host += ":" + settings.Port;
    return host;
}

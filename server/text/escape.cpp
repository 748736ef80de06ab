// Group administration pages and posts of the server, the link host of absolute links and the
// escaping helpers of the page kit. The per-group array groupPages is sized to the group numbers
// in use and emptied whenever groups change.
#include "text/escape.h"

#include "html/fragments.h"
#include "dao/dao.h"

#include <algorithm>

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

std::string escapeQuote(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\\' || c == '\'') out += '\\';
        out += c;
    }
    return out;
}

std::string escapeHtml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        // Line breaks as references keep an escaped text on one line, so it can also stand
        // inside a script string; the browser reads them as the same white space.
        case '\r':
            out += "&#13;";
            break;
        case '\n':
            out += "&#10;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string escapeScript(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\'':
            out += "\\'";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        case '<':
            out += "\\x3C";
            break;
        default:
            // U+2028 and U+2029 (E2 80 A8/A9) end a line inside a script string in older engines.
            if (static_cast<unsigned char>(c) == 0xE2 && i + 2 < text.size() &&
                static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                 static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
                out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
                i += 2;
            } else {
                out += c;
            }
        }
    }
    return out;
}

namespace {

void percentEncode(std::string& out, unsigned char c) {
    static const char hex[] = "0123456789ABCDEF";
    out += '%';
    out += hex[c >> 4];
    out += hex[c & 15];
}

} // namespace

std::string encodeUrlText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                                c == '~';
        if (unreserved)
            out += ch;
        else
            percentEncode(out, c);
    }
    return out;
}

std::string encodeAddress(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        const bool unsafe = c <= 0x20 || c == 0x7F || c == '"' || c == '\'' || c == '\\' ||
                            c == '<' || c == '>' || c == '`';
        if (unsafe)
            percentEncode(out, c);
        else
            out += ch;
    }
    return out;
}

// The per-group array.

void loadGroupArray() {
    auto rs = dbMain->OpenRecordset("Select [igroupid] from [groups] order by [igroupid]");
    long long highest = -1;
    while (!rs->isEOF()) {
        highest = std::max(highest, rs->Fields(0).Value().toLong());
        rs->MoveNext();
    }
    rs->Close();
    // A new vector: every slot is emptied, also those below the old bound.
    groupPages = std::vector<std::string>(static_cast<size_t>(highest < 0 ? 5 : highest + 5) + 1);
}

// HTTP and HTTPS transfers over libcurl: a HEAD for the size of a document, and a GET into a
// file that can resume where an earlier transfer stopped. Both take their proxy, credentials and
// timeouts per transfer and report through callbacks that can stop them.
//
// TLS is always verified, against the system's CA store unless a transfer names its own CA file;
// the environment variable SSL_CERT_FILE names another bundle for the system's store, as it does
// for OpenSSL's own tools.
// Only http and https are spoken, also after a redirection, and credentials never follow a
// redirection to another host. Nothing of a transfer is written to standard error.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace bvs::http {

/// The way a transfer reaches its server.
struct Proxy {
    enum class Kind {
        Direct,      ///< no proxy, whatever the environment says
        Environment, ///< the environment's http_proxy, https_proxy and no_proxy
        Server,      ///< the server below
    };
    Kind kind = Kind::Direct;
    std::string server;   ///< host name or address
    long port = 80;       ///< its port
    std::string user;     ///< proxy credentials; an empty user sends none
    std::string password; ///< the proxy password
};

/// One transfer's settings.
struct Request {
    std::string url;                  ///< without user information
    std::string user;                 ///< Basic credentials; an empty user sends none
    std::string password;             ///< their password
    Proxy proxy;                      ///< how the server is reached
    std::string userAgent;            ///< the User-Agent header; empty: none
    std::vector<std::string> headers; ///< further header lines ("Accept: */*")
    bool http10 = false;              ///< speak HTTP/1.0
    std::string caFile; ///< trusted certificates (PEM); empty: the system's store (SSL_CERT_FILE)
    /// A transfer that begins on https follows redirections to https only, so a file that is
    /// trusted for coming over TLS never came over plain HTTP on the way.
    bool keepHttps = false;
    /// The longest wait for a connection.
    std::chrono::seconds connectTimeout{30};
    /// A transfer that moves less than a byte a second for this long is given up.
    std::chrono::seconds stallTimeout{60};
};

/// How a transfer ended.
struct Response {
    long status = 0;                           ///< the final HTTP status; 0 without an answer
    std::optional<std::int64_t> contentLength; ///< the Content-Length, when one was sent
    bool stopped = false;                      ///< a callback stopped the transfer
    std::string error; ///< why the transfer did not complete; empty if it did
};

/// Asks for the head of a document.
Response Head(const Request& request);

/// What a GET into a file reports while it runs.
struct FileProgress {
    /// After each block written: the bytes the file now holds and the size the whole document
    /// will have (-1 when the server did not say). False stops the transfer.
    std::function<bool(std::int64_t bytesInFile, std::int64_t documentSize)> onData;
    /// About once a second, also while no data flows: false stops the transfer.
    std::function<bool()> keepGoing;
};

/// GETs the document into `file` (a host path; created when missing). With `resumeFrom` > 0 it
/// asks for the bytes from that offset on and writes them there, cutting the file at that
/// offset; when the server sends the whole document instead (200), the file is written again
/// from its start. A status of 400 or more writes nothing. The file keeps what arrived when the
/// transfer fails or is stopped, for a later resume.
Response GetToFile(const Request& request, const std::string& file, std::int64_t resumeFrom,
                   const FileProgress& progress);

} // namespace bvs::http

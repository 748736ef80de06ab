// HTTP transfers over libcurl (see http_client.h).
#include "http/http_client.h"

#include <curl/curl.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <strings.h>
#include <unistd.h>

namespace bvs::http {
namespace {

// libcurl's process-wide set-up, done once before the first transfer of any thread.
void initialiseOnce() {
    // A function-local static is initialised once even when threads race here; if the lambda
    // throws, the static counts as not initialised, so the next transfer tries curl_global_init
    // again.
    static const bool done = [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            throw std::runtime_error("The HTTP client library cannot start");
        return true;
    }();
    (void)done;
}

// Owns one libcurl easy handle together with the header list and error buffer that the handle
// points to. It is not copyable because the destructor frees all of them, and it must outlive
// curl_easy_perform.
class Easy {
  public:
    Easy() {
        initialiseOnce();
        handle_ = curl_easy_init();
        if (!handle_) throw std::runtime_error("The HTTP client library cannot start a transfer");
    }
    ~Easy() {
        // The handle is cleaned up before the header list it refers to through CURLOPT_HTTPHEADER
        // is freed.
        curl_easy_cleanup(handle_);
        curl_slist_free_all(headers_);
    }
    Easy(const Easy&) = delete;
    Easy& operator=(const Easy&) = delete;

    CURL* get() const { return handle_; }
    void addHeader(const std::string& line) {
        // curl_slist_append copies the text, so `line` need not outlive the call.
        headers_ = curl_slist_append(headers_, line.c_str());
    }
    curl_slist* headers() const { return headers_; }
    char* errorBuffer() { return error_; }

  private:
    CURL* handle_ = nullptr;
    curl_slist* headers_ = nullptr;
    // Zeroed so that finish can tell from the first byte whether libcurl wrote a message here.
    char error_[CURL_ERROR_SIZE] = {};
};

// The settings every transfer shares.
void configure(Easy& easy, const Request& r) {
    CURL* h = easy.get();
    curl_easy_setopt(h, CURLOPT_URL, r.url.c_str());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, easy.errorBuffer());
    // Keeps libcurl from using signals, for example for DNS timeouts, which matters when transfers
    // run on several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_VERBOSE, 0L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    const bool https = strncasecmp(r.url.c_str(), "https://", 8) == 0;
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR,
                     r.keepHttps && https ? "https" : "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    // An eleventh redirection ends the transfer with an error instead of following it.
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 requires the certificate to name the host in the URL, on top of the chain check
    // above.
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    // A CA file the request names wins over SSL_CERT_FILE; an unset or empty variable leaves
    // libcurl's built-in store.
    if (!r.caFile.empty()) {
        curl_easy_setopt(h, CURLOPT_CAINFO, r.caFile.c_str());
    } else if (const char* bundle = std::getenv("SSL_CERT_FILE"); bundle && *bundle) {
        // The system's store as OpenSSL's own tools read it: the bundle this variable names.
        curl_easy_setopt(h, CURLOPT_CAINFO, bundle);
    }
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(r.connectTimeout.count()));
    // Together with the next line: less than 1 byte a second for stallTimeout seconds aborts the
    // transfer. There is no limit on the total time, so a slow but steady download can run as long
    // as it needs.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(r.stallTimeout.count()));
    if (r.http10) curl_easy_setopt(h, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
    if (!r.userAgent.empty()) curl_easy_setopt(h, CURLOPT_USERAGENT, r.userAgent.c_str());
    for (const std::string& line : r.headers)
        easy.addHeader(line);
    // Set only when at least one line was added, so an empty `headers` leaves libcurl's defaults
    // alone.
    if (easy.headers()) curl_easy_setopt(h, CURLOPT_HTTPHEADER, easy.headers());
    if (!r.user.empty()) {
        // Only Basic is offered, so libcurl does not probe for other schemes.
        curl_easy_setopt(h, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
        curl_easy_setopt(h, CURLOPT_USERNAME, r.user.c_str());
        curl_easy_setopt(h, CURLOPT_PASSWORD, r.password.c_str());
    }
    switch (r.proxy.kind) {
    case Proxy::Kind::Direct:
        curl_easy_setopt(h, CURLOPT_PROXY, ""); // the environment's proxy is not used either
        break;
    case Proxy::Kind::Environment:
        break; // libcurl's default
    case Proxy::Kind::Server:
        curl_easy_setopt(h, CURLOPT_PROXY, r.proxy.server.c_str());
        // The port comes from Proxy, 80 unless the caller set it.
        curl_easy_setopt(h, CURLOPT_PROXYPORT, r.proxy.port);
        curl_easy_setopt(h, CURLOPT_PROXYTYPE, CURLPROXY_HTTP);
        if (!r.proxy.user.empty()) {
            curl_easy_setopt(h, CURLOPT_PROXYAUTH, CURLAUTH_BASIC);
            curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, r.proxy.user.c_str());
            curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, r.proxy.password.c_str());
        }
        break;
    }
}

// Status, length and failure text of a finished transfer.
Response finish(Easy& easy, CURLcode code, bool stopped) {
    Response response;
    // Stays 0 when no response arrived, for example on a connection failure.
    curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &response.status);
    curl_off_t length = -1;
    // libcurl reports -1 when no length was sent, which leaves contentLength empty. For a resumed
    // GET this is the length of the part, not of the whole document.
    if (curl_easy_getinfo(easy.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
        length >= 0)
        response.contentLength = length;
    response.stopped = stopped;
    // This code arises only with CURLOPT_FAILONERROR, as GetToFile sets it: a 404 gives "HTTP
    // status 404". Head does not set it, so a 404 there has an empty error and status 404.
    if (code == CURLE_HTTP_RETURNED_ERROR)
        response.error = "HTTP status " + std::to_string(response.status);
    else if (code != CURLE_OK)
        response.error = *easy.errorBuffer() ? easy.errorBuffer() : curl_easy_strerror(code);
    return response;
}

// A header line that begins with `name` (compared without regard to case): its value.
bool headerValue(const char* line, size_t size, const char* name, std::string& value) {
    const size_t n = std::strlen(name);
    // Example: the line "Content-Range: bytes 100-199/500\r\n" with name "Content-Range:" gives
    // the value "bytes 100-199/500", with the spaces and line end trimmed.
    if (size < n || strncasecmp(line, name, n) != 0) return false;
    value.assign(line + n, size - n);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
        value.pop_back();
    while (!value.empty() && value.front() == ' ')
        value.erase(0, 1);
    return true;
}

// The state of one GET into a file.
struct FileTransfer {
    CURL* handle = nullptr;
    int fd = -1;
    std::int64_t resumeFrom = 0;
    // Set by GetToFile before the transfer; the callbacks dereference it without a check.
    const FileProgress* progress = nullptr;
    std::optional<std::int64_t> rangeStart; ///< Content-Range start of the current response
    // placeBody runs while this is false, so the file is cut and positioned only once per
    // transfer.
    bool started = false;                   ///< the first body byte has been placed
    std::int64_t inFile = 0;                ///< bytes the file holds
    std::int64_t documentSize = -1;         ///< the whole document's size, when known
    bool stopped = false;                   ///< a callback said stop
    std::string failure;                    ///< a write or range problem
};

// libcurl calls this once per header line, status line included. Returning anything other than n
// would abort the transfer.
size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<FileTransfer*>(user);
    const size_t n = size * count;
    std::string value;
    if (n >= 5 && std::strncmp(data, "HTTP/", 5) == 0) {
        // Without this reset, a Content-Range header from an earlier response would be taken as
        // the final one's.
        t->rangeStart.reset(); // a new response (after a redirection or a 100)
    } else if (headerValue(data, n, "Content-Range:", value)) {
        // "bytes START-END/TOTAL"
        const size_t digits = value.find_first_of("0123456789");
        // Example: "bytes 100-199/500" gives the substring "100-199/500", and stoll stops at '-',
        // so rangeStart becomes 100.
        if (digits != std::string::npos) t->rangeStart = std::stoll(value.substr(digits));
    }
    return n;
}

// Decides where the body goes once it starts: at the asked offset for the part asked for, from
// the start for a whole document.
bool placeBody(FileTransfer& t) {
    long status = 0;
    // By the time the body starts, this is the status of the final response, after any
    // redirections.
    curl_easy_getinfo(t.handle, CURLINFO_RESPONSE_CODE, &status);
    std::int64_t offset = 0;
    if (status == 206) {
        // A 206 is accepted only for the exact offset asked for. For example, asking for "100-"
        // requires a Content-Range start of 100, and a 206 on a transfer that asked no range is
        // refused. Any other status writes from offset 0.
        if (t.resumeFrom <= 0 || t.rangeStart != t.resumeFrom) {
            t.failure = "The server sent a part that was not asked for";
            return false;
        }
        offset = t.resumeFrom;
    }
    // Resuming at 100 keeps bytes 0–99 and drops anything after them; a whole document empties the
    // file. Returning false makes onBody return 0, which aborts the transfer.
    if (::ftruncate(t.fd, offset) != 0 || ::lseek(t.fd, offset, SEEK_SET) < 0) {
        t.failure = std::string("Cannot write the downloaded file: ") + std::strerror(errno);
        return false;
    }
    t.inFile = offset;
    t.started = true;
    curl_off_t length = -1;
    if (curl_easy_getinfo(t.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
        length >= 0)
        t.documentSize = offset + length;
    return true;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<FileTransfer*>(user);
    const size_t n = size * count;
    if (!t->started && !placeBody(*t)) return 0;
    // write may take only part of the block, so this loops until all n bytes are out and retries
    // when a signal interrupts the call.
    for (size_t done = 0; done < n;) {
        const ssize_t w = ::write(t->fd, data + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        // A write of 0 bytes is treated as a failure too, so the loop cannot spin without
        // progress.
        if (w <= 0) {
            t->failure = std::string("Cannot write the downloaded file: ") + std::strerror(errno);
            return 0;
        }
        done += static_cast<size_t>(w);
    }
    t->inFile += static_cast<std::int64_t>(n);
    // Returning 0 to libcurl ends the transfer with a write error; `stopped` is how finish tells
    // this apart from a failed write.
    if (t->progress->onData && !t->progress->onData(t->inFile, t->documentSize)) {
        t->stopped = true;
        return 0;
    }
    return n;
}

// libcurl calls this about once a second, even when no data flows, and often during a transfer. A
// nonzero return aborts the transfer with CURLE_ABORTED_BY_CALLBACK.
int onTick(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<FileTransfer*>(user);
    if (t->progress->keepGoing && !t->progress->keepGoing()) {
        t->stopped = true;
        return 1;
    }
    return 0;
}

} // namespace

Response Head(const Request& request) {
    Easy easy;
    configure(easy, request);
    // NOBODY turns the request into a HEAD, so the only data is the headers, which finish reads
    // for status and length.
    curl_easy_setopt(easy.get(), CURLOPT_NOBODY, 1L);
    const CURLcode code = curl_easy_perform(easy.get());
    return finish(easy, code, false);
}

Response GetToFile(const Request& request, const std::string& file, std::int64_t resumeFrom,
                   const FileProgress& progress) {
    Easy easy;
    configure(easy, request);
    FileTransfer t;
    t.handle = easy.get();
    t.resumeFrom = resumeFrom;
    t.progress = &progress;
    // There is no O_TRUNC, so existing bytes survive until placeBody decides where the body goes.
    // O_NOFOLLOW refuses a symbolic link as the last path component, and 0644 applies only when
    // the file is created.
    t.fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (t.fd < 0) {
        Response r;
        r.error = "Cannot open " + file + ": " + std::strerror(errno);
        return r;
    }
    // Closes the descriptor on every return after this point, exceptions included.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{t.fd};

    CURL* h = easy.get();
    // "100-" is an open-ended range, from byte 100 to the end of the document.
    const std::string range = std::to_string(resumeFrom) + "-";
    if (resumeFrom > 0) curl_easy_setopt(h, CURLOPT_RANGE, range.c_str());
    // A status of 400 or more ends the transfer as CURLE_HTTP_RETURNED_ERROR before the body
    // reaches onBody, so the file keeps what it held.
    curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onTick);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
    // The xferinfo callback is called only when progress reporting is switched on.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    const CURLcode code = curl_easy_perform(h);
    Response response = finish(easy, code, t.stopped);
    // A write or range problem replaces libcurl's generic write-error text with the cause.
    if (!t.failure.empty()) response.error = t.failure;
    // A complete document without a body: the file holds nothing.
    if (code == CURLE_OK && !t.started && response.status < 300 && ::ftruncate(t.fd, 0) != 0)
        response.error = std::string("Cannot write the downloaded file: ") + std::strerror(errno);
    return response;
}

} // namespace bvs::http

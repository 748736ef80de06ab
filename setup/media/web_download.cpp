// The web download (see web_download.h).
#include "media/web_download.h"

#include "http/http_client.h"
#include "machine/machine.h"
#include "system/file_system.h"
#include "text/code_page.h"
#include "text/messages.h"
#include "text/text_helpers.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>

namespace kst {

std::atomic<bool> UrlMonikerAvailable{true};

namespace {

namespace fs = std::filesystem;

// The bind statuses the moniker road reports (TDownloadStatus).
enum DownloadStatus {
    dsFindingresource = 1,
    dsBegindownloaddata = 4,
    dsDownloadingdata = 5,
    dsEnddownloaddata = 6,
    dsUsingcachedcopy = 10,
    dsSendingrequest = 11,
    dsCachefilenameavailable = 14,
};

// The state of the download that runs (one at a time): who hears of it and how far it is.
struct DownloadState {
    const DownloadCallback* callback = nullptr;
    std::string targetPath;
    std::int64_t bytesDone = 0;
    std::int64_t total = 0;
    int lastPercent = 0;
    bool cancelled = false;
};

// The cache file the moniker road reported last; deleted before a download that does not resume.
std::mutex cacheMutex;
std::string cacheFileName;

int percentOf(DownloadState& d) {
    if (d.total > 0)
        d.lastPercent =
            static_cast<int>(std::min<std::int64_t>(100, d.bytesDone * 100 / d.total + 1));
    else
        d.lastPercent = d.lastPercent >= 100 ? 0 : d.lastPercent + 1;
    return d.lastPercent;
}

// The byte count and, with a known total, the percentage.
std::string bytesText(const DownloadState& d, int percent) {
    std::string text = FormatThousands(d.bytesDone) + " " + StubMessage(22);
    if (d.total > 0) text += ", " + std::to_string(percent) + StubMessage(21);
    return text;
}

bool report(DownloadState& d, int percent, const std::string& text) {
    if (!(*d.callback)(percent, text)) d.cancelled = true;
    return !d.cancelled;
}

// One received block of the HTTP client road; the file now holds `bytesInFile` bytes.
bool HttpDocData(DownloadState& d, std::int64_t bytesInFile) {
    d.bytesDone = bytesInFile;
    const int percent = percentOf(d);
    return report(d, percent, bytesText(d, percent));
}

// One bind status of the moniker road.
bool LightProgress(DownloadState& d, std::int64_t position, std::int64_t maximum, int status,
                   const std::string& extra) {
    if (status < 0 || status > 33) status = 0;
    if (status == dsCachefilenameavailable) {
        std::lock_guard lock(cacheMutex);
        cacheFileName = extra;
    }
    std::string text = StubMessage(30 + status);
    if (text.empty())
        text = extra;
    else if (!extra.empty())
        text += " " + extra;
    d.total = maximum;
    d.bytesDone = position;
    const int percent = percentOf(d);
    if (text.rfind(StubMessage(35), 0) == 0) text = bytesText(d, percent);
    return report(d, percent, text);
}

// The host part of an address, for the status texts.
std::string hostOf(const std::string& url) {
    const size_t start = url.find("://");
    if (start == std::string::npos) return url;
    const size_t end = url.find('/', start + 3);
    return url.substr(start + 3, end == std::string::npos ? std::string::npos : end - start - 3);
}

// The Internet cache's file for an address: the cache folder + the address's file name.
std::string cacheFileFor(const std::string& url) {
    std::string name = url;
    if (const size_t q = name.find_first_of("?#"); q != std::string::npos) name.resize(q);
    name = name.substr(name.find_last_of('/') + 1);
    if (name.empty()) name = "index.htm";
    return AddBackslash(bvs::machine::knownFolder(bvs::machine::KnownFolder::InternetCache)) +
           "Content.IE5\\" + name;
}

std::int64_t fileSize(const std::string& path) {
    std::error_code ec;
    const auto size = fs::file_size(toHostPath(path), ec);
    return ec ? 0 : static_cast<std::int64_t>(size);
}

// The URL moniker road: into the cache, then a copy to the target.
bool monikerDownload(DownloadState& d, const std::string& url, bool resume,
                     const std::function<bool()>& stopRequested) {
    if (!resume) {
        std::lock_guard lock(cacheMutex);
        if (!cacheFileName.empty()) {
            std::error_code ec;
            fs::remove(toHostPath(cacheFileName), ec);
        }
    }
    const AddressCredentials address = SplitAddressCredentials(url);
    bvs::http::Request request;
    request.url = address.url;
    request.user = address.user;
    request.password = address.password;
    request.proxy.kind = bvs::http::Proxy::Kind::Environment;
    request.userAgent = "Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 6.0)";

    const std::string cache = cacheFileFor(address.url);
    ForceFoldersAnsi(ExtractFilePath(cache));
    if (!LightProgress(d, 0, 0, dsFindingresource, hostOf(address.url)) ||
        !LightProgress(d, 0, 0, dsSendingrequest, "") ||
        !LightProgress(d, 0, 0, dsCachefilenameavailable, cache))
        return false;
    // A copy in the cache is taken up where it ended.
    const std::int64_t cached = resume ? fileSize(cache) : 0;
    bool begun = false;
    bvs::http::FileProgress progress;
    progress.onData = [&](std::int64_t bytesInFile, std::int64_t documentSize) {
        const std::int64_t total = std::max<std::int64_t>(documentSize, 0);
        if (!begun) {
            begun = true;
            if (!LightProgress(d, 0, total, dsBegindownloaddata, address.url)) return false;
        }
        return LightProgress(d, bytesInFile, total, dsDownloadingdata, address.url);
    };
    progress.keepGoing = [&] { return !(stopRequested && stopRequested()); };
    bvs::http::Response response =
        bvs::http::GetToFile(request, toHostPath(cache).string(), cached, progress);
    if (d.cancelled || response.stopped) return false;
    const bool usingCache = cached > 0 && response.status == 416;
    if (usingCache && !LightProgress(d, cached, cached, dsUsingcachedcopy, address.url))
        return false;
    if (!usingCache && (response.status >= 400 || !response.error.empty())) return false;
    const std::int64_t size = fileSize(cache);
    if (!LightProgress(d, size, size, dsEnddownloaddata, address.url)) return false;
    // At the end of the data the cached file becomes the target.
    std::error_code ec;
    if (!sameText(cache, d.targetPath)) fs::remove(toHostPath(d.targetPath), ec);
    ForceFoldersAnsi(ExtractFilePath(d.targetPath));
    fs::copy_file(toHostPath(cache), toHostPath(d.targetPath), fs::copy_options::overwrite_existing,
                  ec);
    return !ec;
}

// The HTTP client road: the size by HEAD, then the GET, resumed when asked.
bool clientDownload(DownloadState& d, const std::string& url, const DownloadProxy& proxy,
                    bool resume, const std::function<bool()>& stopRequested) {
    const AddressCredentials address = SplitAddressCredentials(url);
    bvs::http::Request request;
    request.url = address.url;
    request.user = address.user;
    request.password = address.password;
    request.userAgent = "Mozilla/3.0 (compatible)";
    request.headers = {"Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*"};
    request.http10 = true;
    if (!proxy.server.empty()) {
        request.proxy.kind = bvs::http::Proxy::Kind::Server;
        request.proxy.server = proxy.server;
        request.proxy.port = parseInt32(trimControls(proxy.port)).value_or(80);
        request.proxy.user = proxy.user;
        request.proxy.password = proxy.password;
    }

    const std::int64_t present = fileSize(d.targetPath);
    // Only the status of the HEAD counts; a HEAD that gets no answer does not stop the GET.
    const bvs::http::Response head = bvs::http::Head(request);
    if (head.status >= 400) return false;
    // The whole document's length: a resume shows how much of all of it is there.
    d.total = head.contentLength.value_or(0);
    std::int64_t start = 0;
    if (resume && present > 2048) start = present - 2048;
    d.bytesDone = start;

    ForceFoldersAnsi(ExtractFilePath(d.targetPath));
    bvs::http::FileProgress progress;
    progress.onData = [&](std::int64_t bytesInFile, std::int64_t) {
        return HttpDocData(d, bytesInFile);
    };
    progress.keepGoing = [&] { return !(stopRequested && stopRequested()); };
    const bvs::http::Response response =
        bvs::http::GetToFile(request, toHostPath(d.targetPath).string(), start, progress);
    return !d.cancelled && response.error.empty() && response.status > 0 && response.status < 400;
}

bool monikerPresent() {
    return FileExistsAnsi(
        AddBackslash(bvs::machine::knownFolder(bvs::machine::KnownFolder::System)) + "urlmon.dll");
}

} // namespace

AddressCredentials SplitAddressCredentials(const std::string& url) {
    AddressCredentials result{url, "", ""};
    const std::string lower = lowerCase(url);
    if (lower.rfind("http://", 0) != 0 && lower.rfind("https://", 0) != 0) return result;
    const size_t hostStart = url.find("://") + 3;
    const size_t hostEnd = std::min(url.find_first_of("/?#", hostStart), url.size());
    const size_t at = url.find('@', hostStart);
    if (at == std::string::npos || at >= hostEnd) return result;
    const std::string info = url.substr(hostStart, at - hostStart);
    const size_t colon = info.find(':');
    result.user = info.substr(0, colon);
    if (colon != std::string::npos) result.password = info.substr(colon + 1);
    result.url = url.substr(0, hostStart) + url.substr(at + 1);
    return result;
}

bool DownloadWebFile(const std::string& url, const std::string& targetPath,
                     const DownloadProxy& proxy, const DownloadCallback& callback, bool resume,
                     const std::function<bool()>& stopRequested) {
    DownloadState d;
    d.callback = &callback;
    d.targetPath = targetPath;
    try {
        if (UrlMonikerAvailable) {
            if (monikerPresent()) return monikerDownload(d, url, resume, stopRequested);
            UrlMonikerAvailable = false;
        }
        return clientDownload(d, url, proxy, resume, stopRequested);
    } catch (const std::exception&) {
        return false; // the client could not even start: a failed download
    }
}

std::string FormatThousands(std::int64_t value) {
    const bool negative = value < 0;
    std::string digits = std::to_string(value);
    if (negative) digits.erase(0, 1);
    std::string out;
    const size_t n = digits.size();
    for (size_t i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return negative ? "-" + out : out;
}

} // namespace kst

// Downloading one web media archive from one address: DownloadWebFile and its status texts.
//
// Two roads lead to the file, both over the HTTP client layer (platform/http):
// - the URL moniker road, taken while the machine has C:\Windows\System32\urlmon.dll: the file
//   is fetched into the user's Internet cache with the environment's proxy, reported with the
//   moniker's bind statuses (message entries 30 to 63), and copied to the target at the end;
// - the HTTP client road, on a machine without it: a HEAD for the size, then a GET with the
//   script's own proxy, resuming a partial file from 2048 bytes before its end.
// The first download on a machine without urlmon.dll clears the flag for the rest of the run.
// Credentials in the address (http://user:password@host/...) are taken off it and sent with
// the transfer; they never reach a status text. TLS is always verified.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace kst {

/// Whether the URL moniker road is still open; true when the engine starts.
extern std::atomic<bool> UrlMonikerAvailable;

/// A download's progress report: a percentage (0 to 100) and a status text; false cancels.
using DownloadCallback = std::function<bool(int percent, const std::string& status)>;

/// The proxy of the HTTP client road (empty server: none).
struct DownloadProxy {
    std::string server, port, user, password;
};

/// Downloads `url` into `targetPath` (Windows path text) by the road the machine offers.
/// `resume` continues a partial file (HTTP client road) or the cached copy (moniker road).
/// `stopRequested`, polled while the transfer waits, ends it as a cancel does. True when the
/// whole file arrived with a status below 400.
bool DownloadWebFile(const std::string& url, const std::string& targetPath,
                     const DownloadProxy& proxy, const DownloadCallback& callback, bool resume,
                     const std::function<bool()>& stopRequested = {});

/// The decimal digits of `value` with "," between groups of three (1234567 -> "1,234,567").
std::string FormatThousands(std::int64_t value);

/// An address without its user information, and that information: the part before the first
/// "@" of the host part of an http or https address (letter case aside), split at its first ":".
struct AddressCredentials {
    std::string url, user, password;
};
AddressCredentials SplitAddressCredentials(const std::string& url);

} // namespace kst

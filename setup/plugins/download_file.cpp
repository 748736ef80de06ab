// The plug-in "Download File" (DownloadExec.dll): fetches one file over HTTP or HTTPS. TLS is
// always verified against the system's certificate store.
//
// Parameters: address, target file, result variable, the file's SHA-256 (hexadecimal; empty:
// none), trust (TRUE: the file is kept only when it came over verified TLS all the way or
// matches its SHA-256; HTTPS: only over verified TLS, whatever its SHA-256, for a file such as
// an update list whose own hashes decide what else is trusted), progress text.
// The result is SUCCESS, "Refused: " and why when the address is not https where HTTPS is asked
// (nothing is fetched then), or "Download failed: " and why the file is not there; a file that
// fails its checks is removed. The script reports a result other than SUCCESS. A target named
// ".exe" is made executable, as the machine runs such files.
#include "plugin_support.h"

#include "http/http_client.h"
#include "machine/machine.h"
#include "msi/sha256.h"
#include "text/ascii.h"

namespace {

namespace fs = std::filesystem;
using bvs::plugins::field;
using bvs::plugins::Variables;

// Downloads `address` into `file` over the HTTP client; the failure's text, or empty on
// success. An https address stays on https through redirections, so `https` tells whether the
// whole way was verified TLS.
std::string fetch(const std::string& address, const fs::path& file, KstPluginProgress progress,
                  const std::string& text, bool& https) {
    https = bvs::text::lower(address.substr(0, 8)) == "https://";
    bvs::http::Request request;
    request.url = address;
    request.keepHttps = true;
    bool cancelled = false;
    bvs::http::FileProgress report;
    report.onData = [&](std::int64_t inFile, std::int64_t size) {
        if (!progress) return true;
        const int position = size > 0 ? static_cast<int>(inFile * 100 / size) : 0;
        cancelled = progress(position, text.c_str()) == 0;
        return !cancelled;
    };
    bvs::http::Response response;
    try {
        response = bvs::http::GetToFile(request, file.string(), 0, report);
    } catch (const std::exception& e) {
        return e.what();
    }
    if (cancelled || response.stopped) return "cancelled";
    if (!response.error.empty()) return response.error;
    if (response.status >= 400) return "HTTP status " + std::to_string(response.status);
    return {};
}

void downloadFile(Variables& vars, const std::vector<std::string>& fields,
                  KstPluginProgress progress) {
    const std::string address = field(fields, 0), target = field(fields, 1);
    const std::string result = field(fields, 2);
    const std::string sha256 = bvs::text::lower(field(fields, 3));
    const bool httpsOnly = bvs::text::iequals(field(fields, 4), "HTTPS");
    const bool trustedOnly = httpsOnly || bvs::text::iequals(field(fields, 4), "TRUE");
    const auto fail = [&](const std::string& why) { vars.set(result, "Download failed: " + why); };
    if (target.empty() || target.find("..") != std::string::npos)
        return fail("the target file \"" + target + "\" is not a plain path");
    if (httpsOnly && bvs::text::lower(address.substr(0, 8)) != "https://")
        return vars.set(result, "Refused: " + address +
                                    " is not an https address, and this file is taken only over "
                                    "verified TLS.");
    const fs::path file = bvs::machine::toHost(target);
    fs::path partial = file;
    partial += ".part";
    bool https = false;
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    const std::string error = fetch(address, partial, progress, field(fields, 5), https);
    if (!error.empty()) {
        fs::remove(partial, ec);
        return fail(error);
    }
    const bool matches = !sha256.empty() && bvs::msi::sha256OfFile(partial) == sha256;
    if (!sha256.empty() && !matches) {
        fs::remove(partial, ec);
        return fail("the file does not match its SHA-256");
    }
    if (trustedOnly && !https && (httpsOnly || !matches)) {
        fs::remove(partial, ec);
        return fail("the file came over plain HTTP without a SHA-256 to check it");
    }
    if (bvs::text::iequals(file.extension().string(), ".exe"))
        fs::permissions(partial, fs::perms::owner_exec | fs::perms::group_exec,
                        fs::perm_options::add, ec);
    fs::rename(partial, file, ec);
    if (ec) {
        fs::remove(partial, ec);
        return fail("cannot write " + file.string());
    }
    vars.set(result, "SUCCESS");
}

} // namespace

BVS_PLUGIN_ENTRY(downloadFile)

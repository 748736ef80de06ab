// The plug-in "Download File" (DownloadExec.dll): fetches one file over HTTP or HTTPS. TLS is
// always verified against the system's certificate store.
//
// Parameters: address, target file, result variable, the file's SHA-256 (hexadecimal; empty:
// none), trusted only (TRUE: the file is kept only when it came over verified TLS all the way
// or matches its SHA-256), progress text.
// The result is SUCCESS, or a text saying why the file is not there; a file that fails its
// checks is removed. A target named ".exe" is made executable, as the machine runs such files.
#include "plugin_support.h"

#include "machine/machine.h"
#include "msi/sha256.h"
#include "text/ascii.h"

#include <curl/curl.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

namespace {

namespace fs = std::filesystem;
using bvs::plugins::field;
using bvs::plugins::Variables;

struct Transfer {
    std::FILE* out = nullptr;
    KstPluginProgress progress = nullptr;
    std::string text;
    bool cancelled = false;
};

size_t writeBody(char* data, size_t size, size_t count, void* context) {
    return std::fwrite(data, size, count, static_cast<Transfer*>(context)->out) * size;
}

int reportProgress(void* context, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(context);
    if (!t->progress) return 0;
    const int position = total > 0 ? static_cast<int>(now * 100 / total) : 0;
    if (t->progress(position, t->text.c_str()) == 0) t->cancelled = true;
    return t->cancelled ? 1 : 0;
}

// Downloads `address` into `file`; the failure's text, or empty on success. `https` tells
// whether every hop (redirects included) was HTTPS.
std::string fetch(const std::string& address, const fs::path& file, Transfer& t, bool& https) {
    std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return "the download could not start";
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::fopen(file.c_str(), "wb"),
                                                        std::fclose);
    if (!out) return "cannot write " + file.string();
    t.out = out.get();
    https = bvs::text::lower(address.substr(0, 8)) == "https://";
    char error[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(curl.get(), CURLOPT_URL, address.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    // An HTTPS address never falls back to plain HTTP through a redirect.
    curl_easy_setopt(curl.get(), CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https");
    curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl.get(), CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl.get(), CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(curl.get(), CURLOPT_XFERINFOFUNCTION, reportProgress);
    curl_easy_setopt(curl.get(), CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(curl.get(), CURLOPT_NOPROGRESS, 0L);
    const CURLcode code = curl_easy_perform(curl.get());
    if (std::fflush(out.get()) != 0 && code == CURLE_OK) return "cannot write " + file.string();
    if (t.cancelled) return "cancelled";
    if (code != CURLE_OK) return error[0] ? error : curl_easy_strerror(code);
    return {};
}

void downloadFile(Variables& vars, const std::vector<std::string>& fields,
                  KstPluginProgress progress) {
    const std::string address = field(fields, 0), target = field(fields, 1);
    const std::string result = field(fields, 2);
    const std::string sha256 = bvs::text::lower(field(fields, 3));
    const bool trustedOnly = bvs::text::iequals(field(fields, 4), "TRUE");
    const auto fail = [&](const std::string& why) { vars.set(result, "Download failed: " + why); };
    if (target.empty() || target.find("..") != std::string::npos)
        return fail("the target file \"" + target + "\" is not a plain path");
    const fs::path file = bvs::machine::toHost(target);
    fs::path partial = file;
    partial += ".part";
    Transfer transfer{nullptr, progress, field(fields, 5)};
    bool https = false;
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    const std::string error = fetch(address, partial, transfer, https);
    if (!error.empty()) {
        fs::remove(partial, ec);
        return fail(error);
    }
    const bool matches = !sha256.empty() && bvs::msi::sha256OfFile(partial) == sha256;
    if (!sha256.empty() && !matches) {
        fs::remove(partial, ec);
        return fail("the file does not match its SHA-256");
    }
    if (trustedOnly && !https && !matches) {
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

// The board's own setup steps ("Prepare Board", BoardSetupExec.dll), which the script cannot
// take itself. Parameters: the step, result variable.
//
//   PREPARE   before anything is applied: the result variable, when it is empty, gets the
//             board's port (80 when this user may listen on it, else 8080); ADMINPASSWORD, the
//             administrator's first password, becomes its hash, and its clear text is masked
//             ("***") where the variables hold the command line (ADMINPASSWORD=...), so that no
//             log, state file or program sees it from here on.
//   DATABASE  after the installation: a database that still has the shipped password gets a
//             password of its own (random, written only to the dbpassword setting) and the
//             administrator `admin` gets the hashed password; the service is stopped around the
//             change and started again. ADMINPASSWORD is emptied. BOARDURL gets the board's
//             address. The result is SUCCESS, or ERROR with BOARD_ERROR.
#include "plugin_support.h"

#include "machine/machine.h"
#include "crypto/password.h"
#include "registry/registry.h"
#include "services/services.h"
#include "shipdb/shipdb.h"
#include "text/ascii.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

namespace {

using bvs::plugins::field;
using bvs::plugins::Variables;

constexpr std::string_view kSettingsKey = "SOFTWARE\\BVS";
constexpr std::string_view kService = "BVSWebServer";

// Whether this process may listen on port 80 of the loopback address (a port in use counts as
// allowed: the right is what matters here).
bool mayListenOnPort80() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(80);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    const int error = errno;
    ::close(fd);
    return bound || error == EADDRINUSE;
}

// A new database password: 32 letters and digits from the system's random source.
std::string randomPassword() {
    static constexpr std::string_view kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string password;
    while (password.size() < 32) {
        unsigned char bytes[64];
        if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes))
            throw std::runtime_error("the system's random source failed");
        for (unsigned char b : bytes)
            if (b < 248 && password.size() < 32) // 248 = 4 * 62: no letter is favoured
                password += kAlphabet[b % kAlphabet.size()];
    }
    return password;
}

// ADMINPASSWORD in its stored form, and its clear text masked in the command line.
void hidePassword(Variables& vars) {
    const std::string password = vars.get("ADMINPASSWORD");
    if (password.empty() || bvs::crypto::isPasswordHash(password)) return;
    vars.set("ADMINPASSWORD", bvs::crypto::hashPassword(password));
    vars.maskAssignments("ADMINPASSWORD", "***");
}

// Runs `change` with the board's service stopped, and starts the service again when it ran.
void withServiceStopped(const std::function<void()>& change) {
    const bvs::svc::State state = bvs::svc::queryState(kService);
    const bool running =
        state != bvs::svc::State::NotInstalled && state != bvs::svc::State::Stopped;
    if (running) {
        bvs::svc::stopService(kService);
        bvs::svc::waitSettled(kService, 30000);
    }
    try {
        change();
    } catch (...) {
        if (running) bvs::svc::startService(kService);
        throw;
    }
    if (running) bvs::svc::startService(kService);
}

void keyDatabase(Variables& vars) {
    hidePassword(vars);
    const std::string adminHash = vars.get("ADMINPASSWORD");
    const std::string shipped = bvs::shipdb::databasePassword();
    const auto file =
        bvs::machine::toHost(vars.get("TARGETDIR") + "\\" + std::string(bvs::shipdb::kMainFile));
    if (shipped != bvs::shipdb::kDbPasswordSettingDefault) {
        // Keyed before: kept. A run that died after writing the new password left its new file
        // beside the database: it is put in place now.
        if (bvs::shipdb::rekeyPending(file))
            withServiceStopped([&] { bvs::shipdb::completeRekey(file); });
        return;
    }
    if (adminHash.empty())
        throw std::runtime_error("the administrator's first password (ADMINPASSWORD) is missing");
    // The password is written before the new file replaces the old one, so that no moment
    // leaves a database whose password is kept nowhere.
    const std::string password = randomPassword();
    withServiceStopped([&] {
        bvs::shipdb::rekeyMainDatabase(file, shipped, password, adminHash, [&] {
            const long written = bvs::reg::Registry().setValue(
                bvs::reg::Root::HKLM, kSettingsKey, "dbpassword", bvs::reg::Value::sz(password));
            if (written != bvs::reg::ERROR_SUCCESS)
                throw std::runtime_error("the setting dbpassword cannot be written");
        });
    });
}

std::string boardAddress() {
    bvs::reg::Registry registry;
    const std::string address =
        registry.getText(bvs::reg::Root::HKLM, kSettingsKey, "IPaddress").value_or("127.0.0.1");
    const std::string port =
        registry.getText(bvs::reg::Root::HKLM, kSettingsKey, "Port").value_or("80");
    return "http://" + address + (port == "80" ? "" : ":" + port) + "/";
}

void prepareBoard(Variables& vars, const std::vector<std::string>& fields, KstPluginProgress) {
    const std::string step = bvs::text::upper(field(fields, 0));
    const std::string result = field(fields, 1);
    if (step == "PREPARE") {
        if (vars.get(result).empty()) vars.set(result, mayListenOnPort80() ? "80" : "8080");
        hidePassword(vars);
        return;
    }
    vars.set("BOARD_ERROR", "");
    try {
        keyDatabase(vars);
        vars.set("BOARDURL", boardAddress());
        vars.set(result, "SUCCESS");
    } catch (const std::exception& e) {
        vars.set(result, "ERROR");
        vars.set("BOARD_ERROR",
                 std::string("The board's database could not be prepared: ") + e.what());
    }
    vars.set("ADMINPASSWORD", "");
}

} // namespace

BVS_PLUGIN_ENTRY(prepareBoard)

// The board's own setup steps ("Prepare Board", BoardSetupExec.dll), which the script cannot
// take itself. Parameters: the step, result variable.
//
//   PASSWORD  at the start: the administrator's first password is read from the file that
//             ADMINPASSWORD_FILE names (its first line) into ADMINPASSWORD as its hash, and
//             ADMINPASSWORD_FILE is emptied. A password on the command line (ADMINPASSWORD=...)
//             is refused, since every user of the computer can read a command line: it is
//             masked and dropped. The result is SUCCESS, or ERROR with BOARD_ERROR.
//   CHECK     the result variable gets TRUE when the board's database in TARGETDIR already has
//             a key of its own (so no administrator's password is needed), else FALSE.
//   PREPARE   before anything is applied: the result variable, when it is empty, gets the
//             board's port (80 when this user may listen on it, else 8080); ADMINPASSWORD, the
//             administrator's first password, becomes its hash, and its clear text is masked
//             ("***") where the variables hold the command line, so that no log, state file or
//             program sees it from here on.
//   DATABASE  after the installation: brings the board to a working state from wherever an
//             earlier run stopped, decided by what the machine holds, never by a file's
//             existence alone. A database that still opens with the shipped key gets a key of
//             its own (random, written only to the dbpassword setting) and the administrator
//             `admin` the hashed password; a new key that a run recorded but did not put in
//             place is put in place; a database that opens with its own key is kept as it is.
//             The databases are made readable by their owner alone. The service is stopped
//             around a change and is running afterwards. ADMINPASSWORD is emptied. BOARDURL gets
//             the board's address. The result is SUCCESS, or ERROR with BOARD_ERROR.
//
// Test hook: the crash points "database-stopped", "database-recorded" and "database-replaced"
// (process/crash_point.h) end this helper and the engine that called it there.
#include "plugin_support.h"

#include "machine/machine.h"
#include "crypto/password.h"
#include "process/crash_point.h"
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
#include <fstream>
#include <functional>

namespace {

namespace fs = std::filesystem;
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

// Whether the command line (CMDLINE) assigns `name` (NAME=value, in any letter case, also
// quoted as a whole).
bool commandLineAssigns(const Variables& vars, std::string_view name) {
    const std::string line = bvs::text::upper(vars.get("CMDLINE"));
    const std::string key = bvs::text::upper(name) + "=";
    for (size_t at = 0; (at = line.find(key, at)) != std::string::npos; at += key.size())
        if (at == 0 || line[at - 1] == ' ' || line[at - 1] == '\t' || line[at - 1] == '"')
            return true;
    return false;
}

// The PASSWORD step: the password from its file, never from the command line.
void takePassword(Variables& vars, const std::string& result) {
    const std::string file = vars.get("ADMINPASSWORD_FILE");
    vars.set("ADMINPASSWORD_FILE", "");
    if (commandLineAssigns(vars, "ADMINPASSWORD")) {
        vars.maskAssignments("ADMINPASSWORD", "***");
        vars.set("ADMINPASSWORD", "");
        throw std::runtime_error(
            "The administrator's password is not taken from the command line, where every user "
            "of this computer can read it. Write it into a file that only you can read and give "
            "its path as ADMINPASSWORD_FILE=path.");
    }
    if (file.empty()) {
        vars.set(result, "SUCCESS");
        return;
    }
    // A file named on the command line: a relative name lies below the folder the setup was
    // started in, as any file argument does.
    std::ifstream in(bvs::machine::isRelativePath(file) ? fs::absolute(file)
                                                        : bvs::machine::toHost(file),
                     std::ios::binary);
    std::string password;
    if (!in || !std::getline(in, password))
        throw std::runtime_error("The file ADMINPASSWORD_FILE names (" + file +
                                 ") cannot be read.");
    if (!password.empty() && password.back() == '\r') password.pop_back();
    if (password.empty())
        throw std::runtime_error("The first line of the file ADMINPASSWORD_FILE names (" + file +
                                 ") is empty: it must hold the administrator's password.");
    vars.set("ADMINPASSWORD", bvs::crypto::hashPassword(password));
    vars.set(result, "SUCCESS");
}

// How the board's main database stands on this machine.
enum class KeyState {
    Missing,    ///< no database file
    Shipped,    ///< it opens with the shipped key: it needs a key of its own
    OwnPending, ///< its own key is recorded and the new file waits beside it
    Own,        ///< it opens with its own key, the dbpassword setting
    Unknown,    ///< it opens with neither
};

fs::path mainDatabase(const Variables& vars) {
    return bvs::machine::toHost(vars.get("TARGETDIR") + "\\" + std::string(bvs::shipdb::kMainFile));
}

KeyState keyState(const fs::path& file) {
    const std::string shipped(bvs::shipdb::kDbPasswordSettingDefault);
    const std::string setting = bvs::shipdb::databasePassword();
    const bool ownSetting = !setting.empty() && setting != shipped;
    if (ownSetting && bvs::shipdb::rekeyPendingWith(file, setting)) return KeyState::OwnPending;
    std::error_code ec;
    if (!fs::exists(file, ec)) return KeyState::Missing;
    if (ownSetting && bvs::shipdb::opensWith(file, setting)) return KeyState::Own;
    if (bvs::shipdb::opensWith(file, shipped)) return KeyState::Shipped;
    return KeyState::Unknown;
}

// The board's databases readable by their owner alone: the package installs its files for
// everyone to read, and the archive and the backups hold the staff's movements in the clear.
void privateDatabases(const fs::path& folder) {
    for (const std::string_view name :
         {bvs::shipdb::kMainFile, bvs::shipdb::kArchiveFile, std::string_view("bvsbak.mdb"),
          std::string_view("ARCbak.mdb")}) {
        const fs::path file = folder / name;
        std::error_code ec;
        if (fs::symlink_status(file, ec).type() != fs::file_type::regular) continue;
        fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write,
                        fs::perm_options::replace, ec);
        if (ec)
            throw std::runtime_error("cannot make " + file.string() + " private: " + ec.message());
    }
}

bool running(bvs::svc::State state) {
    return state != bvs::svc::State::NotInstalled && state != bvs::svc::State::Stopped;
}

// Runs `change` with the board's service stopped.
void withServiceStopped(const std::function<void()>& change) {
    if (running(bvs::svc::queryState(kService))) {
        bvs::svc::stopService(kService);
        bvs::svc::waitSettled(kService, 30000);
    }
    bvs::process::crashPoint("database-stopped", true);
    change();
}

// The installed service running, whatever an earlier step or run left.
void startService() {
    const bvs::svc::State state = bvs::svc::waitSettled(kService, 30000);
    if (state == bvs::svc::State::NotInstalled || state == bvs::svc::State::Running) return;
    if (state == bvs::svc::State::Stopped) bvs::svc::startService(kService);
    if (bvs::svc::waitSettled(kService, 30000) != bvs::svc::State::Running)
        throw std::runtime_error("the service " + std::string(kService) + " does not start");
}

void keyDatabase(Variables& vars) {
    hidePassword(vars);
    const std::string adminHash = vars.get("ADMINPASSWORD");
    const fs::path file = mainDatabase(vars);
    const std::string shipped(bvs::shipdb::kDbPasswordSettingDefault);
    // Whatever goes wrong, the service runs again afterwards.
    struct Restart {
        bool armed = true;
        ~Restart() {
            if (!armed) return;
            try {
                startService();
            } catch (...) {
            }
        }
    } restart;
    switch (keyState(file)) {
    case KeyState::Own:
        break;
    case KeyState::OwnPending:
        // A run died between recording the new key and putting its file in place.
        withServiceStopped([&] { bvs::shipdb::completeRekey(file); });
        break;
    case KeyState::Missing:
        throw std::runtime_error(file.string() + " is missing");
    case KeyState::Unknown:
        throw std::runtime_error(file.string() +
                                 " opens neither with the setting dbpassword nor with the shipped "
                                 "key");
    case KeyState::Shipped: {
        if (adminHash.empty())
            throw std::runtime_error(
                "the administrator's first password (ADMINPASSWORD_FILE) is missing");
        // The password is written before the new file replaces the old one, so that no moment
        // leaves a database whose password is kept nowhere.
        const std::string password = randomPassword();
        withServiceStopped([&] {
            bvs::shipdb::rekeyMainDatabase(file, shipped, password, adminHash, [&] {
                const long written =
                    bvs::reg::Registry().setValue(bvs::reg::Root::HKLM, kSettingsKey, "dbpassword",
                                                  bvs::reg::Value::sz(password));
                if (written != bvs::reg::ERROR_SUCCESS)
                    throw std::runtime_error("the setting dbpassword cannot be written");
                bvs::process::crashPoint("database-recorded", true);
            });
            bvs::process::crashPoint("database-replaced", true);
        });
        break;
    }
    }
    privateDatabases(file.parent_path());
    restart.armed = false;
    startService();
    if (keyState(file) != KeyState::Own)
        throw std::runtime_error(file.string() + " does not open with its own key");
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
    if (step == "CHECK") {
        const KeyState state = keyState(mainDatabase(vars));
        vars.set(result,
                 state == KeyState::Own || state == KeyState::OwnPending ? "TRUE" : "FALSE");
        return;
    }
    vars.set("BOARD_ERROR", "");
    if (step == "PASSWORD") {
        try {
            takePassword(vars, result);
        } catch (const std::exception& e) {
            vars.set(result, "ERROR");
            vars.set("BOARD_ERROR", e.what());
        }
        return;
    }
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

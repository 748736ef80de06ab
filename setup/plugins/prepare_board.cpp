// The board's own setup steps ("Prepare Board", BoardSetupExec.dll), which the script cannot
// take itself. Parameters: the step, result variable.
//
//   PASSWORD  at the start: the administrator's first password is read from the file that
//             ADMINPASSWORD_FILE names (its first line) into ADMINPASSWORD as its hash, and
//             ADMINPASSWORD_FILE is emptied. A password on the command line (ADMINPASSWORD=...)
//             is refused, since every user of the computer can read a command line: it is
//             masked and dropped. The result is SUCCESS, or ERROR with BOARD_ERROR.
//   CHECK     the result variable gets TRUE when the board's database in TARGETDIR already has
//             a key of its own or keeps its administrator (so no administrator's password is
//             needed), FALSE when it still has the shipped key, MISSING when there is none (no
//             file, or an empty one), with BOARD_ERROR saying what mends a repair; ERROR with
//             BOARD_ERROR when the folder cannot be taken (in maintenance, one other than the
//             folder the board is installed in, which a repair keeps; one whose path is too long
//             for the databases), the database cannot be read at all (a folder that cannot be
//             written, a file that cannot be opened), which says nothing of its key, or a board
//             database of the machine opens with no key it may have while the machine has no key
//             of its own to give it. A TARGETDIR that is no full path gets FALSE: the
//             installation refuses it.
//   PREPARE   before anything is applied: the result variable, when it is empty, gets the
//             board's port (80 when this user may listen on it, else 8080); ADMINPASSWORD, the
//             administrator's first password, becomes its hash, and its clear text is masked
//             ("***") where the variables hold the command line, so that no log, state file or
//             program sees it from here on.
//   DATABASE  after the installation: brings the board to a working state from wherever an
//             earlier run stopped, decided by what the machine holds, never by a file's
//             existence alone. The machine has one database key, the dbpassword setting; an
//             empty setting and the shipped key are no key of a machine. Where the setting holds
//             none, a new random key is recorded and given in the same step to the board's
//             database and to the board tools/layout-board laid out (C:\Program Files\BVS),
//             each of which keeps its users; where it holds one, every board database of the
//             machine keeps it. A database that still opens with the shipped key gets the
//             machine's key and the administrator `admin` the hashed password; a missing one
//             (no file, or an empty one) is made new with them, and BOARD_NOTE says so; a new
//             key that a run recorded but did not put in place is put in place; a database that
//             opens with the machine's key is kept as it is. The databases are made readable by
//             their owner alone. The service is stopped around a change and is running
//             afterwards, on the port BOARDPORT names when the command line gives it (a repair
//             takes it too); a board that does not start says why (its port taken by another
//             program, a port it may not use, or the server's own words). ADMINPASSWORD is
//             emptied. BOARDURL gets the board's address. The result is SUCCESS, or ERROR with
//             BOARD_ERROR.
//   KEEP      at a removal, before the databases are kept: a new key that a killed run recorded
//             but did not put in place is put in place, in the board's database and in the
//             laid-out board's, so that every database kept opens with the setting. Nothing
//             else changes. The result is SUCCESS, or ERROR with BOARD_ERROR.
//
// Test hook: the crash points "database-stopped", "database-recorded" and "database-replaced"
// (process/crash_point.h) end this helper and the engine that called it there.
#include "plugin_support.h"

#include "machine/machine.h"
#include "crypto/password.h"
#include "dao/dao.h"
#include "msi/installer.h"
#include "process/crash_point.h"
#include "registry/registry.h"
#include "services/services.h"
#include "shipdb/machine_key.h"
#include "shipdb/shipdb.h"
#include "text/ascii.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <functional>
#include <optional>

namespace {

namespace fs = std::filesystem;
using bvs::plugins::field;
using bvs::plugins::Variables;

constexpr std::string_view kSettingsKey = "SOFTWARE\\BVS";
constexpr std::string_view kService = "BVSWebServer";

// What binding a socket to `address`:`port` meets, as the board's listener binds it (the address
// reused): 0 when it may, else the error (EINVAL for an address that is no IPv4 address).
int bindError(const std::string& address, int port) {
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<uint16_t>(port));
    if (::inet_pton(AF_INET, address.c_str(), &at.sin_addr) != 1) return EINVAL;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return errno;
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const int error = ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

// Whether this process may listen on port 80 of the loopback address (a port in use counts as
// allowed: the right is what matters here).
bool mayListenOnPort80() {
    const int error = bindError("127.0.0.1", 80);
    return error == 0 || error == EADDRINUSE;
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

// How the board's main database stands on this machine. A database that cannot be read at all
// (for another reason than a key that does not fit) has no state: keyState throws Refused.
enum class KeyState {
    Missing,    ///< no database file, or an empty one
    Shipped,    ///< it opens with the shipped key: it needs a key and an administrator's password
    Plain,      ///< it has no key: it gets the machine's and keeps its administrator
    OwnPending, ///< its own key is recorded and the new file waits beside it
    Own,        ///< it opens with its own key, the dbpassword setting
    Unknown,    ///< it opens with none of these
};

/// The board's main database: its path as the user knows it, and on this host.
struct MainDatabase {
    std::string shown;
    fs::path file;
};

// The host folder of a full path, without a separator at its end.
fs::path hostFolder(const std::string& path) {
    std::string host = bvs::machine::toHost(path).string();
    while (host.size() > 1 && host.back() == '/')
        host.pop_back();
    return host;
}

// Why the board's folder TARGETDIR cannot be taken, "" when it can (a folder that is no full
// path is left to the installation, which refuses it with its reason). A repair keeps the
// folder the board is installed in, whatever TARGETDIR says; and the databases' paths must stay
// within the database engine's limit.
std::string folderRefusal(const Variables& vars) {
    const std::string target = vars.get("TARGETDIR");
    const bool full = bvs::machine::fullPathFault(target).empty();
    if (!target.empty() && bvs::text::upper(vars.get("MAINTENANCE")) == "TRUE") {
        std::string installed;
        if (bvs::msi::MsiGetProductInfo(vars.get("PRODUCTCODE"), "InstallLocation", installed) ==
                0 &&
            !installed.empty() && bvs::machine::fullPathFault(installed).empty() &&
            (!full || hostFolder(target) != hostFolder(installed))) {
            const std::string title = vars.get("TITLE");
            return title + " is installed in " + installed +
                   ", and a repair keeps the folder it is installed in: it does not move the "
                   "board to " +
                   target +
                   " (TARGETDIR). Run the repair without TARGETDIR. To move the board, remove "
                   "it (REMOVE=TRUE), which leaves its databases in " +
                   installed + ", move them into the new folder and install " + title + " there.";
        }
    }
    if (!full) return {};
    if (const std::string why = bvs::shipdb::folderFault(hostFolder(target)); !why.empty())
        return "TARGETDIR is \"" + target + "\": " + why + ". Choose a folder with a shorter path.";
    return {};
}

MainDatabase mainDatabase(const Variables& vars) {
    const std::string shown = vars.get("TARGETDIR") + "\\" + std::string(bvs::shipdb::kMainFile);
    return {shown, bvs::machine::toHost(shown)};
}

// The main database of the board tools/layout-board lays out, which shares the machine's key;
// nothing when it is the board's own, or when its path leads out of the machine's drives.
std::optional<MainDatabase> laidOutDatabase(const MainDatabase& own) {
    const std::string shown =
        std::string(bvs::shipdb::kLaidOutFolder) + "\\" + std::string(bvs::shipdb::kMainFile);
    MainDatabase laidOut;
    try {
        laidOut = {shown, bvs::machine::toHost(shown)};
    } catch (const std::exception&) {
        return std::nullopt; // a folder beyond a link out of the drives is no folder of the machine
    }
    std::error_code ec;
    if (fs::weakly_canonical(laidOut.file, ec) == fs::weakly_canonical(own.file, ec))
        return std::nullopt;
    return laidOut;
}

// The board databases of the machine that keep its key: the board's own (its administrator gets
// `adminHash` where it still has the shipped key) and the laid-out board's.
std::vector<bvs::shipdb::KeptDatabase> keptDatabases(const MainDatabase& own,
                                                     const std::string& adminHash) {
    std::vector<bvs::shipdb::KeptDatabase> kept = {{own.file, own.shown, adminHash}};
    if (const std::optional<MainDatabase> laidOut = laidOutDatabase(own))
        kept.push_back({laidOut->file, laidOut->shown, {}});
    return kept;
}

// What keeps the setup from taking the board's folder: a folder it cannot use, or a database
// there that cannot be read at all (for another reason than its key) or opened with any key.
struct Refused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Whether the database opens with `password` (a plain file only with none, one with a key only
// with its key), and, when `board`, holds the board's table of users; one that cannot be opened
// at all throws why (Refused), and what to do when its folder cannot be written (the database
// engine needs to write beside it).
bool opensWith(const MainDatabase& db, const std::string& password, bool board = false) {
    try {
        return bvs::shipdb::opensWithOrRaises(db.file, password, board);
    } catch (const bvs::dao::Error& e) {
        std::string what = e.what();
        while (!what.empty() && what.back() == '.')
            what.pop_back();
        if (::access(db.file.parent_path().c_str(), W_OK) != 0) {
            const std::string denied = std::strerror(errno);
            const size_t slash = db.shown.rfind('\\');
            throw Refused(
                "The folder " + db.shown.substr(0, slash) + " cannot be written (" + denied +
                "), so the board's database " + db.shown.substr(slash + 1) +
                " there cannot be read (" + what +
                "). Make the folder writable for the user who runs the setup, then run the setup "
                "again.");
        }
        throw Refused(db.shown + " cannot be read: " + what + ".");
    }
}

KeyState keyState(const MainDatabase& db) {
    const std::string shipped(bvs::shipdb::kDbPasswordSettingDefault);
    const std::string setting = bvs::shipdb::databasePassword();
    const bool ownSetting = bvs::shipdb::isMachineKey(setting);
    // A rekey's new file that a killed run left is put in place only where the database it was
    // made from still stands as it was, or is gone: one left beside a database made again or
    // copied there since is no rekey to finish (it is set aside when that database gets the key).
    if (ownSetting && bvs::shipdb::rekeyWith(db.file, setting) == bvs::shipdb::Rekey::Pending)
        return KeyState::OwnPending;
    if (bvs::shipdb::mainDatabaseMissing(db.file)) return KeyState::Missing;
    if (ownSetting && opensWith(db, setting)) return KeyState::Own;
    if (opensWith(db, shipped, true)) return KeyState::Shipped;
    if (opensWith(db, "", true)) return KeyState::Plain;
    return KeyState::Unknown;
}

// What a repair of a board whose database is gone says: the one command that mends it.
std::string missingDatabase(const MainDatabase& db, const Variables& vars) {
    return "The board's database " + db.shown +
           " is missing. Run the setup again with the administrator's password for a new, empty "
           "database, in a file that only you can read: " +
           vars.get("TITLE") + " /s ADMINPASSWORD_FILE=<path of the file>";
}

// The CHECK step: TRUE when the board's database in TARGETDIR has a key of its own or keeps its
// administrator, FALSE when it needs the administrator's first password, MISSING when there is
// none (also for a folder that is no full path, FALSE, which the installation refuses with its
// reason); Refused says why the setup cannot go on.
std::string checkBoard(Variables& vars) {
    if (const std::string refused = folderRefusal(vars); !refused.empty()) throw Refused(refused);
    if (!bvs::machine::fullPathFault(vars.get("TARGETDIR")).empty()) return "FALSE";
    const MainDatabase db = mainDatabase(vars);
    // Under the machine's key lock, as the database step: a lock that cannot be taken stops the
    // setup here, before anything changes.
    const bvs::shipdb::KeyLock lock;
    const KeyState state = keyState(db);
    if (state == KeyState::Unknown)
        throw Refused(db.shown +
                      " opens neither with the key in the setting dbpassword (HKLM\\SOFTWARE\\BVS) "
                      "nor with the key the product's databases ship with, as a board database. "
                      "Set dbpassword to the "
                      "key that database was made with, or move the board's databases out of "
                      "the folder to install it with new ones.");
    // Where the machine has no key of its own yet, the run gives one to every board database
    // here: one it could not give it to stops the run before anything changes.
    if (const std::string fault = bvs::shipdb::keyingFault(keptDatabases(db, {})); !fault.empty())
        throw Refused(fault);
    switch (state) {
    case KeyState::Own:
    case KeyState::OwnPending:
    case KeyState::Plain:
        return "TRUE";
    case KeyState::Missing:
        vars.set("BOARD_ERROR", missingDatabase(db, vars));
        return "MISSING";
    default:
        return "FALSE";
    }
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

// Makes the board's main database new where it is missing (an empty file's place included), and
// the archive with it where that is missing too.
void makeDatabases(const MainDatabase& db, const std::string& key, const std::string& adminHash) {
    bvs::shipdb::writeDatabase(db.file, [&](const fs::path& fresh) {
        bvs::shipdb::createMainDatabaseHashed(fresh, key, adminHash);
    });
    const fs::path archive = db.file.parent_path() / bvs::shipdb::kArchiveFile;
    if (bvs::shipdb::mainDatabaseMissing(archive))
        bvs::shipdb::writeDatabase(
            archive, [](const fs::path& fresh) { bvs::shipdb::createArchiveDatabase(fresh); });
}

// The board's database with a key of its own, as every board database of the machine; the
// service is stopped while they change, and runs again when a change failed.
void keyDatabase(Variables& vars) {
    hidePassword(vars);
    const std::string adminHash = vars.get("ADMINPASSWORD");
    const MainDatabase db = mainDatabase(vars);
    const fs::path& file = db.file;
    // Whatever goes wrong, the databases stay their owner's alone, and the service runs again
    // afterwards where the board's database opens with the machine's key: a board whose database
    // still has the shipped key (an installation whose key step failed) is not started on it.
    struct Restart {
        const MainDatabase& db;
        bool armed = true;
        ~Restart() {
            if (!armed) return;
            try {
                privateDatabases(db.file.parent_path());
            } catch (...) {
            }
            try {
                if (keyState(db) == KeyState::Own) startService();
            } catch (...) {
            }
        }
    } restart{db};
    // The key is decided and recorded under the machine's key lock, so that a layout of the
    // board at the same time neither records another key nor makes databases with one.
    const bvs::shipdb::KeyLock lock;
    const KeyState state = keyState(db);
    switch (state) {
    case KeyState::Unknown:
        throw std::runtime_error(db.shown +
                                 " opens neither with the setting dbpassword nor with the shipped "
                                 "key, as a board database");
    case KeyState::Missing:
        if (adminHash.empty()) throw std::runtime_error(missingDatabase(db, vars));
        // A database is made new only in the folder the board is installed in.
        if (std::error_code ec; !fs::is_directory(file.parent_path(), ec))
            throw std::runtime_error("the board's folder " + vars.get("TARGETDIR") +
                                     " does not exist, so its database cannot be made there");
        break;
    case KeyState::Shipped:
        if (adminHash.empty())
            throw std::runtime_error(
                "the administrator's first password (ADMINPASSWORD_FILE) is missing");
        break;
    default:
        break;
    }
    const std::vector<bvs::shipdb::KeptDatabase> kept = keptDatabases(db, adminHash);
    if (state != KeyState::Own || bvs::shipdb::keyingNeeded(kept)) {
        // The password is written before the new files replace the old ones, so that no moment
        // leaves a database whose password is kept nowhere.
        withServiceStopped([&] {
            const bvs::shipdb::Keying keying = bvs::shipdb::keyDatabases(
                kept, {}, [] { bvs::process::crashPoint("database-recorded", true); });
            if (state == KeyState::Missing) {
                makeDatabases(db, keying.key, adminHash);
                const std::string note = "The board's database " + db.shown +
                                         " was missing: a new, empty one was made, its "
                                         "administrator admin with the password given.";
                vars.set("BOARD_NOTE", note);
                // The wizard shows the note on its last page; the setup log keeps what this
                // step prints, for a silent run too.
                std::cerr << vars.get("TITLE") << ": " << note << std::endl;
            }
            bvs::process::crashPoint("database-replaced", true);
        });
    }
    privateDatabases(file.parent_path());
    if (keyState(db) != KeyState::Own)
        throw std::runtime_error(db.shown + " does not open with its own key");
    restart.armed = false;
}

// The KEEP step: what a killed run left half-way put in place, and a stale new file of a rekey
// moved aside, before a removal keeps the databases. A database without the machine's key
// otherwise is left as it is: a removal gives no key.
void keepDatabases(const Variables& vars) {
    const std::string setting = bvs::shipdb::databasePassword();
    if (!bvs::shipdb::isMachineKey(setting)) return;
    const bvs::shipdb::KeyLock lock;
    const MainDatabase db = mainDatabase(vars);
    std::vector<MainDatabase> databases = {db};
    if (const std::optional<MainDatabase> laidOut = laidOutDatabase(db))
        databases.push_back(*laidOut);
    for (const MainDatabase& each : databases) {
        using bvs::shipdb::Rekey;
        // A stale one is moved aside, so that it never takes the place of one that goes later;
        // a pending one is judged again once nothing writes the database.
        if (bvs::shipdb::rekeyWith(each.file, setting) == Rekey::None) continue;
        withServiceStopped([&] {
            const Rekey now = bvs::shipdb::rekeyWith(each.file, setting);
            if (now == Rekey::Pending) bvs::shipdb::completeRekey(each.file);
            if (now == Rekey::Stale) bvs::shipdb::setRekeyAside(each.file);
        });
    }
}

// A port number from 1 to 65535, else nothing.
std::optional<int> portNumber(const std::string& text) {
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != text.npos)
        return std::nullopt;
    const int port = std::stoi(text);
    if (port < 1 || port > 65535) return std::nullopt;
    return port;
}

// Why the board's service did not start: what keeps the server from listening where its
// settings say, else the server's own last error since `events` (an event-log position).
std::string whyNotStarted(std::uintmax_t events) {
    bvs::reg::Registry registry;
    const std::string address =
        registry.getText(bvs::reg::Root::HKLM, kSettingsKey, "IPaddress").value_or("127.0.0.1");
    const std::string port =
        registry.getText(bvs::reg::Root::HKLM, kSettingsKey, "Port").value_or("80");
    const std::string why = "The board could not start: ";
    const std::string choose = "run the setup again with BOARDPORT=<port>.";
    const std::optional<int> number = portNumber(port);
    if (!number)
        return why + "its port \"" + port +
               "\" is no port number from 1 to 65535. Choose one: " + choose;
    switch (bindError(address, *number)) {
    case EADDRINUSE:
        return why + "port " + port + " on " + address +
               " is taken by another program. Free that port, or choose another one: " + choose;
    case EACCES:
        return why + "it may not listen on port " + port +
               " (a port below 1024 needs the rights of root). Choose another one: " + choose;
    default:
        break;
    }
    std::string said;
    for (const bvs::svc::EventLogEntry& e : bvs::svc::readEventLog(events))
        if (e.type == bvs::svc::EventError) said = e.text;
    // The entry's line breaks became blanks: one blank between words is enough.
    std::string words;
    for (const char c : said)
        if (c != ' ' || (!words.empty() && words.back() != ' ')) words += c;
    while (!words.empty() && words.back() == ' ')
        words.pop_back();
    if (!words.empty()) return why + "the service " + std::string(kService) + " said: " + words;
    return why + "the service " + std::string(kService) + " does not start.";
}

// The board's service running, on the port BOARDPORT names when the command line gives it (the
// package writes the setting Port only where there is none, so a repair takes it here).
void startBoard(const Variables& vars) {
    const std::string port = vars.get("BOARDPORT");
    if (commandLineAssigns(vars, "BOARDPORT") && !port.empty()) {
        if (!portNumber(port))
            throw std::runtime_error("BOARDPORT=" + port + " is no port number from 1 to 65535.");
        bvs::reg::Registry registry;
        if (registry.getText(bvs::reg::Root::HKLM, kSettingsKey, "Port").value_or("") != port) {
            withServiceStopped([&] {
                if (registry.setValue(bvs::reg::Root::HKLM, kSettingsKey, "Port",
                                      bvs::reg::Value::sz(port)) != bvs::reg::ERROR_SUCCESS)
                    throw std::runtime_error("the setting Port cannot be written");
            });
        }
    }
    const std::uintmax_t events = bvs::svc::eventLogEnd();
    try {
        startService();
    } catch (const std::exception&) {
        throw std::runtime_error(whyNotStarted(events));
    }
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
        // Whatever keeps the step from telling how the database stands stops the setup before
        // anything changes: none of it may pass for a database that needs a password.
        try {
            vars.set(result, checkBoard(vars));
        } catch (const std::exception& e) {
            vars.set(result, "ERROR");
            vars.set("BOARD_ERROR", e.what());
        }
        return;
    }
    vars.set("BOARD_ERROR", "");
    vars.set("BOARD_NOTE", "");
    if (step == "KEEP") {
        try {
            if (bvs::machine::fullPathFault(vars.get("TARGETDIR")).empty()) keepDatabases(vars);
            vars.set(result, "SUCCESS");
        } catch (const std::exception& e) {
            vars.set(result, "ERROR");
            vars.set("BOARD_ERROR", e.what());
        }
        return;
    }
    if (step == "PASSWORD") {
        try {
            takePassword(vars, result);
        } catch (const std::exception& e) {
            vars.set(result, "ERROR");
            vars.set("BOARD_ERROR", e.what());
        }
        return;
    }
    vars.set(result, "ERROR");
    try {
        keyDatabase(vars);
    } catch (const std::exception& e) {
        vars.set("BOARD_ERROR",
                 std::string("The board's database could not be prepared: ") + e.what());
        vars.set("ADMINPASSWORD", "");
        return;
    }
    vars.set("ADMINPASSWORD", "");
    try {
        startBoard(vars);
        vars.set("BOARDURL", boardAddress());
        vars.set(result, "SUCCESS");
    } catch (const std::exception& e) {
        vars.set("BOARD_ERROR", e.what());
    }
}

} // namespace

BVS_PLUGIN_ENTRY(prepareBoard)

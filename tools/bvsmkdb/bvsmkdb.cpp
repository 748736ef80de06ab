// bvsmkdb: writes the databases the product ships into a folder: a fresh main database
// `bvs2k.mdb`, encrypted with the database key, and an empty archive `archive.mdb`, both
// readable by their owner alone.
//
//   bvsmkdb FOLDER [--force | --keep]
//   bvsmkdb FOLDER --shipped
//
// Passwords never come as arguments, where every user of the computer can read them. The
// password of the administrator account `admin` comes from the environment variable
// BVS_ADMIN_PASSWORD, else from the first line of standard input (asked for without echo on a
// terminal); it must not be empty. The database key is the machine's key, the `dbpassword` setting
// (HKLM\SOFTWARE\BVS): an empty setting, a missing one and the key the product's databases ship
// with are no key of a machine, so without a key nothing is written, and BVS_DB_PASSWORD, when
// given, must be the machine's key (it never is the shipped one).
//
// --keep is the layout's step (tools/layout-board): under the machine's key lock it keeps the
// databases there, gives the machine a key where the setting holds none (BVS_DB_PASSWORD, else a
// new one, recorded in dbpassword) together with the kept main database that opens with the old
// one, finishes a rekey that a killed run left, and makes the databases that are missing; the
// administrator's password is needed only when the main database is made. --shipped writes the
// databases a package ships, with the shipped key, which the board's setup replaces.
//
// Existing files are kept unless --force is given; a FIFO, a device or a folder in a database's
// place is never replaced. Exit codes: 0 done, 1 the databases could not be written (also a folder
// whose path is too long for them, or a machine without a key), 2 bad arguments, no
// administrator's password or the shipped key given as the database's. No password is ever
// printed.
#include "dao/dao.h"
#include "machine/regular_file.h"
#include "shipdb/machine_key.h"
#include "shipdb/shipdb.h"

#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

namespace fs = std::filesystem;
using namespace bvs;

namespace {

constexpr const char* kUsage =
    "usage: bvsmkdb FOLDER [--force | --keep]\n"
    "       bvsmkdb FOLDER --shipped\n"
    "  the administrator's password from BVS_ADMIN_PASSWORD or standard input,\n"
    "  the database key from BVS_DB_PASSWORD, else the setting dbpassword\n";

/// What the run does with databases already there.
enum class Mode {
    Make,    ///< make both, refusing to replace one there
    Force,   ///< make both, replacing those there
    Keep,    ///< the layout's step: keep those there, make those missing
    Shipped, ///< make both with the shipped key, refusing to replace one there
};

struct Options {
    fs::path folder;
    Mode mode = Mode::Make;
};

std::optional<std::string> environment(const char* name) {
    if (const char* v = std::getenv(name)) return std::string(v);
    return std::nullopt;
}

std::optional<Options> parse(int argc, char** argv) {
    Options o;
    bool haveFolder = false, haveMode = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--force" || a == "--keep" || a == "--shipped") {
            if (haveMode) return std::nullopt;
            haveMode = true;
            o.mode = a == "--force" ? Mode::Force : a == "--keep" ? Mode::Keep : Mode::Shipped;
        } else if (a == "--db-password" || a == "--admin-password") {
            std::cerr << "bvsmkdb: passwords are not taken as arguments, where every user of "
                         "this computer can read them: give the administrator's in "
                         "BVS_ADMIN_PASSWORD or on standard input, the database's in "
                         "BVS_DB_PASSWORD\n";
            return std::nullopt;
        } else if (!a.empty() && a[0] != '-' && !haveFolder) {
            o.folder = a;
            haveFolder = true;
        } else {
            return std::nullopt;
        }
    }
    if (!haveFolder) return std::nullopt;
    return o;
}

// The first line of standard input; on a terminal it is asked for and not echoed.
std::string readPassword() {
    const bool terminal = ::isatty(STDIN_FILENO) == 1;
    termios saved{};
    if (terminal && ::tcgetattr(STDIN_FILENO, &saved) == 0) {
        std::cerr << "Password of the administrator admin: " << std::flush;
        termios quiet = saved;
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    std::getline(std::cin, line);
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::cerr << "\n";
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

} // namespace

int main(int argc, char** argv) {
    auto opts = parse(argc, argv);
    if (!opts) {
        std::cerr << kUsage;
        return 2;
    }
    std::error_code ec;
    if (!fs::is_directory(opts->folder, ec)) {
        std::cerr << "bvsmkdb: " << opts->folder.string() << " is not a folder\n";
        return 1;
    }
    if (const std::string why = shipdb::folderFault(opts->folder); !why.empty()) {
        std::cerr << "bvsmkdb: " << opts->folder.string() << ": " << why << "\n";
        return 1;
    }
    const fs::path main = opts->folder / shipdb::kMainFile;
    const fs::path archive = opts->folder / shipdb::kArchiveFile;
    for (const auto& f : {main, archive}) {
        // --force replaces a database, never a FIFO, a device or a folder in its place.
        if (const std::string fault = machine::outputFileFault(f); !fault.empty()) {
            std::cerr << "bvsmkdb: " << fault << "\n";
            return 1;
        }
        if ((opts->mode == Mode::Make || opts->mode == Mode::Shipped) &&
            fs::exists(fs::symlink_status(f, ec))) {
            std::cerr << "bvsmkdb: " << f.string() << " exists; use --force to replace it\n";
            return 1;
        }
    }
    const std::string given = environment("BVS_DB_PASSWORD").value_or(std::string());
    if (opts->mode != Mode::Shipped && !given.empty() && !shipdb::isMachineKey(given)) {
        std::cerr << "bvsmkdb: BVS_DB_PASSWORD holds the key the product's databases ship with, "
                     "which every copy of the product knows: choose a key of this machine's own, "
                     "or leave BVS_DB_PASSWORD empty to have one made\n";
        return 2;
    }
    // The administrator's password, where the main database is made, before anything changes.
    // --keep makes it where it is missing once it holds the key lock (a rekey a killed run left
    // may put it back), and takes the password then where it did not need one before.
    std::string adminPassword;
    const auto takeAdminPassword = [&] {
        if (!adminPassword.empty()) return true;
        adminPassword = environment("BVS_ADMIN_PASSWORD").value_or(std::string());
        if (adminPassword.empty()) adminPassword = readPassword();
        if (!adminPassword.empty()) return true;
        std::cerr << "bvsmkdb: the administrator's password is missing or empty (give it in "
                     "BVS_ADMIN_PASSWORD or on standard input)\n";
        return false;
    };
    if ((opts->mode != Mode::Keep || shipdb::mainDatabaseMissing(main)) && !takeAdminPassword())
        return 2;
    bool makeMain = true, makeArchive = true;
    try {
        std::string key;
        std::optional<shipdb::KeyLock> lock;
        switch (opts->mode) {
        case Mode::Shipped:
            key = shipdb::kDbPasswordSettingDefault;
            break;
        case Mode::Make:
        case Mode::Force: {
            // Under the machine's key lock, so that no setup or layout puts a rekey's new file in
            // place over the databases made here.
            lock.emplace();
            // The machine's key, which every board database of the machine opens with: one that
            // no setting keeps would lock the board out.
            key = shipdb::databasePassword();
            if (!shipdb::isMachineKey(key)) {
                std::cerr << "bvsmkdb: this machine has no database key yet: the setting "
                             "dbpassword of HKLM\\SOFTWARE\\BVS "
                          << shipdb::settingWithoutKey()
                          << ". Lay the board out with tools/layout-board, or run bvsmkdb FOLDER "
                             "--keep, which makes one\n";
                return 1;
            }
            if (!given.empty() && given != key) {
                std::cerr << "bvsmkdb: BVS_DB_PASSWORD is not this machine's database key, the "
                             "setting dbpassword of HKLM\\SOFTWARE\\BVS, which every board "
                             "database of this machine opens with: leave BVS_DB_PASSWORD empty\n";
                return 2;
            }
            // A rekey's new file beside the database replaced was made from that one: kept, under
            // a name of its own, never to take the new database's place.
            std::error_code exists;
            if (fs::is_regular_file(fs::symlink_status(shipdb::rekeyFile(main), exists))) {
                const fs::path aside = shipdb::setRekeyAside(main);
                std::cerr << "bvsmkdb: the new file of an unfinished change of the key of the "
                             "database replaced is kept as "
                          << aside.string() << "\n";
            }
            break;
        }
        case Mode::Keep: {
            // Under the machine's key lock, so that a setup giving its database the key at the
            // same time reads the key recorded here, or this run the setup's, and two runs never
            // both make the databases.
            lock.emplace();
            const std::string setting = shipdb::databasePassword();
            const std::string without = shipdb::settingWithoutKey();
            if (!given.empty() && shipdb::isMachineKey(setting) && given != setting)
                std::cerr << "BVS_DB_PASSWORD is not taken: the databases keep the key already in "
                             "the setting dbpassword of HKLM\\SOFTWARE\\BVS, which every board "
                             "database of this machine opens with.\n";
            const shipdb::Keying keying = shipdb::keyDatabases({{main, main.string(), {}}}, given);
            key = keying.key;
            if (keying.made && given.empty())
                std::cerr << "The database password is in the setting dbpassword of "
                             "HKLM\\SOFTWARE\\BVS.\n";
            for (const std::string& aside : keying.setAside)
                std::cerr << "The new file of an unfinished change of a key that was made from "
                             "another database is kept as "
                          << aside << ".\n";
            for (const std::string& rekeyed : keying.rekeyed) {
                if (keying.made)
                    std::cerr << rekeyed
                              << " now opens with the machine's new database key: the setting "
                                 "dbpassword "
                              << without << ".\n";
                else
                    std::cerr << rekeyed
                              << " now opens with the machine's database key, the setting "
                                 "dbpassword.\n";
            }
            makeMain = shipdb::mainDatabaseMissing(main);
            makeArchive = shipdb::mainDatabaseMissing(archive);
            if (makeMain && !takeAdminPassword()) return 2;
            break;
        }
        }
        if (makeMain)
            shipdb::writeDatabase(main, [&](const fs::path& f) {
                shipdb::createMainDatabase(f, key, adminPassword);
            });
        if (makeArchive)
            shipdb::writeDatabase(archive,
                                  [](const fs::path& f) { shipdb::createArchiveDatabase(f); });
    } catch (const dao::Error& e) {
        std::cerr << "bvsmkdb: error " << e.number() << ": " << e.description() << "\n";
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "bvsmkdb: " << e.what() << "\n";
        return 1;
    }
    if (makeMain || makeArchive)
        std::cout << "Wrote " << (makeMain ? main.string() : "")
                  << (makeMain && makeArchive ? " and " : "")
                  << (makeArchive ? archive.string() : "") << "\n";
    return 0;
}

// bvsmkdb: writes the databases the product ships into a folder: a fresh main database
// `bvs2k.mdb`, encrypted with the database password, and an empty archive `archive.mdb`, both
// readable by their owner alone.
//
//   bvsmkdb FOLDER [--force]
//
// Passwords never come as arguments, where every user of the computer can read them. The
// password of the administrator account `admin` comes from the environment variable
// BVS_ADMIN_PASSWORD, else from the first line of standard input (asked for without echo on a
// terminal); it must not be empty. The database password comes from BVS_DB_PASSWORD, else the
// machine's `dbpassword` setting (HKLM\SOFTWARE\BVS), else that setting's installer default.
// Existing files are kept unless --force is given; a FIFO, a device or a folder in a database's
// place is never replaced. Exit codes: 0 done, 1 the databases could not be written (also a folder
// whose path is too long for them), 2 bad arguments or no administrator's password. No password
// is ever printed.
#include "dao/dao.h"
#include "machine/regular_file.h"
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
    "usage: bvsmkdb FOLDER [--force]\n"
    "  the administrator's password from BVS_ADMIN_PASSWORD or standard input,\n"
    "  the database password from BVS_DB_PASSWORD, else the setting dbpassword\n";

struct Options {
    fs::path folder;
    bool force = false;
};

std::optional<std::string> environment(const char* name) {
    if (const char* v = std::getenv(name)) return std::string(v);
    return std::nullopt;
}

std::optional<Options> parse(int argc, char** argv) {
    Options o;
    bool haveFolder = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--force") {
            o.force = true;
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

// The database password: the environment's, else the machine's setting, else its default.
std::string databasePassword() {
    if (auto v = environment("BVS_DB_PASSWORD"); v && !v->empty()) return *v;
    return shipdb::databasePassword();
}

// Builds the file beside its final name and moves it into place, so that a failure never
// leaves a half-made database under the name and --force loses nothing until the new file
// is complete.
template <typename Build> void writeFile(const fs::path& target, Build buildInto) {
    fs::path temp = target;
    temp += ".new";
    std::error_code ec;
    fs::remove(temp, ec);
    buildInto(temp);
    fs::rename(temp, target);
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
    fs::path main = opts->folder / shipdb::kMainFile;
    fs::path archive = opts->folder / shipdb::kArchiveFile;
    for (const auto& f : {main, archive}) {
        // --force replaces a database, never a FIFO, a device or a folder in its place.
        if (const std::string fault = machine::outputFileFault(f); !fault.empty()) {
            std::cerr << "bvsmkdb: " << fault << "\n";
            return 1;
        }
        if (!opts->force && fs::exists(fs::symlink_status(f, ec))) {
            std::cerr << "bvsmkdb: " << f.string() << " exists; use --force to replace it\n";
            return 1;
        }
    }
    std::string adminPassword = environment("BVS_ADMIN_PASSWORD").value_or(std::string());
    if (adminPassword.empty()) adminPassword = readPassword();
    if (adminPassword.empty()) {
        std::cerr << "bvsmkdb: the administrator's password is missing or empty (give it in "
                     "BVS_ADMIN_PASSWORD or on standard input)\n";
        return 2;
    }
    try {
        std::string password = databasePassword();
        writeFile(main, [&](const fs::path& f) {
            shipdb::createMainDatabase(f, password, adminPassword);
        });
        writeFile(archive, [](const fs::path& f) { shipdb::createArchiveDatabase(f); });
    } catch (const dao::Error& e) {
        std::cerr << "bvsmkdb: error " << e.number() << ": " << e.description() << "\n";
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "bvsmkdb: " << e.what() << "\n";
        return 1;
    }
    std::cout << "Wrote " << main.string() << " and " << archive.string() << "\n";
    return 0;
}

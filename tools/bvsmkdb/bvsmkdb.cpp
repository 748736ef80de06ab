// bvsmkdb: writes the databases the product ships into a folder: a fresh main database
// `bvs2k.mdb`, encrypted with the database password, and an empty archive `archive.mdb`.
//
//   bvsmkdb FOLDER [--db-password P] [--admin-password Q] [--force]
//
// Without --db-password the password is the machine's `dbpassword` setting (HKLM\SOFTWARE\BVS),
// or that setting's installer default when the machine has none. --admin-password is required:
// it becomes the password of the administrator account `admin`. Existing files are kept unless
// --force is given. Exit codes: 0 done, 1 the databases could not be written, 2 bad arguments.
// No password is ever printed.
#include "dao/dao.h"
#include "shipdb/shipdb.h"

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace bvs;

namespace {

constexpr const char* kUsage =
    "usage: bvsmkdb FOLDER [--db-password P] --admin-password Q [--force]\n";

struct Options {
    fs::path folder;
    std::optional<std::string> dbPassword;
    std::optional<std::string> adminPassword;
    bool force = false;
};

std::optional<Options> parse(int argc, char** argv) {
    Options o;
    bool haveFolder = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--force") {
            o.force = true;
        } else if (a == "--db-password" || a == "--admin-password") {
            if (i + 1 >= argc) return std::nullopt;
            (a == "--db-password" ? o.dbPassword : o.adminPassword) = argv[++i];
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

// The database password: the option, else the machine's setting, else the setting's default.
std::string databasePassword(const Options& o) {
    return o.dbPassword ? *o.dbPassword : shipdb::databasePassword();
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
    if (!opts->adminPassword) {
        std::cerr << "bvsmkdb: --admin-password is required\n" << kUsage;
        return 2;
    }
    if (opts->adminPassword->find('\0') != std::string::npos || opts->adminPassword->empty()) {
        std::cerr << "bvsmkdb: the administrator password must not be empty\n";
        return 2;
    }
    std::error_code ec;
    if (!fs::is_directory(opts->folder, ec)) {
        std::cerr << "bvsmkdb: " << opts->folder.string() << " is not a folder\n";
        return 1;
    }
    fs::path main = opts->folder / shipdb::kMainFile;
    fs::path archive = opts->folder / shipdb::kArchiveFile;
    if (!opts->force) {
        for (const auto& f : {main, archive})
            if (fs::exists(f, ec)) {
                std::cerr << "bvsmkdb: " << f.string() << " exists; use --force to replace it\n";
                return 1;
            }
    }
    try {
        std::string password = databasePassword(*opts);
        writeFile(main, [&](const fs::path& f) {
            shipdb::createMainDatabase(f, password, *opts->adminPassword);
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

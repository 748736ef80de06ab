// kstpkg: builds packages for the package engine from a script source, shows them, and drives
// the engine without the setup.
//
//   kstpkg build SCRIPT OUT.msi --payload DIR   the package of the script (package_builder.h)
//   kstpkg dump FILE [TABLE]                    every table (or one): a header line with the
//                                               column names, then one line per row, tab-separated
//   kstpkg query PRODUCTCODE                    "State: <n>", and "PackageCode: {...}" when
//                                               the product is registered
//   kstpkg install FILE [PROP=VALUE ...] [--trace] [--cancel-at N]
//                                               runs the engine with those properties; prints
//                                               "<code>: <text>" last and, with --trace, every
//                                               message first ("<KIND> <text>"); the engine's
//                                               log lines go to standard error; --cancel-at N
//                                               answers Cancel to the N-th message
//   kstpkg patch OLD.msi NEW.msi OUT.msp [--code GUID]
//                                               the patch from one build to the next
//                                               (patch_builder.h), with a fresh patch code
//                                               unless one is given
//   kstpkg apply PATCH.msp [PROP=VALUE ...] [--trace] [--cancel-at N]
//                                               applies a patch to the installed product, as
//                                               install runs a package
//   kstpkg recover                              rolls back what killed runs left; prints
//                                               "Rolled back: <n>"
//
// A file argument is looked at before anything opens it: one to read that is no regular file (a
// FIFO, a folder, a device, a socket, nothing, a link to none of them) and one to write that
// stands in place of a FIFO, a folder or a device is refused at once, naming the file and what
// it is (install and apply: the engine's result, 1619 or 1635).
//
// Exit codes: 0 done (install, apply: result 0 or 3010), 1 failed, 2 bad arguments.
#include "package_builder.h"
#include "patch_builder.h"
#include "script_source.h"

#include "machine/machine.h"
#include "machine/regular_file.h"
#include "msi/command_line.h"
#include "msi/guid.h"
#include "msi/installer.h"
#include "msi/sql.h"
#include "text/sql_names.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace msi = bvs::msi;

namespace {

int usage() {
    std::cerr << "usage: kstpkg build SCRIPT OUT.msi --payload DIR\n"
                 "       kstpkg dump FILE [TABLE]\n"
                 "       kstpkg query PRODUCTCODE\n"
                 "       kstpkg install FILE [PROP=VALUE ...] [--trace] [--cancel-at N]\n"
                 "       kstpkg patch OLD.msi NEW.msi OUT.msp [--code GUID]\n"
                 "       kstpkg apply PATCH.msp [PROP=VALUE ...] [--trace] [--cancel-at N]\n"
                 "       kstpkg recover\n";
    return 2;
}

// Splits arguments into the positional ones and the value of the one option `name`; false
// for any other option or an option without its value.
bool readArguments(const std::vector<std::string>& args, std::string_view name, std::string& value,
                   std::vector<std::string>& positional) {
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == name && i + 1 < args.size())
            value = args[++i];
        else if (args[i].rfind("--", 0) == 0)
            return false;
        else
            positional.push_back(args[i]);
    }
    return true;
}

int build(const std::vector<std::string>& args) {
    std::string payload;
    std::vector<std::string> positional;
    if (!readArguments(args, "--payload", payload, positional) || positional.size() != 2 ||
        payload.empty())
        return usage();
    bvs::machine::refuseFileArguments({positional[0]}, {positional[1]});
    kstpkg::buildPackage(kst::source::readScriptSource(positional[0]), payload, positional[1]);
    std::cout << positional[1] << "\n";
    return 0;
}

int dump(const std::vector<std::string>& args) {
    if (args.empty() || args.size() > 2) return usage();
    bvs::machine::refuseFileArguments({args[0]});
    msi::sql::Connection db(args[0], msi::sql::Connection::Mode::ReadOnly);
    std::vector<std::string> tables;
    {
        msi::sql::Statement st(db,
                               "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
        while (st.step())
            tables.push_back(st.text(0));
    }
    if (args.size() == 2) {
        if (std::find(tables.begin(), tables.end(), args[1]) == tables.end()) {
            std::cerr << "kstpkg: " << args[0] << " has no table " << args[1] << "\n";
            return 1;
        }
        tables = {args[1]};
    }
    for (const auto& table : tables) {
        msi::sql::Statement st(db,
                               "SELECT * FROM " + bvs::text::quoteIdent(table) + " ORDER BY rowid");
        std::cout << "Table: " << table << "\n";
        for (int c = 0; c < st.columns(); ++c)
            std::cout << (c ? "\t" : "") << st.columnName(c);
        std::cout << "\n";
        while (st.step()) {
            for (int c = 0; c < st.columns(); ++c) {
                if (c) std::cout << "\t";
                if (st.isBlob(c))
                    std::cout << "<" << st.text(c).size() << " bytes>";
                else
                    std::cout << st.text(c);
            }
            std::cout << "\n";
        }
        std::cout << "\n";
    }
    return 0;
}

int query(const std::vector<std::string>& args) {
    if (args.size() != 1) return usage();
    const int state = msi::MsiQueryProductState(args[0]);
    std::cout << "State: " << state << "\n";
    std::string code, transforms;
    if (msi::MsiGetProductInfo(args[0], "PackageCode", code) == msi::ERROR_SUCCESS)
        std::cout << "PackageCode: " << code << "\n";
    for (unsigned i = 0; msi::MsiEnumPatches(args[0], i, code, transforms) == msi::ERROR_SUCCESS;
         ++i)
        std::cout << "Patch: " << code << "\n";
    return state == msi::INSTALLSTATE_INVALIDARG ? 1 : 0;
}

const char* kindName(unsigned type) {
    static const char* names[] = {"FATALEXIT",   "ERROR",      "WARNING",       "USER",
                                  "INFO",        "FILESINUSE", "RESOLVESOURCE", "OUTOFDISKSPACE",
                                  "ACTIONSTART", "ACTIONDATA", "PROGRESS",      "COMMONDATA",
                                  "INITIALIZE",  "TERMINATE",  "SHOWDIALOG"};
    const unsigned kind = type >> 24;
    return kind < std::size(names) ? names[kind] : "UNKNOWN";
}

// Runs the engine on a package (install) or a patch (apply) with the properties and options.
int run(const std::vector<std::string>& args, bool patch) {
    if (args.empty()) return usage();
    bool trace = false;
    long cancelAt = 0;
    std::string commandLine;
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--trace") {
            trace = true;
            continue;
        }
        if (args[i] == "--cancel-at") {
            if (i + 1 >= args.size()) return usage();
            try {
                cancelAt = std::stol(args[++i]);
            } catch (const std::exception&) {
                return usage();
            }
            if (cancelAt < 1) return usage();
            continue;
        }
        const size_t eq = args[i].find('=');
        if (eq == std::string::npos || eq == 0) return usage();
        if (!commandLine.empty()) commandLine += ' ';
        commandLine += msi::commandLineItem(args[i].substr(0, eq), args[i].substr(eq + 1));
    }
    long seen = 0;
    if (trace || cancelAt)
        msi::MsiSetExternalUI(
            [&](void*, unsigned type, std::string_view text) {
                if (trace) std::cout << kindName(type) << " " << text << "\n";
                return ++seen == cancelAt ? msi::IDCANCEL : msi::IDOK;
            },
            0x7fff, nullptr);
    msi::MsiEnableLog(msi::INSTALLLOGMODE_FATALEXIT | msi::INSTALLLOGMODE_ERROR |
                          msi::INSTALLLOGMODE_WARNING | msi::INSTALLLOGMODE_INFO,
                      [](std::string_view line) { std::cerr << line << "\n"; });
    // The package is a file named on the command line: a relative name lies below the working
    // folder, as any file argument does (the engine itself maps only full paths).
    const std::string package = bvs::machine::isRelativePath(args[0])
                                    ? std::filesystem::absolute(args[0]).string()
                                    : args[0];
    const unsigned code =
        patch ? msi::MsiApplyPatch(package, {}, msi::INSTALLTYPE_DEFAULT, commandLine)
              : msi::MsiInstallProduct(package, commandLine);
    std::cout << code << ": " << msi::statusText(code) << "\n";
    return code == msi::ERROR_SUCCESS || code == msi::ERROR_SUCCESS_REBOOT_REQUIRED ? 0 : 1;
}

// A fresh GUID from the system's random source.
std::string freshGuid() {
    unsigned char bytes[16];
    std::ifstream random("/dev/urandom", std::ios::binary);
    if (!random.read(reinterpret_cast<char*>(bytes), sizeof bytes))
        throw std::runtime_error("no random source for a patch code");
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    char text[39];
    std::snprintf(
        text, sizeof text, "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
        bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8],
        bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

int patch(const std::vector<std::string>& args) {
    std::vector<std::string> positional;
    std::string code;
    if (!readArguments(args, "--code", code, positional) || positional.size() != 3) return usage();
    if (code.empty()) code = freshGuid();
    if (!msi::isGuid(code)) {
        std::cerr << "kstpkg: the patch code is not a GUID: " << code << "\n";
        return 2;
    }
    bvs::machine::refuseFileArguments({positional[0], positional[1]}, {positional[2]});
    kstpkg::buildPatch(positional[0], positional[1], positional[2], code);
    std::cout << positional[2] << "\n";
    return 0;
}

int recover(const std::vector<std::string>& args) {
    if (!args.empty()) return usage();
    msi::MsiEnableLog(msi::INSTALLLOGMODE_INFO,
                      [](std::string_view line) { std::cerr << line << "\n"; });
    int rolledBack = 0;
    const unsigned code = msi::recoverInterruptedInstalls(rolledBack);
    if (code != msi::ERROR_SUCCESS) {
        std::cout << code << ": " << msi::statusText(code) << "\n";
        return 1;
    }
    std::cout << "Rolled back: " << rolledBack << "\n";
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string command = argv[1];
    const std::vector<std::string> args(argv + 2, argv + argc);
    try {
        if (command == "build") return build(args);
        if (command == "dump") return dump(args);
        if (command == "query") return query(args);
        if (command == "install") return run(args, false);
        if (command == "apply") return run(args, true);
        if (command == "patch") return patch(args);
        if (command == "recover") return recover(args);
    } catch (const std::exception& e) {
        std::cerr << "kstpkg: " << e.what() << "\n";
        return 1;
    }
    return usage();
}

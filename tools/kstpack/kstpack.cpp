// kstpack: builds a runnable setup from a script source and a support folder.
//
//   kstpack SCRIPT OUTPUT [--support FOLDER] [--engine KSTSTUB] [--media FOLDER]
//   kstpack --list-statements      prints the reference of every statement (Markdown)
//
// writes OUTPUT (a copy of the engine with the compiled script appended behind its image),
// OUTPUT's base name + ".res" (a 7z archive of FOLDER's files; empty without --support), copies
// kst.lib and the plug-in helper kstplug from the engine's folder beside OUTPUT, and writes the
// empty file data\{ProductGUID} beside it (a setup's sources count as present when its data
// folder holds that file). The engine defaults to the copy of kststub without debug information
// in "stripped" beside kstpack (which the build makes), else the kststub beside kstpack. The
// package (base name + ".msi") is kstpkg's work. Never strip OUTPUT: the script lies behind the
// program image and strip would cut it off.
//
// With --media, every subfolder BLOCK of the media folder becomes the web media archive
// BLOCK.7zip in the folder "web" beside OUTPUT, for the web server: the folder BLOCK itself is its
// one top folder, as the engine expects; a block with a media password (or, without one, the
// "offline" password) is a zip archive with AES-256, since 7z encryption cannot be read back,
// else a 7z archive. The archive's SHA-256 goes into argument 3 of each "Web Media Block"
// statement that names the block, so that the engine checks what it downloads; a hash already
// written there that differs is refused. Media passwords are written scrambled.
//
// The script source is read by the shared reader; tools/script_source/script_source.h
// describes its keys. A script is refused with its source lines when a statement has a name the
// engine does not know, more or fewer argument lines than it takes, or names a page that the
// support folder lacks (statement_check.h), and when it fails the engine's compile check
// (script_check.h). The block is followed by its checksum line, by which the engine refuses a
// damaged script; support files keep their execute bits in the archive.
//
// Every file is looked at before anything is written: the script, the engine and a file of the
// support or media folder that is no regular file (a FIFO, a device, a socket, a link to one or
// to nothing) is refused, and so is a FIFO, a device or a folder where kstpack would write a
// file; the message names the file and what it is.
#include "machine/regular_file.h"
#include "media/media_passphrase.h"
#include "msi/sha256.h"
#include "script/script_block.h"
#include "script_check.h"
#include "script_source.h"
#include "statement_check.h"
#include "statement_reference.h"
#include "system/image_size.h"
#include "text/errors.h"
#include "text/text_helpers.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using kst::source::SourceError;

// The script tables of a source, as the engine reads them from its appended block.
kst::ScriptTables compile(const kst::source::ScriptSource& src) {
    kst::ScriptTables t;
    t.ProductGuid = src.product;
    t.StateGuid = src.state;
    t.Title = src.title;
    t.Publisher = src.publisher;
    t.Contact = src.contact;
    t.HelpLink = src.helpLink;
    t.UpdateInfoAddress = src.updateInfo;
    t.Comments = src.comments;
    t.Version = src.version;
    t.Language = src.language;
    t.LanguageChoice = src.languageChoice;
    t.BuildMode = src.buildMode;
    t.PluginNames = src.plugins;
    for (const auto& [name, value] : src.compilerVariables) {
        t.CompilerVariables.Add(name);
        t.CompilerVariables.Add(value);
    }
    for (const auto& [name, size] : src.componentSizes) {
        t.ComponentSizes.push_back(name);
        t.ComponentSizes.push_back(size);
    }
    for (const auto& [block, password] : src.mediaPasswords) {
        t.MediaPasswords.push_back(block);
        t.MediaPasswords.push_back(kst::ScrambleMediaPassphrase(password));
    }
    for (const auto& entry : src.webMediaFiles)
        for (const auto& part : entry)
            t.WebMediaEntries.Add(part);
    for (size_t i = 0; i < src.statements.size(); ++i) {
        const auto& s = src.statements[i];
        t.StatementNames.Add(s.name);
        t.StatementIds.Add(s.id);
        t.StatementFlags.Add(s.flag);
        t.StatementMediaBlocks.Add(s.media);
        if (s.hasArguments) {
            t.StatementArguments.Add(s.id);
            for (const auto& a : s.arguments)
                t.StatementArguments.Add(a);
        }
        if (!s.package.empty()) {
            t.StatementIdMap.Add(s.package);
            t.StatementIdMap.Add(std::to_string(i));
        }
    }
    return t;
}

// The files and folders below `folder` (recursively, names in order) that go into its archive;
// none for no folder. Anything else below it (a FIFO, a device, a socket, a link to one or to
// nothing) is refused, naming it and what it is: the setup would find no file there.
std::vector<fs::path> archivedEntries(const fs::path& folder) {
    std::vector<fs::path> files;
    if (folder.empty()) return files;
    if (!fs::is_directory(folder)) throw SourceError(folder.string() + ": not a folder");
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        if (!e.is_directory()) bvs::machine::refuseFileArguments({e.path()});
        files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Writes `files` (archivedEntries of `folder`) into a 7z archive, each name relative to `folder`
// after `top` (a folder name + "/", or ""); with a password, a zip archive with AES-256 instead.
// No files give an empty archive, since the engine will not start without one.
void buildArchive(const fs::path& folder, const std::vector<fs::path>& files, const fs::path& out,
                  const std::string& top = "", const std::string& password = "") {
    archive* a = archive_write_new();
    if (password.empty()) {
        archive_write_set_format_7zip(a);
    } else {
        archive_write_set_format_zip(a);
        if (archive_write_set_options(a, "zip:encryption=aes256") != ARCHIVE_OK ||
            archive_write_set_passphrase(a, password.c_str()) != ARCHIVE_OK) {
            archive_write_free(a);
            throw SourceError(out.string() + ": cannot write encrypted archives");
        }
    }
    fs::remove(out);
    if (archive_write_open_filename(a, out.c_str()) != ARCHIVE_OK) {
        std::string msg = archive_error_string(a) ? archive_error_string(a) : "cannot write";
        archive_write_free(a);
        throw SourceError(out.string() + ": " + msg);
    }
    for (const auto& p : files) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, (top + fs::relative(p, folder).generic_string()).c_str());
        const bool dir = fs::is_directory(p);
        archive_entry_set_filetype(e, dir ? AE_IFDIR : AE_IFREG);
        // A program among the files stays one: its execute bits go into the archive.
        const auto exec = fs::status(p).permissions() &
                          (fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec);
        archive_entry_set_perm(e, dir ? 0755 : (0644 | static_cast<mode_t>(exec)));
        std::string data;
        if (!dir) {
            data = bvs::machine::readRegularFile(p);
            archive_entry_set_size(e, static_cast<la_int64_t>(data.size()));
        }
        archive_write_header(a, e);
        if (!data.empty()) archive_write_data(a, data.data(), data.size());
        archive_entry_free(e);
    }
    int rc = archive_write_close(a);
    archive_write_free(a);
    if (rc != ARCHIVE_OK) throw SourceError(out.string() + ": cannot finish the archive");
}

// The web media archives of the media folder's subfolders, written into `web`; each block's
// SHA-256 goes into the "Web Media Block" statements that name it.
void buildMediaArchives(const fs::path& media, const fs::path& web,
                        kst::source::ScriptSource& source) {
    if (!fs::is_directory(media)) throw SourceError(media.string() + ": not a folder");
    std::vector<std::string> passwords;
    for (const auto& [block, password] : source.mediaPasswords) {
        passwords.push_back(block);
        passwords.push_back(password);
    }
    std::vector<fs::path> blocks;
    for (const auto& e : fs::directory_iterator(media))
        if (e.is_directory()) blocks.push_back(e.path());
    std::sort(blocks.begin(), blocks.end());
    fs::create_directories(web);
    for (const fs::path& folder : blocks) {
        const std::string block = folder.filename().string();
        std::string password = kst::FindMediaPassphrase(passwords, block);
        if (password.empty()) password = kst::FindMediaPassphrase(passwords, "offline");
        const fs::path out = web / (block + ".7zip");
        bvs::machine::refuseFileArguments({}, {out});
        buildArchive(folder, archivedEntries(folder), out, block + "/", password);
        const std::string hash = bvs::msi::sha256OfFile(out);
        for (auto& s : source.statements) {
            if (s.name != "Web Media Block" || s.arguments.empty() ||
                !kst::sameText(s.arguments[0], block))
                continue;
            if (s.arguments.size() < 3) s.arguments.resize(3);
            if (s.arguments[2].empty())
                s.arguments[2] = hash;
            else if (!kst::sameText(s.arguments[2], hash))
                source.fail(s.line, "argument 3 is not the SHA-256 of the media archive built "
                                    "for " +
                                        block + " (" + hash + ")");
        }
    }
}

fs::path selfFolder() {
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? fs::path(std::string(buf, static_cast<size_t>(n))).parent_path()
                 : fs::current_path();
}

int usage() {
    std::cerr << "usage: kstpack SCRIPT OUTPUT [--support FOLDER] [--engine KSTSTUB] "
                 "[--media FOLDER]\n"
                 "       kstpack --list-statements\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--list-statements") {
        kstpack::PrintStatementReference(std::cout);
        return 0;
    }
    std::vector<std::string> positional;
    std::string support, engine, media;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--support" && i + 1 < argc)
            support = argv[++i];
        else if (a == "--engine" && i + 1 < argc)
            engine = argv[++i];
        else if (a == "--media" && i + 1 < argc)
            media = argv[++i];
        else if (a.rfind("--", 0) == 0)
            return usage();
        else
            positional.push_back(a);
    }
    if (positional.size() != 2) return usage();
    try {
        kst::source::ScriptSource source = kst::source::readScriptSource(positional[0]);
        const fs::path out = positional[1];
        const fs::path folder = out.has_parent_path() ? out.parent_path() : fs::path(".");
        const std::vector<fs::path> supportFiles = archivedEntries(support);
        if (!media.empty()) buildMediaArchives(media, folder / "web", source);
        const auto faults = kstpack::StatementFaults(
            source, support.empty() ? std::nullopt : std::optional<fs::path>(support));
        if (!faults.empty()) {
            for (const std::string& fault : faults)
                std::cerr << "kstpack: " << fault << "\n";
            return 1;
        }
        kst::ScriptTables tables = compile(source);
        std::ostringstream block;
        kst::WriteScriptBlock(block, tables);
        std::vector<int> lines;
        for (const auto& s : source.statements)
            lines.push_back(s.line);
        if (auto failure = kstpack::CompileCheckFailure(block.str(), lines, positional[0]))
            throw SourceError(*failure + " (the engine's compile check refuses the script: the "
                                         "setup would end with exit code 314)");

        // By default the engine without debug information that the build strips for setups
        // (stripped/ beside kstpack), else the kststub beside kstpack.
        const fs::path lean = selfFolder() / "stripped" / "kststub";
        const fs::path enginePath = !engine.empty()    ? fs::path(engine)
                                    : fs::exists(lean) ? lean
                                                       : selfFolder() / "kststub";
        std::string image = bvs::machine::readRegularFile(enginePath);
        const std::uint64_t imageSize = kst::ModuleImageSize(enginePath.string());
        if (imageSize == 0) throw SourceError(enginePath.string() + ": not an ELF program");
        image.resize(std::min<std::uint64_t>(image.size(), imageSize)); // drop an earlier script

        // Everything written beside the setup, before any of it is: nothing is written through
        // a FIFO, a device or a folder that stands in a file's place.
        const fs::path res = folder / (out.stem().string() + ".res");
        const fs::path marker = folder / "data" / tables.ProductGuid;
        std::vector<fs::path> runtimes;
        std::error_code ec;
        for (const char* runtime : {"kst.lib", "kstplug"}) {
            const fs::path file = enginePath.parent_path() / runtime;
            if (fs::exists(file) && !fs::equivalent(file.parent_path(), folder, ec))
                runtimes.push_back(file);
        }
        std::vector<fs::path> outputs = {out, res, marker};
        for (const fs::path& file : runtimes)
            outputs.push_back(folder / file.filename());
        bvs::machine::refuseFileArguments(runtimes, outputs);

        if (out.has_parent_path()) fs::create_directories(out.parent_path());
        {
            std::ofstream o(out, std::ios::binary | std::ios::trunc);
            o << image << block.str() << kst::ScriptChecksumLine(block.str());
            if (!o.flush()) throw SourceError(out.string() + ": cannot write");
        }
        fs::permissions(out, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);

        for (const fs::path& file : runtimes)
            fs::copy_file(file, folder / file.filename(), fs::copy_options::overwrite_existing);
        buildArchive(support, supportFiles, res);
        fs::create_directories(folder / "data");
        std::ofstream(marker, std::ios::binary | std::ios::app);
        std::cout << out.string() << ": " << tables.StatementNames.Count() << " statements\n";
        return 0;
    } catch (const std::exception& ex) {
        std::cerr << "kstpack: " << ex.what() << "\n";
        return 1;
    }
}

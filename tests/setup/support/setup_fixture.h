// A temporary machine for setup engine tests: its own machine root, its own temporary folder
// (TMPDIR, where the engine makes kst.tmp and its support folders), and helpers that build a
// setup with kstpack from a small script source and run it as a process.
#pragma once

#include "run_process.h"
#include "temp_machine.h"

#include <archive.h>
#include <archive_entry.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace bvs::test {

namespace fs = std::filesystem;

/// Writes `text` into `path`, creating its folder.
inline void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

/// Waits until `done` holds, `tries` times 10 ms at most; whether it holds.
inline bool waitUntil(const std::function<bool()>& done, int tries = 3000) {
    for (int i = 0; i < tries; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

/// The UTF-16LE log file as UTF-8 lines (ASCII text only), with a check of its encoding.
inline std::vector<std::string> readWideLog(const fs::path& path) {
    std::string bytes = readFile(path);
    std::vector<std::string> lines;
    std::string cur;
    EXPECT_EQ(bytes.size() % 2, 0u);
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        EXPECT_EQ(bytes[i + 1], '\0') << "not UTF-16LE at byte " << i;
        char c = bytes[i];
        if (c == '\n') {
            EXPECT_FALSE(cur.empty() || cur.back() != '\r') << "line without CR LF";
            if (!cur.empty() && cur.back() == '\r') cur.pop_back();
            lines.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    EXPECT_TRUE(cur.empty()) << "last line without CR LF";
    return lines;
}

/// Builds an archive at `path` from (name, content) entries; names are taken as written.
inline void writeArchive(const fs::path& path,
                         const std::vector<std::pair<std::string, std::string>>& entries,
                         bool zip = false, const std::string& password = "") {
    archive* a = archive_write_new();
    if (zip) {
        archive_write_set_format_zip(a);
        if (!password.empty()) {
            archive_write_set_options(a, "zip:encryption=aes256");
            archive_write_set_passphrase(a, password.c_str());
        }
    } else {
        archive_write_set_format_7zip(a);
    }
    ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK) << archive_error_string(a);
    for (const auto& [name, content] : entries) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, name.c_str());
        if (content.rfind("->", 0) == 0) {
            archive_entry_set_filetype(e, AE_IFLNK);
            archive_entry_set_symlink(e, content.substr(2).c_str());
            archive_entry_set_perm(e, 0777);
        } else {
            archive_entry_set_filetype(e, AE_IFREG);
            archive_entry_set_perm(e, 0644);
            archive_entry_set_size(e, static_cast<la_int64_t>(content.size()));
        }
        archive_write_header(a, e);
        if (!content.empty() && content.rfind("->", 0) != 0)
            archive_write_data(a, content.data(), content.size());
        archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
}

/// The smallest wizard page: a dialog file with one Next button, which a modal showing needs.
inline const std::string kNextPage = "object Welcome\n"
                                     "  object Next: TButton\n"
                                     "    Tag = 1\n"
                                     "    Caption = 'Next'\n"
                                     "  end\n"
                                     "end\n";

/// A page with the component controls: the component tree and, unless `withList` is false, the
/// component list (Tag 1), the labels of the selected component's description (Tag 2) and size
/// (3), of the space required (4), free (5) and left (6), and a Next button.
inline std::string componentPage(bool withList = true) {
    const char* const list = "  object List: TCheckListBox\n    Left = 240\n    Width = 200\n"
                             "    Height = 80\n    Tag = 1\n  end\n";
    std::string page = "object Components\n  ClientWidth = 480\n  ClientHeight = 320\n"
                       "  object Tree: TTreeView\n    Width = 220\n    Height = 240\n"
                       "    Tag = 1\n  end\n";
    if (withList) page += list;
    page += "  object Description: TStaticText\n    Left = 240\n    Top = 100\n"
            "    Width = 220\n    Height = 30\n    AutoSize = False\n    Tag = 2\n  end\n";
    const char* const labels[] = {"Size", "Required", "Free", "Remaining"};
    for (int i = 0; i < 4; ++i)
        page += std::string("  object ") + labels[i] +
                ": TStaticText\n    Left = 240\n    Top = " + std::to_string(140 + 20 * i) +
                "\n    Tag = " + std::to_string(3 + i) + "\n  end\n";
    return page + "  object Next: TButton\n    Left = 380\n    Top = 280\n    Tag = 1\n  end\n"
                  "end\n";
}

/// The header of a script source.
inline std::string scriptHeader() {
    return "product: {11111111-2222-3333-4444-555555555555}\n"
           "state: {AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}\n"
           "title: BVS\n"
           "version: 1.3.1\n\n";
}

class SetupMachine : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* old = std::getenv("TMPDIR");
        if (old) oldTmp_ = old, hadTmp_ = true;
        if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) oldRuntime_ = runtime;
        renewMachine();
        ::unsetenv("KST_MSGBOX_ANSWERS");
        // The engine's texts follow the user's locale: runs are English unless a test says not.
        for (const char* name : {"LANG", "LC_ALL", "LC_MESSAGES"})
            if (const char* v = std::getenv(name)) oldLocale_.emplace_back(name, v);
        ::setenv("LANG", "C.UTF-8", 1);
        ::unsetenv("LC_ALL");
        ::unsetenv("LC_MESSAGES");
    }
    void TearDown() override {
        if (hadTmp_)
            ::setenv("TMPDIR", oldTmp_.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        for (const char* name : {"LANG", "LC_ALL", "LC_MESSAGES"})
            ::unsetenv(name);
        for (const auto& [name, value] : oldLocale_)
            ::setenv(name.c_str(), value.c_str(), 1);
        if (oldRuntime_)
            ::setenv("XDG_RUNTIME_DIR", oldRuntime_->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
        machine_.reset();
    }

    /// Goes on with a fresh machine root (and temporary folder) in place of the current one.
    void renewMachine() {
        machine_.reset();
        // The machine root is made in the temporary folder the test started with.
        if (hadTmp_)
            ::setenv("TMPDIR", oldTmp_.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        machine_ = std::make_unique<TempMachine>();
        tmp_ = machine_->root() / "Tmp";
        media_ = machine_->root() / "drive_c" / "Media";
        fs::create_directories(tmp_);
        fs::create_directories(media_);
        ::setenv("TMPDIR", tmp_.c_str(), 1);
        // A runtime folder of the machine's own, as a desktop session gives one, so that Qt has
        // no word about the host's (a test that wants none sets the variable empty).
        const fs::path runtime = machine_->root() / "runtime";
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }

    /// Runs kstpack on a script source; `support` files go into the support archive (without
    /// `withSupport` kstpack makes an empty one).
    ProcessResult pack(const std::string& source,
                       const std::vector<std::pair<std::string, std::string>>& support,
                       bool withSupport = true, const std::string& name = "setup") {
        const fs::path src = machine_->root() / "script.kst";
        writeFile(src, source);
        const fs::path supportDir = machine_->root() / "support";
        fs::create_directories(supportDir);
        for (const auto& [file, text] : support)
            writeFile(supportDir / file, text);
        std::vector<std::string> args = {src.string(), (media_ / name).string()};
        if (withSupport) args.insert(args.end(), {"--support", supportDir.string()});
        if (!engine_.empty()) {
            // kstpack copies the archive library from the engine's folder, which holds none.
            args.insert(args.end(), {"--engine", engine_});
            fs::copy_file(fs::path(BVS_BIN_DIR) / "kst.lib", media_ / "kst.lib",
                          fs::copy_options::overwrite_existing);
        }
        return runProcess(std::string(BVS_BIN_DIR) + "/kstpack", args);
    }

    /// Builds a setup of the minimal script whose support archive is missing.
    void packWithoutArchive() {
        ASSERT_EQ(pack(scriptHeader(), {}, false).exitCode, 0);
        fs::remove(media_ / "setup.res");
    }

    /// Runs the built setup with `args`.
    ProcessResult run(const std::vector<std::string>& args, const std::string& name = "setup") {
        return runProcess((media_ / name).string(), args);
    }

    fs::path logPath() const { return machine_->root() / "setup.log"; }
    std::string logArg() const { return "/l=" + logPath().string(); }

    std::unique_ptr<TempMachine> machine_;
    fs::path tmp_;       ///< the engine's temporary folder
    fs::path media_;     ///< where the built setup lies (C:\Media)
    std::string engine_; ///< the engine kstpack builds on; empty: kststub

  private:
    std::string oldTmp_;
    bool hadTmp_ = false;
    std::optional<std::string> oldRuntime_; ///< XDG_RUNTIME_DIR before the test
    std::vector<std::pair<std::string, std::string>>
        oldLocale_; ///< locale variables before the test
};

/// One statement paragraph of a script source.
inline std::string st(const std::string& name, const std::vector<std::string>& args = {},
                      const std::string& flag = "") {
    std::string s = "statement: " + name + "\n";
    if (!flag.empty()) s += "flag: " + flag + "\n";
    for (const auto& a : args)
        s += a.empty() ? "|\n" : "| " + a + "\n";
    return s + "\n";
}

/// A statement of a script source: its name, its flag and its arguments.
struct SourceStatement {
    std::string name;
    std::vector<std::string> arguments;
    std::string flag = "";
};

/// The paragraphs of `statements` after `header`; `lineOf` receives the source line of each.
inline std::string sourceOf(const std::vector<SourceStatement>& statements,
                            std::vector<int>* lineOf = nullptr,
                            const std::string& header = scriptHeader()) {
    std::string text = header;
    int line = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
    for (const SourceStatement& s : statements) {
        if (lineOf) lineOf->push_back(line);
        std::string paragraph = "statement: " + s.name + "\n";
        if (!s.flag.empty()) paragraph += "flag: " + s.flag + "\n";
        for (const std::string& a : s.arguments)
            paragraph += (a.empty() ? "|" : "| " + a) + "\n";
        text += paragraph + "\n";
        line += static_cast<int>(std::count(paragraph.begin(), paragraph.end(), '\n')) + 1;
    }
    return text;
}

inline std::string set(const std::string& name, const std::string& value) {
    return st("Set Variable", {name, value});
}

/// Appends one line to C:\out.txt.
inline std::string out(const std::string& line) {
    return st("Write to Text File", {"C:\\out.txt", line, "FALSE"});
}

inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        result.push_back(l);
    }
    return result;
}

/// A machine on which scripts run and write what they computed into C:\out.txt with "Write to
/// Text File", one line per result, for the test to read back.
class ScriptMachine : public SetupMachine {
  protected:
    /// Builds the setup from the statements and runs it with `args`.
    ProcessResult runScript(const std::string& statements,
                            const std::vector<std::string>& args = {"/s"},
                            const std::string& header = scriptHeader(),
                            std::vector<std::pair<std::string, std::string>> support = {}) {
        support.push_back({"Welcome.dfm", kNextPage});
        support.push_back({"Welcome.dfm.kstf", ""});
        const ProcessResult packed = pack(header + statements, support);
        EXPECT_EQ(packed.exitCode, 0) << packed.err;
        writeFile(media_ / "setup.msi", "package");
        std::error_code ec;
        fs::remove(outPath(), ec);
        return run(args);
    }
    fs::path outPath() const { return machine_->root() / "drive_c" / "out.txt"; }
    std::vector<std::string> output() const { return lines(readFile(outPath())); }
};

/// A ScriptMachine whose setups run as the machine's user "alice" (BVS_USER), so that a test
/// knows the user's name and folders beforehand.
class ScriptMachineAsAlice : public ScriptMachine {
  protected:
    void SetUp() override {
        ScriptMachine::SetUp();
        ::setenv("BVS_USER", "alice", 1);
    }
    void TearDown() override {
        ::unsetenv("BVS_USER");
        ScriptMachine::TearDown();
    }
};

} // namespace bvs::test

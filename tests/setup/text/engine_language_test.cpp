// The engine as a process: its texts come from the language file behind kst.lib in the user's
// language, and a script that fails its compile check ends with 314 (seen as 58) before any
// statement runs, leaving the support folder behind; kstpack refuses such a script with its line.
#include "script/script_block.h"
#include "setup_fixture.h"
#include "system/image_size.h"

#include <algorithm>
#include <sstream>

using namespace bvs::test;

namespace {

/// The bytes of the shipped language file, which the build appends behind kst.lib's image.
std::string shippedLanguageFile() {
    return readFile(fs::path(BVS_SOURCE_DIR) / "data/setup/language.loc");
}

/// One block of the language file whose line n reads tag + "-" + n.
std::string block(const std::string& tag) {
    std::string out;
    for (int n = 1; n <= 115; ++n)
        out += tag + "-" + std::to_string(n) + "\r\n";
    return out;
}

class EngineLanguage : public SetupMachine {
  protected:
    /// Replaces what lies behind the image of the setup's kst.lib by `language`.
    void setLanguageFile(const std::string& language) {
        const fs::path lib = media_ / "kst.lib";
        if (image_.empty()) {
            image_ = readFile(lib);
            const std::string shipped = shippedLanguageFile();
            ASSERT_TRUE(image_.size() > shipped.size() &&
                        image_.compare(image_.size() - shipped.size(), shipped.size(), shipped) ==
                            0)
                << "kst.lib does not end with the shipped language file";
            image_.resize(image_.size() - shipped.size());
        }
        writeFile(lib, image_ + language);
    }
    /// Runs the setup built without a support archive: the road stops at "resource not found".
    std::string missingResourceMessage(const char* lang) {
        ::setenv("LANG", lang, 1);
        ProcessResult r = run({});
        EXPECT_EQ(r.exitCode, 14) << r.err;
        return r.err;
    }
    std::string image_; ///< kst.lib's program image, without anything behind it
};

TEST_F(EngineLanguage, MessagesFollowTheUserLocale) {
    packWithoutArchive();
    struct Case {
        const char* lang;
        const char* text;
    };
    const Case cases[] = {
        {"de_DE.UTF-8", "MessageBox [Kestrane Wizard]: Setup-Ressource nicht gefunden"},
        {"fr_FR.UTF-8", "MessageBox [Kestrane Wizard]: Ressource d'installation introuvable"},
        {"it_IT.UTF-8", "MessageBox [Kestrane Wizard]: Setup resource not found"},
        {"C.UTF-8", "MessageBox [Kestrane Wizard]: Setup resource not found"},
    };
    for (const Case& c : cases) {
        const std::string err = missingResourceMessage(c.lang);
        EXPECT_NE(err.find(c.text), std::string::npos) << c.lang << ": " << err;
    }
}

TEST_F(EngineLanguage, LanguageFileBehindTheLibraryIsWhatCounts) {
    packWithoutArchive();
    setLanguageFile(block("EN") + "German\r\n" + block("DE"));
    EXPECT_NE(missingResourceMessage("de_AT.UTF-8").find("]: DE-2. The support archive "),
              std::string::npos);
    // Nothing behind the image: the built-in English texts stay.
    setLanguageFile("");
    EXPECT_NE(missingResourceMessage("de_DE.UTF-8").find("]: Setup resource not found"),
              std::string::npos);
    // A cut-short block changes nothing.
    setLanguageFile(block("EN").substr(0, 300));
    EXPECT_NE(missingResourceMessage("de_DE.UTF-8").find("]: Setup resource not found"),
              std::string::npos);
}

const SourceStatement kIf = {"If", {"TARGETDIR", "0", "x", "FALSE"}};
const SourceStatement kEnd = {"End", {}};
const SourceStatement kDialog = {"Display Dialog", {"Welcome", "WIZARD", "TRUE", "", "", ""}};
const std::vector<std::pair<std::string, std::string>> kWelcomePage = {{"Welcome.dfm", kNextPage},
                                                                       {"Welcome.dfm.kstf", ""}};

/// Replaces the script behind the built setup by its statements plus `more`, written by the
/// engine's own writer with its checksum line: a script that kstpack would refuse.
void appendStatements(const fs::path& setup, const std::vector<SourceStatement>& more) {
    const std::string bytes = readFile(setup);
    const auto image = static_cast<size_t>(kst::ModuleImageSize(setup.string()));
    ASSERT_GT(image, 0u);
    std::istringstream in(bytes.substr(image));
    kst::ScriptTables t;
    kst::ReadScriptBlock(in, t);
    for (const SourceStatement& s : more) {
        const std::string id = "{00000000-0000-0000-0000-0000000000" +
                               std::to_string(10 + t.StatementNames.Count()) + "}";
        t.StatementNames.Add(s.name);
        t.StatementIds.Add(id);
        t.StatementFlags.Add(s.flag);
        t.StatementMediaBlocks.Add("");
        t.StatementArguments.Add(id);
        for (const std::string& a : s.arguments)
            t.StatementArguments.Add(a);
    }
    std::ostringstream out;
    kst::WriteScriptBlock(out, t);
    writeFile(setup, bytes.substr(0, image) + out.str() + kst::ScriptChecksumLine(out.str()));
}

class CompileCheckRun : public SetupMachine {};

TEST_F(CompileCheckRun, FailingScriptsEndWith314BeforeAnyStatement) {
    struct Case {
        const char* what;
        std::vector<SourceStatement> statements;
        const char* message; ///< the check's message, in the log
    };
    const Case cases[] = {
        {"unbalanced blocks", {kIf}, "Insufficient END statements"},
        {"unknown label", {{"GoTo Label", {"nowhere"}}}, "LABEL undefined: nowhere"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(pack(scriptHeader(), {{"readme.txt", "x"}}).exitCode, 0) << c.what;
        appendStatements(media_ / "setup", c.statements);
        writeFile(media_ / "setup.msi", "package");
        ProcessResult r = run({logArg()});
        EXPECT_EQ(r.exitCode, 314 & 0xff) << c.what << ": " << r.err;
        EXPECT_EQ(r.err.find("MessageBox"), std::string::npos) << r.err;
        // No box, but the reason in the log.
        const std::vector<std::string> log = readWideLog(logPath());
        ASSERT_GE(log.size(), 2u);
        EXPECT_EQ(log[log.size() - 2], "    <CompileScript>") << c.what;
        EXPECT_EQ(log.back(),
                  std::string("      The script fails its compile check: ") + c.message);
        // No clean-up: the support folder with its files stays.
        EXPECT_TRUE(fs::exists(tmp_ / "kst1" / "readme.txt")) << c.what;
        fs::remove_all(tmp_ / "kst1");
    }
}

TEST_F(CompileCheckRun, KstpackRefusesWhatTheCheckRefusesWithTheLine) {
    struct Case {
        const char* what;
        std::vector<SourceStatement> statements;
        size_t failing; ///< the statement whose line the refusal names
        std::string message;
    };
    const SourceStatement label = {"Label", {"again"}};
    const Case cases[] = {
        {"one End too few: the block left open",
         {kIf, kIf, kEnd},
         0,
         "Insufficient END statements"},
        {"one End too many", {{"Comment", {"x"}}, kEnd}, 1, "Too many END statements"},
        {"wizard loop without End",
         {{"Wizard Loop", {}}, kDialog},
         0,
         "Insufficient END statements"},
        {"label in a block",
         {kIf, label, kEnd},
         1,
         "LABEL statements cannot be nested inside loops/conditionals"},
        {"label twice", {label, {"Label", {"AGAIN"}}}, 1, "LABEL re-defined: AGAIN"},
        {"jump to nowhere", {{"GoTo Label", {"nowhere"}}}, 0, "LABEL undefined: nowhere"},
        {"variable set only later",
         {{"Convert Path", {"MYVAR", "FALSE"}}, {"Set Variable", {"MYVAR", "1"}}},
         0,
         "Variable not defined: MYVAR"},
        {"other statements in a wizard loop",
         {{"Wizard Loop", {}}, kDialog, {"Set Variable", {"X", "1"}}, kEnd},
         2,
         "Statements other than DISPLAY DIALOG not allowed inside WIZARD LOOP"},
        {"dialog without a name",
         {{"Display Dialog", {"", "R", "TRUE", "", "", ""}}},
         0,
         "Dialog name not specified"},
        {"no target folder",
         {{"Install Files", {"src", "*.*", "", ""}}},
         0,
         "A target folder must be specified for files that are being installed. The value "
         "$TARGETDIR$ represents the destination folder chosen by the user."},
    };
    for (const Case& c : cases) {
        std::vector<int> lines;
        const std::string source = sourceOf(c.statements, &lines);
        fs::remove(media_ / "setup");
        ProcessResult r = pack(source, kWelcomePage);
        EXPECT_EQ(r.exitCode, 1) << c.what;
        const std::string expected =
            "script.kst:" + std::to_string(lines[c.failing]) + ": " + c.message + " (";
        EXPECT_NE(r.err.find(expected), std::string::npos)
            << c.what << ": expected " << expected << "\n"
            << r.err;
        EXPECT_NE(r.err.find("314"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(media_ / "setup")) << c.what;
    }

    // Commented-out statements take no part; a wizard loop of dialogs and comments passes.
    const std::string fine = sourceOf({{"If", {"NOWHERE", "0", "x"}, "C"},
                                       {"Wizard Loop", {}},
                                       kDialog,
                                       {"Comment", {"x"}},
                                       kEnd});
    ProcessResult r = pack(fine, kWelcomePage);
    EXPECT_EQ(r.exitCode, 0) << r.err;
}

} // namespace

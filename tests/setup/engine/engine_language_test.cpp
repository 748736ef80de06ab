// The engine as a process: its texts come from the language file behind kst.lib in the user's
// language, and a script that fails its compile check ends with 314 (seen as 58) before any
// statement runs, leaving the support folder behind.
#include "setup_fixture.h"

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
    ASSERT_EQ(pack(scriptHeader(), {}, false).exitCode, 0);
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
    ASSERT_EQ(pack(scriptHeader(), {}, false).exitCode, 0);
    setLanguageFile(block("EN") + "German\r\n" + block("DE"));
    EXPECT_NE(missingResourceMessage("de_AT.UTF-8").find("]: DE-2\n"), std::string::npos);
    // Nothing behind the image: the built-in English texts stay.
    setLanguageFile("");
    EXPECT_NE(missingResourceMessage("de_DE.UTF-8").find("]: Setup resource not found"),
              std::string::npos);
    // A cut-short block changes nothing.
    setLanguageFile(block("EN").substr(0, 300));
    EXPECT_NE(missingResourceMessage("de_DE.UTF-8").find("]: Setup resource not found"),
              std::string::npos);
}

class CompileCheckRun : public SetupMachine {};

TEST_F(CompileCheckRun, FailingScriptsEndWith314BeforeAnyStatement) {
    struct Case {
        const char* what;
        std::string statements;
    };
    const Case cases[] = {
        {"unbalanced blocks", "statement: If\n| TARGETDIR\n| 0\n| x\n"},
        {"unknown label", "statement: GoTo Label\n| nowhere\n"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(pack(scriptHeader() + c.statements, {{"readme.txt", "x"}}).exitCode, 0) << c.what;
        writeFile(media_ / "setup.msi", "package");
        ProcessResult r = run({logArg()});
        EXPECT_EQ(r.exitCode, 314 & 0xff) << c.what << ": " << r.err;
        EXPECT_EQ(r.err.find("MessageBox"), std::string::npos) << r.err;
        const std::vector<std::string> log = readWideLog(logPath());
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back(), "    <CompileScript>") << c.what;
        // No clean-up: the support folder with its files stays.
        EXPECT_TRUE(fs::exists(tmp_ / "kst1" / "readme.txt")) << c.what;
        fs::remove_all(tmp_ / "kst1");
    }
}

} // namespace

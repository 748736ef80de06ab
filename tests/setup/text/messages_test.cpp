// The message table and the language file: the built-in texts, the line-to-entry mapping of a
// block, the choice of block by the user's locale, incomplete blocks, the language-name and
// identifier table, and the wizard caption.
#include "text/messages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

using namespace kst;
namespace fs = std::filesystem;

namespace {

/// Sets the locale variables for one test and puts the old ones back.
class LocaleEnv {
  public:
    LocaleEnv(const char* lang, const char* lcMessages = nullptr, const char* lcAll = nullptr) {
        for (const char* name : {"LANG", "LC_MESSAGES", "LC_ALL"}) {
            const char* v = std::getenv(name);
            saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
        }
        set("LANG", lang);
        set("LC_MESSAGES", lcMessages);
        set("LC_ALL", lcAll);
    }
    ~LocaleEnv() {
        for (const auto& [name, value] : saved_)
            set(name.c_str(), value ? value->c_str() : nullptr);
    }

  private:
    static void set(const char* name, const char* value) {
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

/// One block whose line n reads tag + "-" + n.
std::string block(const std::string& tag, int lines = kLanguageBlockLines) {
    std::string out;
    for (int n = 1; n <= lines; ++n)
        out += tag + "-" + std::to_string(n) + "\r\n";
    return out;
}

class StubTextTest : public ::testing::Test {
  protected:
    void SetUp() override {
        RestoreBuiltInMessages();
        file_ = fs::temp_directory_path() / ("kst-lang-" + std::to_string(::getpid()) + ".loc");
    }
    void TearDown() override {
        RestoreBuiltInMessages();
        fs::remove(file_);
        CaptionTitle.clear();
        WizardCaptionPlain = false;
    }
    void write(const std::string& text) { std::ofstream(file_, std::ios::binary) << text; }
    /// The three-language fixture: an English first block, then German and French.
    std::string fixture() {
        return block("EN") + "German\r\n" + block("DE") + "French\r\n" + block("FR");
    }
    fs::path file_;
};

TEST_F(StubTextTest, BuiltInTexts) {
    EXPECT_EQ(StubMessages[2], "Setup resource not found");
    EXPECT_EQ(StubMessages[5], "Runtime error in install: ");
    EXPECT_EQ(StubMessages[30], "");
    EXPECT_EQ(StubMessages[66], "Kestrane Wizard");
    EXPECT_EQ(StubMessages[70], " Proxy Information (optional) ");
    EXPECT_EQ(StubMessages[94], "Entire feature will be &unavailable");
}

TEST_F(StubTextTest, BlockLinesMapToEntries) {
    LocaleEnv env("en_US.UTF-8");
    write(block("L"));
    LoadLanguageFile(file_);
    struct Case {
        int entry, line;
    };
    const Case cases[] = {
        {1, 1},   {22, 22}, {66, 23},  {67, 24},  {82, 39},  {23, 40}, {83, 41},
        {84, 42}, {24, 43}, {29, 48},  {85, 49},  {89, 53},  {30, 54}, {64, 88},
        {90, 89}, {91, 90}, {65, 112}, {92, 113}, {94, 115},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StubMessages[c.entry], "L-" + std::to_string(c.line)) << c.entry;
    // Lines 91 to 111 never reach the table.
    for (int e = 1; e <= 94; ++e)
        for (int line = 91; line <= 111; ++line)
            EXPECT_NE(StubMessages[e], "L-" + std::to_string(line));
}

TEST_F(StubTextTest, BlockChosenByUserLocale) {
    struct Case {
        const char* lang;
        const char* lcMessages;
        const char* lcAll;
        const char* tag;
    };
    const Case cases[] = {
        {"de_DE.UTF-8", nullptr, nullptr, "DE"},
        {"de_AT.UTF-8", nullptr, nullptr, "DE"}, // Austrian German through the language's name
        {"fr_CA.UTF-8", nullptr, nullptr, "FR"},
        {"it_IT.UTF-8", nullptr, nullptr, "FR"}, // no Italian block: the last block stays
        {"en_US.UTF-8", nullptr, nullptr, "FR"}, // no English named block either
        {"en_GB.UTF-8", nullptr, nullptr, "FR"}, // British English has no name
        {"C", "de_DE.UTF-8", nullptr, "DE"},     // LC_MESSAGES before LANG
        {"de_DE.UTF-8", "fr_FR", "it_IT", "FR"}, // LC_ALL before both: Italian, last block
        {"fr_FR.UTF-8", "de_DE.UTF-8", nullptr, "DE"},
    };
    for (const Case& c : cases) {
        LocaleEnv env(c.lang, c.lcMessages, c.lcAll);
        RestoreBuiltInMessages();
        write(fixture());
        LoadLanguageFile(file_);
        EXPECT_EQ(StubMessages[67], std::string(c.tag) + "-24") << c.lang;
    }
}

TEST_F(StubTextTest, FirstBlockAloneAndEnglishBlock) {
    LocaleEnv env("de_DE.UTF-8");
    write(block("ONLY"));
    LoadLanguageFile(file_);
    EXPECT_EQ(StubMessages[2], "ONLY-2");
    // A named English block wins over a later German one for an American user.
    LocaleEnv us("en_US.UTF-8");
    write(block("X") + "english\r\n" + block("EN") + "German\r\n" + block("DE"));
    LoadLanguageFile(file_);
    EXPECT_EQ(StubMessages[2], "EN-2");
}

TEST_F(StubTextTest, IncompleteBlocksAreIgnored) {
    LocaleEnv env("de_DE.UTF-8");
    write(block("EN") + "German\r\n" + block("DE", 40));
    LoadLanguageFile(file_);
    EXPECT_EQ(StubMessages[2], "EN-2"); // the cut-short German block changed nothing
    EXPECT_EQ(StubMessages[67], "EN-24");
    write(block("EN") + "\r\n"); // a stray line after the last block
    RestoreBuiltInMessages();
    LoadLanguageFile(file_);
    EXPECT_EQ(StubMessages[2], "EN-2");
    write(block("EN", 114)); // even the first block incomplete: built-in texts stay
    RestoreBuiltInMessages();
    LoadLanguageFile(file_);
    EXPECT_EQ(StubMessages[2], "Setup resource not found");
    RestoreBuiltInMessages();
    LoadLanguageFile(file_.string() + ".missing");
    EXPECT_EQ(StubMessages[2], "Setup resource not found");
}

TEST_F(StubTextTest, LanguageTable) {
    struct NameCase {
        const char* name;
        const char* id;
    };
    const NameCase names[] = {
        {"German", "1031"},
        {"GERMAN", "1031"},
        {"portugese (brazil)", "1046"},
        {"Portuguese (Brazil)", "1033"},
        {"Portugese(Brazil)", "1033"},
        {"Spanish", "3082"},
        {"Chinese (PRC)", "2052"},
        {"Klingon", "1033"},
        {"Basque", "1069"},
        {"English", "1033"},
    };
    for (const NameCase& c : names)
        EXPECT_EQ(LanguageNameToLCID(c.name), c.id) << c.name;
    struct IdCase {
        unsigned id;
        const char* name;
    };
    const IdCase ids[] = {
        {1031, "German"},
        {3079, "German"},
        {2057, ""},
        {1033, "English"},
        {1046, "Portugese (Brazil)"},
        {2070, "Portugese (Portugal)"},
        {1034, "Spanish"},
        {3084, "French"},
        {3076, ""},
        {0, ""},
        {1026, ""},
    };
    for (const IdCase& c : ids)
        EXPECT_EQ(LCIDToLanguageName(c.id), c.name) << c.id;
}

TEST_F(StubTextTest, LocaleNames) {
    struct Case {
        const char* locale;
        unsigned id;
    };
    const Case cases[] = {
        {"de_DE.UTF-8", 1031}, {"de_AT", 3079}, {"de", 1031}, {"de_BE.UTF-8@euro", 1031},
        {"pt_BR.UTF-8", 1046}, {"pt_PT", 2070}, {"C", 1033},  {"POSIX", 1033},
        {"C.UTF-8", 1033},     {"xx_YY", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LocaleNameToLangID(c.locale), c.id) << c.locale;
}

TEST_F(StubTextTest, WizardCaption) {
    CaptionTitle = "bvsweb";
    EXPECT_EQ(GetWizardCaption(), "bvsweb - Kestrane Wizard");
    WizardCaptionPlain = true;
    EXPECT_EQ(GetWizardCaption(), "bvsweb");
    WizardCaptionPlain = false;
    CaptionTitle.clear();
    EXPECT_EQ(GetWizardCaption(), "Kestrane Wizard");
    EXPECT_EQ(GetWizardCaptionSuffix(), " - Kestrane Wizard");
}

} // namespace

namespace {

// The language file that ships with the engine: each named block lands on its entries.
TEST_F(StubTextTest, ShippedLanguageFile) {
    const fs::path shipped = fs::path(BVS_SOURCE_DIR) / "data/setup/language.loc";
    struct Case {
        const char* lang;
        int entry;
        const char* text;
    };
    const Case cases[] = {
        {"de_DE.UTF-8", 67,
         "Kestrane bereitet den Kestrane-Assistenten vor, der diese Anwendung installieren wird. "
         "Bitte warten."},
        {"de_CH.UTF-8", 2, "Setup-Ressource nicht gefunden"},
        {"fr_FR.UTF-8", 66, "Assistant Kestrane"},
        {"fr_FR.UTF-8", 94, "La fonctionnalité entière sera &indisponible"},
        {"en_US.UTF-8", 67,
         "Kestrane is preparing the Kestrane Wizard which will install this application. Please "
         "wait."},
        {"it_IT.UTF-8", 5,
         "Runtime error in install: "}, // no Italian block: the English block at the end stays
    };
    for (const Case& c : cases) {
        LocaleEnv env(c.lang);
        RestoreBuiltInMessages();
        SetStubMessage(c.entry, "unchanged");
        LoadLanguageFile(shipped);
        EXPECT_EQ(StubMessage(c.entry), c.text) << c.lang;
    }
    // The English blocks carry exactly the built-in texts.
    LocaleEnv env("en_US.UTF-8");
    RestoreBuiltInMessages();
    const auto builtIn = StubMessages;
    for (int e = 1; e <= 94; ++e)
        SetStubMessage(e, "x");
    LoadLanguageFile(shipped);
    EXPECT_EQ(StubMessages, builtIn);
}

} // namespace

// Compile-time helpers and localisation: defined references, legal file names, compiler
// variables, the three localisation modes over translation tables, and the date and time texts.
#include "script/compile_check.h"
#include "script/localization.h"
#include "script/predefined_variables.h"
#include "state/variables.h"

#include <gtest/gtest.h>

using namespace kst;

namespace {

TEST(LocalizeTest, DefinedReferences) {
    ClearVariables();
    SetVariable("TARGETDIR", "", "t");
    struct Case {
        const char* text;
        bool loose;
        bool defined;
    };
    const Case cases[] = {
        {"$TARGETDIR$", false, true}, {"$targetdir$", true, true},
        {"$NOPE$", true, false},      {"TARGETDIR", false, true},
        {"literal", true, true},      {"literal", false, false},
        {"$TARGETDIR", false, false}, {"", true, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsDefinedReference(c.text, c.loose), c.defined) << c.text << c.loose;
    ClearVariables();
}

TEST(LocalizeTest, LegalFileNames) {
    struct Case {
        const char* text;
        bool legal;
    };
    const Case cases[] = {
        {"media1", true},
        {"C:\\web\\media1", true},
        {"", true},
        {"a*b", false},
        {"a?b", false},
        {"a\"b", false},
        {"a<b", false},
        {"a|b", false},
        {"dir\\a>b", false},
        {"web/media1", false},
        {"C:\\web\\a/../../b", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsLegalFileName(c.text), c.legal) << c.text;
}

TEST(LocalizeTest, CompilerVariables) {
    const std::vector<std::string> pairs = {"PRODUCT", "BVS",        "product", "second",
                                            "REF",     "#PRODUCT#$", "DEEP",    "#PRODUCT#"};
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"no hash", "no hash"},     {"#PRODUCT# Server", "BVS Server"},
        {"#product#", "BVS"},       // any case; the first pair of a name decides
        {"#REF#", "BVS$"},          // a result holding "$" is expanded again
        {"#LOCMODE#", "#LOCMODE#"}, // absent names stay
        {"x#DEEP#", "x#PRODUCT#"},  // no "$" in the result: not expanded again
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExpandCompilerVariables(c.in, pairs), c.out) << c.in;
}

TEST(LocalizeTest, LocalisationModes) {
    TranslationTables tables;
    tables.keys = {"{AAAA}", "", "{CODEGEAR$BBBB$CODEGEAR}", ""}; // parallel to the text tables
    tables.originals = {"Welcome", "Next", "Old text", "Other"};
    tables.translations = {"Willkommen", "Weiter", "Alter Text #PRODUCT#", "Anderes"};
    const std::vector<std::string> vars = {"PRODUCT", "BVS"};
    struct Case {
        const char* text;
        const char* key;
        int n;
        const char* mode;
        const char* out;
    };
    const Case cases[] = {
        {"Welcome", "{AAAA}", 1, "#LOCMODE#", "Willkommen"}, // full localisation
        {"Next", "{aaaa}", 2, "", "Weiter"},                 // keys without regard to case
        {"Changed", "{AAAA}", 1, "NEWONLY", "Changed"},      // edited after translation: kept
        {"Welcome", "{AAAA}", 1, "newonly", "Willkommen"},   // unchanged: translated
        {"welcome", "{AAAA}", 1, "NEWONLY", "welcome"},      // compared with case
        {"Welcome", "{AAAA}", 1, "VARSONLY", "Welcome"},     // only marked keys in this mode
        {"Old text", "{CODEGEAR$BBBB$CODEGEAR}", 1, "VarsOnly", "Alter Text BVS"},
        {"Welcome", "{CCCC}", 1, "", "Welcome"},                     // no key
        {"Past end", "{CODEGEAR$BBBB$CODEGEAR}", 5, "", "Past end"}, // beyond the table
    };
    for (const Case& c : cases)
        EXPECT_EQ(LocalizeArgument(c.text, c.key, c.n, c.mode, tables, vars), c.out)
            << c.text << " " << c.mode;
    EXPECT_EQ(LocalizeArgument("Welcome", "{AAAA}", 1, "", TranslationTables{}, vars), "Welcome");
}

TEST(LocalizeTest, DateAndTimeTexts) {
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 11;
    t.tm_mday = 4;
    t.tm_hour = 15;
    t.tm_min = 4;
    t.tm_sec = 5;
    EXPECT_EQ(ShortDateText(t), "12/4/2026");
    EXPECT_EQ(LongTimeText(t), "3:04:05 PM");
    t.tm_hour = 0;
    EXPECT_EQ(LongTimeText(t), "12:04:05 AM");
    t.tm_hour = 12;
    EXPECT_EQ(LongTimeText(t), "12:04:05 PM");
}

} // namespace

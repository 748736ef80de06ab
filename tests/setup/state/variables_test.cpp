// The variable store: definition and lookup, the two error texts, the silent-mode override
// rule, expansion (order, case, repeated passes, $NEWLINE$, paths, quoting, self-reference)
// and the comma text handed to plug-ins.
#include "state/variables.h"
#include "system/startup_values.h"
#include "text/errors.h"

#include <gtest/gtest.h>

using namespace kst;

namespace {

// Fixture for tests that share the engine's global variable store, the command-line overrides, the
// recorded properties and the silent flag. Each test starts from an empty store so that values set
// by one case cannot leak into another.
class VariablesTest : public ::testing::Test {
  protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    // Runs both before and after each test, so a test that fails partway still leaves the next one
    // an empty store in interactive mode.
    static void reset() {
        ClearVariables();
        CommandLineOverrides.clear();
        RecordedProperties.clear();
        SilentMode = false;
    }
};

// Names are stored upper-cased, and lookups accept any case. A second SetVariable on a defined
// name assigns rather than appends, so VariableNames keeps one entry. An empty name adds nothing.
TEST_F(VariablesTest, NamesAreUpperCasedAndFoundInAnyCase) {
    SetVariable("targetdir", "C:\\App", "Initialization");
    EXPECT_EQ(VariableNames.back(), "TARGETDIR");
    EXPECT_EQ(GetVariable("TargetDir"), "C:\\App");
    EXPECT_TRUE(VariableExists("TARGETdir"));
    SetVariable("TARGETDIR", "D:\\", "x"); // defined: assigned, not added again
    EXPECT_EQ(VariableNames.size(), 1u);
    EXPECT_EQ(GetVariable("targetdir"), "D:\\");
    SetVariable("", "ignored", "x");
    EXPECT_EQ(VariableNames.size(), 1u);
}

// The two texts differ in case: the get error repeats the name as passed ("NoSuch"), while the set
// error shows it upper-cased ("NOSUCH"). FAIL after each call catches a call that returns instead
// of throwing.
TEST_F(VariablesTest, UndefinedNamesRaiseTheTableTexts) {
    try {
        GetVariable("NoSuch");
        FAIL();
    } catch (const EngineError& e) {
        EXPECT_STREQ(e.what(), "Attempting to get value of undefined variable NoSuch");
    }
    try {
        AssignVariable("NoSuch", "1", "x");
        FAIL();
    } catch (const EngineError& e) {
        EXPECT_STREQ(e.what(), "Attempting to set value of undefined variable NOSUCH");
    }
}

// The override list is read as name/value pairs. For example, {"X","PORT","PORT","81"} pairs X
// with PORT and PORT with 81, so PORT ends up overridden.
TEST_F(VariablesTest, OverridesHoldInSilentRunsOnly) {
    struct Case {
        bool silent;
        std::vector<std::string> overrides;
        std::string source;
        std::string expected;
    };
    const Case cases[] = {
        {true, {"PORT", "81"}, "Set Variable Action", "81"},  // silent: the command line stands
        {false, {"PORT", "81"}, "Set Variable Action", "80"}, // interactive: the script wins
        {true,
         {"PORT", "81"},
         std::string(kInjectOverrideSource),
         "80"}, // the injection itself assigns
        {true,
         {"X", "PORT", "PORT", "81"},
         "Set Variable Action",
         "81"},                                              // a value match first, then a name
        {true, {"X", "PORT"}, "Set Variable Action", "80"},  // only a value position matches
        {true, {"port", "81"}, "Set Variable Action", "81"}, // any case
    };
    for (const Case& c : cases) {
        // Clearing per case stops an earlier injection from leaving PORT at 81 for the next case.
        ClearVariables();
        CommandLineOverrides = c.overrides;
        // The definition and the injection run non-silent; only the later AssignVariable runs
        // under the case's mode.
        SilentMode = false;
        SetVariable("PORT", "", "Initialization");
        InjectCommandLineOverrides();
        SilentMode = c.silent;
        AssignVariable("Port", "80", c.source);
        EXPECT_EQ(GetVariable("PORT"), c.expected) << c.silent << " " << c.source;
    }
}

// A first SetVariable on a new name is accepted even in silent mode with overrides pending. After
// injection PORT is defined, so the later SetVariable counts as an assignment and the override
// keeps 81.
TEST_F(VariablesTest, InjectionDefinesNewNamesAndDefinitionIsNotAssignment) {
    CommandLineOverrides = {"NEWVAR", "C:\\My App", "PORT", "81"};
    SilentMode = true;
    SetVariable("PORT", "80", "Pre-Initialization"); // first definition: never refused
    EXPECT_EQ(GetVariable("PORT"), "80");
    InjectCommandLineOverrides();
    EXPECT_EQ(GetVariable("NEWVAR"), "C:\\My App");
    EXPECT_EQ(GetVariable("PORT"), "81");
    SetVariable("PORT", "82", "Set Variable Action"); // now an assignment: refused
    EXPECT_EQ(GetVariable("PORT"), "81");
}

// Undefined references stay as written, an empty value leaves nothing behind, and a dollar inside
// a value survives. No separator is added between a value and the text that follows it.
TEST_F(VariablesTest, ExpansionTable) {
    SetVariable("A", "$B$", "t");
    SetVariable("B", "x", "t");
    SetVariable("TARGETDIR", "C:\\App\\", "t");
    SetVariable("C", "$D$", "t");
    SetVariable("D", "$E$", "t");
    SetVariable("E", "end", "t");
    SetVariable("EMPTY", "", "t");
    SetVariable("DOLLAR", "5$", "t");
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"plain text", "plain text"},
        {"$A$", "x"},   // a value holding a reference is expanded in turn
        {"$a$", "x"},   // references in any case
        {"$C$", "end"}, // chain against definition order: several passes
        {"line1$NEWLINE$line2", "line1\r\nline2"},
        {"1$newline$2", "1\r\n2"},
        {"a$b", "a$b"}, // a lone dollar stays
        {"$UNDEFINED$ and $B$", "$UNDEFINED$ and x"},
        {"[$EMPTY$]", "[]"},
        {"cost $DOLLAR$", "cost 5$"},
        {"$TARGETDIR$bin", "C:\\App\\bin"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExpandVariables(c.in), c.out) << c.in;
}

// LOOP gains one x per pass, so the result is kMaxExpansionPasses x's followed by the unresolved
// reference. With a bound of 3, for example, it would be "xxx$LOOP$". TWICE doubles on each pass,
// so only its size is bounded.
TEST_F(VariablesTest, SelfReferenceStopsAfterBoundedPasses) {
    SetVariable("LOOP", "x$LOOP$", "t");
    const std::string grown = ExpandVariables("$LOOP$");
    EXPECT_EQ(grown, std::string(kMaxExpansionPasses, 'x') + "$LOOP$");
    SetVariable("TWICE", "$TWICE$$TWICE$", "t"); // doubles on every pass
    EXPECT_LE(ExpandVariables("$TWICE$").size(), 2 * kMaxExpandedLength);
}

// A leading backslash pair (the UNC prefix) is kept, while an inner doubled pair collapses to one.
// That inner pair is what a value ending in a backslash produces when it meets a literal
// backslash.
TEST_F(VariablesTest, ExpandPathTable) {
    SetVariable("TARGETDIR", "C:\\App\\", "t");
    SetVariable("SHARE", "\\\\server\\share\\", "t");
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"$TARGETDIR$\\bin", "C:\\App\\bin"},
        {"$SHARE$\\dir", "\\\\server\\share\\dir"},
        {"\\\\host\\\\x", "\\\\host\\x"},
        {"a\\\\\\b", "a\\\\b"}, // three backslashes: one pair collapses, left to right
        {"C:\\plain", "C:\\plain"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExpandPath(c.in), c.out) << c.in;
}

// Each value substituted in the first pass is wrapped in double quotes. REF's value expands inside
// those quotes without being quoted again. Literal text is never quoted, and a quote inside a
// value is not escaped.
TEST_F(VariablesTest, QuotedExpansionWrapsFirstPassValues) {
    SetVariable("NAME", "bvs", "t");
    SetVariable("REF", "$NAME$", "t");
    SetVariable("Q", "a\"b", "t");
    EXPECT_EQ(ExpandVariablesQuoted("$NAME$ = \"bvs\""), "\"bvs\" = \"bvs\"");
    EXPECT_EQ(ExpandVariablesQuoted("$REF$"), "\"bvs\""); // the inner value expands plainly
    EXPECT_EQ(ExpandVariablesQuoted("$Q$"), "\"a\"b\"");
}

// A name is returned only when the text starts and ends with a dollar and holds a non-empty name
// with no dollar inside. Every other shape gives empty.
TEST_F(VariablesTest, StripDollarsTable) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"$NAME$", "NAME"}, {"$NAME", ""}, {"NAME$", ""}, {"$A$B$", ""},
        {"NAME", ""},       {"$$", ""},    {"$", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StripDollars(c.in), c.out) << c.in;
}

// GetVariableExpanded takes a name with or without dollars, in any case, and expands the value. An
// undefined name gives empty instead of throwing. GetVariableOrMissing gives a fixed marker text
// for an undefined name.
TEST_F(VariablesTest, ExpandedAndMissingReads) {
    SetVariable("A", "$B$", "t");
    SetVariable("B", "x", "t");
    EXPECT_EQ(GetVariableExpanded("$A$"), "x");
    EXPECT_EQ(GetVariableExpanded("a"), "x");
    EXPECT_EQ(GetVariableExpanded("NOPE"), "");
    EXPECT_EQ(GetVariableOrMissing("$NOPE$"), "$QZEHNX$");
    EXPECT_EQ(GetVariableOrMissing("A"), "x");
}

// Items holding a blank, comma, quote or line break, and a lone empty item, are quoted, with inner
// quotes doubled. An empty item after others is written bare.
TEST_F(VariablesTest, CommaTextWritesAndReadsBack) {
    struct Case {
        std::vector<std::string> items;
        std::string text;
    };
    const Case cases[] = {
        {{"A", "1", "B", "two words"}, "A,1,B,\"two words\""},
        {{"Q", "say \"hi\""}, "Q,\"say \"\"hi\"\"\""},
        {{"C", "a,b"}, "C,\"a,b\""},
        {{"E", ""}, "E,"},
        {{""}, "\"\""},
        {{"N", "1\r\n2"}, "N,\"1\r\n2\""},
    };
    // Each case is checked both ways, so any change to the writer must still parse back through
    // the reader.
    for (const Case& c : cases) {
        EXPECT_EQ(commaText(c.items), c.text);
        EXPECT_EQ(parseCommaText(c.text), c.items) << c.text;
    }
    // Reading is lenient: blanks around items, unquoted blanks split, two commas an empty item.
    EXPECT_EQ(parseCommaText("  a , b"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(parseCommaText("a b"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(parseCommaText("a,,b"), (std::vector<std::string>{"a", "", "b"}));
    // An unterminated quote yields the text up to the end rather than failing.
    EXPECT_EQ(parseCommaText("\"open"), (std::vector<std::string>{"open"}));
}

// The output holds NEWLINE even though only TITLE is in PersistedVariables. Deserializing replaces
// the store and drops a trailing unpaired name (C). Names keep their given case but are found in
// any case, and PersistedVariables is left untouched.
TEST_F(VariablesTest, SerializeRoundTripAndOddItemDropped) {
    SetVariable("TITLE", "bvs web", "t");
    SetVariable("NEWLINE", "\r\n", "t");
    PersistedVariables = {"TITLE"};
    const std::string text = SerializeVariables();
    EXPECT_EQ(text, "TITLE,\"bvs web\",NEWLINE,\"\r\n\"");
    DeserializeVariables("a,1,B,2,C");
    EXPECT_EQ(VariableNames, (std::vector<std::string>{"a", "B"})); // kept as they come
    EXPECT_EQ(GetVariable("A"), "1");
    EXPECT_FALSE(VariableExists("C"));
    EXPECT_EQ(PersistedVariables, std::vector<std::string>{"TITLE"});
    DeserializeVariables(text);
    EXPECT_EQ(GetVariable("TITLE"), "bvs web");
    EXPECT_EQ(GetVariable("NEWLINE"), "\r\n");
}

// The two conversions swap a real CR LF and the $NEWLINE$ marker, and the reverse accepts the
// marker in any case. RecordProperty stores its text with CR LF already turned into the marker.
TEST_F(VariablesTest, NewlineConversionsAndRecordedProperties) {
    EXPECT_EQ(CrLfToNewline("a\r\nb"), "a$NEWLINE$b");
    EXPECT_EQ(NewlineToCrLf("a$NewLine$b"), "a\r\nb");
    kst::RecordProperty("P1_0=x\r\ny");
    EXPECT_EQ(RecordedProperties, std::vector<std::string>{"P1_0=x$NEWLINE$y"});
}

} // namespace

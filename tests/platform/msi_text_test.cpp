// The package engine's texts, in-process: formatted text, conditions, the property command
// line, packed GUIDs and the short|long names.
#include "msi/command_line.h"
#include "msi/condition.h"
#include "msi/guid.h"
#include "msi/package.h"
#include "msi/properties.h"

#include <gtest/gtest.h>

using namespace bvs::msi;

namespace {

// Each test gets its own copy of these properties. ZERO holds "0" so a condition can show that a
// set property counts as true whatever its value. WORD is a text that is not an integer, for the
// mixed comparisons.
Properties sample() {
    Properties p;
    p.set("TARGETDIR", "C:\\Program Files\\BVS\\");
    p.set("NAME", "Bob");
    p.set("COUNT", "5");
    p.set("ZERO", "0");
    p.set("WORD", "Hello");
    p.set("A0000002A", "TRUE");
    return p;
}

} // namespace

TEST(MsiFormattedText, ReplacesReferences) {
    const Properties p = sample();
    FormatLookups lookups;
    // Only key F1 resolves. Every other key gives an empty string, so "[#missing]" formats to
    // nothing rather than staying as written.
    lookups.file = [](std::string_view key) {
        return key == "F1" ? std::string("C:\\x\\a.txt") : std::string();
    };
    // The component folder ends in a backslash, so "[$C1]data" joins into "C:\x\data" with no
    // separator added by formatText.
    lookups.component = [](std::string_view key) {
        return key == "C1" ? std::string("C:\\x\\") : std::string();
    };
    // "[\[]" and "[\]]" yield literal brackets. "[~]" yields a NUL character, which is why that
    // expected string is built with an explicit length of 4. Empty or unclosed brackets stay as
    // text. "[[NAME]]" replaces only the inner reference, giving "[Bob]".
    const struct {
        const char* in;
        std::string out;
    } cases[] = {
        {"[TARGETDIR]bin", "C:\\Program Files\\BVS\\bin"},
        {"[NAME] and [NAME]", "Bob and Bob"},
        {"[UNDEFINED]x", "x"},
        {"[#F1]", "C:\\x\\a.txt"},
        {"[$C1]data", "C:\\x\\data"},
        {"[#missing]", ""},
        {"[\\[]NAME[\\]]", "[NAME]"},
        {"a[~]b[~]", std::string("a\0b\0", 4)},
        {"[]", "[]"},
        {"open [NAME", "open [NAME"},
        {"[[NAME]]", "[Bob]"},
        {"no references", "no references"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatText(c.in, p, lookups), c.out) << c.in;
    // A value is not formatted again.
    Properties nested;
    // X's value holds a reference of its own. If formatText formatted its result again, "[X]"
    // would end up as "y" instead of "[Y]".
    nested.set("X", "[Y]");
    nested.set("Y", "y");
    EXPECT_EQ(formatText("[X]", nested), "[Y]");
}

TEST(MsiConditions, EvaluateAsTheInstallerDoes) {
    const Properties p = sample();
    // A quoted operand compares as text and an unquoted integer compares as a number, so COUNT
    // equals both 5 and "5". "~=" ignores case. "Hello" < "Jello" holds by text order. An
    // undefined property equals the empty text.
    const struct {
        const char* condition;
        bool value;
    } cases[] = {
        {"", true},
        {"   ", true},
        {"A0000002A=\"TRUE\"", true},
        {"A0000002B=\"TRUE\"", false},
        {"NAME", true},
        {"UNDEFINED", false},
        {"ZERO", true}, // a set property is true, whatever its value
        {"0", false},
        {"NOT UNDEFINED", true},
        {"not NAME", false},
        {"COUNT > 3", true},
        {"COUNT < 10 AND COUNT >= 5", true},
        {"COUNT <> 5", false},
        {"COUNT = \"5\"", true}, // text against text
        {"WORD = 5", false},     // a text that is no integer never equals one
        {"WORD <> 5", true},
        {"WORD < 5", false},
        {"WORD = \"hello\"", false},
        {"WORD ~= \"hello\"", true},
        {"WORD < \"Jello\"", true},
        {"UNDEFINED = \"\"", true},
        {"NAME OR UNDEFINED AND UNDEFINED", true}, // AND binds tighter than OR
        {"(NAME OR UNDEFINED) AND UNDEFINED", false},
        {"NOT (COUNT = 5) or WORD", true},
        {"COUNT = -5", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(evaluateCondition(c.condition, p), c.value) << c.condition;
    // Malformed input throws ConditionError instead of evaluating to false: an unclosed
    // parenthesis or quote, a missing operand, the unknown operator "$", and two operands with no
    // operator between them.
    for (const char* bad :
         {"(NAME", "NAME =", "\"open", "NAME AND", "NAME $ X", "= 5", "NAME NAME"})
        EXPECT_THROW(evaluateCondition(bad, p), ConditionError) << bad;
}

TEST(MsiCommandLine, ReadsItemsByTheInstallerRules) {
    using Items = std::vector<std::pair<std::string, std::string>>;
    // A backslash before a closing quote stays literal, so "C:\x\" keeps its trailing backslash. A
    // doubled quote inside quotes yields one quote. Quotes may open and close inside a value, so
    // P=a"b c"d reads as "ab cd".
    const struct {
        const char* line;
        Items items;
    } cases[] = {
        {"", {}},
        {"ADDLOCAL=ALL  REBOOT=R ", {{"ADDLOCAL", "ALL"}, {"REBOOT", "R"}}},
        {"ARPINSTALLLOCATION=\"C:\\x\\\" ALLUSERS=1",
         {{"ARPINSTALLLOCATION", "C:\\x\\"}, {"ALLUSERS", "1"}}},
        {"ALLUSERS=\"\" X=", {{"ALLUSERS", ""}, {"X", ""}}},
        {"Q=\"say \"\"hi\"\"\"", {{"Q", "say \"hi\""}}},
        {"SOURCELIST=\"C:\\a b\\;D:\\c\\\" N=v", {{"SOURCELIST", "C:\\a b\\;D:\\c\\"}, {"N", "v"}}},
        {"P=a\"b c\"d", {{"P", "ab cd"}}},
        {"UNC=\\\\srv\\share\\", {{"UNC", "\\\\srv\\share\\"}}},
    };
    for (const auto& c : cases) {
        auto items = parseCommandLine(c.line);
        // parseCommandLine returns an empty result on a malformed line, so each case first checks
        // that it parsed at all.
        ASSERT_TRUE(items) << c.line;
        EXPECT_EQ(*items, c.items) << c.line;
    }
    // Rejected inputs: a name without "=", an empty name, an unclosed quote, a trailing name with
    // no value, and a quoted name.
    for (const char* bad : {"ADDLOCAL", "=x", "A=\"open", "A=1 B", "\"A\"=1"})
        EXPECT_FALSE(parseCommandLine(bad)) << bad;
    // What commandLineItem writes reads back as it was.
    for (const std::string value : {"", "C:\\x\\", "say \"hi\"", "a b"}) {
        // The values cover an empty value, a trailing backslash, embedded quotes and a space,
        // which are the cases commandLineItem must quote so that parsing gives back the same
        // value.
        auto items = parseCommandLine(commandLineItem("P", value));
        ASSERT_TRUE(items);
        EXPECT_EQ(*items, (Items{{"P", value}}));
    }
}

TEST(MsiGuids, PackAndUnpack) {
    // The first three groups are reversed character by character (12345678 → 87654321, ABCD →
    // DCBA, EF01 → 10FE). Each byte of the last eight has its two digits swapped (23 → 32). The
    // output is uppercase even for lowercase input.
    EXPECT_EQ(packGuid("{12345678-ABCD-EF01-2345-6789ABCDEF01}"),
              "87654321DCBA10FE32547698BADCFE10");
    EXPECT_EQ(packGuid("{12345678-abcd-ef01-2345-6789abcdef01}"),
              "87654321DCBA10FE32547698BADCFE10");
    EXPECT_EQ(unpackGuid("87654321DCBA10FE32547698BADCFE10"),
              "{12345678-ABCD-EF01-2345-6789ABCDEF01}");
    // A failure gives an empty string. The rejected inputs are: empty, no braces, a non-hex digit
    // G, and a hyphen moved while the length stays right.
    for (const char* bad :
         {"", "12345678-ABCD-EF01-2345-6789ABCDEF01", "{12345678-ABCD-EF01-2345-6789ABCDEF0G}",
          "{12345678ABCD-EF01-2345-6789ABCDEF011}"})
        EXPECT_EQ(packGuid(bad), "") << bad;
    // A packed text one digit short (31 characters) does not unpack.
    EXPECT_EQ(unpackGuid("87654321DCBA10FE32547698BADCFE1"), "");
}

// The short part is the first six characters with a trailing space trimmed ("Tools " → "Tools"),
// then "~1". Characters are counted rather than bytes, so "Überpr" keeps the two-byte Ü as one.
// longName returns the part after "|", and returns a name without "|" unchanged.
TEST(MsiNames, ShortLongFormCountsCharacters) {
    const struct {
        const char* name;
        const char* form;
    } cases[] = {
        {"My Tool", "My Too~1|My Tool"},
        {"Ab", "Ab~1|Ab"},
        {"Tools Box", "Tools~1|Tools Box"},
        {"Überprüfung", "Überpr~1|Überprüfung"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shortLongName(c.name), c.form);
        EXPECT_EQ(longName(c.form), c.name);
    }
    EXPECT_EQ(longName("plain.txt"), "plain.txt");
}

// The computing core of the text statements: splitting, replacing, case, paths, arithmetic,
// text files, INI values, environment and temporary files.
#include "statements/text_functions.h"
#include "text/code_page.h"

#include "machine/machine.h"
#include "temp_machine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace fs = std::filesystem;
using namespace kst;

// Each row runs parseString once and checks both halves. In modes 0 and 1 the pattern is a
// separator: mode 0 cuts at its first occurrence and mode 1 at its last. When the separator is
// missing, mode 0 puts the whole text left and mode 1 puts it right. In modes 2 and 3 the pattern
// is a character count. Mode 2 puts that many characters on the left and mode 3 puts that many on
// the right, so "2" on "a,b,c" gives "a," | "b,c" and ",c" respectively.
TEST(TextStatements, ParseString) {
    struct Case {
        const char* text;
        const char* pattern;
        int mode;
        bool trim, ignoreCase;
        const char* left;
        const char* right;
    };
    // The edge rows show what the code gives for these cases: a count equal to the length empties
    // both sides in mode 3, a count past the end leaves the whole text left, a non-number empties
    // both sides, and ignoreCase lets "x" match "X".
    const Case cases[] = {
        {"a,b,c", ",", 0, false, false, "a", "b,c"},
        {"a,b,c", ",", 1, false, false, "a,b", "c"},
        {"a,b,c", "2", 2, false, false, "a,", "b,c"},
        {"a,b,c", "2", 3, false, false, "a,b", ",c"},
        {"a,b,c", "5", 3, false, false, "", ""},      // count equal to the length
        {"a,b,c", "0", 2, false, false, "", "a,b,c"}, // count 0: the whole text right
        {"a,b,c", "0", 3, false, false, "a,b,c", ""},
        {"a,b,c", "9", 2, false, false, "a,b,c", ""},
        {"a,b,c", "x", 2, false, false, "", ""}, // a count that is no number
        {"a,b,c", ";", 0, false, false, "a,b,c", ""},
        {"a,b,c", ";", 1, false, false, "", "a,b,c"},
        {"a,b,c", "", 0, false, false, "a,b,c", ""},
        {"a,b,c", ",", 7, false, false, "", ""}, // unknown mode
        {"KeyXvalue", "x", 0, false, false, "KeyXvalue", ""},
        {"KeyXvalue", "x", 0, false, true, "Key", "value"},
        {" name = value ", "=", 0, true, false, "name", "value"},
        {" name = value ", "=", 0, false, false, " name ", " value "},
        {"Grüße,Ä", "2", 3, false, false, "Grüße", ",Ä"}, // counts are characters
        {"ÄBC", "äb", 0, false, true, "", "C"},
    };
    for (const auto& c : cases) {
        // The message names the text, the pattern and the mode, so a failing row can be found in
        // the table.
        auto r = parseString(c.text, c.pattern, c.mode, c.trim, c.ignoreCase);
        EXPECT_EQ(r.left, c.left) << c.text << " / " << c.pattern << " mode " << c.mode;
        EXPECT_EQ(r.right, c.right) << c.text << " / " << c.pattern << " mode " << c.mode;
    }
}

// Without `all`, only the first match is replaced. With it, matches are found left to right and
// the search goes on after each inserted replacement, so "aaa" with "aa" gives "ba".
TEST(TextStatements, ReplaceString) {
    struct Case {
        const char* source;
        const char* find;
        const char* with;
        bool ignoreCase, all;
        const char* expected;
    };
    const Case cases[] = {
        {"abab", "ab", "x", false, false, "xab"},
        {"abab", "ab", "x", false, true, "xx"},
        {"abab", "AB", "x", false, true, "abab"},
        {"abab", "AB", "x", true, true, "xx"},
        {"aaaa", "aa", "a", false, true, "aa"}, // replaced text is not searched again
        {"aaa", "aa", "b", false, true, "ba"},  // occurrences do not overlap
        {"ab", "abc", "x", false, true, "ab"},  // source shorter than the text to find
        {"", "a", "x", false, true, ""},
        {"abc", "", "x", false, true, "abc"},
        {"Straße", "SSE", "x", true, true, "Straße"},
        {"ÄÖÜ", "ö", "o", true, false, "ÄoÜ"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(replaceString(c.source, c.find, c.with, c.ignoreCase, c.all), c.expected)
            << c.source;
}

TEST(TextStatements, CaseAndNumbers) {
    // Upper case maps ÿ to Ÿ but leaves ß as it is, because ß has no single upper-case letter.
    EXPECT_EQ(ansiUpperCase("c:\\program files\\grüße ÿ"), "C:\\PROGRAM FILES\\GRÜßE Ÿ");
    EXPECT_EQ(ansiLowerCase("ÀÉÎ ×ABC"), "àéî ×abc");
    // Bytes that are not UTF-8 pass unchanged.
    EXPECT_EQ(ansiUpperCase(std::string("a\xff"
                                        "b")),
              std::string("A\xff"
                          "B"));

    // A proper prefix sorts first. Other characters are compared by their Windows-1252 codes, and
    // a character outside that page sorts after every character in it.
    EXPECT_LT(compareCodePage("ab", "abc"), 0);
    EXPECT_EQ(compareCodePage("abc", "abc"), 0);
    EXPECT_GT(compareCodePage("é", "€"), 0); // 0xE9 against 0x80
    EXPECT_GT(compareCodePage("Ω", "ÿ"), 0); // outside the page: after everything in it
    EXPECT_LT(compareCodePage("?", "Ω"), 0);

    // parseInt32 accepts one optional sign followed by digits only, within the 32-bit signed
    // range. It gives an empty result for anything else, including a leading space or a value one
    // past the maximum.
    EXPECT_EQ(parseInt32("-5"), -5);
    EXPECT_EQ(parseInt32("+7"), 7);
    EXPECT_EQ(parseInt32("2147483647"), 2147483647);
    EXPECT_FALSE(parseInt32("2147483648"));
    EXPECT_FALSE(parseInt32(""));
    EXPECT_FALSE(parseInt32("-"));
    EXPECT_FALSE(parseInt32("+-5"));
    EXPECT_FALSE(parseInt32(" 1"));
    EXPECT_FALSE(parseInt32("1a"));
}

// Part 0 is the file name, 1 is the name without its last extension and 2 is that extension. Part
// 3 is the folder with its trailing separator, and each higher part climbs one more level. These
// rows stop at the drive or the UNC share root. Part 9 gives the path unchanged.
TEST(TextStatements, ExtractPath) {
    struct Case {
        const char* path;
        int part;
        const char* expected;
    };
    const Case cases[] = {
        {"C:\\a\\b\\c.txt", 0, "c.txt"},
        {"C:\\a\\b\\c.txt", 1, "c"},
        {"C:\\a\\b\\c.txt", 2, "txt"},
        {"C:\\a\\b\\c.txt", 3, "C:\\a\\b\\"},
        {"C:\\a\\b\\c.txt", 4, "C:\\a\\"},
        {"C:\\a\\b\\c.txt", 5, "C:\\"},
        {"C:\\a\\b\\c.txt", 9, "C:\\a\\b\\c.txt"},
        {"C:\\a.d\\x", 2, ""},
        {"C:\\a\\x.tar.gz", 1, "x.tar"},
        {"C:x.txt", 0, "x.txt"},
        {"c.txt", 3, ""}, // an empty folder stays empty
        {"c.txt", 4, ""},
        {"c.txt", 5, ""},
        {"C:\\c.txt", 4, "C:\\"},
        {"\\\\server\\share\\f.txt", 5, "\\\\server\\share\\"},
        {"C:\\\\a\\\\\\b", 6, "C:\\a\\\\b"},
        {"/tmp/x/y.log", 0, "y.log"},
        {"/tmp/x/y.log", 3, "/tmp/x/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(extractPathPart(c.path, c.part), c.expected) << c.path << " " << c.part;
}

// Each part of the path is matched without regard to case against what exists under the machine
// root's drive_c. Surrounding quotes are dropped, the drive letter keeps its written case, and a
// trailing separator is removed.
TEST(TextStatements, LongPathForm) {
    bvs::test::TempMachine m;
    fs::create_directories(m.root() / "drive_c/Program Files/BVS Web");
    std::ofstream(m.root() / "drive_c/Program Files/BVS Web/ReadMe.TXT") << "x";
    EXPECT_EQ(longPathForm("\"c:\\program files\\bvs web\\readme.txt\""),
              "c:\\Program Files\\BVS Web\\ReadMe.TXT");
    EXPECT_EQ(longPathForm("C:\\PROGRAM FILES\\"), "C:\\Program Files");
    // A missing last part keeps the whole path as written.
    EXPECT_EQ(longPathForm("c:\\program files\\missing\\x"), "c:\\program files\\missing\\x");
}

// The rows map op 0–2 to add, subtract and multiply in 64 bits. Op 3 divides, truncating toward
// zero, and op 4 gives a remainder with the dividend's sign. Ops 5–7 are AND, OR and XOR (12 and
// 10 give 8, 14, 6). Op 8 shifts left, giving 0 at 64 or more, and op 9 shifts right unsigned (-1
// >> 60 = 15). Op 10 is NOT. Op 11 gives a character's code, and op 12 turns a code back into a
// character, taking negatives modulo 256 (-190 + 256 = 66, "B").
TEST(TextStatements, Mathematics) {
    struct Case {
        const char* a;
        const char* b;
        const char* op;
        const char* expected;
    };
    const Case cases[] = {
        {"7", "2", "0", "9"},
        {"7", "2", "1", "5"},
        {"-7", "3", "2", "-21"},
        {"7", "2", "3", "3"},
        {"-7", "2", "3", "-3"},
        {"-7", "2", "4", "-1"},
        {"7", "0", "3", ""}, // division by zero
        {"7", "0", "4", ""},
        {"12", "10", "5", "8"},
        {"12", "10", "6", "14"},
        {"12", "10", "7", "6"},
        {"1", "40", "8", "1099511627776"},
        {"1", "64", "8", "0"},
        {"1", "127", "8", "0"},
        {"-1", "60", "9", "15"}, // zeros shifted in
        {"0", "x", "10", "-1"},  // operand B is not read
        {"2147483647", "2147483647", "2", "4611686014132420609"},
        {"A", "", "11", "65"},
        {"", "", "11", ""},
        {"é", "", "11", "233"},
        {"€", "", "11", "128"}, // character codes are those of the Windows-1252 page
        {"Ÿ", "", "11", "159"},
        {"\u0081", "", "11", "129"}, // a code the page leaves undefined stands for itself
        {"\u0080", "", "11", "63"},  // a character the page does not hold reads as "?"
        {"Ω", "", "11", "63"},
        {"128", "", "12", "€"},
        {"-97", "", "12", "Ÿ"},
        {"66", "", "12", "B"},
        {"-190", "", "12", "B"},
        {"x", "1", "0", ""},
        {"1", "x", "0", ""},
        {"1", "1", "x", ""},
    };
    // A single object runs every row, because the result of an unknown operation depends on what
    // it computed before.
    Mathematics math;
    for (const auto& c : cases)
        EXPECT_EQ(math.compute(c.a, c.b, c.op), c.expected) << c.a << " op " << c.op;

    // An unknown operation gives the last result computed.
    EXPECT_EQ(math.compute("5", "6", "0"), "11");
    // Operation 99 is unknown, so it returns the "11" from the line above.
    EXPECT_EQ(math.compute("1", "1", "99"), "11");
    // A negative operation number counts as unknown too.
    EXPECT_EQ(math.compute("1", "1", "-3"), "11");

    // The generator repeats its sequence for the same seed.
    auto sequence = [] {
        // A fresh object on each call, so both calls start from the same empty state and the same
        // seeds.
        Mathematics g;
        std::string out = g.compute("1103515245", "12345", "13") + "|" + g.compute("42", "", "14");
        for (int i = 0; i < 5; ++i)
            out += "|" + g.compute("100", "", "15");
        return out;
    };
    // The generator's output depends only on the seeds given through operations 13 and 14.
    EXPECT_EQ(sequence(), sequence());
    Mathematics g;
    // Operation 13 takes 3 as the factor and 1 as the addend, as the worked comments below use
    // them.
    g.compute("3", "1", "13");
    // Operation 14 sets the state to 2. Each operation 15 then advances it and returns the new
    // state modulo A.
    g.compute("2", "", "14");
    EXPECT_EQ(g.compute("1000", "", "15"), "7");   // 3 * 2 + 1
    EXPECT_EQ(g.compute("1000", "", "15"), "22");  // 3 * 7 + 1
    EXPECT_EQ(g.compute("0", "", "15"), "");       // 3 * 22 + 1, no divisor
    EXPECT_EQ(g.compute("1000", "", "15"), "202"); // the state moved on all the same: 3 * 67 + 1
}

// Writing with `false` appends a line, and writing with `true` puts it at the start. Every stored
// line ends in CR LF.
TEST(TextStatements, TextFiles) {
    bvs::test::TempMachine m;
    fs::create_directories(m.root() / "drive_c/Data");
    const std::string file = "C:\\data\\list.txt";

    writeTextFileLine(file, "two", false);
    // A CR LF inside the text is stored as a line break, so "four" becomes a line of its own.
    writeTextFileLine(file, "three\r\nfour", false);
    writeTextFileLine(file, "one", true);
    std::string content;
    ASSERT_TRUE(readWholeFile(file, content));
    EXPECT_EQ(content, "one\r\ntwo\r\nthree\r\nfour\r\n");

    // LF, CR LF and a lone CR each end a line. A final break adds no empty line, but an empty line
    // between breaks is kept.
    EXPECT_EQ(splitTextLines("a\nb\r\nc\rd\r\n"), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(splitTextLines("a\n\nb"), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_TRUE(splitTextLines("").empty());

    TextFileReader reader;
    // The path is written in a different case than the file's, so opening depends on names being
    // matched without case.
    ASSERT_TRUE(reader.open("c:\\DATA\\LIST.TXT"));
    EXPECT_EQ(reader.readLine(), "one");
    EXPECT_EQ(reader.readLine(), "two");
    EXPECT_FALSE(reader.atEnd());
    EXPECT_EQ(reader.readLine(), "three");
    EXPECT_EQ(reader.readLine(), "four");
    EXPECT_TRUE(reader.atEnd());
    // A failed open leaves the reader with no file name.
    EXPECT_FALSE(reader.open("C:\\data\\missing.txt"));
    EXPECT_EQ(reader.fileName(), "");

    // A file that exists but cannot be read is left alone.
    if (::geteuid() != 0) {
        // This block is skipped for root, which can read a file whose permissions are none.
        fs::path host = m.root() / "drive_c/Data/locked.txt";
        std::ofstream(host) << "keep\r\n";
        fs::permissions(host, fs::perms::none);
        // The write fails with an exception instead of overwriting the unreadable file, and the
        // check after restoring permissions shows its content is unchanged.
        EXPECT_THROW(writeTextFileLine("C:\\Data\\locked.txt", "x", false), std::runtime_error);
        fs::permissions(host, fs::perms::owner_all);
        ASSERT_TRUE(readWholeFile("C:\\Data\\locked.txt", content));
        EXPECT_EQ(content, "keep\r\n");
    }
}

// Section and key names are matched without case. The value loses its surrounding spaces and
// quotes. With two matching sections, "Other" and "other", the first one in the file wins.
TEST(TextStatements, IniValues) {
    bvs::test::TempMachine m;
    fs::create_directories(m.root() / "drive_c/Windows");
    fs::create_directories(m.root() / "drive_c/Cfg");
    std::ofstream(m.root() / "drive_c/Cfg/updates.ini") << "[Update Packs for Versions]\r\n"
                                                           "1.3.1 = \"pack1\" \r\n"
                                                           "[Other]\r\nKey=other\r\n"
                                                           "[other]\r\nkey=second\r\n";
    std::ofstream(m.root() / "drive_c/Windows/win.ini") << "[s]\nk=windows folder\n";
    const std::string file = "C:\\Cfg\\updates.ini";
    EXPECT_EQ(readIniValue(file, "update packs for versions", "1.3.1"), "pack1");
    EXPECT_EQ(readIniValue(file, "OTHER", "KEY"), "other");
    EXPECT_EQ(readIniValue(file, "Other", "missing"), "");
    // An empty section name, like the empty key below, gives an empty value instead of a match.
    EXPECT_EQ(readIniValue(file, "", "Key"), "");
    EXPECT_EQ(readIniValue(file, "Other", ""), "");
    EXPECT_EQ(readIniValue("C:\\Cfg\\none.ini", "Other", "Key"), "");
    // A bare file name is looked for in C:\Windows.
    EXPECT_EQ(readIniValue("win.ini", "S", "K"), "windows folder");
}

TEST(TextStatements, EnvironmentAndTempFiles) {
    ::setenv("KST_TEST_VALUE", "v1", 1);
    ::unsetenv("KST_TEST_UNSET");
    // Variable names match without case. An unset name is left as written, percent signs included.
    EXPECT_EQ(expandEnvironmentStrings("%KST_TEST_VALUE%"), "v1");
    EXPECT_EQ(expandEnvironmentStrings("%kst_test_value%"), "v1");
    EXPECT_EQ(expandEnvironmentStrings("%KST_TEST_UNSET%"), "%KST_TEST_UNSET%");
    // The unset name keeps its closing %, but that % can still open the next reference, so
    // %KST_TEST_VALUE% still expands.
    EXPECT_EQ(expandEnvironmentStrings("a%KST_TEST_UNSET%KST_TEST_VALUE%b"), "a%KST_TEST_UNSETv1b");
    // In the block, each variable is preceded by the "$NEWLINE$" marker.
    EXPECT_NE(environmentBlock().find("$NEWLINE$KST_TEST_VALUE=v1"), std::string::npos);

    bvs::test::TempMachine m;
    // The same folder is given once with a trailing backslash and once without it. Both calls must
    // produce names beginning with the folder plus one backslash and "kst".
    const std::string folder = m.root().string() + "\\";
    std::string a = createTempFile(folder);
    std::string b = createTempFile(m.root().string());
    EXPECT_NE(a, b);
    for (const auto& f : {a, b}) {
        EXPECT_EQ(f.rfind(folder + "kst", 0), 0u) << f;
        EXPECT_EQ(f.substr(f.size() - 4), ".tmp");
        // The Windows name is mapped back to the host by dropping the folder prefix, to check that
        // an empty file really exists.
        const fs::path host = m.root() / f.substr(folder.size());
        EXPECT_TRUE(fs::is_regular_file(host));
        EXPECT_EQ(fs::file_size(host), 0u);
    }
}

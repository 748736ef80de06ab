// The rich-text reader: paragraphs and their formats, character escapes, skipped groups and
// control words, and text that is not well formed.
#include "dialogs/rtf_reader.h"

#include <gtest/gtest.h>

using namespace kst;

namespace {

// An expected run with every flag off and the last field 24, which the test's unsized runs expect;
// each argument overrides in order.
RtfRun run(std::string text, bool b = false, bool i = false, bool u = false, int hp = 24) {
    return {std::move(text), b, i, u, hp};
}

} // namespace

// The font, colour, generator and info groups add no text, and only \par starts a paragraph.
// Leaving a group undoes its format, as {\i italic} shows. \line becomes U+2028 inside the run,
// and \tab becomes a tab.
TEST(RtfReader, ParagraphsOfFormattedRuns) {
    const std::string rtf =
        "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}{\\colortbl;\\red255\\green0\\blue0;}"
        "{\\*\\generator Writer;}{\\info{\\title Readme}}\n"
        "\\pard{\\fs32\\b BVS}\\par\n"
        "Plain {\\i italic} \\ul under\\ulnone  and \\b bold\\b0 .\\par\n"
        "{\\fs20 small}\\line next\\tab end}";
    const auto paragraphs = ReadRtf(rtf);
    ASSERT_EQ(paragraphs.size(), 3u);
    EXPECT_EQ(paragraphs[0].runs, (std::vector<RtfRun>{run("BVS", true, false, false, 32)}));
    EXPECT_EQ(paragraphs[1].runs, (std::vector<RtfRun>{run("Plain "), run("italic", false, true),
                                                       run(" "), run("under", false, false, true),
                                                       run(" and "), run("bold", true), run(".")}));
    EXPECT_EQ(paragraphs[2].runs,
              (std::vector<RtfRun>{run("small", false, false, false, 20), run("\u2028next\tend")}));
}

TEST(RtfReader, CharacterEscapes) {
    struct Case {
        const char* rtf;
        const char* text;
    };
    const Case cases[] = {
        {"{\\rtf1 caf\\'e9}", "caf\u00e9"},                     // Windows-1252
        {"{\\rtf1 \\'80 \\'93x\\'94}", "\u20ac \u201cx\u201d"}, // its upper half
        {"{\\rtf1 \\u8364?x}", "\u20acx"},                      // one stand-in after \uN
        {"{\\rtf1\\uc2 \\u-3913??x}", "\uf0b7x"},               // negative, two stand-ins
        {"{\\rtf1\\uc1 \\u228\\'e4x}", "\u00e4x"},              // the stand-in is an escape
        {"{\\rtf1 a\\\\b\\{c\\}}", "a\\b{c}"},
        {"{\\rtf1 \\emdash\\~\\bullet}", "\u2014\u00a0\u2022"},
        {"{\\rtf1 kept\\unknownword12 text}", "kepttext"},
        {"{\\rtf1 {\\*\\unknowndest hidden}shown}", "shown"},
    };
    // The text of every run is joined, so how the reader splits runs does not change the
    // comparison.
    for (const Case& c : cases) {
        const auto paragraphs = ReadRtf(c.rtf);
        std::string text;
        for (const auto& p : paragraphs)
            for (const auto& r : p.runs)
                text += r.text;
        EXPECT_EQ(text, c.text) << c.rtf;
    }
}

TEST(RtfReader, MalformedTextEndsCleanly) {
    // Unbalanced braces, a cut escape, a control word at the very end, deep nesting.
    for (const std::string& rtf :
         {std::string("{\\rtf1 a}}}}b"), std::string("{\\rtf1 {{{a"), std::string("{\\rtf1 x\\'"),
          std::string("{\\rtf1 x\\"), std::string(100000, '{') + "deep" + std::string(3, '}')}) {
        const auto paragraphs = ReadRtf(rtf);
        std::string text;
        for (const auto& p : paragraphs)
            for (const auto& r : p.runs)
                text += r.text;
        // Each input only has to return; five characters is room for the longest text here,
        // "deep".
        EXPECT_LE(text.size(), 5u) << rtf.substr(0, 20);
    }
    // Only the text's own start tells the two cases apart.
    EXPECT_TRUE(IsRtf("{\\rtf1 x}"));
    EXPECT_FALSE(IsRtf("plain text"));
}

// The engine's reading of its command line: switch words, value markers anywhere in an
// argument, variable overrides, empty arguments, and CMDLINE as the raw line would read.
#include "startup/command_line.h"

#include "process/command_line.h"

#include <gtest/gtest.h>

using kst::ParseCommandLine;

namespace {

struct Case {
    std::vector<std::string> args;
    bool silent, update;
    std::string log, source, gpo, sfx;
    std::vector<std::string> overrides;
};

const Case kCases[] = {
    {{"/s"}, true, false, "", "", "", "", {}},
    {{"-QN"}, true, false, "", "", "", "", {}},
    {{"/S"}, true, false, "", "", "", "", {}},
    {{"silent"}, false, false, "", "", "", "", {}},
    {{"s"}, false, false, "", "", "", "", {}},
    {{"/silent"}, false, false, "", "", "", "", {}},
    {{"/sq"}, false, false, "", "", "", "", {}},
    {{"-Update"}, false, true, "", "", "", "", {}},
    {{"/UPDATESETUP", "/qn"}, true, true, "", "", "", "", {}},
    {{"/L=C:\\Logs\\Setup.log"}, false, false, "c:\\logs\\setup.log", "", "", "", {}},
    {{"-l=D:\\x.log"}, false, false, "d:\\x.log", "", "", "", {}},
    // The first three characters are cut wherever the marker stands; the argument is also
    // an override because it does not begin with a switch character.
    {{"x/l=abc"}, false, false, "=abc", "", "", "", {"X/L", "abc"}},
    {{"/l=first", "/l=second"}, false, false, "first", "", "", "", {}},
    {{"/P=\\\\Server\\Share", "-p=other"}, false, false, "", "\\\\server\\share", "", "", {}},
    {{"/g=C:\\Gpo\\x.msi", "/m=C:\\Sfx\\Setup.exe"},
     false,
     false,
     "",
     "",
     "c:\\gpo\\x.msi",
     "c:\\sfx\\setup.exe",
     {}},
    {{"-g=c:\\a", "-m=c:\\b"}, false, false, "", "", "", "", {}}, // no dash form
    {{"TARGETDIR=C:\\My App"}, false, false, "", "", "", "", {"TARGETDIR", "C:\\My App"}},
    {{"a=B=C", "port=81"}, false, false, "", "", "", "", {"A", "B=C", "PORT", "81"}},
    {{"/X=1", "-Y=2"}, false, false, "", "", "", "", {}},
    {{"", "/s", ""}, true, false, "", "", "", "", {}},
    {{"=value"}, false, false, "", "", "", "", {"", "value"}},
};

} // namespace

TEST(CommandLine, ArgumentsAsTheRoadReadsThem) {
    for (const Case& c : kCases) {
        std::string label;
        for (const auto& a : c.args)
            label += "[" + a + "]";
        auto p = ParseCommandLine(c.args);
        EXPECT_EQ(p.silent, c.silent) << label;
        EXPECT_EQ(p.update, c.update) << label;
        EXPECT_EQ(p.logFileName, c.log) << label;
        EXPECT_EQ(p.sourceFolder, c.source) << label;
        EXPECT_EQ(p.groupPolicyPath, c.gpo) << label;
        EXPECT_EQ(p.selfExtractorPath, c.sfx) << label;
        EXPECT_EQ(p.overrides, c.overrides) << label;
    }
}

TEST(CommandLine, CmdlineDropsTheProgramAsTheRawLineReads) {
    EXPECT_EQ(kst::CommandLineText("\"C:\\My Media\\setup.exe\" /s X=1"), "/s X=1");
    EXPECT_EQ(kst::CommandLineText("setup.exe /s  x"), "/s  x");
    EXPECT_EQ(kst::CommandLineText("setup.exe"), "");
    EXPECT_EQ(kst::CommandLineText("\"setup.exe\""), "");
    EXPECT_EQ(kst::CommandLineText("\"unterminated"), "");
}

TEST(CommandLine, RawLineQuotesWhatWindowsWouldQuote) {
    const std::string raw =
        kst::RawCommandLine("/media/My Setup/setup", {"/s", "", "TARGETDIR=C:\\My App", "say\"hi"});
    EXPECT_EQ(raw, "\"/media/My Setup/setup\" /s \"\" \"TARGETDIR=C:\\My App\" \"say\\\"hi\"");
    EXPECT_EQ(kst::CommandLineText(raw), "/s \"\" \"TARGETDIR=C:\\My App\" \"say\\\"hi\"");
    EXPECT_EQ(kst::CommandLineText(kst::RawCommandLine("/x/setup", {})), "");
}

TEST(CommandLine, RawLineSplitsBackIntoTheArguments) {
    // What a program started with these arguments reads back from its raw line, by the rules
    // that programs started by a setup split their parameters with.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {""},
        {"a", "", "b"},
        {"a b", "c\td"},
        {"C:\\Program Files\\BVS\\", "x"},
        {"say \"hi\"", "\"", "\\\""},
        {"trailing\\\\", "a\\b", "a\\\\\"b"},
    };
    for (const auto& args : cases) {
        const std::string raw = kst::RawCommandLine("C:\\Media\\setup.exe", args);
        EXPECT_EQ(bvs::process::splitCommandLine(kst::CommandLineText(raw)), args) << raw;
        const auto line = bvs::process::splitProgramLine(raw);
        EXPECT_EQ(line.program, "C:\\Media\\setup.exe");
        EXPECT_EQ(line.arguments, args) << raw;
    }
}

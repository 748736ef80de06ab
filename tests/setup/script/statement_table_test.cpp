// The engine's statement table: names are unique, families register only statements of the
// table that the executor does not run itself, the committed reference for script writers is
// what kstpack prints from the table, and kstpack refuses the statements the table does not
// allow, and the pages that the support folder lacks, with their lines.
#include "run/statement_families.h"
#include "script/statement_table.h"
#include "setup_fixture.h"
#include "statements/families.h"

#include <set>
#include <stdexcept>

using namespace bvs::test;

namespace {

// A handler for the registrations the table must refuse: it is never called, so it does nothing.
void doNothing(const kst::ScriptStatement&) {}

TEST(StatementTable, NamesAreUniqueAndFamiliesRegisterOnlyTheirs) {
    std::set<std::string_view> names;
    for (const kst::StatementGroup& group : kst::StatementTable())
        for (const kst::StatementInfo& s : group.statements)
            EXPECT_TRUE(names.insert(s.name).second) << s.name << " is in the table twice";

    EXPECT_NO_THROW(kst::RegisterStatementFamilies());
    EXPECT_NE(kst::FindStatementHandler("Set Variable"), nullptr);
    EXPECT_THROW(kst::RegisterStatementFamily({{{"Set Variable", doNothing}}}), std::logic_error);

    // A misspelt name, a name of the wrong case and a control statement are refused, and a
    // refused family leaves nothing registered: shown with a statement that no family runs yet.
    std::string_view unhandled;
    for (const kst::StatementGroup& group : kst::StatementTable())
        for (const kst::StatementInfo& s : group.statements)
            if (unhandled.empty() && !s.control && !kst::FindStatementHandler(s.name))
                unhandled = s.name;
    for (const char* name : {"Set Varible", "set variable", "Else If"}) {
        EXPECT_THROW(kst::RegisterStatementFamily({{{name, doNothing}}}), std::logic_error) << name;
        if (unhandled.empty()) continue; // every statement of the table runs
        EXPECT_THROW(kst::RegisterStatementFamily({{{unhandled, doNothing}, {name, doNothing}}}),
                     std::logic_error)
            << name;
        EXPECT_EQ(kst::FindStatementHandler(unhandled), nullptr) << unhandled << ", " << name;
    }
}

TEST(StatementTable, CommittedReferenceIsWhatKstpackPrints) {
    const ProcessResult r =
        runProcess(std::string(BVS_BIN_DIR) + "/kstpack", {"--list-statements"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("\n### Set Variable\n\n1. variable name"), std::string::npos);
    EXPECT_TRUE(r.out == readFile(fs::path(BVS_SOURCE_DIR) / "docs/statements.md"))
        << "docs/statements.md differs from the engine's table; rewrite it with\n"
           "  build/bin/kstpack --list-statements > docs/statements.md";
    // The reference lists what the engine runs: every statement of the table has its handler.
    kst::RegisterStatementFamilies();
    for (const kst::StatementGroup& group : kst::StatementTable())
        for (const kst::StatementInfo& s : group.statements)
            EXPECT_TRUE(s.control || kst::FindStatementHandler(s.name)) << s.name << " never runs";
}

class PackCheck : public SetupMachine {};

TEST_F(PackCheck, KstpackRefusesStatementsThatCannotRunWithTheirLines) {
    using Files = std::vector<std::pair<std::string, std::string>>;
    const Files pages = {{"Welcome.dfm", kNextPage},
                         {"Welcome.dfm.kstf", ""},
                         {"sub/Progress.dfm", kNextPage},
                         {"sub/Progress.dfm.kstf", ""},
                         {"Norules.dfm", kNextPage}};
    const SourceStatement fine = {"Set Variable", {"X", "1"}};
    const std::string plugins = scriptHeader() + "plugin: Check Runtime\n\n";
    struct Case {
        const char* what;
        SourceStatement statement; ///< refused; it follows `fine`
        std::string reason;
        bool withSupport = true;
    };
    const Case cases[] = {
        {"unknown name", {"Set Varible", {"X", "1"}}, "unknown statement \"Set Varible\""},
        {"name in the wrong case",
         {"set variable", {"X", "1"}},
         "names are compared exactly: \"Set Variable\""},
        {"an argument line missing",
         {"Set Variable", {"R"}},
         "\"Set Variable\" takes 2 argument lines, this one has 1"},
        {"no argument lines", {"Write to Text File", {}}, "takes 3 argument lines, this one has 0"},
        {"an extra argument line",
         {"Extract Path", {"X", "0", "1"}},
         "takes 2 argument lines, this one has 3"},
        {"argument lines for a statement without arguments",
         {"Hide Dialog", {""}},
         "takes 0 argument lines, this one has 1"},
        {"a plug-in statement short of its library",
         {"check runtime", {"parameters"}},
         "takes 2 argument lines, this one has 1"},
        {"a page missing",
         {"Display Dialog", {"Missing", "R", "TRUE", "", "", ""}},
         "the page \"Missing\" is not in the support folder"},
        {"a page without its rule file",
         {"Display Dialog", {"Norules", "R", "TRUE", "", "", ""}},
         "(no Norules.dfm.kstf)"},
        {"a progress page missing",
         {"Apply Changes", {"progres", "R", "TRUE", "FALSE"}},
         "the page \"progres\" is not in the support folder"},
        {"a page without any support folder",
         {"Display Dialog", {"Welcome", "R", "TRUE", "", "", ""}},
         "no support folder is given (--support FOLDER)",
         false},
    };
    for (const Case& c : cases) {
        std::vector<int> lines;
        const std::string source = sourceOf({fine, c.statement}, &lines, plugins);
        fs::remove(media_ / "setup");
        const ProcessResult r = pack(source, pages, c.withSupport);
        EXPECT_EQ(r.exitCode, 1) << c.what;
        const std::string expected = "kstpack: " + (machine_->root() / "script.kst").string() +
                                     ":" + std::to_string(lines[1]) + ": ";
        EXPECT_NE(r.err.find(expected), std::string::npos) << c.what << ": " << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << c.what << ": " << r.err;
        EXPECT_EQ(r.err.find(":" + std::to_string(lines[0]) + ":"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(media_ / "setup")) << c.what;
    }

    // Every fault is named at once, each with its line.
    std::vector<int> lines;
    const std::string twoFaults =
        sourceOf({{"Set Varible", {"X", "1"}}, fine, {"Set Variable", {}}}, &lines);
    const ProcessResult both = pack(twoFaults, pages);
    EXPECT_EQ(both.exitCode, 1);
    for (const size_t i : {0, 2})
        EXPECT_NE(both.err.find(".kst:" + std::to_string(lines[i]) + ": "), std::string::npos)
            << both.err;

    // What passes: commented-out statements are not checked; comments take any lines; plug-in
    // names and page names match without regard to case, pages in subfolders too; a page named
    // through a variable is found only when the setup runs.
    const std::string passes =
        sourceOf({{"Set Varible", {}, "C"},
                  {"Display Dialog", {"Missing"}, "C"},
                  {"Comment", {"one", "two", "three"}},
                  {"Comment", {}},
                  {"Ignore", {"x"}},
                  {"CHECK RUNTIME", {"parameters", "TestExec.dll"}},
                  {"Display Dialog", {"WELCOME", "R", "TRUE", "", "", ""}},
                  {"Apply Changes", {"SUB\\progress", "R", "FALSE", "FALSE"}},
                  {"Apply Changes", {"$PAGE$", "R", "FALSE", "FALSE"}}},
                 nullptr, plugins);
    const ProcessResult r = pack(passes, pages);
    EXPECT_EQ(r.exitCode, 0) << r.err;
}

} // namespace

// The engine's statement table: names are unique, families register only statements of the
// table that the executor does not run itself, and the committed reference for script writers
// is what kstpack prints from the table.
#include "engine/statement_families.h"
#include "engine/statement_table.h"
#include "setup_fixture.h"
#include "statements/families.h"

#include <set>
#include <stdexcept>

using namespace bvs::test;

namespace {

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
}

} // namespace

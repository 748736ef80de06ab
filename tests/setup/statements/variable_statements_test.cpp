// The variable statements in the engine's own process, where the run's lists can be looked at:
// the persist marker of "Set Variable", the whole-number rule for PROGRESS, result variables
// defined with the statement's source.
#include "run/statement.h"
#include "state/variables.h"
#include "statements/variable_statements.h"
#include "text/errors.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace kst;

namespace {

// One statement with its argument block, run through the variable statements.
struct OneStatement {
    TextList arguments;
    ArgumentListSet lists{&arguments};

    void run(const std::string& name, const std::vector<std::string>& args) {
        const std::string guid = "{00000000-0000-0000-0000-000000000001}";
        arguments.Clear();
        arguments.Add(guid);
        for (const auto& a : args)
            arguments.Add(a);
        ScriptStatement s(lists, 0, name, guid);
        ASSERT_TRUE(RunVariableStatement(s)) << name;
    }
};

bool persisted(const std::string& name) {
    return std::find(PersistedVariables.begin(), PersistedVariables.end(), name) !=
           PersistedVariables.end();
}

} // namespace

TEST(VariableStatements, SetVariablePersistsOnlyWithExactTrue) {
    ClearVariables();
    OneStatement st;
    st.run("Set Variable", {"Kept$QZEH$QZEH$TRUE", "a"});
    st.run("Set Variable", {"Kept$QZEH$QZEH$TRUE", "b"}); // listed once
    st.run("Set Variable", {"NotKept$QZEH$QZEH$true", "c"});
    EXPECT_EQ(GetVariable("KEPT"), "b");
    EXPECT_EQ(GetVariable("NOTKEPT"), "c");
    EXPECT_EQ(PersistedVariables, std::vector<std::string>{"Kept"});
    EXPECT_FALSE(persisted("NotKept"));
}

TEST(VariableStatements, ProgressMustHoldAWholeNumber) {
    ClearVariables();
    OneStatement st;
    st.run("Set Variable", {"PROGRESS", "40"});
    st.run("Set Variable", {"progresstext", "Copying"});
    EXPECT_THROW(st.run("Set Variable", {"PROGRESS", "forty"}), EngineError);
    EXPECT_EQ(GetVariable("PROGRESS"), "forty"); // assigned before the refresh reads it
}

TEST(VariableStatements, UndefinedVariablesFailAndResultsAreDefined) {
    ClearVariables();
    OneStatement st;
    EXPECT_THROW(st.run("Convert Case", {"MISSING", "TRUE"}), EngineError);
    EXPECT_THROW(st.run("Replace String", {"$MISSING$", "a", "b", "FALSE", "FALSE"}), EngineError);
    st.run("Mathematics", {"6", "7", "2", "product"});
    EXPECT_EQ(GetVariable("PRODUCT"), "42");
    st.run("Evaluate Expression", {"\"a\" = ", "CHECK"});
    EXPECT_EQ(GetVariable("CHECK"), "ERROR");
    st.run("Parse String", {"k=v", "=", "", "RIGHT", "0", "FALSE", "FALSE"});
    EXPECT_EQ(GetVariable("RIGHT"), "v");
    EXPECT_THROW(st.run("Parse String", {"k=v", "=", "L", "R", "zero", "FALSE", "FALSE"}),
                 EngineError);
}

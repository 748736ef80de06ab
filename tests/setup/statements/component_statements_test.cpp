// The component statements as a process: sequences of statements built by kstpack run on a
// machine root of their own, and "Get Component State" and "Get Component Space" write what
// the engine holds into C:\out.txt.
#include "setup_fixture.h"

using namespace bvs::test;

using ComponentStatements = ScriptMachine;

namespace {

std::string define(const std::string& name, const std::string& selected,
                   const std::string& description = "") {
    return st("Define Component", {name, selected, description});
}

/// Writes "<name> <state> <space>" of the component.
std::string report(const std::string& name) {
    return st("Get Component State", {name, "S"}) + st("Get Component Space", {name, "B"}) +
           out(name + " $S$ $B$");
}

} // namespace

TEST_F(ComponentStatements, StateSequences) {
    const struct {
        std::string name;
        std::string statements;
        std::string expected;
    } cases[] = {
        // Defining again keeps the first state.
        {"Twice", define("Twice", "TRUE") + define("Twice", "FALSE"), "TRUE"},
        {"TwiceOff", define("TwiceOff", "FALSE") + define("TwiceOff", "-1"), "FALSE"},
        // A deleted component counts as not selected until it is defined again.
        {"Gone", define("Gone", "TRUE") + st("Delete Component", {"Gone"}), "FALSE"},
        {"Back",
         define("Back", "TRUE") + st("Delete Component", {"Back"}) + define("Back", "FALSE"),
         "TRUE"},
        {"Off", define("Off", "TRUE") + st("Set Component State", {"off", "FALSE"}), "FALSE"},
        {"On", define("On", "FALSE") + st("Set Component State", {"ON", "true"}), "TRUE"},
        // Statements on an undefined name change nothing.
        {"Undefined",
         st("Set Component State", {"Undefined", "TRUE"}) + st("Delete Component", {"Undefined"}) +
             st("Set Component Space", {"Undefined", "5"}),
         "FALSE"},
        // Fixing and hiding do not change the state.
        {"Fixed",
         define("Fixed", "TRUE") + st("Set Component Choice", {"Fixed", "FALSE"}) +
             st("Set Component Visibility", {"Fixed", "FALSE"}),
         "TRUE"},
    };
    std::string script;
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        script += c.statements + report(c.name);
        expected.push_back(c.name + " " + c.expected + " 0");
    }
    // A statement without a result variable writes nothing and the script goes on.
    script += st("Get Component State", {"Twice", ""}) + st("Get Component Space", {"Twice", ""}) +
              out("end");
    expected.push_back("end");
    ProcessResult r = runScript(script);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(output(), expected);
}

TEST_F(ComponentStatements, SpacesAndTheSelectionTotal) {
    const std::string header = scriptHeader() + "component-size: QZEH-PREDEF-COMPONENT=1000\n" +
                               "component-size: Core=500\n\n";
    const std::string script =
        define("Core", "TRUE") + define("Docs", "TRUE") + define("0", "TRUE") +
        define("1024", "FALSE") + define("Extra", "TRUE") + define("Gone", "TRUE") +
        st("Set Component Space", {"Docs", "abc"}) + report("Docs") +
        st("Set Component Space", {"Docs", " 42 "}) + report("Docs") +
        st("Set Component Space", {"Docs", "9223372036854775808"}) + report("Docs") +
        st("Set Component Space", {"Gone", "9223372036854775807"}) + report("Gone") +
        // Components named like sizes keep their own sizes and leave the others alone.
        st("Set Component Space", {"0", "7"}) + st("Set Component Space", {"1024", "3"}) +
        report("0") + report("1024") + report("Core") + st("Set Component Space", {"Extra", "-2"}) +
        st("Delete Component", {"Gone"}) + report("QZEH-PREDEF-COMPONENT") +
        // The selection: the predefined component, Core, Docs, 0 and Extra.
        st("Get Component Space", {"", "TOTAL"}) + out("total $TOTAL$");
    ProcessResult r = runScript(script, {"/s"}, header);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(output(), (std::vector<std::string>{
                            "Docs TRUE 0",
                            "Docs TRUE 42",
                            "Docs TRUE 42",
                            "Gone TRUE 9223372036854775807",
                            "0 TRUE 7",
                            "1024 FALSE 3",
                            "Core TRUE 500",
                            "QZEH-PREDEF-COMPONENT TRUE 1000",
                            "total " + std::to_string(1000 + 500 + 42 + 7 - 2),
                        }));
}

TEST_F(ComponentStatements, TranslatedNamesTakeTheSizeOfTheScriptsName) {
    const std::string guid = "{12345678-1234-1234-1234-1234567890AD}";
    const std::string header = scriptHeader() + "language: German\ncomponent-size: Tools=500\n\n";
    const std::string script = "statement: Define Component\nid: " + guid +
                               "\n| Tools\n| TRUE\n| Helpers\n\n" + report("Werkzeuge") +
                               report("Tools");
    ProcessResult r = runScript(script, {"/s"}, header,
                                {{"BVS.mtx", guid + "\r\n\r\n"},
                                 {"translations.Original", "Tools\r\nHelpers\r\n"},
                                 {"translations.German", "Werkzeuge\r\nHelfer\r\n"}});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(output(), (std::vector<std::string>{"Werkzeuge TRUE 500", "Tools FALSE 500"}));
}

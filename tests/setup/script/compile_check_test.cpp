// The compile check over small statement tables: block nesting, labels, jump targets, the
// variables statements read (in script order), the statements' own rules, commented-out
// statements, and the marks it leaves. Then the predefined variables of a run.
#include "script/compile_check.h"
#include "script/predefined_variables.h"
#include "script/script_block.h"
#include "state/setup_log.h"
#include "state/variables.h"
#include "system/startup_values.h"
#include "temp_machine.h"

#include "machine/machine.h"
#include "registry/registry.h"

#include <gtest/gtest.h>

using namespace kst;

namespace {

// One statement row of a test script; the compile helper below expands it into the parallel name,
// id, flag and argument tables the check reads, so a case lists only the name, argument lines and
// optional flag.
struct Stmt {
    // The flag defaults to empty, which leaves the statement active; passing "C" is how a case
    // marks it as commented out.
    Stmt(std::string n, std::vector<std::string> a, std::string f = "")
        : name(std::move(n)), args(std::move(a)), flag(std::move(f)) {}
    std::string name;
    std::vector<std::string> args;
    std::string flag; ///< "C" comments the statement out
};

/// Runs the compile check over the statements; the argument block of statement i is its GUID
/// line "{G<i>}" followed by its arguments.
struct Compiled {
    // -1 when the check passes, the zero-based position of the offending statement otherwise, or
    // kUnbalancedBlocksIndex when the block openers and End statements do not balance.
    int index;
    // Text the check reports; "Script compiled successfully" accompanies -1.
    std::string message;
};
// Statement i gets id "{G<i>}" in the id table and that same line opening its argument block, so
// for {"Label", {"L1"}} at position 1 the arguments table holds "{G1}", "L1". Every statement gets
// a block here, even one with no arguments.
Compiled compile(const std::vector<Stmt>& script) {
    TextList names, ids, flags, arguments;
    for (size_t i = 0; i < script.size(); ++i) {
        const std::string guid = "{G" + std::to_string(i) + "}";
        names.Add(script[i].name);
        ids.Add(guid);
        flags.Add(script[i].flag);
        arguments.Add(guid);
        for (const std::string& a : script[i].args)
            arguments.Add(a);
    }
    Compiled c;
    // The check also defines variables and statement marks in global state as it goes, and these
    // outlive the call; tests that inspect them clear them afterwards.
    c.index = PreInitializeScript(names, ids, flags, c.message, ArgumentListSet{&arguments});
    return c;
}

// A Display Dialog with dialog name "Welcome", result variable RESULT and an empty condition as
// its fourth argument; it is the statement the wizard-loop cases nest.
const Stmt kDialog = {"Display Dialog", {"Welcome", "RESULT", "TRUE", "", ""}};

// Each row names the expected position and message. Label names clash without regard to case,
// commented labels still clash, and the second of two clashing labels is reported. A variable must
// be predefined or defined by an earlier statement in script order, so Convert Path at 0 fails
// although Set Variable at 1 defines MYVAR. When both sides of a comparison are undefined, the
// value side is named.
TEST(CompileCheck, FailureTable) {
    struct Case {
        const char* what;
        std::vector<Stmt> script;
        int index;
        std::string message;
    };
    const Case cases[] = {
        {"missing End",
         {{"If", {"TARGETDIR", "0", "x"}}},
         kUnbalancedBlocksIndex,
         "Insufficient END statements"},
        {"extra End",
         {{"Comment", {""}}, {"End", {}}},
         kUnbalancedBlocksIndex,
         "Too many END statements"},
        {"wizard loop without End",
         {{"Wizard Loop", {}}},
         kUnbalancedBlocksIndex,
         "Insufficient END statements"},
        {"label in a block",
         {{"If", {"TARGETDIR", "0", "x"}}, {"Label", {"L1"}}, {"End", {}}},
         1,
         "LABEL statements cannot be nested inside loops/conditionals"},
        {"label twice", {{"Label", {"again"}}, {"Label", {"Again"}}}, 1, "LABEL re-defined: Again"},
        {"commented labels count",
         {{"Label", {"x"}, "C"}, {"Label", {"X"}, "C"}},
         1,
         "LABEL re-defined: X"},
        {"jump to nowhere",
         {{"Label", {"here"}}, {"GoTo Label", {"there"}}},
         1,
         "LABEL undefined: there"},
        {"script order, not run order",
         {{"Convert Path", {"MYVAR", "x"}}, {"Set Variable", {"MYVAR", "1"}}},
         0,
         "Variable not defined: MYVAR"},
        {"group-policy path is not predefined",
         {{"If", {"GPOPATH", "0", "x"}}, {"End", {}}},
         0,
         "Variable not defined: GPOPATH"},
        {"undefined comparison value",
         {{"If", {"$TARGETDIR$", "0", "$NOPE$"}}, {"End", {}}},
         0,
         "Variable not defined: $NOPE$"},
        {"both sides undefined: the value is named",
         {{"Else If", {"LEFT", "0", "$RIGHT$"}}},
         0,
         "Variable not defined: $RIGHT$"},
        {"empty condition variable", {{"If", {"", "0", "x"}}, {"End", {}}}, 0, "Variable required"},
        {"wizard loop with other statements",
         {{"Wizard Loop", {}}, kDialog, {"Set Variable", {"X", "1"}}, {"End", {}}},
         2,
         "Statements other than DISPLAY DIALOG not allowed inside WIZARD LOOP"},
        {"bad expression",
         {{"Evaluate Expression", {"$TITLE$ == \"x\"", "R"}}},
         0,
         "Syntax error in expression. Please review the help topic \"Evaluate Expression\" for the "
         "correct syntax."},
        {"no delete mode",
         {{"Delete Files", {"C:\\x", "*.*", "FALSE", "false"}}},
         0,
         "At least one delete mode must be selected"},
        {"no target folder",
         {{"Install Files", {"src", "*.*", ""}}},
         0,
         "A target folder must be specified for files that are being installed.\r"
         "The value $TARGETDIR$ represents the destination folder chosen by the user."},
        {"media block name",
         {{"Web Media Block", {"a*b", "http://x"}}},
         0,
         "Web Media Block name must be a legal file name"},
        {"media block URL",
         {{"Web Media Block", {"web1", ""}}},
         0,
         "Web Media Block must have at least one download URL"},
        {"result required", {{"Is MSI Setup Installed", {"{P}", ""}}}, 0, "Variable required"},
        {"dialog name",
         {{"Display Dialog", {"", "R", "TRUE", "", ""}}},
         0,
         "Dialog name not specified"},
        {"dialog condition variable",
         {{"Display Dialog", {"Welcome", "R", "TRUE", "COND", ""}}},
         0,
         "Variable not defined: COND"},
    };
    for (const Case& c : cases) {
        const Compiled r = compile(c.script);
        // The what text identifies the failing row, since all rows share one test.
        EXPECT_EQ(r.index, c.index) << c.what;
        EXPECT_EQ(r.message, c.message) << c.what;
    }
}

// Each script must pass. A Set Variable whose name carries the "$QZEH$QZEH$TRUE" suffix defines
// KEEP even for a statement before it; variable and label names match without regard to case;
// Comment and commented statements may sit in a wizard loop; commented statements escape the
// variable and target-folder rules; "-1" counts as a selected delete mode.
TEST(CompileCheck, PassingScriptsAndWhatTheyDefine) {
    struct Case {
        const char* what;
        std::vector<Stmt> script;
    };
    const Case cases[] = {
        {"persisted variable set later",
         {{"Convert Path", {"KEEP", "x"}}, {"Set Variable", {"Keep$QZEH$QZEH$TRUE", "1"}}}},
        {"defined by an earlier statement",
         {{"Read Registry", {"REGVAL", "HKLM", "k"}}, {"Convert Case", {"regval", "x"}}}},
        {"wizard loop of dialogs and comments",
         {{"Wizard Loop", {}},
          kDialog,
          {"Comment", {"note"}},
          {"Set Variable", {"X", "1"}, "C"},
          {"End", {}}}},
        {"commented statements are exempt",
         {{"If", {"NOPE", "0", "x"}, "C"}, {"Label", {"L"}}, {"Install Files", {"", "", ""}, "C"}}},
        {"references and literals",
         {{"If", {"$TARGETDIR$", "0", "C:\\App"}},
          {"Else If", {"TITLE", "0", "$VERSION$"}},
          {"End", {}}}},
        {"expression with references",
         {{"Evaluate Expression", {"$TITLE$ = \"x\" and $VERSION$ <> \"1\"", "OK"}}}},
        {"dialog with condition", {{"Display Dialog", {"Welcome", "R", "TRUE", "$SILENT$", ""}}}},
        {"names and flags",
         {{"Label", {"top"}},
          {"GoTo Label", {"TOP"}},
          {"Delete Files", {"x", "*", "false", "-1"}}}},
    };
    for (const Case& c : cases) {
        const Compiled r = compile(c.script);
        // The message is streamed so a failing row shows why the check refused it.
        EXPECT_EQ(r.index, -1) << c.what << ": " << r.message;
        EXPECT_EQ(r.message, "Script compiled successfully") << c.what;
    }
    // What the last passing check left: the compile-time names, results of statements, marks.
    compile({{"Read Registry", {"regval", "HKLM", "k"}},
             {"Install Files", {"s", "*", "$TARGETDIR$"}},
             {"Comment", {"c"}, "C"},
             {"Write Registry", {"HKLM", "k", "v"}},
             {"Evaluate Expression", {"\"a\"=\"a\"", "res"}}});
    // Variables stay defined after the check: REGVAL and RES are found in upper case although the
    // script wrote them in lower case, MSIFILE and PROGRESSMODE exist though no statement sets
    // them, and GPOPATH stays undefined, as in the failure table.
    EXPECT_TRUE(VariableExists("REGVAL"));
    EXPECT_TRUE(VariableExists("RES"));
    EXPECT_TRUE(VariableExists("MSIFILE"));
    EXPECT_TRUE(VariableExists("PROGRESSMODE"));
    EXPECT_FALSE(VariableExists("GPOPATH"));
    // One mark per statement in script order: the Read Registry, the commented Comment and the
    // Evaluate Expression get "SKIP", while the Install Files and Write Registry get "FALSE".
    EXPECT_EQ(StatementMarks, (std::vector<std::string>{"SKIP", "FALSE", "SKIP", "FALSE", "SKIP"}));
    // Clears what the check defined so later tests start with no variables.
    ClearVariables();
}

// Fills the engine's global state for a silent run, defines the run's variables in three steps and
// checks each value; the globals are reset at the end.
TEST(PredefinedVariables, ValuesOfARun) {
    bvs::test::TempMachine machine;
    {
        // The registered owner written here is what USERNAME reads later; the Registry object is
        // needed only for the write.
        bvs::reg::Registry reg;
        reg.setValue(bvs::reg::Root::HKLM, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                     "RegisteredOwner", bvs::reg::Value::sz("Ada Admin"));
    }
    // The script tables are global and seen by other tests, so the end of this test replaces them
    // with a default ScriptTables.
    ScriptTables& script = EngineScript();
    script.Title = "BVS";
    script.Version = "1.3.1";
    script.Publisher = "Example Ltd";
    EngineFolder = "C:\\Media\\";
    SupportFolder = "/tmp/kst1\\";
    Startup().tempFolder = "/tmp\\";
    // SFXPATH and SFXFILE come from selfExtractorPath split after its last backslash: "c:\\dl\\"
    // and "bvs.exe".
    Startup().commandLineText = "/s /m=c:\\dl\\bvs.exe";
    Startup().selfExtractorPath = "c:\\dl\\bvs.exe";
    Startup().groupPolicyPath = "";
    SilentMode = true;
    LogFileName = "c:\\setup.log";
    // Name and value pairs: TITLE replaces the script's title, and EXTRA adds a name no step
    // defines.
    CommandLineOverrides = {"TITLE", "Board", "EXTRA", "1"};

    // Overrides are injected after both definition steps, and TITLE then reads "Board" rather than
    // the script's "BVS".
    DefinePreInitializationVariables();
    DefinePredefinedVariables("/tmp/kst1\\setup.msi");
    InjectCommandLineOverrides();

    // The first four names in definition order; the assertion keeps begin() + 4 within the list.
    ASSERT_GE(VariableNames.size(), 4u);
    EXPECT_EQ((std::vector<std::string>(VariableNames.begin(), VariableNames.begin() + 4)),
              (std::vector<std::string>{"TARGETDIR", "STARTMENU", "ALLUSERS", "QZEHLOGO"}));
    struct Case {
        const char* name;
        std::string value;
    };
    // STARTMENU takes the script title; folder paths keep their trailing separators as given;
    // USERCOMPANY is empty because no organisation was written to the registry.
    const Case cases[] = {
        {"STARTMENU", "BVS"},
        {"ALLUSERS", "TRUE"},
        {"TITLE", "Board"}, // the override wins
        {"EXTRA", "1"},
        {"VERSION", "1.3.1"},
        {"COMPANY", "Example Ltd"},
        {"SILENT", "TRUE"},
        {"LOGGED", "c:\\setup.log"},
        {"CMDLINE", "/s /m=c:\\dl\\bvs.exe"},
        {"SFXPATH", "c:\\dl\\"},
        {"SFXFILE", "bvs.exe"},
        {"GPOPATH", ""},
        {"EXEDIR", "C:\\Media\\"},
        {"ROOTDIR", "C:\\Media\\"},
        {"NEWLINE", "\r\n"},
        {"WIZARD", "NEXT"},
        {"REBOOTNOW", "OK"},
        {"USERNAME", "Ada Admin"},
        {"USERCOMPANY", ""},
        {"TEMPDIR", "/tmp\\"},
        {"SUPPORTDIR", "/tmp/kst1\\"},
        {"MSIFILE", "/tmp/kst1\\setup.msi"},
        {"LANGUAGE", ""},
        {"PROGRESS", "0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetVariable(c.name), c.value) << c.name;
    // rfind from position 0 is a prefix test: EXEFILE starts with the engine folder.
    EXPECT_EQ(GetVariable("EXEFILE").rfind("C:\\Media\\", 0), 0u);
    // DATE and TIME follow the clock, so only their separators are checked.
    EXPECT_NE(GetVariable("DATE").find('/'), std::string::npos);
    EXPECT_NE(GetVariable("TIME").find(':'), std::string::npos);

    // In a silent run a later assignment to an overridden name is dropped.
    AssignVariable("TITLE", "Other", "Set Variable Action");
    EXPECT_EQ(GetVariable("TITLE"), "Board");

    // Without a registered owner the machine's user owns it.
    {
        bvs::reg::Registry reg;
        reg.deleteValue(bvs::reg::Root::HKLM, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                        "RegisteredOwner");
    }
    // Defining the predefined variables again rereads the owner; the MSI path given here only
    // feeds MSIFILE.
    DefinePredefinedVariables("x.msi");
    EXPECT_EQ(GetVariable("USERNAME"), bvs::machine::userName());

    // Resets the globals this test changed so other tests see a plain, non-silent run.
    ClearVariables();
    CommandLineOverrides.clear();
    SilentMode = false;
    LogFileName.clear();
    script = ScriptTables{};
}

} // namespace

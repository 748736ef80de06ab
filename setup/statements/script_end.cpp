// The statements that end the script normally: "Terminate Install", and "Terminate with Exit
// Code", which also sets the code the engine ends with. The executor ends after the handler.
#include "engine/code_page.h"
#include "engine/startup_values.h"
#include "engine/statement.h"
#include "engine/statement_families.h"
#include "statements/families.h"

namespace kst {
namespace {

void terminateInstall(const ScriptStatement&) {
    RunValues().EndRequested = true;
}

void terminateWithExitCode(const ScriptStatement& s) {
    EngineExitCode = parseInt32(s.Expanded(1)).value_or(0);
    ExitCodeFromScript = true;
    RunValues().EndRequested = true;
}

} // namespace

void RegisterScriptEndStatements() {
    RegisterStatementFamily({{
        {"Terminate Install", terminateInstall},
        {"Terminate with Exit Code", terminateWithExitCode},
    }});
}

} // namespace kst

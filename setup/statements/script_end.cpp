// The statements that end the script normally: "Terminate Install", and "Terminate with Exit
// Code", which also sets the code the engine ends with. The executor ends after the handler.
#include "run/statement.h"
#include "run/statement_families.h"
#include "statements/families.h"
#include "system/startup_values.h"
#include "text/code_page.h"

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

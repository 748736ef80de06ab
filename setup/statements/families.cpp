// The one list of statement families (see families.h).
#include "statements/families.h"

namespace kst {

void RegisterStatementFamilies() {
    static const bool registered = [] {
        // The order in which the families release what they keep at the end of the script.
        RegisterVariableStatements();
        RegisterScriptEndStatements();
        RegisterDialogStatements();
        RegisterSystemQueryStatements();
        RegisterComponentStatements();
        RegisterRunningProgramStatements();
        RegisterPluginAndSearchStatements();
        RegisterPackageStatements();
        RegisterApplyStatements();
        RegisterSystemChangeStatements();
        RegisterSecurityStatements();
        RegisterScheduledTaskStatements();
        RegisterIisStatements();
        RegisterMediaStatements();
        return true;
    }();
    (void)registered;
}

} // namespace kst

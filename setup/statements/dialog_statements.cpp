// The dialog statements. "Display Dialog" does not run yet: the start-up road preloads the
// dialogs the script names, and this family frees them when the script ends.
#include "dialogs/dialog_runtime.h"
#include "engine/statement_families.h"
#include "statements/families.h"

namespace kst {

void RegisterDialogStatements() {
    StatementFamily family;
    family.endRun = FreeDialogRuntime;
    RegisterStatementFamily(family);
}

} // namespace kst

// The statement families of the engine, the one list of them: each family's file registers its
// handlers with the executor (run/statement_families.h) through its function below. A new
// family adds its file, its function here and its line in RegisterStatementFamilies.
#pragma once

namespace kst {

/// Registers every family, in the order of the list; later calls do nothing.
void RegisterStatementFamilies();

/// The variable and text statements (statements/variable_statements.cpp).
void RegisterVariableStatements();
/// "Terminate Install" and "Terminate with Exit Code" (statements/script_end.cpp).
void RegisterScriptEndStatements();
/// The dialog statements (statements/dialog_statements.cpp).
void RegisterDialogStatements();
/// The system query statements (statements/system_queries.cpp).
void RegisterSystemQueryStatements();
/// The component statements (statements/component_statements.cpp).
void RegisterComponentStatements();
/// "Run Program", "Run Program As", "Run Light Mode Setup" (statements/running_programs.cpp).
void RegisterRunningProgramStatements();
/// The plug-in statements, "Find All Files", "Delete Files Recursive"
/// (statements/plugins_and_search.cpp).
void RegisterPluginAndSearchStatements();
/// The package-described and small package statements (statements/package_statements.cpp).
void RegisterPackageStatements();
/// "Apply Changes" and "Apply Patch" (statements/apply_changes.cpp).
void RegisterApplyStatements();
/// The statements that change the machine at once: registry deletions, windows, libraries,
/// the .NET tools and the restarts (statements/system_changes.cpp).
void RegisterSystemChangeStatements();
/// "Create Share", "Delete Share", "Set Access Control" (statements/security_statements.cpp).
void RegisterSecurityStatements();
/// "Schedule Task", "Delete Scheduled Task" (statements/scheduled_tasks.cpp).
void RegisterScheduledTaskStatements();
/// The IIS statements (statements/iis_statements.cpp).
void RegisterIisStatements();
/// "Extract 7Zip Archive" and "Web Media Block" (statements/media_statements.cpp).
void RegisterMediaStatements();

} // namespace kst

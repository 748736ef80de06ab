// The variable and text statements ("Set Variable", "Parse String", "Mathematics", "Read from
// Text File", ...): one family, registered with the executor by RegisterVariableStatements
// (statements/families.h).
#pragma once

namespace kst {

class ScriptStatement;

/// Runs the variable and text statements; false when `s` is none of them.
bool RunVariableStatement(const ScriptStatement& s);

} // namespace kst

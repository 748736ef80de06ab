// The statement being run, as its handler sees it: its name, its GUID line and its arguments
// read by kind (expanded, path, Boolean, integer, localised, raw), and the result-variable rule
// that every handler follows. Also the engine values that the executor keeps for the statements
// during one script run: the active script language, the wizard loop, and the request to end the
// script. A statement family keeps its own run values (run/statement_families.h).
#pragma once

#include "script/script_block.h"

#include <string>
#include <string_view>

namespace kst {

/// One statement of the script during its run.
class ScriptStatement {
  public:
    ScriptStatement(const ArgumentListSet& lists, int index, std::string name, std::string guid);

    /// The statement's zero-based index.
    int index() const { return index_; }
    /// The statement's name as written in the script.
    const std::string& name() const { return name_; }
    /// The statement's GUID line (argument 0).
    const std::string& guid() const { return guid_; }
    /// The source under which the statement defines and assigns variables: its name + " Action".
    std::string source() const { return name_ + " Action"; }

    /// Argument n as written.
    std::string Raw(int n) const;
    /// Argument n with its variable references expanded.
    std::string Expanded(int n) const;
    /// Argument n expanded, doubled backslashes collapsed except a leading pair.
    std::string Path(int n) const;
    /// Argument n read as a flag: "TRUE" in any case, or "-1".
    bool Boolean(int n) const;
    /// Argument n as a signed 32-bit decimal number; throws when it is none.
    int Integer(int n) const;
    /// While a script language is active, `text` translated as localisable item `item` of this
    /// statement and expanded again; otherwise `text` itself.
    std::string Localized(const std::string& text, int item) const;
    /// Argument n expanded and localised as item `item`, then read as a path (doubled
    /// backslashes collapsed except a leading pair).
    std::string LocalizedPath(int n, int item) const;

    /// Whether `computer` names this machine (empty, ".", its name, with or without leading
    /// backslashes). No other computer is reachable from the machine: for any other name this
    /// writes one setup-log line saying that the statement did nothing there, and the caller
    /// does nothing.
    bool OnThisComputer(std::string_view computer) const;

    /// Defines `variable` (upper-cased, empty, with this statement's source) when it is missing.
    void DefineResult(std::string_view variable) const;
    /// Defines `variable` when it is missing, then assigns `value` with this statement's source.
    void AssignResult(std::string_view variable, std::string_view value) const;

  private:
    const ArgumentListSet& lists_; ///< the argument lists of the script
    int index_;                    ///< zero-based statement index
    std::string name_;             ///< the statement's name
    std::string guid_;             ///< the statement's GUID line
};

/// Engine values that live for one script run.
struct ScriptRunValues {
    /// The active script language; empty when none is active.
    std::string CurrentLanguage;
    /// Inside a "Wizard Loop": only its dialogs run.
    bool WizardLoopActive = false;
    /// The wizard loop's direction, set by the result of each dialog: +1 "NEXT", -1 "BACK",
    /// 0 "CANCEL".
    int WizardStep = 0;
    /// The package in the support folder that the run installs from.
    std::string PackagePath;
    /// The product GUID when the first statement ran ("Transform Instance" may change it later).
    std::string StartProductGuid;
    /// Set by a handler that ends the script normally ("Terminate Install", "Terminate with
    /// Exit Code", ...); the executor ends after the handler returns.
    bool EndRequested = false;
};

/// The values of the current run.
ScriptRunValues& RunValues();

/// The variable name a statement names: the name between enclosing "$" signs, or the text as
/// written when it is not so enclosed.
std::string BareName(std::string_view text);

} // namespace kst

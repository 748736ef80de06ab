// The compile check (see compile_check.h).
#include "script/compile_check.h"

#include "script/conditions.h"
#include "state/variables.h"
#include "text/code_page.h"
#include "text/text_helpers.h"

#include <algorithm>
#include <unordered_map>

namespace kst {

// Upper-cased label names in script order, filled in step 4 and read by the "GoTo Label" check.
std::vector<std::string> ScriptLabels;
// One entry per statement index: "SKIP", or "FALSE" for statements that a rule marks.
std::vector<std::string> StatementMarks;

namespace {

/// Names defined empty before the compile check, so that statements may refer to them.
constexpr const char* kCompileTimeNames[] = {
    "QZEHLOGO",    "TIME",           "DATE",          "NEWINSTANCE",  "SELECTED",    "WINDOWHANDLE",
    "EXEDIR",      "EXEFILE",        "UNINSTALLLINK", "ENGINECACHE",  "COPYWEBLOCK", "ABORT",
    "SILENT",      "LOGGED",         "CMDLINE",       "REBOOTNOW",    "SFXPATH",     "SFXFILE",
    "LASTERROR",   "PROGRESSMODE",   "PROGRESSTEXT",  "PROGRESS",     "LICENSE",     "USERNAME",
    "USERCOMPANY", "REBOOTCOMPUTER", "RUNAPP",        "WIZARD",       "VERSION",     "TARGETDIR",
    "STARTMENU",   "ADVERTISE",      "ALLUSERS",      "COMPLETE",     "MINIMUM",     "PERSONALIZED",
    "MODIFY",      "REPAIR",         "REMOVE",        "DATADIR",      "PRODUCTCODE", "REVISIONCODE",
    "ROOTDIR",     "MAINTENANCE",    "NEWLINE",       "NEEDSUPGRADE", "TITLE",       "COMPANY",
    "TEMPDIR",     "SUPPORTDIR",     "MSIFILE",       "LANGUAGE",
};

// A "Set Variable" target of the form NAME + marker + "TRUE" asks for the variable to be
// persisted.
constexpr std::string_view kPersistMarker = "$QZEH$QZEH$";
constexpr std::string_view kCompileSource = "Compilation";

/// What the compile check does with one statement besides the nesting, label and loop rules.
struct CompileRule {
    std::vector<int> define; ///< arguments defined as variables (empty, "Compilation")
    int required = 0;        ///< argument that must not be empty (0: none)
    int mustExist = 0;       ///< argument naming a variable that must be defined (0: none)
    bool mark = false;       ///< the statement's mark becomes "FALSE"
};

// The table is built once by the lambda on first call and then shared.
const std::unordered_map<std::string_view, CompileRule>& compileRules() {
    static const std::unordered_map<std::string_view, CompileRule> rules = [] {
        std::unordered_map<std::string_view, CompileRule> r;
        for (const char* n :
             {"Get Folder Location", "Get INI File Settings", "Check File Version",
              "Get System Settings", "Get OS or SP Level", "Read Registry", "Check Registry",
              "Does File/Folder Exist", "Localization Variable", "Get Temporary File",
              "Get IIS Property", "Get IIS Site List", "Apply Patch", "IIS Anonymous User"})
            r[n].define = {1};
        for (const char* n :
             {"Get File Version", "Get Environment", "Get IIS Site Index", "Run Light Mode Setup",
              "Check Process", "Apply Changes", "Get Component State", "Get Component Space"})
            r[n].define = {2};
        for (const char* n : {"Extract 7Zip Archive", "Check Service", "Register Library"})
            r[n].define = {3};
        for (const char* n : {"Mathematics", "Run Program"})
            r[n].define = {4};
        r["MessageBox"].define = {5};
        r["Run Program As"].define = {8};
        r["Read from Text File"].define = {2, 3};
        r["Parse String"].define = {3, 4};
        // For "Is MSI Setup Installed", argument 2 is both required to be non-empty and defined as
        // a variable.
        r["Is MSI Setup Installed"] = {{2}, 2, 0, false};
        r["Find All Files"] = {{4}, 4, 0, false};
        r["Check Disk Space"] = {{1}, 1, 0, false};
        for (const char* n : {"Convert Path", "Convert Case", "Extract Path", "Replace String"})
            r[n].mustExist = 1;
        for (const char* n :
             {"Copy/Move Local Files", "Create Folder", "Create Shortcut", "Advertised Shortcut",
              "Edit INI File", "Install Assembly", "Set Environment", "Install Service",
              "Install ODBC Driver", "Create ODBC DSN", "Control Service", "Write Registry",
              "Create File Type", "Advertised File Type"})
            r[n].mark = true;
        return r;
    }();
    return rules;
}

// An empty name is skipped, so a statement whose variable argument is blank defines nothing.
void defineCompileTime(std::string_view name) {
    if (!name.empty()) SetVariable(upperCase(name), "", kCompileSource);
}

} // namespace

// Gives -1 with the success message, or the index of the first failing statement
// (kUnbalancedBlocksIndex for block counts) with its message. The steps run in order and stop at
// the first failure; step 4 collects labels before step 6 checks "GoTo Label", and step 5 defines
// persisted variables before step 6 so that earlier statements may refer to them.
int PreInitializeScript(const TextList& names, const TextList& ids, const TextList& flags,
                        std::string& message, const ArgumentListSet& argumentLists) {
    const int count = names.Count();
    // When flags is shorter than names, the missing entries count as not commented.
    const auto isCommented = [&](int i) { return i < flags.Count() && flags.At(i) == "C"; };
    const auto arg = [&](int i, int n) {
        return FindStatementArgument(argumentLists, ids.At(i), n);
    };
    const auto fail = [&](int index, std::string text) {
        message = std::move(text);
        return index;
    };

    // 1, 2: a fresh store with the names every script may use.
    ScriptLabels.clear();
    StatementMarks.clear();
    ClearVariables();
    for (const char* name : kCompileTimeNames)
        SetVariable(name, "",
                    std::string_view(name) == "PROGRESSMODE" ? "Initialization" : kCompileSource);

    // 3: blocks are balanced and no label stands inside one.
    int depth = 0, openings = 0, ends = 0;
    for (int i = 0; i < count; ++i) {
        if (isCommented(i)) continue;
        const std::string& name = names.At(i);
        // Only the totals decide balance. For example, If, If, End gives openings 2 and ends 1, so
        // the result is "Insufficient END statements".
        if (name == "If" || name == "Wizard Loop")
            ++depth, ++openings;
        else if (name == "End")
            --depth, ++ends;
        else if (name == "Label" && depth != 0)
            return fail(i, "LABEL statements cannot be nested inside loops/conditionals");
    }
    if (openings > ends) return fail(kUnbalancedBlocksIndex, "Insufficient END statements");
    if (openings < ends) return fail(kUnbalancedBlocksIndex, "Too many END statements");

    // 4: every label once (commented-out labels count too).
    for (int i = 0; i < count; ++i) {
        if (names.At(i) != "Label") continue;
        const std::string label = arg(i, 1);
        // Labels are compared upper-cased, so "Start" and "START" collide.
        const std::string upper = upperCase(label);
        if (std::find(ScriptLabels.begin(), ScriptLabels.end(), upper) != ScriptLabels.end())
            return fail(i, "LABEL re-defined: " + label);
        ScriptLabels.push_back(upper);
    }

    // 5: variables kept in the product state file exist from the start, wherever they are set.
    for (int i = 0; i < count; ++i) {
        if (names.At(i) != "Set Variable") continue;
        const std::string target = arg(i, 1);
        // For example, the target "COUNT$QZEH$QZEH$TRUE" gives the name "COUNT" and the suffix
        // "TRUE", so COUNT is defined unless it already exists.
        const size_t marker = target.find(kPersistMarker);
        if (marker == std::string::npos) continue;
        const std::string name = target.substr(0, marker);
        if (target.substr(marker + kPersistMarker.size()) == "TRUE" && !VariableExists(name))
            defineCompileTime(name);
    }

    // 6: each statement's own rule, in script order.
    for (int i = 0; i < count; ++i) {
        // The entry is pushed before the commented check, so StatementMarks stays aligned with
        // statement indices even for commented statements.
        StatementMarks.push_back("SKIP");
        if (isCommented(i)) continue;
        const std::string& name = names.At(i);
        if (const auto it = compileRules().find(name); it != compileRules().end()) {
            const CompileRule& rule = it->second;
            // The required argument is checked before any definitions are made, so a failing
            // statement defines nothing.
            if (rule.required && arg(i, rule.required).empty()) return fail(i, "Variable required");
            for (int n : rule.define)
                defineCompileTime(arg(i, n));
            // Checked after this statement's own definitions, against everything defined by
            // earlier statements, persisted variables and the compile-time names.
            if (rule.mustExist) {
                const std::string variable = arg(i, rule.mustExist);
                if (!VariableExists(variable)) return fail(i, "Variable not defined: " + variable);
            }
            if (rule.mark) StatementMarks.back() = "FALSE";
        } else if (name == "Web Media Block") {
            const std::string block = arg(i, 1);
            // An empty block name passes the check; the URL rule then applies only to named
            // blocks.
            if (!IsLegalFileName(block))
                return fail(i, "Web Media Block name must be a legal file name");
            if (!block.empty() && arg(i, 2).empty())
                return fail(i, "Web Media Block must have at least one download URL");
        } else if (name == "Set Variable") {
            const std::string target = arg(i, 1);
            // When the marker is absent, find gives npos and substr(0, npos) keeps the whole
            // target; with the marker, only the name before it is defined.
            defineCompileTime(target.substr(0, target.find(kPersistMarker)));
        } else if (name == "GoTo Label") {
            const std::string label = arg(i, 1);
            // Every label was collected in step 4, so a jump to a label that appears later in the
            // script also passes.
            if (std::find(ScriptLabels.begin(), ScriptLabels.end(), upperCase(label)) ==
                ScriptLabels.end())
                return fail(i, "LABEL undefined: " + label);
        } else if (name == "If" || name == "Else If") {
            const std::string left = arg(i, 1);
            if (left.empty()) return fail(i, "Variable required");
            // The right side is checked loosely, so a literal value without enclosing "$" signs is
            // accepted; the left side must name a defined variable.
            const std::string right = arg(i, 3);
            if (!IsDefinedReference(right, true)) return fail(i, "Variable not defined: " + right);
            if (!IsDefinedReference(left, false)) return fail(i, "Variable not defined: " + left);
        } else if (name == "Display Dialog") {
            if (arg(i, 1).empty()) return fail(i, "Dialog name not specified");
            // Argument 2 is defined before argument 4 is checked, so argument 4 may refer to the
            // variable that argument 2 names.
            defineCompileTime(arg(i, 2));
            const std::string variable = arg(i, 4);
            if (!variable.empty() && !IsDefinedReference(variable, false))
                return fail(i, "Variable not defined: " + variable);
        } else if (name == "Evaluate Expression") {
            defineCompileTime(arg(i, 2));
            if (!IsValidCondition(arg(i, 1)))
                return fail(i, "Syntax error in expression. Please review the help topic "
                               "\"Evaluate Expression\" for the correct syntax.");
        } else if (name == "Delete Files") {
            // Arguments 3 and 4 are the two delete modes; at least one of them must read as true.
            if (!IsTrueText(arg(i, 3)) && !IsTrueText(arg(i, 4)))
                return fail(i, "At least one delete mode must be selected");
            StatementMarks.back() = "FALSE";
        } else if (name == "Install Files") {
            if (arg(i, 3).empty())
                return fail(
                    i,
                    "A target folder must be specified for files that are being installed.\r"
                    "The value $TARGETDIR$ represents the destination folder chosen by the user.");
            StatementMarks.back() = "FALSE";
        }
    }

    // 7: a wizard loop holds only dialogs (and comments).
    for (int i = 0; i < count; ++i) {
        // The scan stops at the first uncommented "End" after the loop; "Comment" and "Ignore"
        // statements are allowed inside.
        if (isCommented(i) || names.At(i) != "Wizard Loop") continue;
        for (int j = i + 1; j < count; ++j) {
            if (isCommented(j)) continue;
            const std::string& inner = names.At(j);
            if (inner == "End") break;
            if (inner != "Display Dialog" && inner != "Comment" && inner != "Ignore")
                return fail(j,
                            "Statements other than DISPLAY DIALOG not allowed inside WIZARD LOOP");
        }
    }

    message = "Script compiled successfully";
    return -1;
}

// For "$X$" the answer is whether X exists. Text not enclosed in "$" signs counts as defined when
// loose, and otherwise must itself name a variable.
bool IsDefinedReference(std::string_view text, bool loose) {
    const std::string name = StripDollars(text);
    if (!name.empty()) return VariableExists(name);
    if (loose) return true;
    return VariableExists(text);
}

// For example, "C:\a\b.txt" gives "b.txt", which is legal, while "dir/x" keeps the slash in the
// name and is rejected; empty text is legal.
bool IsLegalFileName(std::string_view text) {
    // The folder part ends at the last backslash or drive colon; a slash stays in the name and
    // makes it illegal, since it would make a folder of the name on this file system.
    const size_t slash = text.find_last_of("\\:");
    const std::string_view name = slash == std::string_view::npos ? text : text.substr(slash + 1);
    return name.find_first_of("\\/:*?\"<>|") == std::string_view::npos;
}

} // namespace kst

// The variable and text statements: each reads its arguments by position, computes with the
// functions of text_functions.h and writes its results into script variables under the source
// "<statement name> Action". Failures that the script cannot recover from (an undefined
// variable, an argument that must be a number and is none, a file that exists but cannot be
// read) are thrown and end the script through the executor's runtime-error report.
#include "statements/variable_statements.h"

#include "dialogs/progress_display.h"
#include "run/statement.h"
#include "run/statement_families.h"
#include "script/conditions.h"
#include "script/localization.h"
#include "state/progress.h"
#include "state/setup_log.h"
#include "state/variables.h"
#include "statements/families.h"
#include "statements/text_functions.h"
#include "system/startup_values.h"
#include "text/code_page.h"
#include "text/text_helpers.h"

#include <string_view>
#include <unordered_map>

namespace kst {
namespace {

/// What the family keeps between its statements during one script run.
struct TextRunValues {
    /// The file that "Read from Text File" keeps open between statements.
    TextFileReader ReadFile;
    /// Generator state and last result of "Mathematics".
    Mathematics Math;
};

TextRunValues& runValues() {
    static TextRunValues values;
    return values;
}

constexpr std::string_view kPersistMarker = "$QZEH$QZEH$";
constexpr std::string_view kReadAllPrefix = "#READALL\\";

void setVariableStatement(const ScriptStatement& s) {
    std::string value = s.Localized(s.Expanded(2), 1);
    std::string name = s.Raw(1);
    bool persist = false;
    if (size_t at = name.find(kPersistMarker); at != std::string::npos) {
        persist = name.substr(at + kPersistMarker.size()) == "TRUE";
        name.erase(at);
    }
    name = BareName(name);
    s.AssignResult(name, value);
    if (persist) {
        bool listed = false;
        for (const auto& p : PersistedVariables)
            listed = listed || sameText(p, name);
        if (!listed) PersistedVariables.push_back(name);
    }
    if (sameText(name, "PROGRESS") || sameText(name, "PROGRESSTEXT")) {
        // The dialog on screen shows the new progress at once; PROGRESS must be a whole number.
        WorkerRunningScope running;
        RefreshProgressDialog(GetVariableExpanded("PROGRESSTEXT"), false,
                              ArgumentAsInteger(GetVariable("PROGRESS")), 100, 0);
    }
}

void localizationVariable(const ScriptStatement& s) {
    const std::string name = BareName(s.Raw(1));
    s.DefineResult(name);
    std::string value = s.Expanded(2);
    if (!RunValues().CurrentLanguage.empty())
        value = ExpandVariables(LocalizeArgument(value, "CODEGEAR$" + name + "$CODEGEAR", 1));
    AssignVariable(name, value, s.source());
}

void evaluateExpression(const ScriptStatement& s) {
    std::string result = EvaluateCondition(ExpandVariablesQuoted(s.Raw(1)));
    s.AssignResult(s.Raw(2), result);
}

void parseStringStatement(const ScriptStatement& s) {
    const std::string text = s.Path(1);
    const std::string pattern = s.Path(2);
    const std::string first = s.Raw(3);
    const std::string second = s.Raw(4);
    const int mode = s.Integer(5);
    ParsedText parts = parseString(text, pattern, mode, s.Boolean(6), s.Boolean(7));
    if (!first.empty()) s.DefineResult(first);
    if (!second.empty()) s.DefineResult(second);
    if (!first.empty()) SetVariable(upperCase(first), parts.left, s.source());
    if (!second.empty()) SetVariable(upperCase(second), parts.right, s.source());
}

void replaceStringStatement(const ScriptStatement& s) {
    const std::string name = BareName(s.Raw(1));
    const std::string source = GetVariable(name);
    std::string result =
        replaceString(source, s.Expanded(2), s.Expanded(3), s.Boolean(4), s.Boolean(5));
    SetVariable(upperCase(name), result, s.source());
}

void convertCase(const ScriptStatement& s) {
    const std::string name = s.Raw(1);
    const std::string value = ExpandPath(GetVariable(name));
    s.AssignResult(name, s.Boolean(2) ? ansiUpperCase(value) : ansiLowerCase(value));
}

void convertPath(const ScriptStatement& s) {
    const std::string name = s.Raw(1);
    const std::string value = ExpandPath(GetVariable(name));
    // The machine's file system keeps no short (8.3) names: the short form of a path is the
    // path itself, as on a Windows volume without short names.
    s.AssignResult(name, s.Boolean(2) ? value : longPathForm(value));
}

void extractPath(const ScriptStatement& s) {
    const std::string name = s.Raw(1);
    const std::string value = ExpandPath(GetVariable(name));
    s.AssignResult(name, extractPathPart(value, s.Integer(2)));
}

void mathematics(const ScriptStatement& s) {
    std::string result = runValues().Math.compute(s.Expanded(1), s.Expanded(2), s.Raw(3));
    const std::string target = s.Raw(4);
    if (!target.empty()) s.AssignResult(target, result);
}

void readFromTextFile(const ScriptStatement& s) {
    std::string file = s.Path(1);
    const bool readAll = file.compare(0, kReadAllPrefix.size(), kReadAllPrefix) == 0;
    if (readAll) file.erase(0, kReadAllPrefix.size());
    const std::string lineVar = s.Raw(2);
    const std::string endVar = s.Raw(3);
    s.DefineResult(lineVar);
    if (!endVar.empty()) s.DefineResult(endVar);

    TextFileReader& reader = runValues().ReadFile;
    if (!sameText(file, reader.fileName())) {
        reader.close();
        if (!reader.open(file)) {
            // A file that cannot be opened reads as one at its end; the line keeps its value.
            if (!endVar.empty()) AssignVariable(endVar, "TRUE", s.source());
            return;
        }
    }
    if (!reader.atEnd()) {
        std::string line = reader.readLine();
        while (readAll && !reader.atEnd())
            line += "$NEWLINE$" + reader.readLine();
        AssignVariable(lineVar, line, s.source());
    }
    std::string atEnd = "FALSE";
    if (reader.atEnd()) {
        atEnd = "TRUE";
        reader.close();
    }
    if (!endVar.empty()) AssignVariable(endVar, atEnd, s.source());
}

void writeToTextFile(const ScriptStatement& s) {
    const std::string file = s.Path(1);
    const std::string line = s.Expanded(2);
    const bool atTop = IsTrueText(s.Expanded(3));
    // Writing the file that is being read starts its reading again at the first line.
    TextFileReader& reader = runValues().ReadFile;
    if (!reader.fileName().empty() && sameText(file, reader.fileName())) reader.close();
    // A file that cannot be written is passed over, with the reason in the setup log.
    if (const std::string why = writeTextFileLine(file, line, atTop); !why.empty())
        ReportFailure("Write to Text File: " + file + " is not written: " + why);
}

void getEnvironment(const ScriptStatement& s) {
    const std::string name = s.Expanded(1);
    const std::string value =
        name.empty() ? environmentBlock() : expandEnvironmentStrings("%" + name + "%");
    SetVariable(upperCase(BareName(s.Raw(2))), value, s.source());
}

void getTemporaryFile(const ScriptStatement& s) {
    SetVariable(upperCase(BareName(s.Raw(1))), createTempFile(Startup().tempFolder), s.source());
}

void getIniFileSettings(const ScriptStatement& s) {
    const std::string target = s.Raw(1);
    std::string value = readIniValue(s.Path(2), s.Path(3), s.Path(4));
    s.AssignResult(target, value);
}

using Handler = void (*)(const ScriptStatement&);

const std::unordered_map<std::string_view, Handler>& handlers() {
    static const std::unordered_map<std::string_view, Handler> table = {
        {"Set Variable", setVariableStatement},
        {"Localization Variable", localizationVariable},
        {"Evaluate Expression", evaluateExpression},
        {"Parse String", parseStringStatement},
        {"Replace String", replaceStringStatement},
        {"Convert Case", convertCase},
        {"Convert Path", convertPath},
        {"Extract Path", extractPath},
        {"Mathematics", mathematics},
        {"Read from Text File", readFromTextFile},
        {"Write to Text File", writeToTextFile},
        {"Get Environment", getEnvironment},
        {"Get Temporary File", getTemporaryFile},
        {"Get INI File Settings", getIniFileSettings},
    };
    return table;
}

} // namespace

bool RunVariableStatement(const ScriptStatement& s) {
    auto it = handlers().find(s.name());
    if (it == handlers().end()) return false;
    it->second(s);
    return true;
}

void RegisterVariableStatements() {
    StatementFamily family;
    for (const auto& [name, handler] : handlers())
        family.handlers.emplace_back(name, handler);
    family.beginRun = [] { runValues() = TextRunValues{}; };
    family.endRun = [] { runValues().ReadFile.close(); };
    RegisterStatementFamily(family);
}

} // namespace kst

// The statement reference (see statement_reference.h).
#include "statement_reference.h"

#include "folder_reference.h"

#include "run/statement_families.h"
#include "script/statement_table.h"
#include "statements/families.h"

#include <ostream>

namespace kstpack {

// Writes a fixed introduction, then every group and statement of the engine's table in table
// order, then the folder tables. The Markdown is compared against the kept reference file, so any
// change to wording or order here shows up as a difference there.
void PrintStatementReference(std::ostream& out) {
    // The statement families are registered before StatementTable() is read below.
    kst::RegisterStatementFamilies();
    out << "# Setup script statements\n\n"
           "<!-- Printed by `kstpack --list-statements` from the engine's statement table; a test "
           "checks that this file matches it. -->\n\n"
           "A statement is a paragraph of the script source: `statement: NAME`, an optional "
           "`flag: C` that comments it out, then one `| argument` line per argument, in the "
           "order given here (README, \"Writing a setup\"). Names are compared exactly. kstpack "
           "refuses a statement whose name is neither listed here nor in the script's plug-in "
           "list, and one with more or fewer argument lines than listed (an argument left empty "
           "is the line `|`): a line left out would be read from the next statement. Only "
           "arguments marked *may be left out* may be missing at the end. Statements flagged C "
           "are not checked.\n\n"
           "Argument kinds: *expanded*: `$NAME$` is replaced by the variable's value; *path*: "
           "expanded, doubled backslashes collapsed (but a leading pair); *Boolean*: TRUE in any "
           "letter case, or -1; *integer*: a whole number, anything else stops the script; "
           "*localised*: translated while a script language is active; *raw*: as written; "
           "*result variable*: the name of the variable that receives the result (defined when "
           "missing).\n";
    for (const kst::StatementGroup& group : kst::StatementTable()) {
        out << "\n## " << group.title << "\n";
        if (!group.about.empty()) out << "\n" << group.about << "\n";
        for (const kst::StatementInfo& s : group.statements) {
            out << "\n### " << s.name << "\n\n";
            // The two notes exclude each other, but the numbered argument list below is printed in
            // every case, even under "Any number of argument lines".
            if (s.anyArguments)
                out << "Any number of argument lines, none of them read.\n";
            else if (s.arguments.empty())
                out << "No arguments.\n";
            // Index after which arguments may be left out. Three arguments with one optional give
            // optionalFrom 2, so only argument 3 (n = 3 > 2) gets "(may be left out)". With no
            // optional arguments optionalFrom equals the count and no argument is marked.
            const int optionalFrom = static_cast<int>(s.arguments.size()) - s.optionalArguments;
            int n = 0;
            // Arguments are numbered from 1 in the order they are written.
            for (const std::string_view argument : s.arguments) {
                out << ++n << ". " << argument;
                out << (n > optionalFrom ? " (may be left out)\n" : "\n");
            }
            // The result line appears only for statements that name one.
            if (!s.result.empty()) out << "\nResult: " << s.result << ".\n";
        }
    }
    // The folder tables close the reference, after the last statement group.
    PrintFolderReference(out);
}

} // namespace kstpack

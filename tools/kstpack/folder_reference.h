// The folder tables of the statement reference: the items of "Get Folder Location", the folder
// variables the engine sets before the first statement, and those the product's script sets
// itself, each with what it gives on this system's machine. Printed at the end of
// docs/statements.md; a test runs the engine on a fresh machine and checks every value listed.
#pragma once

#include <iosfwd>

namespace kstpack {

/// Writes the folder tables as a Markdown section.
void PrintFolderReference(std::ostream& out);

} // namespace kstpack

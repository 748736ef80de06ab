// Windows command lines: how a program's raw command line is split into its arguments, and how
// arguments are written so that the split gives them back. Programs started on the machine get
// their arguments already split (never through a shell), so a parameter text that a script
// writes the Windows way reaches them as a Windows program would have read it.
//
// The rules are those of the Windows C runtime: blanks (space, tab) separate arguments outside
// double quotes; a double quote opens or closes quoting, and inside quoting two double quotes
// stand for one; 2n backslashes before a double quote are n backslashes (the quote keeps its
// meaning), 2n+1 are n backslashes and a literal double quote; other backslashes are literal.
// The program name at the start of a whole command line follows simpler rules: up to the next
// double quote when it begins with one, else up to the first blank, backslashes as written.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace bvs::process {

/// The arguments of a parameter text (a command line without its program name).
std::vector<std::string> splitCommandLine(std::string_view parameters);

/// A whole command line: the program name and its arguments.
struct CommandLine {
    std::string program;
    std::vector<std::string> arguments;
};
/// Splits a whole command line, program name first.
CommandLine splitProgramLine(std::string_view line);

/// One argument as it must be written so that splitCommandLine gives it back: as it is when it
/// is not empty and holds no blank, tab or double quote; otherwise in double quotes, with the
/// backslashes before a double quote or before the closing quote doubled and each inner double
/// quote written as \".
std::string quoteArgument(std::string_view argument);

} // namespace bvs::process

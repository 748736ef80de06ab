// The condition evaluator: turns a condition such as a chain of quoted comparisons joined by
// "and" and "or" into "TRUE", "FALSE" or "ERROR". "Evaluate Expression" feeds it conditions whose
// variable references were replaced by quoted values; the compile check uses IsValidCondition.
//
// Connectives bind equally and apply from left to right ("A or B and C" is "(A or B) and C");
// operands compare as texts on their character codes, never as numbers. Malformed input gives
// "ERROR"; the evaluator raises nothing.
#pragma once

#include <string>
#include <string_view>

namespace kst {

/// "TRUE", "FALSE" or "ERROR" for a condition text.
std::string EvaluateCondition(std::string_view condition);

/// Whether the condition is well formed once every "$" is read as a double quote, so that a
/// reference such as $NAME$ stands for a quoted operand.
bool IsValidCondition(std::string_view condition);

// The parsing steps. Each consumes from the front of `rest`; results are 1 (true), 0 (false)
// or -1 (error).

/// Drops leading space characters (only the space; tabs and line breaks are ordinary).
void SkipBlanks(std::string_view& rest);
/// Reads a quoted operand starting at its opening double quote; "" inside stands for one ".
std::string ParseQuoted(std::string_view& rest);
/// Quoted operand, operator, quoted operand.
int ParseComparison(std::string_view& rest);
/// "(" expression ")" or a comparison.
int ParseTerm(std::string_view& rest);
/// Term, then any number of connective and term, up to the end or a ")".
int ParseExpression(std::string_view& rest);

} // namespace kst

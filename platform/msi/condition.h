// Conditions of component rows, as the installer writes them:
//   operands   property names, "literal texts", integers
//   operators  = <> < > <= >= (prefixed with ~ they ignore letter case), NOT, AND, OR
//              (any letter case), and parentheses; NOT binds tighter than AND, AND than OR
// A bare property is true when it is set; a bare integer when it is not 0; an empty condition
// is true. Two integers (a property whose value is an integer counts as one) compare as
// numbers, anything else as text; an integer literal against a text that is no integer is
// unequal, and never less or greater.
#pragma once

#include "msi/properties.h"

#include <stdexcept>
#include <string_view>

namespace bvs::msi {

/// A condition that cannot be read.
class ConditionError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

/// Evaluates `condition`; raises ConditionError on a syntax error.
bool evaluateCondition(std::string_view condition, const Properties& properties);

} // namespace bvs::msi

// The run-time failures of the server (see errors.h).
#include "text/errors.h"

namespace bvs {

// The description is both what() of the base class and description_.
RuntimeError::RuntimeError(long number, std::string source, std::string description)
    : std::runtime_error(description), number_(number), source_(std::move(source)),
      description_(std::move(description)) {}

// Always throws and never returns. Numbers it does not list keep their own number but get the
// generic application-defined text.
void raiseError(long number, std::string_view source) {
    std::string text;
    switch (number) {
    case kErrInvalidCall:
        text = "Invalid procedure call or argument";
        break;
    case kErrOverflow:
        text = "Overflow";
        break;
    case kErrSubscript:
        text = "Subscript out of range";
        break;
    case kErrTypeMismatch:
        text = "Type mismatch";
        break;
    default:
        text = "Application-defined or object-defined error";
        break;
    }
    throw RuntimeError(number, std::string(source), text);
}

} // namespace bvs

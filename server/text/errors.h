// The run-time failures of the server: each carries number, source and description up to the
// error trap that logs it. RuntimeError is raised by the conversions and the request road,
// PageError by the page builders.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace bvs {

/// A run-time failure: number, source and description, as the error traps log them.
class RuntimeError : public std::runtime_error {
  public:
    RuntimeError(long number, std::string source, std::string description);

    long number() const { return number_; }
    const std::string& source() const { return source_; }
    const std::string& description() const { return description_; }

  private:
    long number_;             ///< the error number (6 overflow, 13 type mismatch, ...)
    std::string source_;      ///< where the error arose
    std::string description_; ///< the error's text
};

/// Error numbers and texts of the conversions.
inline constexpr long kErrInvalidCall = 5;   ///< "Invalid procedure call or argument"
inline constexpr long kErrOverflow = 6;      ///< "Overflow"
inline constexpr long kErrSubscript = 9;     ///< "Subscript out of range"
inline constexpr long kErrTypeMismatch = 13; ///< "Type mismatch"

/// Throws the RuntimeError of one of the numbers above with its standard text.
[[noreturn]] void raiseError(long number, std::string_view source = "BVSServer");

} // namespace bvs

/// A run-time failure of a page builder: number, source and description, as an error trap logs
/// them.
class PageError : public std::runtime_error {
  public:
    PageError(int number, std::string source, const std::string& description)
        : std::runtime_error(description), number_(number), source_(std::move(source)) {}
    /// The error number (9: subscript out of range).
    int number() const { return number_; }
    /// The procedure that raised it.
    const std::string& source() const { return source_; }

  private:
    int number_;         ///< error number
    std::string source_; ///< raising procedure
};

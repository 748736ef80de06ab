// The run-time failure of the setup engine: an exception carrying a number, the source that
// raised it and the description that the executor and the start-up road show.
#pragma once

#include <stdexcept>
#include <string>

namespace kst {

class EngineError : public std::runtime_error {
public:
    EngineError(int number, std::string source, const std::string& description)
        : std::runtime_error(description), number_(number), source_(std::move(source)) {}

    /// The failure's number (a message-table entry, or a system error code).
    int number() const { return number_; }
    /// The unit or statement that raised it.
    const std::string& source() const { return source_; }
    /// The text shown to the user.
    std::string description() const { return what(); }

private:
    int number_;         ///< failure number
    std::string source_; ///< who raised it
};

} // namespace kst

// The failure that the setup engine's procedures raise: what a Delphi exception carried in the
// engine (a message), plus the number and source that every run-time failure of this system
// carries. A caller's handler shows the message; the number and source help a reader of a log.
#pragma once

#include <stdexcept>
#include <string>

namespace kst {

class EngineError : public std::runtime_error {
  public:
    /// A failure with its message; number 0 and source "kststub" unless given.
    explicit EngineError(const std::string& message, int number = 0, std::string source = "kststub")
        : std::runtime_error(message), number_(number), source_(std::move(source)) {}

    /// The failure's number (0 when the failure has none of its own).
    int number() const { return number_; }
    /// The part of the engine that raised it.
    const std::string& source() const { return source_; }

  private:
    int number_;         ///< failure number
    std::string source_; ///< who raised it
};

} // namespace kst

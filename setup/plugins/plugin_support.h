// What the product's plug-ins share: the engine's variables as they come in and go back, the
// statement's parameter fields, and the two calls of RunTimeExecute
// (plugin_calls/plugin_interface.h).
//
// A plug-in statement's parameter text is a comma list of fields as the script wrote them; each
// field is expanded here ("$NAME$" by the variable's value). A plug-in reports its outcome in
// the variables its parameters name and never fails the call for an expected failure, so that
// the script can read the outcome and tell the user.
#pragma once

#include "plugin_calls/plugin_interface.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bvs::plugins {

/// The script's variables, names compared without regard to case.
class Variables {
  public:
    /// From the comma text NAME,VALUE,NAME,VALUE,...
    explicit Variables(std::string_view commaText);
    /// The value; empty when the variable does not exist.
    std::string get(std::string_view name) const;
    bool has(std::string_view name) const;
    /// Sets the variable, defining it (name upper-cased) when it does not exist.
    void set(std::string_view name, std::string value);
    /// Replaces the value of every "NAME=value" (a command line's assignment, the value up to a
    /// blank, in double quotes, or to the quote that ends a quoted "NAME=value") inside every
    /// variable's value by `mask`.
    void maskAssignments(std::string_view name, std::string_view mask);
    /// `text` with every "$NAME$" of an existing variable replaced by its value.
    std::string expand(std::string_view text) const;
    /// Back to comma text.
    std::string text() const;

  private:
    std::vector<std::pair<std::string, std::string>> items_; ///< names and values, in order
};

/// A plug-in's work: reads its expanded parameter fields and changes the variables.
using Body = void (*)(Variables& variables, const std::vector<std::string>& fields,
                      KstPluginProgress progress);

/// The two calls of RunTimeExecute for `body`: the first runs it and answers the length of the
/// new variables, the second writes them into `buffer`. A body that throws answers -1, so the
/// engine keeps its variables, and what it threw becomes the reason that RunTimeFailure gives.
int32_t runPlugin(const char* variables, const char* parameters, KstPluginProgress progress,
                  char* buffer, Body body);

/// Why the last first call answered -1 (empty when it did not).
const char* lastFailure();

/// The field `n` (from 0) of the parameters; empty past the last.
std::string field(const std::vector<std::string>& fields, size_t n);

} // namespace bvs::plugins

/// Exports the entries of a plug-in library that runs `body`: RunTimeExecute, and
/// RunTimeFailure with the reason of a failed call.
#define BVS_PLUGIN_ENTRY(body)                                                                     \
    extern "C" __attribute__((visibility("default"))) int32_t KST_PLUGIN_CALL RunTimeExecute(      \
        intptr_t, const char* variables, const char* parameters, KstPluginProgress progress,       \
        int32_t*, char* buffer) {                                                                  \
        return bvs::plugins::runPlugin(variables, parameters, progress, buffer, body);             \
    }                                                                                              \
    extern "C" __attribute__((visibility("default"))) const char* KST_PLUGIN_CALL                  \
    RunTimeFailure() {                                                                             \
        return bvs::plugins::lastFailure();                                                        \
    }

// Calling a plug-in library (see plugin_interface.h for what a plug-in exports). The library is
// loaded in kstplug, a helper process that lies beside the engine program, so that a plug-in
// that crashes or writes past its buffer ends the helper and never the engine: such a call
// reads as a failed one (-1). The helper places the second call's buffer against an
// inaccessible page, so a plug-in that writes past the length it announced faults at once.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace kst {

/// A plug-in's progress call (position, text); answers true to go on, false after a cancel.
using PluginProgressReport = std::function<bool(int position, const std::string& text)>;

/// Loads the library (a host path) in the helper, makes the two calls of its RunTimeExecute
/// (length, then answer) and frees it. Returns the first call's result; -1 when the helper could
/// not start, the library or its entry is missing, the first call answered a negative number, or
/// the plug-in crashed in either call, with the reason in `failure`. `answer` receives the
/// second call's answer (up to its NUL). Each progress call of the plug-in goes to `progress`,
/// on the calling thread.
int CallPlugin(std::int64_t ownerWindow, const std::string& libraryHostPath,
               const std::string& variables, const std::string& parameters,
               const PluginProgressReport& progress, std::string& answer, std::string& failure);

/// The host path of the helper program kstplug: beside the running engine.
std::string PluginHelperPath();

} // namespace kst

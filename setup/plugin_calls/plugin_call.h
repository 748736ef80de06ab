// Calling a plug-in library (see plugin_interface.h for what a plug-in exports). The library is
// loaded in kstplug, a helper process that lies beside the engine program, so that a plug-in
// that crashes or writes past its buffer ends the helper and never the engine: such a call
// reads as a failed one (-1). The helper places the second call's buffer against an
// inaccessible page, so a plug-in that writes past the length it announced faults at once.
//
// No helper outlives its call, nor the engine, and neither does anything the plug-in started
// and left in the helper's group: the helper leads a process group of its own (a terminal's
// Ctrl-C reaches the engine alone, which decides) that ends as a whole when the call is over and
// when the engine dies, however it ends (killed, or ended by a second signal; process/spawn.h,
// endsWithCaller), and a call that its caller asks to stop gets kStopGrace to answer before the
// helper and its group are ended. A process that leaves the group (setsid, setpgid) is not
// followed: a service the plug-in starts runs on.
#pragma once

#include "system/run_program.h"

#include <cstdint>
#include <functional>
#include <string>

namespace kst {

/// A plug-in's progress call (position, text); answers true to go on, false after a cancel.
using PluginProgressReport = std::function<bool(int position, const std::string& text)>;

/// Whether the caller wants the call to end (the user cancelled); polled while the plug-in runs.
using PluginStopRequest = std::function<bool()>;

/// Loads the library (a host path) in the helper, makes the two calls of its RunTimeExecute
/// (length, then answer) and frees it. Returns the first call's result; -1 when the helper could
/// not start, the library or its entry is missing, the first call answered a negative number
/// (with the plug-in's own reason when it gives one), the plug-in crashed in either call, or it
/// did not answer within kStopGrace after `stop` asked it to (its helper is then ended),
/// with the reason in `failure`. `answer` receives the second call's answer (up to its NUL).
/// Each progress call of the plug-in goes to `progress`, on the calling thread. `output`
/// receives what the helper and the plug-in wrote on their standard output and error (its last
/// 64 KiB), which never reach the engine's own.
int CallPlugin(std::int64_t ownerWindow, const std::string& libraryHostPath,
               const std::string& variables, const std::string& parameters,
               const PluginProgressReport& progress, const PluginStopRequest& stop,
               std::string& answer, std::string& failure, std::string& output);

/// The host path of the helper program kstplug: beside the running engine.
std::string PluginHelperPath();

} // namespace kst

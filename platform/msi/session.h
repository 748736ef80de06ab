// Inside the installer: one run of MsiInstallProduct, from the command line to the result
// code. A run builds its execution script first (every item of every action, with its ticks),
// then executes it action by action. Each item kind has one executing function, the place
// where a change to the machine is made and where an undo journal would note it.
#pragma once

#include "msi/messages.h"

#include <string_view>

namespace bvs::msi {

/// Runs the package with the command line, sending the run's messages to `targets`.
unsigned runInstall(std::string_view packagePath, std::string_view commandLine,
                    const MessageTargets& targets);

} // namespace bvs::msi

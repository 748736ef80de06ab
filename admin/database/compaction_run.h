// The two compactions of the Data Utils tab (`RepairPrimary_Click`, `Command3_Click`) around
// the file steps of compaction.h: the program's own connection is closed and the server's
// service stopped first, and afterwards the connection is opened again and the service started.
//
// Nothing is touched unless the service has stopped, so that no server writes into a file that
// is being replaced; the service is asked again right before the rename. After a compaction
// the service is started whether it ran before or not; after a failed one, which leaves the
// database as it was, it is started again only when it ran before. Each failure is shown in a
// message of its own, and a start that fails after a good compaction comes after the message
// that the compaction is done.
#pragma once

#include "database/compaction.h"
#include "database/main_connection.h"
#include "service/service_control.h"

#include <functional>
#include <string>

namespace bvs::admin {

/// Which database a compaction works on.
enum class CompactionTarget { Primary, Archive };

/// What a compaction shows on the form.
struct CompactionView {
    std::function<void(const std::string&)> message; ///< a message box
    std::function<void()> showDone;                  ///< panel 1 of the status bar reads "Done"
    std::function<void()> beep;                      ///< the system beep
};

/// Compacts the main or the archive database of the connection's program folder.
/// `fault`, a test seam, is called before each step (see CompactionStep) and may throw to make
/// that step fail.
void runCompaction(CompactionTarget target, MainConnection& connection,
                   const ServiceControl& service, const CompactionView& view,
                   const CompactionHook& fault = {});

} // namespace bvs::admin

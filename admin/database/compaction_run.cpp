// The compactions with the service stopped around them. See compaction_run.h.
#include "database/compaction_run.h"

#include "dao/dao.h"
#include "shipdb/shipdb.h"

#include <vector>

namespace bvs::admin {
void runCompaction(CompactionTarget target, MainConnection& connection,
                   const ServiceControl& service, const CompactionView& view,
                   const CompactionHook& fault) {
    const auto& folder = connection.programFolder();
    const bool primary = target == CompactionTarget::Primary;
    // The password is read before anything changes: a registry that cannot be read ends here.
    CompactionFiles files;
    // If the password cannot be read, its message is shown and the run returns before the
    // connection is closed or the service is touched.
    try {
        files = primary ? CompactionFiles::primary(folder, shipdb::databasePassword())
                        : CompactionFiles::archive(folder);
    } catch (const std::exception& e) {
        view.message(e.what());
        return;
    }
    const std::string& name = service.serviceName();
    // One limit serves both the wait for the stop and the wait for the start.
    const int limit = serviceWaitLimitMs();

    // Failures of reopening and starting, shown after the message that says what was done.
    std::vector<std::string> failures;
    // Reopen failures are collected instead of thrown, so every path can still start the service
    // and show each message afterwards.
    auto reopen = [&] {
        try {
            connection.openMainDatabase();
        } catch (const std::exception& e) {
            failures.push_back(e.what());
        }
    };
    // The Restart hook lets a test make the start fail. That failure is recorded like a real one
    // and skips the start.
    auto start = [&] {
        try {
            if (fault) fault(CompactionStep::Restart);
        } catch (const std::exception& e) {
            failures.push_back("The service " + name + " could not be started again: " + e.what());
            return;
        }
        // A service that something else started in the meantime is left as it is.
        if (service.stateText() != "Stopped") return;
        if (auto failure = startAndWait(service, limit); !failure.empty())
            failures.push_back(failure);
    };
    auto showFailures = [&] {
        for (const auto& text : failures)
            view.message(text);
    };

    // The connection is closed first because the file steps need this process to hold no
    // connection to the databases.
    connection.close();
    // Any state other than "Stopped" counts as running, a pending state included.
    const bool wasRunning = service.stateText() != "Stopped";
    if (wasRunning) {
        // A stop that throws is still followed by the wait. The message names the error only when
        // the service then did not reach "Stopped".
        std::string stopError;
        try {
            service.stop();
        } catch (const std::exception& e) {
            stopError = e.what();
        }
        const std::string state = waitForStop(service, limit);
        if (state != "Stopped") {
            view.message("The service " + name +
                         (stopError.empty() ? " did not stop within " + waitLimitText(limit)
                                            : " could not be stopped: " + stopError) +
                         ". Its state is: " + state +
                         "\n\nThe database was not compacted; no file was changed.");
            // The service was not stopped here, so only the connection is restored.
            reopen();
            showFailures();
            return;
        }
    }

    try {
        // The test fault runs before the service check. At Replace, a started service throws, and
        // compactDatabaseFile turns that into a CompactionFailure before the rename.
        compactDatabaseFile(files, [&](CompactionStep step) {
            if (fault) fault(step);
            if (step == CompactionStep::Replace && service.stateText() != "Stopped")
                throw std::runtime_error("The service " + name +
                                         " was started while the database was compacted.");
        });
    } catch (const CompactionFailure& e) {
        view.message(e.what());
        reopen();
        // A failed compaction leaves the database as it was, so the service is started only if it
        // ran before.
        if (wasRunning) start();
        showFailures();
        return;
    }

    view.showDone();
    // After a good compaction the service is started even if it was stopped before. The primary
    // beeps before reopening, the archive after starting.
    if (primary) {
        view.beep();
        reopen();
        start();
        view.message("Done Processing Primary DB " + (folder / shipdb::kMainFile).string() + " ");
    } else {
        reopen();
        start();
        view.beep();
        view.message("Done Processing Archive DB " + (folder / shipdb::kArchiveFile).string());
    }
    // Reopen and start failures come after the done message.
    showFailures();
}

} // namespace bvs::admin

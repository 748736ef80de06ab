// The progress display: the dialog on screen shows what running work reports. Workers write the
// progress record (state/progress.h); each dialog's one-second timer, while a statement waits
// for a worker, and "Set Variable" of PROGRESS or PROGRESSTEXT refresh the dialog from it.
//
// Controls take part by Tag: a TStaticText with Tag 1 shows the progress text, a TProgressBar or
// TGauge with Tag 1 the progress numbers (a marquee while PROGRESSMODE is "MARQUEE"), one with
// Tag 100 the percentage held by the variable its Hint names. Captions of labels, buttons, tab
// sheets and other static texts follow the variables they name as they change.
#pragma once

#include <cstdint>
#include <string_view>

namespace kst {

/// Refreshes the dialog on screen (the current modeless dialog) from a report: the text "$QZEH$"
/// takes the whole report from the progress record. With `reportCancel` the user's cancel state
/// goes to the installer job's cancel request first, also in silent runs. The record is copied
/// under ProgressLock and the widgets are written after the lock is released.
void RefreshProgressDialog(std::string_view text, bool reportCancel, std::int64_t position,
                           std::int64_t maximum, std::int64_t minimum);

/// What a progress bar shows of a report.
struct BarValues {
    int minimum = 0, maximum = 0, position = 0;
};
/// The report's numbers as a bar takes them: divided by 1024 until the range fits 32 bits, the
/// position kept within the range.
BarValues ScaleProgress(std::int64_t position, std::int64_t maximum, std::int64_t minimum);

/// Before each statement: while a modeless dialog is on screen and PROGRESSTEXT or PROGRESS
/// changed since the last look, hands them to the progress record and lets the dialog handle
/// its pending events. A PROGRESS that is no whole number is a script error.
void WatchScriptProgress();
/// Forgets the values seen last (at the start of a run).
void ResetProgressWatch();

} // namespace kst

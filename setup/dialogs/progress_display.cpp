// The progress display (see progress_display.h).
#include "dialogs/progress_display.h"

#include "dialogs/dialog_answers.h"
#include "dialogs/dialog_preparation.h"
#include "dialogs/dialog_runtime.h"
#include "dialogs/pool_form.h"
#include "installer/installer_thread.h"
#include "run/statement.h"
#include "state/cancel_state.h"
#include "state/progress.h"
#include "state/variables.h"
#include "system/startup_values.h"
#include "text/code_page.h"

#include <QCoreApplication>
#include <QProgressBar>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <mutex>
#include <string>
#include <vector>

namespace kst {
namespace {

/// The script's progress values handed to the record last.
struct ProgressWatch {
    std::string text;
    int position = 0;
};
ProgressWatch watched;

bool fits(std::int64_t n) {
    return n >= INT32_MIN && n <= INT32_MAX;
}

/// A caption follows its recorded text as the variables in it change.
void followTemplate(const TPoolTemplate& dialog, DialogControl& c) {
    const auto expanded = ExpandedTemplateText(dialog.FileName(), c.Name());
    if (expanded && c.CaptionOrText() != *expanded) c.SetCaptionOrText(*expanded);
}

void showNumbers(QProgressBar& bar, const ProgressRecord& report) {
    const BarValues v = ScaleProgress(report.Position, report.Maximum, report.Minimum);
    bar.setRange(v.minimum, v.maximum);
    bar.setValue(v.position);
}

/// A Tag-100 bar shows the percentage its variable holds; anything else shows it full.
void showBoundPercentage(QProgressBar& bar, const DialogControl& c) {
    bar.setRange(0, 100);
    const std::string name = BareName(c.Hint);
    const auto n = VariableExists(name) ? parseInt32(GetVariable(name)) : std::nullopt;
    const int position = n ? std::clamp(*n, 0, 100) : bar.maximum();
    if (bar.value() != position) bar.setValue(position);
}

} // namespace

BarValues ScaleProgress(std::int64_t position, std::int64_t maximum, std::int64_t minimum) {
    // A download of several gigabytes counts in kilobytes, or larger units when needed.
    while (!fits(maximum) || !fits(minimum)) {
        maximum /= 1024;
        minimum /= 1024;
        position /= 1024;
    }
    BarValues v;
    v.minimum = static_cast<int>(minimum);
    v.maximum = static_cast<int>(std::max(maximum, minimum));
    // The bar ignores a position outside its range: it is kept within it instead.
    v.position = static_cast<int>(std::clamp<std::int64_t>(position, v.minimum, v.maximum));
    return v;
}

void RefreshProgressDialog(std::string_view text, bool reportCancel, std::int64_t position,
                           std::int64_t maximum, std::int64_t minimum) {
    ProgressRecord report{std::string(text), position, maximum, minimum};
    {
        std::lock_guard lock(ProgressLock);
        if (text == kProgressKeepAll) report = Progress;
        if (reportCancel) SetInstallerCancelRequest(UserCancelState() == -1);
    }
    if (SilentMode) return;
    const std::string key = CurrentModelessDialog();
    TPoolTemplate* dialog = key.empty() ? nullptr : FindDialog(key);
    if (!dialog) return;

    const bool marquee = GetVariableExpanded("PROGRESSMODE") == "MARQUEE";
    using C = ControlClass;
    // The progress controls whose face this refresh changed, for the trace.
    std::vector<const DialogControl*> shown;
    bool changed = false;
    for (const auto& c : dialog->Components) {
        auto* bar = qobject_cast<QProgressBar*>(c->Widget());
        const auto face = [&] {
            return bar ? std::to_string(bar->minimum()) + " " + std::to_string(bar->maximum()) +
                             " " + std::to_string(bar->value())
                       : c->CaptionOrText();
        };
        const bool progress = c->Tag == 1 && (c->Class() == C::StaticText || bar);
        const std::string before = progress ? face() : std::string();
        switch (c->Class()) {
        case C::Label:
            c->Handlers[ControlEvent::Click] = Handler::Label1Click;
            followTemplate(*dialog, *c);
            break;
        case C::Button:
        case C::RzBmpButton:
            c->Handlers[ControlEvent::Click] = Handler::Button1Click;
            followTemplate(*dialog, *c);
            break;
        case C::BitBtn:
            c->Handlers[ControlEvent::Click] = Handler::BitBtn1Click;
            followTemplate(*dialog, *c);
            break;
        case C::TabSheet:
            followTemplate(*dialog, *c);
            break;
        case C::StaticText:
            if (c->Tag == 1)
                c->SetCaptionOrText(report.Text);
            else if (c->Tag < 2 || c->Tag > 6) // Tags 2 to 6 are the component labels' own
                followTemplate(*dialog, *c);
            break;
        case C::ProgressBar:
        case C::Gauge:
            if (!bar) break;
            if (c->Tag == 1 && marquee && c->Class() == C::ProgressBar)
                bar->setRange(0, 0); // a busy bar: the running work has no measure
            else if (c->Tag == 1)
                showNumbers(*bar, report);
            else if (c->Tag == 100)
                showBoundPercentage(*bar, *c);
            break;
        default:
            break;
        }
        // The page's Cancel once the package has committed: nothing is left to take back.
        if (c->Tag == 3 && PackageHasCommitted() && c->Widget()) c->Widget()->setEnabled(false);
        if (progress) {
            shown.push_back(c.get());
            changed = changed || face() != before;
        }
    }
    if (changed && dialog->isVisible()) TraceChanged("PROGRESS", *dialog, shown);
    ApplyDialogRules(*dialog);
}

void WatchScriptProgress() {
    if (ActiveDialogWindow == 0) return;
    const std::string text = GetVariableExpanded("PROGRESSTEXT");
    const int position = ArgumentAsInteger(GetVariable("PROGRESS"));
    if (text == watched.text && position == watched.position) return;
    watched = {text, position};
    UpdateProgress(text, position, 100, 0);
    if (SilentMode || !QCoreApplication::instance()) return;
    // The dialog handles what is pending (its repaint first of all); when nothing is, it waits
    // for the next event, but not long: the script goes on.
    QTimer::singleShot(100, QCoreApplication::instance(), [] {});
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void ResetProgressWatch() {
    watched = {};
}

} // namespace kst

// The dialog runtime (see dialog_runtime.h).
#include "dialogs/dialog_runtime.h"

#include "dialogs/component_controls.h"
#include "dialogs/content_controls.h"
#include "dialogs/dialog_answers.h"
#include "dialogs/dialog_preparation.h"
#include "dialogs/pool_form.h"
#include "dialogs/progress_display.h"
#include "dialogs/tray.h"
#include "script/secrets.h"
#include "state/cancel_state.h"
#include "state/progress.h"
#include "state/setup_log.h"
#include "system/file_system.h"
#include "system/startup_values.h"
#include "text/errors.h"
#include "text/text_helpers.h"
#include "ui/message_box.h"

#include <QApplication>
#include <QScreen>
#include <QSocketNotifier>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <unistd.h>
#include <utility>
#include <vector>

namespace kst {

// The support folder with its trailing backslash, set by InitDialogRuntime; DialogFileName puts it
// before every dialog name.
std::string DialogFolder;
bool PreparingDialog = false;
// Set by showOne to the window id of the dialog just shown; HideDialog and FreeDialogRuntime set
// it back to 0.
std::uintptr_t ActiveDialogWindow = 0;

namespace {

// All the runtime's shared state, kept in one instance reached through state(). The registry is a
// vector searched in a line, so dialogs stay in load order, and keys are compared only after
// upper-casing.
struct RuntimeState {
    /// Upper-cased key -> dialog, in load order.
    std::vector<std::pair<std::string, std::unique_ptr<TPoolTemplate>>> registry;
    std::string currentKey; ///< the dialog shown last
    // The page ShowDialog put on screen last. It is hidden when another page replaces it, and
    // cleared when its dialog is reloaded, hidden through HideDialog or freed.
    TPoolTemplate* currentPage = nullptr;
    // The dialog DetachDialog released last. It is hidden together with the current page when a
    // different page comes up, unless it is that new page itself.
    TPoolTemplate* releasedLast = nullptr;
    bool centre = true;                ///< the next dialog is centred
    int lastWidth = 0, lastHeight = 0; ///< size of the last centred dialog
    int lastLeft = 0, lastTop = 0;     ///< where the last dialog was left
    bool runCancelled = false;         ///< a signal or a missing display cancelled the run
    bool warnedNoDisplay = false;
    // A stack of the dialogs whose rules are being evaluated now; ApplyDialogRules uses it to
    // refuse a nested run for the same dialog.
    std::vector<const TPoolTemplate*> applyingRules; ///< dialogs whose rules run now
};

// A function-local static, so the state is built on first use and every function shares the same
// instance.
RuntimeState& state() {
    static RuntimeState s;
    return s;
}

// The self-pipe that carries signals: [1] is written by the handler and [0] is watched by a
// QSocketNotifier. Both stay -1 until CancelOnSignals creates the pipe.
int signalPipe[2] = {-1, -1};

// The first SIGTERM or SIGINT is a confirmed cancel, seen at once by the executor and by every
// worker that looks at the cancel state; the byte in the pipe wakes an event loop that waits.
// The handler is reset by its first call, so a second signal ends the process.
void onSignal(int) {
    // The pipe is non-blocking, so the write never stalls the handler. Its result is ignored,
    // because a full pipe already holds a pending wake-up.
    CancelBySignal();
    if (signalPipe[1] >= 0) {
        const char c = 'x';
        [[maybe_unused]] auto n = ::write(signalPipe[1], &c, 1);
    }
}

/// Whether the run is cancelled (by a missing display, or a signal that arrived since the last
/// look).
bool runCancelled() {
    // Copies the signal flag into the state's own flag, which stays set, so every later look sees
    // the cancel even when it comes through the state alone.
    if (CancelledBySignal()) state().runCancelled = true;
    return state().runCancelled;
}

// The position kept here is where place moves the next dialog when it is not centred.
void rememberPlace(const TPoolTemplate& d) {
    state().lastLeft = d.x();
    state().lastTop = d.y();
}

// Hides a dialog the way the engine does: it may close then.
void hideByEngine(TPoolTemplate* d) {
    if (!d) return;
    // The flag is set before hide(), so code that reacts to the hide can tell an engine hide from
    // a user closing the window.
    d->HiddenByEngine = true;
    d->hide();
}

void place(TPoolTemplate& d) {
    RuntimeState& s = state();
    // A dialog whose size differs from the last centred one is centred again; one of the same size
    // goes where the last dialog was left, which keeps a user's drag. For example, a 500x400
    // dialog on an available area of 0,0,1920x1040 moves to (710, 320). The first dialog after
    // InitDialogRuntime is always centred.
    if (!s.centre && (d.width() != s.lastWidth || d.height() != s.lastHeight)) s.centre = true;
    if (s.centre) {
        QScreen* screen = QGuiApplication::primaryScreen();
        // Without a primary screen, a 1024x768 area at the origin is assumed.
        const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
        d.move(area.x() + (area.width() - d.width()) / 2,
               area.y() + (area.height() - d.height()) / 2);
        s.lastWidth = d.width();
        s.lastHeight = d.height();
    } else {
        d.move(s.lastLeft, s.lastTop);
    }
    s.centre = false;
}

void showOne(TPoolTemplate& d) {
    if (HoldBackWhileParked(d)) return; // shown when the dialogs come back from the tray
    d.show();
    if (bvs::ui::HasInteractiveDisplay()) d.raise(); // offscreen windows have no stacking order
    d.activateWindow();
    // The shown dialog becomes the owner published for message boxes.
    ActiveDialogWindow = static_cast<std::uintptr_t>(d.winId());
    // Lets Qt handle the show, raise and activation before the script goes on.
    QCoreApplication::processEvents();
}

std::vector<std::string> readRuleFile(const std::string& path) {
    // Opened in binary mode, with a trailing carriage return cut from each line, so CRLF and LF
    // rule files give the same lines. A missing rule file fails the load just as a missing dialog
    // file does (code 2, "LoadDialogFile").
    std::ifstream in(toHostPath(path), std::ios::binary);
    if (!in)
        throw EngineError("Cannot open file \"" + path + "\". No such file or directory", 2,
                          "LoadDialogFile");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
    }
    return lines;
}

// The text before the first `separator`, removed from `rest` with the separator; when the
// separator is missing, the part is empty and `rest` stays.
std::string takeBefore(std::string& rest, std::string_view separator) {
    // For example, with rest "Check1.Checked = True)..." and the separator ".", this returns
    // "Check1" and leaves "Checked = True)...".
    const size_t at = rest.find(separator);
    if (at == std::string::npos) return {};
    std::string head = rest.substr(0, at);
    rest.erase(0, at + separator.size());
    return head;
}

std::string resolveRuleValue(const TPoolTemplate& dialog, const std::string& value) {
    // A value without a dot is literal. "Edit1.Text" becomes Edit1's current Text when the dialog
    // has a control Edit1 and Read gives a value. Otherwise the text stays literal: "1.5" stays
    // "1.5" when no control is named "1".
    const size_t dot = value.find('.');
    if (dot == std::string::npos) return value;
    const DialogControl* c = dialog.FindComponent(value.substr(0, dot));
    if (!c) return value;
    return c->Read(value.substr(dot + 1)).value_or(value);
}

} // namespace

void InitDialogRuntime(const std::string& supportFolder) {
    // Frees any earlier registry first, so a second initialisation starts empty.
    FreeDialogRuntime();
    DialogFolder = AddBackslash(supportFolder);
    RuntimeState& s = state();
    s.centre = true;
    s.currentKey.clear();
    // Seeded from the signal flag, so a signal that came before initialisation still cancels the
    // first dialog.
    s.runCancelled = CancelledBySignal();
    s.warnedNoDisplay = false;
    SetUserCancelled(false);
    CreateImageListPool();
    // The page on screen shows what running work reports as it reports it, also between the
    // ticks of the dialogs' timers (an installer's actions pass in well under a second).
    SetProgressFollower([] { RefreshProgressDialog(kProgressKeepAll, true, 0, 0, 0); });
}

void RunEngineForm(QWidget& form, const QWidget* over, int& result,
                   const std::function<void()>& shown) {
    // The form is centred over `over` only while that widget is visible; otherwise it is centred
    // on the primary screen's available area, and it keeps its position when there is no screen.
    if (over && over->isVisible()) {
        form.move(over->geometry().center() - form.rect().center());
    } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
        form.move(screen->availableGeometry().center() - form.rect().center());
    }
    form.show();
    if (bvs::ui::HasInteractiveDisplay()) form.raise();
    form.activateWindow();
    QCoreApplication::processEvents();
    // Runs only after the form is shown and its events are handled, so a scripted answer acts on a
    // form that is up.
    if (shown) shown();
    // `result` is set by the form's own handlers. Each pass checks for a cancel first, then blocks
    // until an event comes; a signal's byte in the pipe is such an event.
    while (result == 0) {
        if (DialogsCancelled())
            result = 2;
        else
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    form.hide();
}

bool DialogsCancelled() {
    RuntimeState& s = state();
    // Nobody can answer a dialog without a display, unless an answers file does.
    if (!bvs::ui::HasInteractiveDisplay() && !HaveDialogAnswers() && !s.runCancelled) {
        if (!s.warnedNoDisplay) {
            // A run with pages: the log has it, and standard error, where its user looks.
            constexpr const char* kNoDisplay = "no display: run with /s for an unattended setup";
            ReportFailure(kNoDisplay);
            std::fprintf(stderr, "%s\n", kNoDisplay);
            std::fflush(stderr);
        }
        s.warnedNoDisplay = true;
        s.runCancelled = true;
    }
    return runCancelled();
}

std::string DialogFileName(const std::string& dialogName) {
    // For example, with DialogFolder "S:\support\" the name "3" gives "S:\support\3.dfm".
    return DialogFolder + dialogName + ".dfm";
}

std::uintptr_t LoadDialogFile(const std::string& key, const std::string& dialogFile, bool modal) {
    RuntimeState& s = state();
    // The registry slot is made or emptied before the files are checked. A failed load therefore
    // leaves the key registered with no dialog, and FindDialog gives null for it.
    const std::string upper = upperCase(key);
    auto it = std::find_if(s.registry.begin(), s.registry.end(),
                           [&](const auto& entry) { return entry.first == upper; });
    if (it == s.registry.end()) {
        s.registry.emplace_back(upper, nullptr);
        it = std::prev(s.registry.end());
    } else if (it->second) {
        hideByEngine(it->second.get());
        // Clears the state's pointers before the old dialog is destroyed, so neither keeps
        // pointing at it.
        if (s.currentPage == it->second.get()) s.currentPage = nullptr;
        if (s.releasedLast == it->second.get()) s.releasedLast = nullptr;
        it->second.reset();
        // Lets Qt handle what the hide and the destruction queued before the new dialog is built.
        QCoreApplication::processEvents();
    }
    if (!FileExistsAnsi(dialogFile))
        throw EngineError("Cannot open file \"" + dialogFile + "\". No such file or directory", 2,
                          "LoadDialogFile");
    auto dialog = TPoolTemplate::CreateFromFile(toHostPath(dialogFile).string(), dialogFile);
    dialog->RuleText = readRuleFile(dialogFile + ".kstf");
    // What a password edit holds is a secret wherever the engine writes variables down.
    for (const auto& c : dialog->Components)
        if (c->IsPassword() && !c->Hint.empty()) MarkSecretVariable(c->Hint);
    // Checked after the rule file is read. When it throws, the new dialog is destroyed with its
    // local owner and the slot stays empty.
    if (modal && !dialog->CanEndModalShowing())
        throw EngineError(dialogFile +
                              ": no control can end this page (a TLabel, TButton, TBitBtn, "
                              "TSpeedButton, TRzBmpButton, TImage or TShape with Tag 1, 2, 3 or 5)",
                          0, "LoadDialogFile");
    it->second = std::move(dialog);
    // winId() makes Qt create the native window, so the id given back is a real one.
    return static_cast<std::uintptr_t>(it->second->winId());
}

TPoolTemplate* FindDialog(const std::string& key) {
    const std::string upper = upperCase(key);
    for (const auto& [k, d] : state().registry)
        if (k == upper) return d.get();
    return nullptr;
}

void DetachDialog(const std::string& key) {
    // Silent runs never show dialogs, so there are no handlers to remove.
    if (SilentMode) return;
    TPoolTemplate* d = FindDialog(key);
    if (!d) return;
    state().releasedLast = d;
    // Keeps the handlers quiet while the TreeView is made read-only, the labels are refreshed and
    // the rules run below.
    PreparingScope preparing;
    using C = ControlClass;
    using E = ControlEvent;
    // Input controls lose their change handler and clickable controls their click handler, so the
    // released dialog no longer writes the user's input back. The handlers listed as staying keep
    // working until the dialog is prepared again.
    for (const auto& c : d->Components) {
        switch (c->Class()) {
        case C::Memo:
        case C::RichEdit:
        case C::Edit:
        case C::TrackBar:
        case C::FileListBox:
        case C::DirectoryListBox:
        case C::DriveComboBox:
        case C::PTShellTree:
        case C::PTShellList:
        case C::PTShellCombo:
            c->Handlers.erase(E::Change);
            break;
        case C::ComboBox:
            c->Handlers.erase(E::Change); // its click handler stays
            break;
        case C::MaskEdit:
            c->Handlers.erase(E::Change);
            c->Handlers.erase(E::KeyUp);
            break;
        case C::TreeView:
            c->Handlers.erase(E::Change); // the mouse and key handlers stay
            c->Write("ReadOnly", "True");
            break;
        case C::Label:
        case C::GroupBox:
        case C::Button:
        case C::RzBmpButton:
        case C::SpeedButton:
        case C::BitBtn:
        case C::Image:
        case C::CheckBox:
        case C::RadioButton:
        case C::ListBox:
        case C::CheckListBox: // its click-check handler stays
            c->Handlers.erase(E::Click);
            break;
        case C::Shape:
            c->Handlers.erase(E::MouseUp);
            break;
        case C::HTMLViewer:
            c->Handlers.erase(E::HotSpotClick);
            c->Handlers.erase(E::MetaRefresh);
            break;
        case C::FlashFrame:
            if (auto* frame = dynamic_cast<FlashFrameView*>(c->Widget())) frame->StopMovie();
            break;
        default:
            break;
        }
    }
    // Refreshes the labels and applies the rules once more after the handlers are gone, so the
    // released dialog shows its final state.
    RefreshComponentLabels(*d);
    ApplyDialogRules(*d);
}

std::int64_t ShowDialog(const std::string& key, bool modal, std::string& resultText) {
    RuntimeState& s = state();
    // The result text and the user-cancel flag are reset first. currentKey is set even in silent
    // runs, so CurrentModelessDialog names the dialog there too.
    resultText.clear();
    SetUserCancelled(false);
    s.currentKey = upperCase(key);
    // Silent runs answer 6, the "next" code.
    if (SilentMode) return 6;
    TPoolTemplate* d = FindDialog(key);
    if (!d) throw EngineError("No dialog is loaded under " + key, 0, "ShowDialog");
    const std::string name = d->DialogName();

    // A cancelled run traces the page as not shown. A modal page gives 2 and clears currentKey; a
    // modeless one gives 0 and stays current.
    if (DialogsCancelled()) {
        ConfirmUserCancel();
        TraceShowing(*d, name, modal, /*shown=*/false);
        TraceEnd(name, modal ? "CANCEL" : "NOTMODAL");
        if (modal) s.currentKey.clear();
        return modal ? 2 : 0;
    }

    place(*d);
    d->HiddenByEngine = false;
    // The new page is shown before the previous one is hidden, so the screen is never empty
    // between pages. It is shown again afterwards to bring it forward and publish its window id
    // once more.
    showOne(*d);
    if (s.currentPage && s.currentPage != d) {
        hideByEngine(s.currentPage);
        if (s.releasedLast != d) hideByEngine(s.releasedLast);
        QCoreApplication::processEvents();
    }
    s.currentPage = d;
    showOne(*d);
    TraceShowing(*d, name, modal, true);

    std::int64_t result;
    if (modal) {
        // -1 means the page is still waiting; the page's ending controls set another code.
        // AnswerShowing may set one at once when an answers file answers the page.
        d->ResultCode = -1;
        AnswerShowing(*d, name, true);
        // A signal or a missing display, seen through runCancelled, ends the wait as a cancel (2).
        while (d->ResultCode == -1) {
            if (runCancelled()) {
                ConfirmUserCancel();
                d->ResultCode = 2;
                break;
            }
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        result = d->ResultCode;
        // Only code 8 carries text: the name of the Tag-5 control that ended the page.
        if (result == 8) resultText = d->ResultText;
        s.currentKey.clear();
    } else {
        AnswerShowing(*d, name, false);
        result = static_cast<std::int64_t>(d->winId());
    }
    rememberPlace(*d);
    // Modal codes other than 2, 6, 7 and 8 are traced with an empty word.
    const char* word = result == 2 ? "CANCEL" : result == 6 ? "NEXT" : result == 7 ? "BACK" : "";
    TraceEnd(name, !modal ? "NOTMODAL" : result == 8 ? upperCase(resultText) : word);
    return result;
}

void HideDialog(const std::string& key) {
    RuntimeState& s = state();
    // Each call hides the given dialog together with the current page and the released one. It
    // traces the hiding only while the dialog is visible, so a dialog already hidden is not traced
    // again.
    auto hide = [&](TPoolTemplate* d) {
        if (!d) return;
        if (d->isVisible()) TraceHiding(*d, d->DialogName());
        hideByEngine(d);
        hideByEngine(s.currentPage);
        hideByEngine(s.releasedLast);
        QCoreApplication::processEvents();
        if (d == s.currentPage) s.currentPage = nullptr;
        rememberPlace(*d);
    };
    // The dialog shown last is hidden first, then the one under the key; both may be the same
    // dialog.
    if (!s.currentKey.empty()) hide(FindDialog(s.currentKey));
    hide(FindDialog(key));
    ActiveDialogWindow = 0;
    s.currentKey.clear();
}

std::string CurrentModelessDialog() {
    return state().currentKey;
}

void FreeDialogRuntime() {
    RuntimeState& s = state();
    // Each dialog gets an engine hide before the registry destroys it. The progress follower, the
    // tray, the image lists and the template texts go with the dialogs.
    for (auto& [key, d] : s.registry)
        hideByEngine(d.get());
    s.registry.clear();
    s.currentPage = nullptr;
    s.releasedLast = nullptr;
    s.currentKey.clear();
    ActiveDialogWindow = 0;
    SetProgressFollower({});
    FreeTray();
    FreeImageListPool();
    ForgetTemplateTexts();
}

int LoadedDialogCount() {
    return static_cast<int>(state().registry.size());
}

DialogRule ParseDialogRule(std::string_view line) {
    DialogRule r;
    // For example, "IF (Check1.Checked = True)  THEN  Edit1.Enabled := False;" loses "IF (" and
    // splits into Check1 / Checked / True and Edit1 / Enabled / False, with negate false. A line
    // of four characters or fewer leaves every part empty.
    std::string rest = line.size() > 4 ? std::string(line.substr(4)) : std::string();
    // The operator is looked for in the condition only, so that a target value holding " <> "
    // does not turn the rule around.
    const size_t then = rest.find(")  THEN  ");
    // When " THEN " is missing, find gives npos and the whole rest counts as the condition.
    r.negate = rest.substr(0, then).find(" <> ") != std::string::npos;
    const std::string_view op = r.negate ? " <> " : " = ";
    r.conditionControl = takeBefore(rest, ".");
    r.conditionProperty = takeBefore(rest, op);
    r.conditionValue = takeBefore(rest, ")  THEN  ");
    r.targetControl = takeBefore(rest, ".");
    r.targetProperty = takeBefore(rest, " := ");
    r.targetValue = takeBefore(rest, ";");
    return r;
}

std::string ReadPropertyText(const TPoolTemplate& dialog, std::string_view control,
                             std::string_view property) {
    const DialogControl* c = dialog.FindComponent(control);
    return c ? c->Read(property).value_or("") : std::string();
}

void ApplyDialogRules(TPoolTemplate& dialog) {
    auto& running = state().applyingRules;
    // A nested call for the same dialog returns at once. Done pops the entry on every way out,
    // exceptions included.
    if (std::find(running.begin(), running.end(), &dialog) != running.end()) return;
    running.push_back(&dialog);
    struct Done {
        std::vector<const TPoolTemplate*>& list;
        ~Done() { list.pop_back(); }
    } done{running};
    for (const std::string& line : dialog.RuleText) {
        const DialogRule r = ParseDialogRule(line);
        const std::string expected = resolveRuleValue(dialog, r.conditionValue);
        const std::string current =
            ReadPropertyText(dialog, r.conditionControl, r.conditionProperty);
        // A rule applies when the match differs from negate. For example, Checked "True" against
        // "True" with a plain "=" writes the target. The comparison is exact, so letter case
        // counts.
        if ((current == expected) == r.negate) continue;
        // A rule whose target control the dialog lacks is skipped.
        if (DialogControl* target = dialog.FindComponent(r.targetControl))
            target->Write(r.targetProperty, resolveRuleValue(dialog, r.targetValue));
    }
}

void ConfirmUserCancel() {
    ConfirmRunCancel();
}

void CancelOnSignals() {
    // The handlers and the notifier are set up only once per process.
    static bool installed = false;
    if (installed) return;
    installed = true;
    // The pipe is close-on-exec and non-blocking; it is made only when a Qt application exists.
    // Without it the signal still sets the cancel state, and the waits notice it at their next
    // look.
    if (QCoreApplication::instance() && ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        auto* notifier =
            new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
        QObject::connect(notifier, &QSocketNotifier::activated, [] {
            // Drains every queued byte, because the non-blocking read returns -1 once the pipe is
            // empty. Then the cancel is confirmed from the event loop instead of from the handler.
            char buffer[16];
            while (::read(signalPipe[0], buffer, sizeof buffer) > 0) {
            }
            if (runCancelled()) ConfirmUserCancel();
        });
    }
    struct sigaction action {};
    action.sa_handler = onSignal;
    action.sa_flags = SA_RESETHAND; // a second signal ends the process as usual
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

} // namespace kst

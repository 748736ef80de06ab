// The scripted user and the trace (see dialog_answers.h).
#include "dialogs/dialog_answers.h"

#include "dialogs/component_controls.h"
#include "dialogs/dialog_runtime.h"
#include "dialogs/folder_browser.h"
#include "dialogs/folder_controls.h"
#include "dialogs/pool_form.h"
#include "text/text_helpers.h"
#include "ui/message_box.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>

namespace kst {
namespace {

// Drives a scripted user from the answers file and writes a trace of what each showing displays.
// The Answers value is loaded on first use and holds the remaining answer lines plus queues of
// folder and menu answers. AnswerShowing and AnswerForm wrap a page or form in a Showing and hand
// it to answer, which takes the next line if it names the showing, splits it into actions and runs
// each one through mouse and key events, then cancels a modal showing that its actions left open.
// browse and menu actions only queue their argument, which ChooseFolder and ChooseMenuItem take
// when that chooser or popup opens during a later action. The Trace functions append SHOW, HIDE,
// heading and END records to the trace file, one line per control.
struct Answers {
    // Set by the first answers() call so the environment is read only once; ReloadDialogAnswers
    // clears it by assigning a fresh Answers.
    bool loaded = false;
    bool present = false;           ///< an answers file is named
    std::deque<std::string> lines;  ///< lines not taken yet
    std::deque<std::string> browse; ///< folder chooser answers waiting
    std::deque<std::string> menu;   ///< popup menu answers waiting
    std::string tracePath;          ///< empty: no trace
};

// Reads both environment variables on the first call only. An answers file that cannot be opened
// still sets present, so every modal page is then cancelled for lack of lines.
Answers& answers() {
    static Answers a;
    if (!a.loaded) {
        a.loaded = true;
        if (const char* path = std::getenv("KST_DIALOG_ANSWERS"); path && *path) {
            a.present = true;
            std::ifstream in(path);
            for (std::string line; std::getline(in, line);) {
                // Drops the CR of a CRLF line ending so names and actions compare without it;
                // blank lines and lines whose first non-blank character is '#' are skipped below.
                if (!line.empty() && line.back() == '\r') line.pop_back();
                const size_t first = line.find_first_not_of(" \t");
                if (first == std::string::npos || line[first] == '#') continue;
                a.lines.push_back(line);
            }
        }
        if (const char* trace = std::getenv("KST_DIALOG_TRACE"); trace && *trace)
            a.tracePath = trace;
    }
    return a;
}

// Writes one diagnostic line to standard error and flushes it at once, so messages keep their
// order with other output.
void report(const std::string& name, const std::string& text) {
    std::fprintf(stderr, "Dialog [%s]: %s\n", name.c_str(), text.c_str());
    std::fflush(stderr);
}

// Cuts spaces and tabs at both ends; all-blank input gives an empty string. Example: " next "
// gives "next".
std::string trim(std::string_view s) {
    const size_t b = s.find_first_not_of(" \t");
    if (b == std::string_view::npos) return {};
    const size_t e = s.find_last_not_of(" \t");
    return std::string(s.substr(b, e - b + 1));
}

/// The first word of `text` and the rest after the blanks behind it.
std::pair<std::string, std::string> split(const std::string& text) {
    // Only the first space splits and only the rest is trimmed, so "set Edit1 D:\Apps\BVS" gives
    // {"set", "Edit1 D:\Apps\BVS"}; a tab does not separate words.
    const size_t blank = text.find(' ');
    if (blank == std::string::npos) return {text, {}};
    return {text.substr(0, blank), trim(text.substr(blank + 1))};
}

// Splits at every ';', trims each piece and drops empty ones: " next;; click B ;" gives {"next",
// "click B"}. A ';' inside a text argument therefore ends the action there.
std::vector<std::string> actionsOf(const std::string& list) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(';', start);
        std::string action =
            trim(list.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (!action.empty()) out.push_back(action);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}

/// Where a person clicks a control: its middle, or the box of a check box or radio button
/// (whose text may not reach the middle of a wide control).
QPoint clickPoint(QWidget* w) {
    // For a 200 by 20 check box this gives (6, 10); a box narrower than 12 pixels is clicked at
    // half its width.
    if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w))
        return {std::min(6, w->width() / 2), w->height() / 2};
    return w->rect().center();
}

// Press then release at the same point; sendEvent delivers each at once, so the widget's handlers
// have run when this returns. The release reports no buttons held.
void sendClick(QWidget* w, QPoint at) {
    const QPointF local(at), global(w->mapToGlobal(at));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

void sendKey(QWidget* w, QChar c) {
    // Only Latin-1 characters get a key code, the upper-case letter as a keyboard reports it;
    // other characters carry only their text with key 0.
    const int key = c.unicode() < 0x100 ? c.toUpper().unicode() : 0;
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
    QApplication::sendEvent(w, &release);
}

/// One showing being answered: a dialog page, or another form of the engine (whose navigation
/// controls carry their Tag as the property "Tag").
struct Showing : std::enable_shared_from_this<Showing> {
    // Becomes null when the widget is destroyed, which ended() treats as the end of the showing.
    QPointer<QWidget> dialog;
    TPoolTemplate* page = nullptr; ///< the dialog page; null for another form
    std::string name;
    bool modal = false;
    // Count of after timers not yet fired; giveUp waits while any is pending so the delayed action
    // still gets its turn.
    int pendingAfter = 0;
    std::function<bool()> done;   ///< whether a modal showing has ended
    std::function<void()> cancel; ///< ends a modal showing as its Cancel does

    // A modeless showing ends only when its widget is gone; a modal one also once done() says so.
    bool ended() const { return !dialog || (modal && done()); }

    /// A modal showing its answers did not end is cancelled: nobody else will answer it.
    void giveUp(const std::string& why) {
        // Does nothing for a destroyed or modeless showing, one already done, or one with delayed
        // actions waiting; each fired timer calls giveUp again.
        if (!dialog || !modal || done() || pendingAfter > 0) return;
        report(name, why + "; cancelled");
        cancel();
    }

    // A page is searched by component name through FindComponent; another form by object name,
    // where the last match in findChildren order wins. An unknown name throws invalid_argument,
    // which the action loop reports before going on.
    QWidget* control(const std::string& controlName) {
        QWidget* w = nullptr;
        if (page) {
            if (DialogControl* c = page->FindComponent(controlName)) w = c->Widget();
        } else {
            for (QWidget* child : dialog->findChildren<QWidget*>())
                if (sameText(child->objectName().toStdString(), controlName)) w = child;
        }
        if (!w) throw std::invalid_argument("no control " + controlName);
        return w;
    }

    // next, back and cancel map to Tags 1, 2 and 3. On a page only navigation-class components
    // with a Click or MouseUp event qualify; on another form any child whose "Tag" property equals
    // the tag, a missing property reading as 0. The first candidate visible within the dialog and
    // enabled is clicked.
    void navigate(int tag) {
        std::vector<QWidget*> candidates;
        if (page) {
            for (const auto& c : page->Components)
                if (c->Tag == tag && c->Widget() && IsNavigationClass(c->Class()) &&
                    (c->HasEvent(ControlEvent::Click) || c->HasEvent(ControlEvent::MouseUp)))
                    candidates.push_back(c->Widget());
        } else {
            for (QWidget* child : dialog->findChildren<QWidget*>())
                if (child->property("Tag").toInt() == tag) candidates.push_back(child);
        }
        for (QWidget* w : candidates)
            if (w->isVisibleTo(dialog) && w->isEnabled()) {
                sendClick(w, clickPoint(w));
                return;
            }
        throw std::invalid_argument("no visible, enabled control with Tag " + std::to_string(tag));
    }

    void type(QWidget* target, const std::string& controlName, const std::string& text) {
        // The dialog is made active first so focus changes and key events land in its window.
        dialog->activateWindow();
        QApplication::setActiveWindow(dialog);
        if (auto* combo = qobject_cast<QComboBox*>(target)) {
            // A non-editable combo box takes no typing, so set falls back to choosing the item
            // with that text.
            if (!combo->isEditable()) {
                select(target, controlName, text);
                return;
            }
            target = combo->lineEdit();
        }
        target->setFocus(Qt::OtherFocusReason);
        // Selecting all makes the first typed key replace the old text, as when a person selects
        // and types.
        if (auto* e = qobject_cast<QLineEdit*>(target)) e->selectAll();
        if (auto* m = qobject_cast<QPlainTextEdit*>(target)) m->selectAll();
        if (auto* r = qobject_cast<QTextEdit*>(target)) r->selectAll();
        // Typing nothing into a line edit sends Delete to clear its selected text; other edits
        // keep their text when the text is empty.
        if (auto* e = qobject_cast<QLineEdit*>(target); e && text.empty()) {
            QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
            QApplication::sendEvent(e, &del);
        }
        for (QChar ch : QString::fromStdString(text)) {
            // Keys go where the focus is: a full edit hands the focus on to the next one.
            QWidget* focus = QApplication::focusWidget();
            // Keys follow the focus only while it stays in this dialog's window; otherwise they go
            // to the target itself.
            sendKey(focus && focus->window() == dialog ? focus : target, ch);
        }
    }

    // Items match without regard to case. A list item is scrolled into view and clicked in the
    // viewport so selection handlers run as for a mouse; a combo box gets setCurrentIndex plus an
    // emitted activated, which Qt raises only for user choices; a tree node is clicked two pixels
    // inside the right end of its row.
    void select(QWidget* w, const std::string& controlName, const std::string& item) {
        const QString text = QString::fromStdString(item);
        if (auto* list = qobject_cast<QListWidget*>(w)) {
            for (int i = 0; i < list->count(); ++i)
                if (list->item(i)->text().compare(text, Qt::CaseInsensitive) == 0) {
                    list->scrollToItem(list->item(i));
                    sendClick(list->viewport(), list->visualItemRect(list->item(i)).center());
                    return;
                }
        } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            const int i = combo->findText(text, Qt::MatchFixedString);
            if (i >= 0) {
                combo->setCurrentIndex(i);
                emit combo->activated(i);
                return;
            }
        } else if (auto* tree = qobject_cast<QTreeWidget*>(w)) {
            if (QTreeWidgetItem* node = findNode(tree, item)) {
                tree->scrollToItem(node);
                const QRect r = tree->visualItemRect(node);
                sendClick(tree->viewport(), QPoint(r.right() - 2, r.center().y()));
                return;
            }
        } else {
            // Any other widget kind throws here; a list, combo or tree without a matching item
            // falls through to the throw below.
            throw std::invalid_argument(controlName + " has no items");
        }
        throw std::invalid_argument(controlName + " has no item " + item);
    }

    // Walks the path part by part, split at '\', taking at each level the first child whose column
    // 0 matches without regard to case. Example: "D:\Apps" finds the top-level "D:" and then its
    // child "Apps". Each node found is expanded before its children are searched; the first part
    // with no match gives null. An empty path is one empty part, matching only a top-level item
    // with empty text.
    static QTreeWidgetItem* findNode(QTreeWidget* tree, const std::string& path) {
        QTreeWidgetItem* node = nullptr;
        size_t start = 0;
        while (start <= path.size()) {
            const size_t end = path.find('\\', start);
            const QString part = QString::fromStdString(
                path.substr(start, end == std::string::npos ? std::string::npos : end - start));
            QTreeWidgetItem* found = nullptr;
            const int count = node ? node->childCount() : tree->topLevelItemCount();
            for (int i = 0; i < count && !found; ++i) {
                QTreeWidgetItem* child = node ? node->child(i) : tree->topLevelItem(i);
                if (child->text(0).compare(part, Qt::CaseInsensitive) == 0) found = child;
            }
            if (!found) return nullptr;
            node = found;
            tree->expandItem(node); // a folder tree reads a node's subfolders when it opens
            if (end == std::string::npos) break;
            start = end + 1;
        }
        return node;
    }

    // Without an item, a button is clicked only when its state differs, so check on a ticked box
    // does nothing. With an item, only a list widget is accepted (a button with an item throws):
    // the matching item becomes current and its check state is set directly, not by a click.
    void tick(QWidget* w, const std::string& controlName, const std::string& item, bool on) {
        if (auto* b = qobject_cast<QAbstractButton*>(w); b && item.empty()) {
            if (b->isChecked() != on) sendClick(b, clickPoint(b));
            return;
        }
        auto* list = qobject_cast<QListWidget*>(w);
        if (!list) throw std::invalid_argument(controlName + " cannot be ticked");
        for (int i = 0; i < list->count(); ++i) {
            QListWidgetItem* it = list->item(i);
            if (it->text().compare(QString::fromStdString(item), Qt::CaseInsensitive) != 0)
                continue;
            list->setCurrentItem(it);
            it->setCheckState(on ? Qt::Checked : Qt::Unchecked);
            return;
        }
        throw std::invalid_argument(controlName + " has no item " + item);
    }

    // The context-menu key on a component tree opens the state menu of its selected node, which
    // takes the item waiting for it.
    void openMenu(QWidget* w, const std::string& controlName, const std::string& item) {
        if (!qobject_cast<QTreeWidget*>(w))
            throw std::invalid_argument(controlName + " has no menu");
        // The item is queued before the key events, which are delivered at once. If it is still
        // waiting afterwards no menu took it, and the whole queue is cleared so a later menu does
        // not take a stale answer.
        std::deque<std::string>& waiting = answers().menu;
        waiting.push_back(item);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Menu, Qt::NoModifier);
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Menu, Qt::NoModifier);
        QApplication::sendEvent(w, &release);
        if (!waiting.empty()) {
            waiting.clear();
            throw std::invalid_argument("the menu of " + controlName + " did not open");
        }
    }

    // Waits up to three seconds, pumping events in 50 ms slices, for the window to be exposed,
    // then processes pending events so painting has happened. With an interactive display the
    // screen's pixels of the window are grabbed; otherwise, or if that yields nothing, the widget
    // renders itself. A PNG that cannot be written throws.
    void shot(const std::string& file) {
        QElapsedTimer waited;
        waited.start();
        if (QWindow* window = dialog->windowHandle())
            while (!window->isExposed() && waited.elapsed() < 3000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QCoreApplication::processEvents();
        QPixmap picture;
        if (bvs::ui::HasInteractiveDisplay() && dialog->screen())
            picture = dialog->screen()->grabWindow(dialog->winId());
        if (picture.isNull()) picture = dialog->grab();
        if (!picture.save(QString::fromStdString(file), "PNG"))
            throw std::invalid_argument("cannot write " + file);
    }

    // The verb matches in any case. browse only queues its folder for the next ChooseFolder, and
    // shot takes the whole rest as the file name. Every other verb takes a control name and an
    // argument, the argument being everything after the first space behind the name.
    void run(const std::string& action) {
        auto [verb, rest] = split(action);
        verb = lowerCase(verb);
        if (verb == "next") return navigate(1);
        if (verb == "back") return navigate(2);
        if (verb == "cancel") return navigate(3);
        if (verb == "browse") {
            answers().browse.push_back(rest);
            return;
        }
        if (verb == "shot") return shot(rest);
        auto [name, argument] = split(rest);
        // The timer is parented to the dialog, so it is dropped if the dialog is destroyed first,
        // and the lambda's shared_ptr keeps the Showing alive after answer() returns. On firing it
        // skips ended or hidden dialogs, runs one action (possibly another after), then gives up
        // the page if still open. Example: "after 500 cancel" clicks Tag 3 half a second later; a
        // non-number waits 0 ms through atoi and a negative delay is raised to 0.
        if (verb == "after") {
            const int ms = std::atoi(name.c_str());
            ++pendingAfter;
            QTimer::singleShot(
                std::max(0, ms), dialog.data(), [self = shared_from_this(), argument = argument] {
                    --self->pendingAfter;
                    if (self->ended() || !self->dialog->isVisible()) return;
                    try {
                        self->run(argument);
                    } catch (const std::invalid_argument& ex) {
                        report(self->name, std::string(ex.what()) + " (" + argument + ")");
                    }
                    self->giveUp("the answers did not end the page");
                });
            return;
        }
        // control() throws for an unknown name before the verb is checked, so an unknown verb with
        // an unknown control reports the missing control.
        QWidget* w = control(name);
        if (verb == "click") return sendClick(w, clickPoint(w));
        if (verb == "set") return type(w, name, argument);
        if (verb == "check") return tick(w, name, argument, true);
        if (verb == "uncheck") return tick(w, name, argument, false);
        if (verb == "select") return select(w, name, argument);
        if (verb == "menu") return openMenu(w, name, argument);
        throw std::invalid_argument("unknown action " + verb);
    }
};

// Quotes a value for the trace and turns CRLF and lone LF into the two characters \n, keeping each
// control on one trace line; a lone CR stays. Example: a CRLF b becomes "a\nb".
std::string shown(std::string value) {
    return "\"" + replaceAll(replaceAll(value, "\r\n", "\\n"), "\n", "\\n") + "\"";
}

// Opens, appends and closes the file on each call, so each record is flushed when the temporary
// stream closes; binary mode keeps \n from turning into CRLF. Without KST_DIALOG_TRACE nothing is
// written.
void appendTrace(const std::string& text) {
    const std::string& path = answers().tracePath;
    if (path.empty()) return;
    std::ofstream(path, std::ios::app | std::ios::binary) << text;
}

} // namespace

bool HaveDialogAnswers() {
    return answers().present;
}

// The fresh value has loaded false, so the next answers() call reads the environment again; queued
// browse and menu answers are discarded as well.
void ReloadDialogAnswers() {
    answers() = Answers{};
}

namespace {

// The first remaining line is taken only when its text before ':' matches this showing's name
// without regard to case. A modal showing facing another dialog's line, or no line, is cancelled
// and the line stays for its own dialog; a modeless one just returns. Actions run in order, a
// failing action is reported and the rest still run, events are processed after each, and the loop
// stops once the showing has ended.
void answer(const std::shared_ptr<Showing>& showing) {
    Answers& a = answers();
    const std::string& name = showing->name;
    const bool modal = showing->modal;
    std::string line;
    if (!a.lines.empty()) {
        const std::string& next = a.lines.front();
        const size_t colon = next.find(':');
        const std::string named = trim(next.substr(0, colon));
        // A line with no colon matches no name; named is then the whole trimmed line, which the
        // message shows.
        if (colon != std::string::npos && sameText(named, name)) {
            line = next.substr(colon + 1);
            a.lines.pop_front();
        } else if (modal) {
            showing->giveUp("the next answer is for " + named);
            return;
        } else {
            return; // a modeless page without a line of its own goes on unanswered
        }
    } else {
        if (modal) showing->giveUp("no answer left");
        return;
    }
    const std::vector<std::string> actions = actionsOf(line);
    for (size_t i = 0; i < actions.size(); ++i) {
        if (showing->ended()) {
            report(name, "the page ended before: " + actions[i]);
            break;
        }
        try {
            showing->run(actions[i]);
        } catch (const std::invalid_argument& ex) {
            report(name, std::string(ex.what()) + " (" + actions[i] + ")");
        }
        QCoreApplication::processEvents();
    }
    // Runs after the last action; does nothing if the actions ended the page or left an after
    // pending.
    showing->giveUp("the answers did not end the page");
}

} // namespace

// Without an answers file the page is left to the user. The page counts as done once its
// ResultCode leaves -1; cancelling first calls ConfirmUserCancel and then sets ResultCode 2 if the
// page still exists.
void AnswerShowing(TPoolTemplate& dialog, const std::string& name, bool modal) {
    if (!answers().present) return;
    auto showing = std::make_shared<Showing>();
    showing->dialog = &dialog;
    showing->page = &dialog;
    showing->name = name;
    showing->modal = modal;
    showing->done = [d = QPointer<TPoolTemplate>(&dialog)] { return !d || d->ResultCode != -1; };
    showing->cancel = [d = QPointer<TPoolTemplate>(&dialog)] {
        ConfirmUserCancel();
        if (d) d->ResultCode = 2;
    };
    answer(showing);
}

// A form is always treated as modal, so an unanswered form is cancelled through the given
// function; page stays null, so controls are found by object name and navigation by the "Tag"
// property.
void AnswerForm(QWidget& form, const std::string& name, std::function<bool()> done,
                std::function<void()> cancel) {
    if (!answers().present) return;
    auto showing = std::make_shared<Showing>();
    showing->dialog = &form;
    showing->name = name;
    showing->modal = true;
    showing->done = std::move(done);
    showing->cancel = std::move(cancel);
    answer(showing);
}

// The callback runs once the browser is showing: it traces the tree's chosen folder and its
// top-level entries joined by newlines, then takes a queued browse folder, going to it with GoTo
// and clicking OK, or setting ModalResult 2 when GoTo fails. With no queued folder the browser is
// answered like any form, done once ModalResult is non-zero. The END record follows the browser's
// return, naming the chosen folder on success.
bool ChooseFolder(QWidget* owner, std::string& chosen, const std::string& prompt,
                  const std::string& startFolder) {
    const std::string name = "FolderBrowser";
    Answers& a = answers();
    const bool ok = BrowseFolderDialog(owner, prompt, startFolder, chosen, [&](FolderBrowser& b) {
        std::string drives;
        for (int i = 0; i < b.Folders->topLevelItemCount(); ++i)
            drives += (i ? "\n" : "") + b.Folders->topLevelItem(i)->text(0).toStdString();
        appendTrace("SHOW " + name + " modal\n  Folders TPTShellTree Path=" + shown(b.Chosen()) +
                    " Drives=" + shown(drives) + "\n");
        if (!a.browse.empty()) {
            // The folder waiting for the browser is chosen in its tree and confirmed.
            const std::string folder = a.browse.front();
            a.browse.pop_front();
            if (b.Folders->GoTo(folder)) {
                sendClick(b.Ok, b.Ok->rect().center());
            } else {
                report(name, "no folder " + folder + " on the machine; cancelled");
                b.ModalResult = 2;
            }
            return;
        }
        // QPointer lets done and cancel see a destroyed browser as ended instead of touching freed
        // memory.
        QPointer<FolderBrowser> alive(&b);
        AnswerForm(
            b, name, [alive] { return !alive || alive->ModalResult != 0; },
            [alive] {
                if (alive) alive->ModalResult = 2;
            });
    });
    TraceEnd(name, ok ? "OK " + chosen : "CANCEL");
    return ok;
}

// A queued answer is taken whether or not it matches. Visible, enabled actions other than
// separators are compared without regard to case by caption with every '&' removed, then by object
// name, and the first match is returned without showing the menu. With an answers file but nothing
// queued the menu is closed unanswered; only without an answers file does exec let the user
// choose.
QAction* ChooseMenuItem(QMenu& menu, const QPoint& at) {
    Answers& a = answers();
    if (!a.menu.empty()) {
        const QString wanted = QString::fromStdString(a.menu.front());
        a.menu.pop_front();
        for (QAction* action : menu.actions()) {
            if (action->isSeparator() || !action->isVisible() || !action->isEnabled()) continue;
            QString caption = action->text();
            caption.remove('&');
            if (caption.compare(wanted, Qt::CaseInsensitive) == 0 ||
                action->objectName().compare(wanted, Qt::CaseInsensitive) == 0)
                return action;
        }
        report("menu", "no item " + wanted.toStdString());
        return nullptr;
    }
    if (a.present) {
        report("menu", "no menu answer; closed");
        return nullptr;
    }
    return menu.exec(at);
}

namespace {

/// The trace's line of one control.
std::string controlLine(const DialogControl& c) {
    // Each listed property the class publishes is added as Name="value"; Read gives nullopt for
    // the others, which are skipped. Items are written for list, check list, combo and tree
    // classes even when empty, Ticked only when TickedItems returns a list, and Enabled and
    // Visible only when False.
    std::string line = "  " + c.Name() + " " + ClassName(c.Class());
    for (const char* property :
         {"Caption", "Text", "Checked", "ItemIndex", "Position", "Directory", "Path"}) {
        auto value = c.Read(property);
        if (!value) continue;
        // A password box shows whether it holds anything, never what.
        if (std::string(property) == "Text" && c.IsPassword() && !value->empty()) value = "***";
        line += std::string(" ") + property + "=" + shown(*value);
    }
    if (c.Class() == ControlClass::ListBox || c.Class() == ControlClass::CheckListBox ||
        c.Class() == ControlClass::ComboBox || c.Class() == ControlClass::TreeView)
        line += " Items=" + shown(c.Read("Items").value_or(""));
    if (const auto ticked = TickedItems(c)) {
        std::string items;
        for (const std::string& item : *ticked)
            items += (items.empty() ? "" : "\n") + item;
        line += " Ticked=" + shown(items);
    }
    if (c.Read("Enabled") == "False") line += " Enabled=False";
    if (c.Read("Visible") == "False") line += " Visible=False";
    return line + "\n";
}

/// The trace's lines of a dialog's caption and controls.
std::string controlLines(const TPoolTemplate& dialog) {
    // The caption line comes first, then one line per component in Components order.
    std::string text = "  form Caption=" + shown(dialog.Caption()) + "\n";
    for (const auto& c : dialog.Components)
        text += controlLine(*c);
    return text;
}

} // namespace

// The trace path is checked before the control lines are built, so an untraced run does no
// formatting; TraceHiding and TraceChanged do the same.
void TraceShowing(const TPoolTemplate& dialog, const std::string& name, bool modal, bool shownOn) {
    if (answers().tracePath.empty()) return;
    appendTrace("SHOW " + name + (modal ? " modal" : " modeless") +
                (shownOn ? "" : " (not shown)") + "\n" + controlLines(dialog));
}

void TraceHiding(const TPoolTemplate& dialog, const std::string& name) {
    if (answers().tracePath.empty()) return;
    appendTrace("HIDE " + name + "\n" + controlLines(dialog));
}

void TraceText(const std::string& text) {
    appendTrace(text);
}

void TraceChanged(const char* heading, const TPoolTemplate& dialog,
                  const std::vector<const DialogControl*>& controls) {
    if (answers().tracePath.empty()) return;
    // The heading is followed by the dialog's own name and only the controls passed in, not the
    // whole page.
    std::string text = std::string(heading) + " " + dialog.DialogName() + "\n";
    for (const DialogControl* c : controls)
        text += controlLine(*c);
    appendTrace(text);
}

// Written for every end, including a cancelled folder browser; appendTrace skips it without a
// trace file.
void TraceEnd(const std::string& name, const std::string& word) {
    appendTrace("END " + name + " " + word + "\n");
}

} // namespace kst

// The buttons of the dialogs: push buttons, bitmap buttons, speed buttons, check boxes and radio
// buttons (see control_parts.h).
#include "dialogs/control_parts.h"

#include "text/text_helpers.h"

#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

namespace kst {
namespace {

using C = ControlClass;
using E = ControlEvent;

} // namespace

// Each button class becomes a Qt widget whose click reaches Fire(E::Click); Button, BitBtn and
// RzBmpButton all become push buttons, RzBmpButton drawn flat, and any other class gives null.
QWidget* DialogControl::buildButton(QWidget* parent) {
    switch (class_) {
    case C::Button:
    case C::BitBtn:
    case C::RzBmpButton: {
        auto* b = new QPushButton(parent);
        // A push button does not become the default just by taking focus; only writing DEFAULT as
        // true makes one the default.
        b->setAutoDefault(false);
        if (class_ == C::RzBmpButton) b->setFlat(true);
        QObject::connect(b, &QPushButton::clicked, this, [this] { Fire(E::Click); });
        return b;
    }
    case C::SpeedButton: {
        auto* b = new QToolButton(parent);
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        QObject::connect(b, &QToolButton::clicked, this, [this] { Fire(E::Click); });
        return b;
    }
    case C::CheckBox: {
        auto* c = new QCheckBox(parent);
        // Qt emits toggled on both ticking and clearing, and also when CHECKED is written from
        // code, so each of these fires a Click.
        QObject::connect(c, &QCheckBox::toggled, this, [this] { Fire(E::Click); });
        return c;
    }
    case C::RadioButton: {
        auto* r = new QRadioButton(parent);
        // A radio button reports the click when it becomes checked, not when a sibling takes
        // the check away from it.
        QObject::connect(r, &QRadioButton::toggled, this, [this](bool on) {
            if (on) Fire(E::Click);
        });
        return r;
    }
    default:
        break;
    }
    return nullptr;
}

// Gives nullopt for a property that is not read here, so the caller can look for it elsewhere.
std::optional<std::string> DialogControl::readButton(const std::string& p) const {
    QWidget* w = widget_;
    if (p == "CHECKED") {
        if (auto* b = qobject_cast<QAbstractButton*>(w)) return BoolText(b->isChecked());
    }
    // The three check states read as cbChecked, cbGrayed or cbUnchecked; a partial state can only
    // arise once the box is tristate.
    if (p == "STATE") {
        auto* c = qobject_cast<QCheckBox*>(w);
        return c->checkState() == Qt::Checked            ? "cbChecked"
               : c->checkState() == Qt::PartiallyChecked ? "cbGrayed"
                                                         : "cbUnchecked";
    }
    if (p == "DEFAULT") return BoolText(static_cast<QPushButton*>(w)->isDefault());
    // FLAT is read only from speed buttons, as their auto-raise setting.
    if (p == "FLAT" && class_ == C::SpeedButton)
        return BoolText(static_cast<QToolButton*>(w)->autoRaise());
    return std::nullopt;
}

std::optional<WriteResult> DialogControl::writeButton(const std::string& p,
                                                      std::string_view value) {
    QWidget* w = widget_;

    if (p == "CHECKED") {
        return WriteBool(value, [&](bool b) { static_cast<QAbstractButton*>(w)->setChecked(b); });
    }
    if (p == "STATE") {
        auto* c = static_cast<QCheckBox*>(w);
        if (sameText(value, "cbChecked"))
            c->setCheckState(Qt::Checked);
        else if (sameText(value, "cbUnchecked"))
            c->setCheckState(Qt::Unchecked);
        else if (sameText(value, "cbGrayed")) {
            // The box turns tristate before taking the partial state, so that state stays one the
            // box can hold and cycle through.
            c->setTristate(true);
            c->setCheckState(Qt::PartiallyChecked);
        } else
            return WriteResult::BadValue;
        return WriteResult::Done;
    }
    if (p == "ALLOWGRAYED" && class_ == C::CheckBox)
        return WriteBool(value, [&](bool b) { static_cast<QCheckBox*>(w)->setTristate(b); });
    if (p == "DEFAULT" && qobject_cast<QPushButton*>(w))
        return WriteBool(value, [&](bool b) { static_cast<QPushButton*>(w)->setDefault(b); });
    if (p == "CANCEL") {
        // The written value is kept in the control's stored properties; true also binds Escape as
        // the button's shortcut.
        return WriteBool(value, [&](bool b) {
            state_->stored[p] = BoolText(b);
            if (b) static_cast<QAbstractButton*>(w)->setShortcut(QKeySequence(Qt::Key_Escape));
        });
    }
    if (p == "FLAT" && class_ == C::SpeedButton)
        return WriteBool(value, [&](bool b) { static_cast<QToolButton*>(w)->setAutoRaise(b); });
    // nullopt leaves an unhandled property to other writers.
    return std::nullopt;
}

} // namespace kst

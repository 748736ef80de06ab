// The list controls of the dialogs: list boxes, check list boxes, combo boxes and tree views
// (see control_parts.h).
#include "dialogs/control_parts.h"

#include "text/text_helpers.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalBlocker>
#include <QTreeWidget>

namespace kst {
namespace {

using C = ControlClass;
using E = ControlEvent;

} // namespace

// Creates the list widget for the class and connects its Qt signals to the control's Fire events;
// any other class gets nullptr.
QWidget* DialogControl::buildList(QWidget* parent) {
    switch (class_) {
    case C::ListBox: {
        auto* l = new QListWidget(parent);
        // Every selection change fires Click, including changes made by code unless its signals
        // are blocked.
        QObject::connect(l, &QListWidget::itemSelectionChanged, this, [this] { Fire(E::Click); });
        return l;
    }
    case C::CheckListBox: {
        auto* l = new QListWidget(parent);
        // A check list fires Click when the current row moves and ClickCheck on any change to an
        // item, which includes ticking or unticking a box.
        QObject::connect(l, &QListWidget::currentRowChanged, this, [this] { Fire(E::Click); });
        QObject::connect(l, &QListWidget::itemChanged, this, [this] { Fire(E::ClickCheck); });
        return l;
    }
    case C::ComboBox: {
        auto* c = new QComboBox(parent);
        // The combo starts editable with NoInsert, so typed text never becomes a new item; a
        // csDropDownList style write turns editing off.
        c->setEditable(true);
        c->setInsertPolicy(QComboBox::NoInsert);
        // A choice from the list is a change and a click; typing is a change.
        QObject::connect(c, &QComboBox::activated, this, [this] {
            Fire(E::Change);
            Fire(E::Click);
        });
        // textEdited comes only from typing, not from text set by code, so setting the text
        // programmatically fires no Change.
        QObject::connect(c->lineEdit(), &QLineEdit::textEdited, this, [this] { Fire(E::Change); });
        return c;
    }
    case C::TreeView: {
        auto* t = new QTreeWidget(parent);
        t->setHeaderHidden(true);
        t->setColumnCount(1);
        QObject::connect(t, &QTreeWidget::currentItemChanged, this, [this] { Fire(E::Change); });
        // Events on the tree's viewport go to this control's eventFilter.
        t->viewport()->installEventFilter(this);
        return t;
    }
    default:
        break;
    }
    return nullptr;
}

std::optional<std::string> DialogControl::readList(const std::string& p) const {
    QWidget* w = widget_;
    // The combo style reads back as the text last written, not as anything taken from the widget.
    if (p == "STYLE" && class_ == C::ComboBox) return state_->comboStyle;
    if (p == "SORTED") {
        // SORTED answers only for list widgets; other classes fall through to nullopt.
        if (auto* l = qobject_cast<QListWidget*>(w)) return BoolText(l->isSortingEnabled());
    }
    return std::nullopt;
}

std::optional<WriteResult> DialogControl::writeList(const std::string& p, std::string_view value) {
    QWidget* w = widget_;
    const std::string v(value);

    if (p == "STYLE" && class_ == C::ComboBox) {
        auto st = enumValue(value, {{"csDropDown", 0},
                                    {"csDropDownList", 1},
                                    {"csSimple", 2},
                                    {"csOwnerDrawFixed", 3},
                                    {"csOwnerDrawVariable", 4}});
        if (!st) return WriteResult::BadValue;
        state_->comboStyle = v;
        auto* c = static_cast<QComboBox*>(w);
        // Signals are blocked during the switch so that changing the style fires no handlers.
        // Switching editing back on creates a new line edit, which is why textEdited is connected
        // again. A combo that is already editable is left alone, and every style other than
        // csDropDownList keeps it editable.
        const QSignalBlocker block(c);
        if (*st == 1) {
            c->setEditable(false);
        } else if (!c->isEditable()) {
            c->setEditable(true);
            c->setInsertPolicy(QComboBox::NoInsert);
            QObject::connect(c->lineEdit(), &QLineEdit::textEdited, this,
                             [this] { Fire(E::Change); });
        }
        return WriteResult::Done;
    }
    if (p == "SORTED" && qobject_cast<QListWidget*>(w)) {
        return WriteBool(value, [&](bool b) {
            auto* l = static_cast<QListWidget*>(w);
            // Sorting runs with signals blocked, so reordering the items fires no Click.
            const QSignalBlocker block(l);
            l->setSortingEnabled(b);
            if (b) l->sortItems();
        });
    }
    if (p == "SHOWLINES" && class_ == C::TreeView)
        return WriteBool(value, [&](bool b) {
            // SHOWLINES is stored as bool text for reading back and is shown as root decoration of
            // the tree.
            state_->stored[p] = BoolText(b);
            static_cast<QTreeWidget*>(w)->setRootIsDecorated(b);
        });
    if (p == "INDENT" && class_ == C::TreeView)
        return WriteInt(value, [&](int n) { static_cast<QTreeWidget*>(w)->setIndentation(n); });

    return std::nullopt;
}

} // namespace kst

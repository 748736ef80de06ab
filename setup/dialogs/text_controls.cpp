// The text controls of the dialogs: labels, static texts, edits, masked edits, memos and rich
// edits (see control_parts.h).
#include "dialogs/control_parts.h"

#include "text/text_helpers.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <algorithm>

namespace kst {
namespace {

using C = ControlClass;
using E = ControlEvent;

const std::initializer_list<NamedValue> kLayouts = {{"tlTop", 0}, {"tlCenter", 1}, {"tlBottom", 2}};

/// Converts a Windows edit mask ("!99/99/0000;1;_") to a Qt input mask.
QString inputMaskFrom(const std::string& editMask) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t i = 0; i <= editMask.size(); ++i) {
        if (i == editMask.size() || (editMask[i] == ';' && (i == 0 || editMask[i - 1] != '\\'))) {
            fields.push_back(editMask.substr(start, i - start));
            start = i + 1;
        }
    }
    std::string mask;
    for (size_t i = 0; i < fields[0].size(); ++i) {
        const char c = fields[0][i];
        switch (c) {
        case '0':
            mask += '9';
            break; // a required digit
        case '9':
            mask += '0';
            break; // an optional digit
        case 'L':
            mask += 'A';
            break;
        case 'l':
            mask += 'a';
            break;
        case 'A':
            mask += 'N';
            break;
        case 'a':
            mask += 'n';
            break;
        case 'C':
            mask += 'X';
            break;
        case 'c':
            mask += 'x';
            break;
        case '!':
            break; // leading blanks are not kept: no Qt counterpart
        case '\\':
            mask += '\\';
            if (i + 1 < fields[0].size()) mask += fields[0][++i];
            break;
        default:
            mask += c;
        }
    }
    if (fields.size() >= 3 && !fields[2].empty())
        mask += ";" + fields[2].substr(0, 1);
    else
        mask += ";_";
    return qstr(mask);
}

} // namespace

QWidget* DialogControl::buildText(QWidget* parent) {
    // Every connection has this control as its context: a widget that signals while it is
    // destroyed, after its control, reaches nobody.
    auto emitEvent = [this](ControlEvent e) { Fire(e); };
    switch (class_) {
    case C::Label:
    case C::StaticText: {
        auto* l = new QLabel(parent);
        l->setTextFormat(Qt::PlainText);
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        state_->autoSize = true;
        if (class_ == C::StaticText) l->setFrameShape(QFrame::NoFrame);
        return l;
    }
    case C::Edit:
    case C::MaskEdit: {
        auto* e = new QLineEdit(parent);
        QObject::connect(e, &QLineEdit::textChanged, this, [emitEvent] { emitEvent(E::Change); });
        return e;
    }
    case C::RichEdit: {
        auto* r = new QTextEdit(parent);
        r->setAcceptRichText(false); // what the user types is plain text
        QObject::connect(r, &QTextEdit::textChanged, this, [emitEvent] { emitEvent(E::Change); });
        return r;
    }
    case C::Memo: {
        auto* m = new QPlainTextEdit(parent);
        m->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        QObject::connect(m, &QPlainTextEdit::textChanged, this,
                         [emitEvent] { emitEvent(E::Change); });
        return m;
    }
    default:
        break;
    }
    return nullptr;
}

std::optional<std::string> DialogControl::readText(const std::string& p) const {
    [[maybe_unused]] QWidget* w = widget_;
    if (p == "PASSWORDCHAR") return state_->passwordChar.empty() ? "#0" : state_->passwordChar;
    if (p == "EDITMASK") return state_->editMask;
    if (p == "LAYOUT" && (class_ == C::Label)) return enumName(state_->layout, kLayouts);
    if (p == "SHOWACCELCHAR") return BoolText(state_->showAccel);
    if (p == "FOCUSCONTROL") return state_->focusControl;
    return std::nullopt;
}

std::optional<WriteResult> DialogControl::writeText(const std::string& p, std::string_view value) {
    QWidget* w = widget_;
    const std::string v(value);
    [[maybe_unused]] auto setBool = [&](auto&& apply) { return WriteBool(value, apply); };
    [[maybe_unused]] auto setInt = [&](auto&& apply) { return WriteInt(value, apply); };

    if (p == "PASSWORDCHAR") {
        // "#0" or an empty text: none; any other character hides the text.
        state_->passwordChar = v;
        const bool none = v.empty() || v == "#0" || v == std::string(1, '\0');
        static_cast<QLineEdit*>(w)->setEchoMode(none ? QLineEdit::Normal : QLineEdit::Password);
        return WriteResult::Done;
    }
    if (p == "EDITMASK") {
        state_->editMask = v;
        static_cast<QLineEdit*>(w)->setInputMask(v.empty() ? QString() : inputMaskFrom(v));
        return WriteResult::Done;
    }
    if (p == "LAYOUT" && class_ == C::Label) {
        auto l = enumValue(value, kLayouts);
        if (!l) return WriteResult::BadValue;
        state_->layout = *l;
        return Write("Alignment", Read("Alignment").value_or(""));
    }
    if (p == "SHOWACCELCHAR") {
        return setBool([&](bool b) {
            state_->showAccel = b;
            SetCaptionOrText(state_->caption);
        });
    }
    if (p == "FOCUSCONTROL") {
        state_->focusControl = v;
        return WriteResult::Done;
    }
    return std::nullopt;
}

void DialogControl::applyLabelSize() {
    auto* l = qobject_cast<QLabel*>(widget_);
    if (!l || !state_->autoSize || state_->loading) return;
    if (l->wordWrap()) {
        l->resize(l->width(), std::max(1, l->heightForWidth(l->width())));
    } else {
        const QSize hint = l->sizeHint();
        l->resize(hint.width(), hint.height());
    }
}

} // namespace kst

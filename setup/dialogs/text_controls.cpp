// The text controls of the dialogs: labels, static texts, edits, masked edits, memos and rich
// edits (see control_parts.h).
#include "dialogs/control_parts.h"

#include "text/text_helpers.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBoundaryFinder>
#include <QTextEdit>

#include <algorithm>
#include <climits>
#include <vector>

namespace kst {
namespace {

using C = ControlClass;
using E = ControlEvent;

// The names of the LAYOUT property and the numbers kept in state_->layout; enumValue and enumName
// convert between them.
const std::initializer_list<NamedValue> kLayouts = {{"tlTop", 0}, {"tlCenter", 1}, {"tlBottom", 2}};

/// Converts a Windows edit mask ("!99/99/0000;1;_") to a Qt input mask.
QString inputMaskFrom(const std::string& editMask) {
    // The mask is split at every ';' that has no backslash before it, so fields always holds at
    // least one part; "!99/99/0000;1;_" gives "!99/99/0000", "1" and "_".
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t i = 0; i <= editMask.size(); ++i) {
        if (i == editMask.size() || (editMask[i] == ';' && (i == 0 || editMask[i - 1] != '\\'))) {
            fields.push_back(editMask.substr(start, i - start));
            start = i + 1;
        }
    }
    std::string mask;
    // Only the first field is the pattern, converted character by character; the meanings of '0'
    // and '9' are swapped between the two syntaxes, so "!99/99/0000" becomes "00/00/9999".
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
        // An escaped character stays literal in both syntaxes, so the backslash and the character
        // after it are copied as a pair.
        case '\\':
            mask += '\\';
            if (i + 1 < fields[0].size()) mask += fields[0][++i];
            break;
        default:
            mask += c;
        }
    }
    // The third field's first character is the blank; the second field is not used. Without a
    // blank '_' is taken, so the example ends as "00/00/9999;_".
    if (fields.size() >= 3 && !fields[2].empty())
        mask += ";" + fields[2].substr(0, 1);
    else
        mask += ";_";
    return qstr(mask);
}

} // namespace

// ---- the label's face

QStringList BreakIntoLines(const QString& text, const QFontMetrics& metrics, int width) {
    QStringList lines;
    // Each '\n'-separated paragraph is broken on its own; an empty paragraph still gives one empty
    // line, because its empty rest fits any width.
    for (const QString& paragraph : text.split('\n')) {
        // Where a line may end: at a blank after a word, and after each backslash of a word
        // wider than a whole line (a path breaks after one of its folders).
        std::vector<qsizetype> ends;
        // ends collects offsets in ascending order: the first blank after each word, and for a
        // word too wide for the line, the offset just past each of its inner backslashes (a
        // backslash that ends the word adds none).
        for (qsizetype i = 0; i < paragraph.size();) {
            if (paragraph[i] == ' ') {
                if (i > 0 && paragraph[i - 1] != ' ') ends.push_back(i);
                ++i;
                continue;
            }
            qsizetype wordEnd = i;
            while (wordEnd < paragraph.size() && paragraph[wordEnd] != ' ')
                ++wordEnd;
            if (metrics.horizontalAdvance(paragraph.mid(i, wordEnd - i)) > width)
                for (qsizetype j = i; j + 1 < wordEnd; ++j)
                    if (paragraph[j] == '\\') ends.push_back(j + 1);
            i = wordEnd;
        }
        qsizetype start = 0;
        for (;;) {
            const QString rest = paragraph.mid(start);
            // The rest fits, so it becomes the paragraph's last line. For "one two three" at a
            // width that holds "one two" but not the whole text, the first pass cuts at end 7 and
            // gives "one two"; the second pass gives "three".
            if (metrics.horizontalAdvance(rest) <= width) {
                lines << rest;
                break;
            }
            // The furthest end up to which the line fits; with none, the line takes as many
            // characters as fit (one at least): a word is broken where it must be, never cut.
            qsizetype cut = -1;
            // Ends at or before start are passed over. Because ends ascend, the scan stops at the
            // first end that is too wide, and cut keeps the last end that fitted.
            for (const qsizetype end : ends) {
                if (end <= start) continue;
                if (metrics.horizontalAdvance(paragraph.mid(start, end - start)) > width) break;
                cut = end;
            }
            if (cut < 0) {
                QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, rest);
                // Grapheme boundaries keep a combined character whole. fitting starts at the first
                // boundary, so a line takes at least one character and the loop moves on even when
                // width is narrower than one character.
                qsizetype fitting = characters.toNextBoundary();
                for (qsizetype next = characters.toNextBoundary();
                     next > 0 && metrics.horizontalAdvance(rest.left(next)) <= width;
                     next = characters.toNextBoundary())
                    fitting = next;
                cut = start + fitting;
            }
            // Blanks after the cut are dropped so that the next line starts at a word; when only
            // blanks remain, the paragraph ends without an empty line.
            lines << paragraph.mid(start, cut - start);
            start = cut;
            while (start < paragraph.size() && paragraph[start] == ' ')
                ++start;
            if (start == paragraph.size()) break;
        }
    }
    return lines;
}

void LabelWidget::SetShownText(const QString& text) {
    // The unbroken text is kept apart from the shown text, so every relayout breaks it again for
    // the current width and font.
    text_ = text;
    relayout();
}

void LabelWidget::SetWrapping(bool wrap) {
    if (wrap == wrap_) return;
    wrap_ = wrap;
    relayout();
}

int LabelWidget::heightForWidth(int width) const {
    if (!wrap_) return QLabel::heightForWidth(width);
    // frame is the vertical part of the frame and margins, and inner the given width less the
    // horizontal part, both measured from the current geometry; the height is that of the text as
    // relayout would break it at this width.
    const int frame = height() - contentsRect().height();
    const int inner = width - (this->width() - contentsRect().width());
    const QString lines = BreakIntoLines(text_, fontMetrics(), inner).join('\n');
    return fontMetrics().boundingRect(QRect(0, 0, inner, INT_MAX), alignment(), lines).height() +
           frame;
}

void LabelWidget::resizeEvent(QResizeEvent* event) {
    // A new width moves the line breaks, so the shown text is rebuilt after Qt has handled the
    // resize.
    QLabel::resizeEvent(event);
    relayout();
}

void LabelWidget::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    // A new font changes every measured width, so the breaks are worked out again.
    if (event->type() == QEvent::FontChange) relayout();
}

void LabelWidget::relayout() {
    const QString shown =
        wrap_ ? BreakIntoLines(text_, fontMetrics(), contentsRect().width()).join('\n') : text_;
    // setText runs only when the broken text has changed, so a resize that moves no break does not
    // touch the label.
    if (shown != text()) setText(shown);
}

// ---- the controls

QWidget* DialogControl::buildText(QWidget* parent) {
    // Builds the widget for the text classes; any other class gets null.
    switch (class_) {
    case C::Label:
    case C::StaticText: {
        auto* l = new LabelWidget(parent);
        l->setTextFormat(Qt::PlainText);
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // Labels and static texts start auto-sized; applyLabelSize uses this flag to choose
        // between sizing the widget to its text and wrapping inside a fixed box.
        state_->autoSize = true;
        if (class_ == C::StaticText) l->setFrameShape(QFrame::NoFrame);
        return l;
    }
    case C::Edit:
    case C::MaskEdit: {
        auto* e = new QLineEdit(parent);
        // Any change to the text, typed or set in code, fires the control's Change event.
        QObject::connect(e, &QLineEdit::textChanged, this, [this] { Fire(E::Change); });
        return e;
    }
    case C::RichEdit: {
        auto* r = new QTextEdit(parent);
        r->setAcceptRichText(false); // what the user types is plain text
        QObject::connect(r, &QTextEdit::textChanged, this, [this] { Fire(E::Change); });
        return r;
    }
    case C::Memo: {
        auto* m = new QPlainTextEdit(parent);
        m->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        QObject::connect(m, &QPlainTextEdit::textChanged, this, [this] { Fire(E::Change); });
        return m;
    }
    default:
        break;
    }
    return nullptr;
}

std::optional<std::string> DialogControl::readText(const std::string& p) const {
    // With no password character stored, "#0" is reported, which is one of the texts that
    // writeText reads as none.
    if (p == "PASSWORDCHAR") return state_->passwordChar.empty() ? "#0" : state_->passwordChar;
    if (p == "EDITMASK") return state_->editMask;
    // LAYOUT is a property of labels only; other classes fall through to nullopt, which means the
    // property does not belong to the text controls.
    if (p == "LAYOUT" && class_ == C::Label) return enumName(state_->layout, kLayouts);
    if (p == "SHOWACCELCHAR") return BoolText(state_->showAccel);
    if (p == "FOCUSCONTROL") return state_->focusControl;
    return std::nullopt;
}

std::optional<WriteResult> DialogControl::writeText(const std::string& p, std::string_view value) {
    QWidget* w = widget_;
    const std::string v(value);

    if (p == "PASSWORDCHAR") {
        // "#0" or an empty text: none; any other character hides the text.
        state_->passwordChar = v;
        // Empty, "#0" and a single NUL character all mean none; any other text, even several
        // characters, turns on Qt's Password echo mode, which shows its own mask character, while
        // the text itself is only stored.
        const bool none = v.empty() || v == "#0" || v == std::string(1, '\0');
        static_cast<QLineEdit*>(w)->setEchoMode(none ? QLineEdit::Normal : QLineEdit::Password);
        return WriteResult::Done;
    }
    if (p == "EDITMASK") {
        state_->editMask = v;
        // An empty mask clears Qt's input mask; any other mask is first converted by
        // inputMaskFrom.
        static_cast<QLineEdit*>(w)->setInputMask(v.empty() ? QString() : inputMaskFrom(v));
        return WriteResult::Done;
    }
    if (p == "LAYOUT" && class_ == C::Label) {
        auto l = enumValue(value, kLayouts);
        if (!l) return WriteResult::BadValue;
        state_->layout = *l;
        // A layout name that is not known returns BadValue and leaves the old layout. Otherwise
        // the new layout takes effect through a rewrite of Alignment with its current value (empty
        // when it cannot be read), and that write's result is returned.
        return Write("Alignment", Read("Alignment").value_or(""));
    }
    if (p == "SHOWACCELCHAR") {
        return WriteBool(value, [&](bool b) {
            state_->showAccel = b;
            // The caption is set again so the new accelerator setting shows at once.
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
    auto* l = dynamic_cast<LabelWidget*>(widget_);
    // Only a LabelWidget is sized, and not while loading.
    if (!l || state_->loading) return;
    // A static text of a fixed size wraps its words within its box, as the system's does; a
    // label wraps when its WordWrap says so.
    if (class_ == C::StaticText) l->SetWrapping(!state_->autoSize);
    if (!state_->autoSize) return;
    // A wrapping label keeps its width and takes the height its broken text needs, at least one
    // pixel; a label that does not wrap takes its size hint in both directions.
    if (l->Wrapping()) {
        l->resize(l->width(), std::max(1, l->heightForWidth(l->width())));
    } else {
        const QSize hint = l->sizeHint();
        l->resize(hint.width(), hint.height());
    }
}

} // namespace kst

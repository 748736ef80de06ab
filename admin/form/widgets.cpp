// The form's small widgets. See widgets.h.
#include "form/widgets.h"

#include <QMouseEvent>

namespace bvs::admin {

// A release counts only when the left button comes up inside the label's own rectangle, so a press
// dragged off the label emits nothing; the base handler still runs for every release.
void ClickableLabel::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QLabel::mouseReleaseEvent(event);
}

void SettingCheckBox::nextCheckState() {
    // Replaces the tristate cycle: a dimmed box goes to checked like a clear one, and only a
    // checked box goes to clear.
    setCheckState(checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

QValidator::State TypedLengthValidator::validate(QString& input, int&) const {
    // The cursor position is ignored, and longer text is Invalid rather than Intermediate, so the
    // edit refuses the keystroke.
    return input.size() <= length_ ? Acceptable : Invalid;
}

} // namespace bvs::admin

// The range controls of the dialogs: progress bars, gauges, track bars and up-down buttons (see
// control_parts.h).
#include "dialogs/control_parts.h"

#include "text/text_helpers.h"

#include <QLineEdit>
#include <QProgressBar>
#include <QSlider>
#include <QToolButton>

#include <algorithm>

namespace kst {
namespace {

using C = ControlClass;
using E = ControlEvent;

} // namespace

// ---- the up-down buttons

UpDownWidget::UpDownWidget(QWidget* parent) : QWidget(parent) {
    // The two buttons are children of this widget. A click on one steps the position by one
    // increment up or down.
    up = new QToolButton(this);
    down = new QToolButton(this);
    up->setArrowType(Qt::UpArrow);
    down->setArrowType(Qt::DownArrow);
    QObject::connect(up, &QToolButton::clicked, [this] { step(+1); });
    QObject::connect(down, &QToolButton::clicked, [this] { step(-1); });
}

// The clamp takes min and max in either order, so a reversed range still works: with min 10, max 0
// and p 15 the position becomes 10. When an associate edit is set, it shows the new number.
void UpDownWidget::setPosition(int p) {
    position = std::clamp(p, std::min(min, max), std::max(min, max));
    if (associate) associate->setText(QString::number(position));
}

// The second half takes the width less the first half, so an odd size loses no pixel: a width of
// 21 gives down 10 and up 11. The horizontal flag is only read here, so a change of orientation
// shows at the next resize.
void UpDownWidget::resizeEvent(QResizeEvent*) {
    if (horizontal) {
        down->setGeometry(0, 0, width() / 2, height());
        up->setGeometry(width() / 2, 0, width() - width() / 2, height());
    } else {
        up->setGeometry(0, 0, width(), height() / 2);
        down->setGeometry(0, height() / 2, width(), height() - height() / 2);
    }
}

// Going past an end jumps to the other end with wrap, and stops at the end without it. For
// example, min 0, max 10, increment 3 and position 9 give 12, which becomes 0 with wrap and 10
// without. setPosition then clamps again.
void UpDownWidget::step(int direction) {
    int next = position + direction * increment;
    if (next > max) next = wrap ? min : max;
    if (next < min) next = wrap ? max : min;
    setPosition(next);
}

// ---- the controls

QWidget* DialogControl::buildRange(QWidget* parent) {
    // A plain progress bar and a gauge both start at 0 to 100 with value 0, and only the gauge
    // shows its percentage text. Classes that are not range controls give nullptr.
    switch (class_) {
    case C::ProgressBar:
    case C::Gauge: {
        auto* p = new QProgressBar(parent);
        p->setRange(0, 100);
        p->setValue(0);
        p->setTextVisible(class_ == C::Gauge);
        return p;
    }
    case C::TrackBar: {
        auto* t = new QSlider(Qt::Horizontal, parent);
        t->setRange(0, 10);
        t->setTickPosition(QSlider::TicksBelow);
        t->setTickInterval(1);
        // valueChanged is also emitted when a script write moves the slider, so Change fires for
        // script writes as well as for the user.
        QObject::connect(t, &QSlider::valueChanged, this, [this] { Fire(E::Change); });
        return t;
    }
    case C::UpDown:
        return new UpDownWidget(parent);
    default:
        break;
    }
    return nullptr;
}

// Gives nullopt when the property name is none of those handled here.
std::optional<std::string> DialogControl::readRange(const std::string& p) const {
    QWidget* w = widget_;
    if (p == "POSITION" || p == "MIN" || p == "MAX" || p == "PROGRESS" || p == "MINVALUE" ||
        p == "MAXVALUE") {
        if (auto* b = qobject_cast<QProgressBar*>(w)) {
            // A QProgressBar that was reset holds minimum - 1, so the position is reported as the
            // minimum instead.
            if (p == "POSITION" || p == "PROGRESS")
                return std::to_string(b->value() < b->minimum() ? b->minimum() : b->value());
            if (p == "MIN" || p == "MINVALUE") return std::to_string(b->minimum());
            return std::to_string(b->maximum());
        }
        if (auto* t = qobject_cast<QSlider*>(w)) {
            // For a track bar only POSITION and MIN are told apart. Any other of the six names
            // reads the maximum, and so does the up-down below.
            if (p == "POSITION") return std::to_string(t->value());
            if (p == "MIN") return std::to_string(t->minimum());
            return std::to_string(t->maximum());
        }
        if (auto* u = dynamic_cast<UpDownWidget*>(w)) {
            if (p == "POSITION") return std::to_string(u->position);
            if (p == "MIN") return std::to_string(u->min);
            return std::to_string(u->max);
        }
    }
    if (p == "INCREMENT") return std::to_string(static_cast<UpDownWidget*>(w)->increment);
    // ASSOCIATE reads the stored name from the control's state, not anything from the widget.
    if (p == "ASSOCIATE") return state_->associate;
    if (p == "FREQUENCY") return std::to_string(static_cast<QSlider*>(w)->tickInterval());
    if (p == "ORIENTATION" && class_ == C::TrackBar)
        return static_cast<QSlider*>(w)->orientation() == Qt::Vertical ? "trVertical"
                                                                       : "trHorizontal";
    return std::nullopt;
}

std::optional<WriteResult> DialogControl::writeRange(const std::string& p, std::string_view value) {
    QWidget* w = widget_;
    const std::string v(value);

    if (p == "POSITION" || p == "MIN" || p == "MAX" || p == "PROGRESS" || p == "MINVALUE" ||
        p == "MAXVALUE") {
        return WriteInt(value, [&](int n) {
            // The upper bound is max(minimum, maximum) because std::clamp needs its high bound at
            // least its low one, and a bar's maximum may have been written below its minimum.
            if (auto* b = qobject_cast<QProgressBar*>(w)) {
                // A position outside the range is clamped into it, as the system's bar does.
                if (p == "POSITION" || p == "PROGRESS")
                    b->setValue(std::clamp(n, b->minimum(), std::max(b->minimum(), b->maximum())));
                else if (p == "MIN" || p == "MINVALUE")
                    b->setMinimum(n);
                else
                    b->setMaximum(n);
            } else if (auto* t = qobject_cast<QSlider*>(w)) {
                if (p == "POSITION")
                    t->setValue(n);
                else if (p == "MIN")
                    t->setMinimum(n);
                else
                    t->setMaximum(n);
            } else if (auto* u = dynamic_cast<UpDownWidget*>(w)) {
                // MIN and MAX are stored on an up-down without moving its position. The next
                // setPosition or step brings the position into the new range.
                if (p == "POSITION")
                    u->setPosition(n);
                else if (p == "MIN")
                    u->min = n;
                else
                    u->max = n;
            }
        });
    }
    if (p == "INCREMENT")
        return WriteInt(value, [&](int n) { static_cast<UpDownWidget*>(w)->increment = n; });
    if (p == "WRAP" && class_ == C::UpDown)
        return WriteBool(value, [&](bool b) { static_cast<UpDownWidget*>(w)->wrap = b; });
    if (p == "ORIENTATION" && class_ == C::UpDown) {
        // Each class has its own orientation words: ud for up-down, tr for track bar, pb for
        // progress bar. Any other spelling gives BadValue.
        auto o = enumValue(value, {{"udVertical", 0}, {"udHorizontal", 1}});
        if (!o) return WriteResult::BadValue;
        static_cast<UpDownWidget*>(w)->horizontal = *o == 1;
        return WriteResult::Done;
    }
    if (p == "ASSOCIATE") {
        // Only the name is stored. It is what ASSOCIATE reads back.
        state_->associate = v;
        return WriteResult::Done;
    }
    if (p == "FREQUENCY")
        return WriteInt(value, [&](int n) { static_cast<QSlider*>(w)->setTickInterval(n); });
    if (p == "ORIENTATION" && class_ == C::TrackBar) {
        auto o = enumValue(value, {{"trHorizontal", 0}, {"trVertical", 1}});
        if (!o) return WriteResult::BadValue;
        static_cast<QSlider*>(w)->setOrientation(*o ? Qt::Vertical : Qt::Horizontal);
        return WriteResult::Done;
    }
    if (p == "ORIENTATION" && class_ == C::ProgressBar) {
        auto o = enumValue(value, {{"pbHorizontal", 0}, {"pbVertical", 1}});
        if (!o) return WriteResult::BadValue;
        static_cast<QProgressBar*>(w)->setOrientation(*o ? Qt::Vertical : Qt::Horizontal);
        return WriteResult::Done;
    }
    if (p == "SHOWTEXT")
        return WriteBool(value, [&](bool b) { static_cast<QProgressBar*>(w)->setTextVisible(b); });
    return std::nullopt;
}

} // namespace kst

// The frame and picture controls of the dialogs: group boxes, panels, bevels, images, shapes, page
// controls and their tab sheets, animations and form shapes (see control_parts.h).
#include "dialogs/control_parts.h"

#include "text/text_helpers.h"

#include <QGroupBox>
#include <QLabel>
#include <QMovie>
#include <QPainter>
#include <QTabWidget>

#include <algorithm>
#include <stdexcept>

namespace kst {
namespace {

using C = ControlClass;

/// A bevel: a box, a frame or one line, lowered or raised.
class BevelWidget : public QWidget {
  public:
    using QWidget::QWidget;
    // Both fields hold the names as the dialog file writes them, defaulting to a lowered box.
    // writeFrame checks a new name against its allowed set and then stores the text itself, and
    // paintEvent draws from these strings on every repaint. bsSpacer is accepted but matches no
    // branch below, so it paints nothing.
    std::string shape = "bsBox", style = "bsLowered";

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QPalette& pal = palette();
        const QColor dark = pal.color(QPalette::Dark), light = pal.color(QPalette::Light);
        // Any style other than bsRaised counts as lowered. Lowered puts the dark colour on the
        // first edge (top or left) and the light one on the second; raised swaps the two.
        const bool lowered = style != "bsRaised";
        const QColor first = lowered ? dark : light, second = lowered ? light : dark;
        // w and h are the last pixel column and row, so lines drawn at w or h lie on the widget's
        // own edge. For example, a 100 x 20 bevel gives w = 99 and h = 19.
        const int w = width() - 1, h = height() - 1;
        auto line = [&](int x1, int y1, int x2, int y2, const QColor& c) {
            p.setPen(c);
            p.drawLine(x1, y1, x2, y2);
        };
        // Each line shape is two adjacent one-pixel lines, the first colour then the second, which
        // gives an etched groove when lowered and a ridge when raised.
        if (shape == "bsTopLine") {
            line(0, 0, w, 0, first);
            line(0, 1, w, 1, second);
        } else if (shape == "bsBottomLine") {
            line(0, h - 1, w, h - 1, first);
            line(0, h, w, h, second);
        } else if (shape == "bsLeftLine") {
            line(0, 0, 0, h, first);
            line(1, 0, 1, h, second);
        } else if (shape == "bsRightLine") {
            line(w - 1, 0, w - 1, h, first);
            line(w, 0, w, h, second);
        } else if (shape == "bsFrame") {
            // The frame is two rectangles one pixel apart, the second drawn over the first, so
            // both colours show along every side.
            p.setPen(first);
            p.drawRect(0, 0, w - 1, h - 1);
            p.setPen(second);
            p.drawRect(1, 1, w - 1, h - 1);
        } else if (shape == "bsBox") {
            // The box puts the first colour on its top and left edges and the second colour on its
            // bottom and right edges.
            line(0, 0, w, 0, first);
            line(0, 0, 0, h, first);
            line(0, h, w, h, second);
            line(w, 0, w, h, second);
        }
    }
};

} // namespace

// ---- painted widgets

void PanelWidget::paintEvent(QPaintEvent* e) {
    // The QFrame border is painted first so that the caption lies over it. Nothing more is drawn
    // when there is no caption.
    QFrame::paintEvent(e);
    if (caption.isEmpty()) return;
    QPainter p(this);
    // kLeft and kRight pick a side and any other alignment centres the text. The caption is always
    // centred vertically and kept 2 pixels in from each side of the contents rect.
    const int h = alignment == kLeft    ? Qt::AlignLeft
                  : alignment == kRight ? Qt::AlignRight
                                        : Qt::AlignHCenter;
    p.drawText(contentsRect().adjusted(2, 0, -2, 0), h | Qt::AlignVCenter, caption);
}

void ShapeWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The outline width is penWidth. psClear removes the outline, psDash and psDot change its
    // style, and any other pen style stays solid.
    QPen pen(qtColor(penColor), penWidth);
    if (penStyle == "psClear")
        pen = Qt::NoPen;
    else if (penStyle == "psDash")
        pen.setStyle(Qt::DashLine);
    else if (penStyle == "psDot")
        pen.setStyle(Qt::DotLine);
    p.setPen(pen);
    // bsClear leaves the inside unfilled; any other brush style fills it with brushColor.
    p.setBrush(brushStyle == "bsClear" ? QBrush(Qt::NoBrush) : QBrush(qtColor(brushColor)));
    // The rect is inset by half the pen width so that a wide outline stays inside the widget. For
    // example, penWidth 4 on a 50 x 30 widget gives half = 2 and a rect at (2,2) that is 45 x 25.
    const int half = penWidth / 2;
    QRect r = rect().adjusted(half, half, -half - 1, -half - 1);
    // Square and circle shapes use the largest centred square. For the 45 x 25 rect above, side is
    // 25 and x moves right by (45 - 25) / 2 = 10.
    if (shape == "stSquare" || shape == "stRoundSquare" || shape == "stCircle") {
        const int side = std::min(r.width(), r.height());
        r = QRect(r.x() + (r.width() - side) / 2, r.y() + (r.height() - side) / 2, side, side);
    }
    // Round shapes get corner radii of a quarter of the shorter side. Any other shape name,
    // stRectangle included, draws a plain rectangle.
    if (shape == "stEllipse" || shape == "stCircle")
        p.drawEllipse(r);
    else if (shape == "stRoundRect" || shape == "stRoundSquare")
        p.drawRoundedRect(r, std::min(r.width(), r.height()) / 4.0,
                          std::min(r.width(), r.height()) / 4.0);
    else
        p.drawRect(r);
}

void ImageWidget::paintEvent(QPaintEvent*) {
    // With no image loaded, the widget paints nothing at all.
    if (image.isNull()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QSize size = image.size();
    // Stretch fills the widget, or with proportional set, the largest size that keeps the aspect
    // ratio. Without stretch, proportional only shrinks an image bigger than the widget. For
    // example, a 200 x 100 image in a 100 x 100 widget becomes 100 x 50, while a smaller image
    // keeps its own size.
    if (stretch) {
        size = proportional ? image.size().scaled(this->size(), Qt::KeepAspectRatio) : this->size();
    } else if (proportional && (size.width() > width() || size.height() > height())) {
        size = image.size().scaled(this->size(), Qt::KeepAspectRatio);
    }
    QPoint at(0, 0);
    // Centring offsets the image by half the space left over, so the 100 x 50 case starts at
    // (0,25). Otherwise the image sits at the top-left corner.
    if (center) at = QPoint((width() - size.width()) / 2, (height() - size.height()) / 2);
    p.drawImage(QRect(at, size), image);
}

// ---- the controls

QWidget* DialogControl::buildFrame(QWidget* parent) {
    // Creates the widget for the control's class. Classes other than these get nullptr.
    switch (class_) {
    case C::GroupBox:
        return new QGroupBox(parent);
    case C::Panel: {
        auto* p = new PanelWidget(parent);
        // A panel starts raised with a one-pixel line; a later BEVELOUTER write can sink it or
        // remove the frame.
        p->setFrameStyle(QFrame::Panel | QFrame::Raised);
        p->setLineWidth(1);
        return p;
    }
    case C::Bevel:
        return new BevelWidget(parent);
    case C::Image:
        return new ImageWidget(parent);
    case C::Shape:
        return new ShapeWidget(parent);
    case C::PageControl:
        return new QTabWidget(parent);
    case C::TabSheet: {
        // A tab sheet is added as a new page of the page control, with an empty tab title, rather
        // than as a plain child. Without a QTabWidget parent it throws invalid_argument, which
        // loadChildren reports as a FormError at the object's line.
        auto* tabs = qobject_cast<QTabWidget*>(parent);
        if (!tabs) throw std::invalid_argument("a TTabSheet must lie on a TPageControl");
        // The page control and the page are kept in state_; the page itself is what the control
        // returns as its widget.
        state_->tabs = tabs;
        state_->page = new QWidget();
        tabs->addTab(state_->page, QString());
        return state_->page;
    }
    case C::Animate: {
        // Animate is a label that shows a QMovie only once Active is written true.
        auto* l = new QLabel(parent);
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return l;
    }
    case C::RzFormShape:
        return new QWidget(parent);
    default:
        break;
    }
    return nullptr;
}

// Reads the frame properties by their upper-case names and returns nullopt for any name not
// handled here.
std::optional<std::string> DialogControl::readFrame(const std::string& p) const {
    QWidget* w = widget_;
    // The active page reads back as the object name of the current tab's page, or as empty text
    // when the page control has no pages.
    if (p == "ACTIVEPAGE") {
        auto* tabs = static_cast<QTabWidget*>(w);
        QWidget* page = tabs->currentWidget();
        return page ? utf8(page->objectName()) : std::string();
    }
    if (p == "TABINDEX") return std::to_string(static_cast<QTabWidget*>(w)->currentIndex());
    if (p == "TABVISIBLE") return BoolText(state_->tabVisible);
    if (p == "STRETCH") return BoolText(static_cast<ImageWidget*>(w)->stretch);
    // CENTER, SHAPE and STYLE are also checked against the class because other classes share those
    // names. The remaining names cast widget_ straight to their class's widget.
    if (p == "CENTER" && class_ == C::Image) return BoolText(static_cast<ImageWidget*>(w)->center);
    if (p == "PROPORTIONAL") return BoolText(static_cast<ImageWidget*>(w)->proportional);
    if (p == "SHAPE" && class_ == C::Shape) return static_cast<ShapeWidget*>(w)->shape;
    if (p == "SHAPE" && class_ == C::Bevel) return static_cast<BevelWidget*>(w)->shape;
    if (p == "STYLE" && class_ == C::Bevel) return static_cast<BevelWidget*>(w)->style;
    // FILENAME, ACTIVE and REPETITIONS are read from the stored state, not from the widget.
    if (p == "FILENAME") return state_->fileName;
    if (p == "ACTIVE") return BoolText(state_->active);
    if (p == "REPETITIONS") return std::to_string(state_->repetitions);
    return std::nullopt;
}

// Returns Done, BadValue for a value outside the property's allowed names, or nullopt for a
// property not handled here.
std::optional<WriteResult> DialogControl::writeFrame(const std::string& p, std::string_view value) {
    QWidget* w = widget_;
    const std::string v(value);

    // The page name is stored before the search, so it is kept even when no sheet matches yet. The
    // search compares object names with sameText and selects the first sheet that matches.
    if (p == "ACTIVEPAGE") {
        state_->activePage = v;
        auto* tabs = static_cast<QTabWidget*>(w);
        for (int i = 0; i < tabs->count(); ++i)
            if (sameText(utf8(tabs->widget(i)->objectName()), v)) {
                tabs->setCurrentIndex(i);
                return WriteResult::Done;
            }
        return WriteResult::Done; // resolved once the sheets exist
    }
    // TABINDEX reads the value through WriteInt and passes the number to setCurrentIndex.
    if (p == "TABINDEX")
        return WriteInt(value, [&](int n) { static_cast<QTabWidget*>(w)->setCurrentIndex(n); });
    // TABVISIBLE is forwarded as the same control's Visible property.
    if (p == "TABVISIBLE") return Write("Visible", value);
    // The three image flags share one lambda; the conditional picks which member receives the
    // bool, and update() repaints with the new flag.
    if (p == "STRETCH" || (p == "CENTER" && class_ == C::Image) || p == "PROPORTIONAL") {
        return WriteBool(value, [&](bool b) {
            auto* iw = static_cast<ImageWidget*>(w);
            (p == "STRETCH" ? iw->stretch : p == "CENTER" ? iw->center : iw->proportional) = b;
            iw->update();
        });
    }
    if (p == "SHAPE" && class_ == C::Shape) {
        // enumValue only validates here; the text as written is what gets stored and later
        // compared in paintEvent.
        if (!enumValue(value, {{"stRectangle", 0},
                               {"stSquare", 1},
                               {"stRoundRect", 2},
                               {"stRoundSquare", 3},
                               {"stEllipse", 4},
                               {"stCircle", 5}}))
            return WriteResult::BadValue;
        static_cast<ShapeWidget*>(w)->shape = v;
        w->update();
        return WriteResult::Done;
    }
    if (p == "SHAPE" && class_ == C::Bevel) {
        if (!enumValue(value, {{"bsBox", 0},
                               {"bsFrame", 1},
                               {"bsTopLine", 2},
                               {"bsBottomLine", 3},
                               {"bsLeftLine", 4},
                               {"bsRightLine", 5},
                               {"bsSpacer", 6}}))
            return WriteResult::BadValue;
        static_cast<BevelWidget*>(w)->shape = v;
        w->update();
        return WriteResult::Done;
    }
    if (p == "STYLE" && class_ == C::Bevel) {
        if (!enumValue(value, {{"bsLowered", 0}, {"bsRaised", 1}})) return WriteResult::BadValue;
        static_cast<BevelWidget*>(w)->style = v;
        w->update();
        return WriteResult::Done;
    }
    if (p == "BEVELOUTER" || p == "BEVELINNER") {
        if (!enumValue(value, {{"bvNone", 0}, {"bvLowered", 1}, {"bvRaised", 2}, {"bvSpace", 3}}))
            return WriteResult::BadValue;
        // Both bevel names are kept in state_->stored. Only BEVELOUTER on a panel changes the
        // widget: bvNone removes the frame, bvLowered sinks it, and bvRaised or bvSpace raise it.
        state_->stored[p] = v;
        if (auto* panel = dynamic_cast<PanelWidget*>(w); panel && p == "BEVELOUTER") {
            if (sameText(value, "bvNone"))
                panel->setFrameStyle(QFrame::NoFrame);
            else
                panel->setFrameStyle(
                    QFrame::Panel |
                    (sameText(value, "bvLowered") ? QFrame::Sunken : QFrame::Raised));
        }
        return WriteResult::Done;
    }
    // The file name is only stored; the file is opened the next time Active is written true.
    if (p == "FILENAME") {
        state_->fileName = v;
        return WriteResult::Done;
    }
    if (p == "ACTIVE") {
        return WriteBool(value, [&](bool b) {
            state_->active = b;
            auto* l = static_cast<QLabel*>(w);
            // Writing false stops a running movie but keeps it owned by state_.
            if (!b) {
                if (state_->movie) state_->movie->stop();
                return;
            }
            // Starting an animation that cannot be read leaves the control empty; the caller
            // sees Active read back False.
            const std::string& name = state_->fileName;
            // An empty file name stays empty. Any other name is resolved against
            // state_->folderHost by dialogFileHost.
            const std::string path = name.empty() ? name : dialogFileHost(state_->folderHost, name);
            // Each true write builds a new QMovie that replaces any earlier one. state_ owns it,
            // and the label only shows it.
            state_->movie = std::make_unique<QMovie>(qstr(path));
            // A movie that cannot be read is dropped and Active is set back to false, so the label
            // shows no animation.
            if (!state_->movie->isValid()) {
                state_->movie.reset();
                state_->active = false;
                return;
            }
            l->setMovie(state_->movie.get());
            state_->movie->start();
        });
    }
    // REPETITIONS is only stored and read back; nothing shown here uses it.
    if (p == "REPETITIONS") return WriteInt(value, [&](int n) { state_->repetitions = n; });
    return std::nullopt;
}

} // namespace kst

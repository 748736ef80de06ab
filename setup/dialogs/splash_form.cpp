// The splash form (see splash_form.h).
#include "dialogs/splash_form.h"

#include <QLabel>
#include <QPixmap>

namespace kst {

// The label starts at the window's top-left corner with no size of its own; LoadPicture gives both
// the label and the window the picture's size.
TSetupSplash::TSetupSplash() : QWidget(nullptr, Qt::FramelessWindowHint | Qt::SplashScreen) {
    Image = new QLabel(this);
    Image->move(0, 0);
}

bool TSetupSplash::LoadPicture(const QString& hostPath) {
    QPixmap pic(hostPath);
    // A file that cannot be read leaves the label empty and the window at its old size.
    if (pic.isNull()) return false;
    Image->setPixmap(pic);
    Image->resize(pic.size());
    setFixedSize(pic.size());
    return true;
}

} // namespace kst

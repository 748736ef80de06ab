// The splash form: no border, one image control that sizes itself to its picture.
#include "uSetupSplash.h"

#include <QLabel>
#include <QPixmap>

namespace kst {

TSetupSplash::TSetupSplash(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint) {
    setObjectName("SetupSplash");
    Image = new QLabel(this);
    Image->setObjectName("Image");
    Image->move(0, 0);
}

bool TSetupSplash::LoadPicture(const QString& hostPath) {
    QPixmap picture;
    if (!picture.load(hostPath)) return false;
    Image->setPixmap(picture);
    Image->resize(picture.size());
    setFixedSize(picture.size());
    return true;
}

} // namespace kst

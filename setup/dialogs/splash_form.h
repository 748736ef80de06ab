// The splash form of the engine's start: a borderless window that sizes itself to its one
// picture, "setup.bmp" from the engine's folder.
#pragma once

#include <QWidget>

class QLabel;

namespace kst {

class TSetupSplash : public QWidget {
  public:
    TSetupSplash();
    /// Loads the picture; false when it cannot be read. The window takes the picture's size.
    bool LoadPicture(const QString& hostPath);

    QLabel* Image; ///< the auto-sized picture
};

} // namespace kst

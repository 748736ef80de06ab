// TSetupSplash: the borderless splash form that shows the setup's picture ("setup.bmp" beside
// the engine) and takes the picture's size.
#pragma once

#include <QWidget>

class QLabel;

namespace kst {

class TSetupSplash : public QWidget {
public:
    explicit TSetupSplash(QWidget* parent = nullptr);

    /// Loads the picture into Image and sizes the image and the form to it; false when the file
    /// cannot be read as a picture.
    bool LoadPicture(const QString& hostPath);

    QLabel* Image; ///< the picture, sized to its contents
};

} // namespace kst

// The start-up progress form: a small window with an icon, the "preparing" text and a progress
// bar that counts the dialogs as the engine loads them.
#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;

namespace kst {

class TSetupInit : public QWidget {
  public:
    TSetupInit();

    QLabel* Label1;            ///< the "preparing" text
    QLabel* Image1;            ///< the icon of current systems (shown)
    QLabel* Image2;            ///< the icon of old systems (hidden)
    QProgressBar* ProgressBar; ///< one step per loaded dialog

  protected:
    void showEvent(QShowEvent* event) override;
};

} // namespace kst

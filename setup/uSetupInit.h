// TSetupInit: the small start-up form that the engine shows while it prepares the wizard, with
// its message and a progress bar that counts the dialogs as they load.
#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;

namespace kst {

class TSetupInit : public QDialog {
public:
    explicit TSetupInit(QWidget* parent = nullptr);

    QLabel* Label1;            ///< the message (entry 67), word-wrapped
    QLabel* Image1;            ///< the icon shown on current systems
    QLabel* Image2;            ///< the icon of older systems, hidden
    QProgressBar* ProgressBar; ///< dialogs loaded so far

protected:
    void showEvent(QShowEvent* event) override;

private:
    /// Chooses the icon.
    void FormCreate();
    /// Sets the caption (entry 66) and the message (entry 67) from the message table.
    void FormShow();
};

} // namespace kst

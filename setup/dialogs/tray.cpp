// The notification-area icon and the parked dialogs (see tray.h).
#include "dialogs/tray.h"

#include "dialogs/dialog_runtime.h"
#include "dialogs/pool_form.h"
#include "state/variables.h"
#include "system/startup_values.h"
#include "ui/message_box.h"

#include <QApplication>
#include <QPointer>
#include <QStyle>
#include <QSystemTrayIcon>

#include <cstdio>

namespace kst {

// Set by ParkInTray and ParkAfterMinimise, cleared by RestoreFromTray and FreeTray;
// HoldBackWhileParked reads it.
bool TrayParked = false;

namespace {

/// The platform's tray icon, made when first shown.
class PlatformTray : public TrayIcon {
  public:
    // Without an application object the tray counts as unavailable, so nothing is parked and
    // balloons go to standard error.
    bool Available() const override { return qApp && QSystemTrayIcon::isSystemTrayAvailable(); }
    void Show(const std::string& hint) override {
        if (!Available()) return;
        QSystemTrayIcon& icon = made();
        icon.setToolTip(QString::fromStdString(hint));
        icon.show();
    }
    void Hide() override {
        if (icon_) icon_->hide();
    }
    bool Visible() const override { return icon_ && icon_->isVisible(); }
    void ShowBalloon(const std::string& title, const std::string& text, BalloonIcon kind,
                     int milliseconds) override {
        if (!icon_) return;
        const auto qtIcon = kind == BalloonIcon::Information ? QSystemTrayIcon::Information
                            : kind == BalloonIcon::Warning   ? QSystemTrayIcon::Warning
                            : kind == BalloonIcon::Error     ? QSystemTrayIcon::Critical
                                                             : QSystemTrayIcon::NoIcon;
        icon_->showMessage(QString::fromStdString(title), QString::fromStdString(text), qtIcon,
                           milliseconds);
    }

  private:
    // The Qt icon is made on the first Show only; until then Hide and ShowBalloon do nothing and
    // Visible is false.
    QSystemTrayIcon& made() {
        if (!icon_) {
            icon_ = std::make_unique<QSystemTrayIcon>(
                QApplication::style()->standardIcon(QStyle::SP_ComputerIcon));
            QObject::connect(icon_.get(), &QSystemTrayIcon::activated,
                             [this](QSystemTrayIcon::ActivationReason reason) {
                                 // Only a single click or a double click calls Clicked, and only
                                 // when one is set; other activations such as the context menu are
                                 // ignored.
                                 if ((reason == QSystemTrayIcon::Trigger ||
                                      reason == QSystemTrayIcon::DoubleClick) &&
                                     Clicked)
                                     Clicked();
                             });
        }
        return *icon_;
    }
    std::unique_ptr<QSystemTrayIcon> icon_;
};

std::unique_ptr<TrayIcon>& trayIcon() {
    // Empty until Tray or SetTrayIcon fills it; SetTrayIcon with null empties it again, and the
    // next Tray call makes a new platform icon.
    static std::unique_ptr<TrayIcon> icon;
    return icon;
}

/// The dialog shown while the dialogs were parked.
QPointer<TPoolTemplate> heldBack;

QWidget* activeWindow() {
    // ActiveDialogWindow holds a native window id; QWidget::find turns it back into a widget, or
    // null when no widget of this application has that id.
    return ActiveDialogWindow ? QWidget::find(static_cast<WId>(ActiveDialogWindow)) : nullptr;
}

void bringBack(QWidget& w) {
    w.show();
    // Only the minimised bit is cleared, so a maximised dialog comes back maximised.
    w.setWindowState(w.windowState() & ~Qt::WindowMinimized);
    if (bvs::ui::HasInteractiveDisplay()) w.raise(); // offscreen windows have no stacking order
    w.activateWindow();
}

} // namespace

void SetTrayIcon(std::unique_ptr<TrayIcon> icon) {
    // Every installed icon, a test one included, calls RestoreFromTray when it is clicked.
    if (icon) icon->Clicked = RestoreFromTray;
    trayIcon() = std::move(icon);
}

TrayIcon& Tray() {
    if (!trayIcon()) SetTrayIcon(std::make_unique<PlatformTray>());
    return *trayIcon();
}

void ParkInTray() {
    TrayIcon& tray = Tray();
    if (!tray.Available()) return; // no notification area: the dialogs stay where they are
    // In a silent run the dialogs are parked all the same, but the icon is not shown.
    if (!SilentMode) tray.Show(GetVariableExpanded("TITLE"));
    if (QWidget* active = activeWindow()) active->hide();
    TrayParked = true;
}

void ParkAfterMinimise() {
    // Here nothing is shown: parking depends on the icon being visible already, so a minimise
    // without the icon leaves the dialog minimised.
    if (!Tray().Visible()) return;
    if (QWidget* active = activeWindow()) active->hide();
    TrayParked = true;
}

bool HoldBackWhileParked(TPoolTemplate& dialog) {
    if (!TrayParked) return false;
    // Only the last dialog held back is remembered; the QPointer turns null when that dialog is
    // destroyed, and RestoreFromTray then skips it.
    heldBack = &dialog;
    return true;
}

void RestoreFromTray() {
    TrayParked = false;
    // TrayParked is cleared first, so a dialog shown during the restore is not held back again.
    if (TPoolTemplate* dialog = heldBack.data()) {
        heldBack = nullptr;
        bringBack(*dialog);
        // The held dialog is shown and events are processed before its window id becomes
        // ActiveDialogWindow; the step below then brings it back once more as the active window.
        QCoreApplication::processEvents();
        ActiveDialogWindow = static_cast<std::uintptr_t>(dialog->winId());
    }
    if (QWidget* active = activeWindow()) bringBack(*active);
}

void ShowTrayBalloon(const std::string& title, const std::string& text, BalloonIcon icon,
                     int seconds) {
    TrayIcon& tray = Tray();
    if (!tray.Available()) {
        // The fallback line carries the title, the text and the duration in seconds.
        std::fprintf(stderr, "MessageBalloon [%s]: %s (%d s)\n", title.c_str(), text.c_str(),
                     seconds);
        std::fflush(stderr);
        return;
    }
    // A balloon shows the icon with TITLE as its hint, in a silent run too.
    tray.Show(GetVariableExpanded("TITLE"));
    // The script gives seconds, the icon takes milliseconds: 5 becomes 5000.
    tray.ShowBalloon(title, text, icon, seconds * 1000);
}

void FreeTray() {
    // The icon object is kept, only hidden; a dialog held back is forgotten without being shown.
    if (trayIcon()) trayIcon()->Hide();
    TrayParked = false;
    heldBack = nullptr;
}

} // namespace kst

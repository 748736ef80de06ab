// The engine's notification-area icon and the dialogs parked behind it. A script can show the
// icon, show a balloon at it, and move its dialogs into the tray: the dialog on screen is hidden
// and every dialog shown afterwards is held back until the user clicks the icon (or the script
// brings the dialogs back). Minimising a dialog while the icon is visible parks the dialogs too.
//
// Dialogs are parked only where a notification area really exists: without one nobody could
// click the icon, and a page held back there would wait for ever. Balloons shown where there is
// no notification area are written to standard error as "MessageBalloon [title]: text (N s)".
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace kst {

class TPoolTemplate;

/// The balloon's icon.
enum class BalloonIcon { None, Information, Warning, Error };

/// The notification-area icon as the engine uses it: the platform's tray icon in a run, a
/// stand-in of their own in tests.
class TrayIcon {
  public:
    virtual ~TrayIcon() = default;
    /// Whether the desktop has a notification area for the icon.
    virtual bool Available() const = 0;
    /// Shows the icon with `hint` as its tool tip.
    virtual void Show(const std::string& hint) = 0;
    virtual void Hide() = 0;
    virtual bool Visible() const = 0;
    /// Shows a balloon at the icon for `milliseconds`.
    virtual void ShowBalloon(const std::string& title, const std::string& text, BalloonIcon icon,
                             int milliseconds) = 0;
    /// Called when the user clicks or double-clicks the icon.
    std::function<void()> Clicked;
};

/// Installs the icon the engine uses; null goes back to the platform's tray icon.
void SetTrayIcon(std::unique_ptr<TrayIcon> icon);
/// The icon the engine uses (created on first use).
TrayIcon& Tray();

/// Set while the dialogs live in the tray.
extern bool TrayParked;

/// Shows the icon with TITLE as its hint and hides the dialog on screen; the dialogs are parked
/// from now on. Nothing happens where there is no notification area.
void ParkInTray();
/// A dialog was minimised: while the icon is visible, the dialogs go into the tray.
void ParkAfterMinimise();
/// A dialog about to be shown while the dialogs are parked is held back until they come back;
/// true when it was held back.
bool HoldBackWhileParked(TPoolTemplate& dialog);
/// Brings the dialogs back: the dialog held back meanwhile, then the dialog on screen, shown,
/// restored and activated. The click on the icon does this.
void RestoreFromTray();
/// Shows a balloon at the icon (the icon shown first, with TITLE as its hint).
void ShowTrayBalloon(const std::string& title, const std::string& text, BalloonIcon icon,
                     int seconds);
/// Hides the icon and forgets the parked state (at the end of the script).
void FreeTray();

} // namespace kst

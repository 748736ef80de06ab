// The fourteen server settings that the administration form shows and writes: what the form's
// controls hold (SettingsView), how a stored text becomes a control's state (the rules of
// `loadreg` and `Port_Change`), and which texts `savesettings` writes, under which names and in
// which order. Plain data and rules, without widgets, so that tests drive them directly; the
// form only copies a SettingsView into and out of its controls.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bvs::admin {

/// The check box states as stored: clear, checked, dimmed.
enum CheckValue : int { Unchecked = 0, Checked = 1, Dimmed = 2 };

/// What the settings' controls show. The defaults are the form's design state.
struct SettingsView {
    std::string IP;
    std::string Proxy;
    std::string Port;
    std::string RefreshTxt;
    std::string Logo;
    int EnableProxy = Unchecked;
    int LogUsers = Unchecked;
    int LogIP = Unchecked;
    int Mil = Unchecked;
    int LastFirst = Checked;
    int ReturnTime = Unchecked;
    int extendedlogging = Unchecked;
    int AnonymousLevel = -1; ///< the chosen item, 0 to 5; -1 when none is chosen
    int Class = 0;           ///< 1, 2, 3 for Option1 ("A"), Option2 ("B"), Option3 ("C"); 0 none

    bool operator==(const SettingsView&) const = default;
};

/// The six items of the anonymous level list, in list order.
const std::vector<std::string>& anonymousLevelItems();

/// The number at the start of a text: blanks skipped, an optional sign, decimal digits; no
/// number counts as 0. Numbers too large for the type are held at its limits.
long long leadingNumber(std::string_view text);

/// The text the port box shows for `text` (`Port_Change`): "65535" for a leading number above
/// 65535, "80" for one below 1, else the text as it stands (only the leading number is judged).
std::string portInRange(std::string_view text);

/// A check box's state from a stored text: 0, 1 and 2 (blanks around allowed), and the texts
/// "True" and "False" that the server also reads; nullopt leaves the box as it was.
std::optional<int> checkValueOf(std::string_view text);

/// The anonymous level item from a stored text: -1 (none) for 0 or no number, the item for
/// 1 to 6; nullopt (leave the choice as it was) for a number above 6 or below 0.
std::optional<int> anonymousLevelOf(std::string_view text);

/// The class option from a stored text: 1 for exactly "A", 2 for exactly "B", else 3.
int classOf(std::string_view text);

/// True when the refresh text is a whole number of seconds from 60 to 32767 (decimal digits,
/// blanks around allowed).
bool refreshIsValid(std::string_view text);

/// The refresh text that the server is told when the box holds an invalid one.
inline constexpr std::string_view kRefreshFallback = "60";
/// The message shown when the refresh box holds an invalid text.
inline constexpr std::string_view kRefreshMessage = "Refresh interval must be at least 60 seconds";

/// The stored values of the settings, read in one pass (empty for a missing value). Throws
/// RegistryReadError when any value cannot be read: then nothing is known.
struct StoredSettings {
    std::string ipaddress, proxy, port, proxyenabled, logUsers, logIP, Militarytime, lastfirst,
        Returnreq, refresh, extendedlogging, MainLogo, AnonymousLevel, Class;
    static StoredSettings read();
};

/// The view after loading `stored` over `view`: every value that fits its control replaces
/// the control's state, every other one leaves it as it was.
SettingsView applyStored(SettingsView view, const StoredSettings& stored);

/// One value that `savesettings` writes.
struct SettingWrite {
    std::string name; ///< the value name as written
    std::string text;
};

/// The values to write for `view`, in the order they are written. An invalid refresh text is
/// replaced by kRefreshFallback; with no class option chosen, Class is not written.
std::vector<SettingWrite> settingWrites(const SettingsView& view);

/// Writes `writes` in order and stops at the first that fails. Gives the names of the values
/// not written (the failed one and those after it) and the failure's text in `failure`; an
/// empty list when every value was written.
std::vector<std::string> writeSettings(const std::vector<SettingWrite>& writes,
                                       std::string& failure);

} // namespace bvs::admin

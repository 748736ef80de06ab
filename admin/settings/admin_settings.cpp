// The settings' rules and the values written. See admin_settings.h.
#include "settings/admin_settings.h"

#include "settings/registry_values.h"
#include "text/ascii.h"

namespace bvs::admin {
namespace {

// Only space and tab count as blanks; a line break or other whitespace does not.
bool isBlank(char c) {
    return c == ' ' || c == '\t';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

/// The value of a text of decimal digits alone (at least one); nullopt otherwise. Values are
/// held at a limit far above every range the settings use.
std::optional<long long> digitsValue(std::string_view s) {
    constexpr long long kLimit = 1'000'000'000'000LL;
    // Empty text is no number here, whereas leadingNumber counts it as 0.
    if (s.empty()) return std::nullopt;
    long long n = 0;
    for (char c : s) {
        if (!isDigit(c)) return std::nullopt;
        // Once n reaches the limit it stays there, so a long run of digits saturates instead of
        // overflowing: "99999999999999999999" gives 1000000000000.
        n = n >= kLimit ? kLimit : n * 10 + (c - '0');
    }
    return n;
}

} // namespace

const std::vector<std::string>& anonymousLevelItems() {
    // The first character of each item is its level digit, which settingWrites stores.
    static const std::vector<std::string> items{
        "1 View",
        "2 Check Out/In Other Users in anonymous's group ",
        "3 Check In/Out Anyone",
        "4 Run Reports & Update user details within same group",
        "5 Group Administrator & Update details within same group",
        "6 System Administrator, all above + security + Mass Checkout",
    };
    return items;
}

long long leadingNumber(std::string_view text) {
    constexpr long long kLimit = 1'000'000'000'000LL;
    size_t i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    bool negative = false;
    // A sign with no digits after it still gives 0.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long n = 0;
    // Stops at the first non-digit: " 8080abc" gives 8080, and "-99999999999999" gives
    // -1000000000000.
    for (; i < text.size() && isDigit(text[i]); ++i)
        n = n >= kLimit ? kLimit : n * 10 + (text[i] - '0');
    return negative ? -n : n;
}

std::string portInRange(std::string_view text) {
    const long long n = leadingNumber(text);
    // "70000" gives "65535"; "0", "-3" and "abc" give "80"; "8080x" stays as it is because only
    // its leading 8080 is judged.
    if (n > 65535) return "65535";
    if (n < 1) return "80";
    return std::string(text);
}

std::optional<int> checkValueOf(std::string_view text) {
    auto t = text::trimBlanks(text);
    // Compared after trimming and without regard to case, so " true " counts as Checked.
    if (text::iequals(t, "True")) return Checked;
    if (text::iequals(t, "False")) return Unchecked;
    if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
        // "-0" and "+1" are whole numbers too; every negative one other than 0 does not fit.
        const bool negative = t.front() == '-';
        t.remove_prefix(1);
        auto n = digitsValue(t);
        // "-0" gives 0, "-1" gives nullopt, "+2" gives 2 and "+3" gives nullopt.
        if (!n || (negative && *n != 0)) return std::nullopt;
        return *n <= Dimmed ? std::optional<int>(static_cast<int>(*n)) : std::nullopt;
    }
    auto n = digitsValue(t);
    // "3", "" and "x" give nullopt, which leaves the box unchanged.
    if (!n || *n > Dimmed) return std::nullopt;
    return static_cast<int>(*n);
}

std::optional<int> anonymousLevelOf(std::string_view text) {
    const long long n = leadingNumber(text);
    // Empty text and "0" give -1 (no item), "3" gives item 2, and "7" or "-1" give nullopt.
    if (n == 0) return -1;
    if (n < 0 || n > 6) return std::nullopt;
    return static_cast<int>(n - 1);
}

int classOf(std::string_view text) {
    // The comparison is exact: "a", " A" and empty text all give 3, option C.
    if (text == "A") return 1;
    if (text == "B") return 2;
    return 3;
}

bool refreshIsValid(std::string_view text) {
    // Blanks are trimmed but a sign is not allowed: "59" fails, " 60 " passes, "+60" fails.
    auto n = digitsValue(text::trimBlanks(text));
    return n && *n >= 60 && *n <= 32767;
}

StoredSettings StoredSettings::read() {
    StoredSettings s;
    // The names as the form has always read them; the registry matches them without regard to
    // case, so each addresses the value that the server reads.
    s.ipaddress = readRegValue("ipaddress");
    s.proxy = readRegValue("proxy");
    s.port = readRegValue("port");
    s.proxyenabled = readRegValue("proxyenabled");
    s.logUsers = readRegValue("logUsers");
    s.logIP = readRegValue("logIP");
    s.Militarytime = readRegValue("Militarytime");
    s.Returnreq = readRegValue("Returnreq");
    s.lastfirst = readRegValue("lastfirst");
    s.refresh = readRegValue("refresh");
    s.extendedlogging = readRegValue("extendedlogging");
    s.MainLogo = readRegValue("MainLogo");
    s.AnonymousLevel = readRegValue("AnonymousLevel");
    s.Class = readRegValue("Class");
    return s;
}

SettingsView applyStored(SettingsView view, const StoredSettings& stored) {
    // These texts are copied as stored, even when empty; only the port is brought into range, and
    // the refresh text is checked only when saving.
    view.IP = stored.ipaddress;
    view.Proxy = stored.proxy;
    view.Port = portInRange(stored.port);
    // A text that fits no check state leaves the box as it was.
    auto check = [](int& box, const std::string& text) {
        if (auto v = checkValueOf(text)) box = *v;
    };
    check(view.EnableProxy, stored.proxyenabled);
    check(view.LogUsers, stored.logUsers);
    check(view.LogIP, stored.logIP);
    check(view.Mil, stored.Militarytime);
    check(view.ReturnTime, stored.Returnreq);
    check(view.LastFirst, stored.lastfirst);
    view.RefreshTxt = stored.refresh;
    check(view.extendedlogging, stored.extendedlogging);
    view.Logo = stored.MainLogo;
    if (auto level = anonymousLevelOf(stored.AnonymousLevel)) view.AnonymousLevel = *level;
    // Class is always replaced, so a missing value selects option C.
    view.Class = classOf(stored.Class);
    return view;
}

std::vector<SettingWrite> settingWrites(const SettingsView& view) {
    // Each check state is written as its digit, so a dimmed box is written as "2".
    auto flag = [](int state) { return std::to_string(state); };
    std::string level;
    const auto& items = anonymousLevelItems();
    // With no item chosen (-1), AnonymousLevel is still written, as empty text; item 0 writes "1".
    if (view.AnonymousLevel >= 0 && view.AnonymousLevel < static_cast<int>(items.size()))
        level = items[static_cast<size_t>(view.AnonymousLevel)].substr(0, 1);
    // The list order is the write order, and writeSettings keeps it, so a failure partway through
    // leaves only the later names unwritten.
    std::vector<SettingWrite> writes{
        {"ipaddress", view.IP},
        {"Proxy", view.Proxy},
        {"port", view.Port},
        {"proxyenabled", flag(view.EnableProxy)},
        {"logusers", flag(view.LogUsers)},
        {"logip", flag(view.LogIP)},
        {"militarytime", flag(view.Mil)},
        {"LastFirst", flag(view.LastFirst)},
        {"returnreq", flag(view.ReturnTime)},
        {"refresh",
         refreshIsValid(view.RefreshTxt) ? view.RefreshTxt : std::string(kRefreshFallback)},
        {"ExtendedLogging", flag(view.extendedlogging)},
        {"MainLogo", view.Logo},
        {"AnonymousLevel", level},
    };
    if (view.Class >= 1 && view.Class <= 3)
        writes.push_back({"Class", std::string(1, static_cast<char>('A' + view.Class - 1))});
    return writes;
}

std::vector<std::string> writeSettings(const std::vector<SettingWrite>& writes,
                                       std::string& failure) {
    std::vector<std::string> notWritten;
    for (const auto& w : writes) {
        // Once a write has failed, the rest are only recorded, and failure keeps the first error's
        // text.
        if (notWritten.empty()) {
            try {
                writeRegValue(w.name, w.text);
                // Skips the push, so values that were written are never listed.
                continue;
            } catch (const RegistryWriteError& e) {
                // The registry fails as a whole (busy, damaged, full), so the values after a
                // failed one are not tried: each would wait out the registry's timeout again.
                failure = e.what();
            }
        }
        notWritten.push_back(w.name);
    }
    return notWritten;
}

} // namespace bvs::admin

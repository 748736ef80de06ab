// The texts of control properties: numbers, truth values, lines, identifiers, colours and fonts,
// and the files a dialog file names (see control_parts.h and dialog_controls.h).
#include "dialogs/control_parts.h"

#include "machine/machine.h"
#include "system/file_system.h"
#include "text/text_helpers.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPalette>

#include <charconv>
#include <filesystem>

namespace kst {

// An empty name counts as not relative, and so does a name starting with a slash or backslash or
// with a drive colon as its second character. Such names go straight to toHostPath. A relative
// name is joined to the dialog's folder with a backslash, or to the current directory when the
// folder is empty, and then mapped the same way. If toHostPath throws PathOutsideDrive, the result
// is an empty string.
std::string dialogFileHost(const std::string& folderHost, const std::string& name) {
    const bool relative =
        !name.empty() && name[0] != '/' && name[0] != '\\' && !(name.size() >= 2 && name[1] == ':');
    try {
        if (!relative) return toHostPath(name).string();
        namespace fs = std::filesystem;
        const fs::path folder = folderHost.empty() ? fs::current_path() : fs::absolute(folderHost);
        return toHostPath(folder.string() + "\\" + name).string();
    } catch (const bvs::machine::PathOutsideDrive&) {
        return {};
    }
}

// Skips one leading '+', which from_chars does not accept, and requires the whole text to be a
// decimal int. So "12 " fails, and a value out of int range fails through the error code. Empty
// text also gives nullopt.
std::optional<int> toInt(std::string_view s) {
    int v = 0;
    if (s.empty()) return std::nullopt;
    const char* b = s.data();
    if (*b == '+') ++b;
    auto [p, ec] = std::from_chars(b, s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

// Compares with sameText, so "true" and "FALSE" are accepted too. Any other text gives nullopt,
// which WriteBool turns into BadValue.
std::optional<bool> toBool(std::string_view s) {
    if (sameText(s, "True")) return true;
    if (sameText(s, "False")) return false;
    return std::nullopt;
}

// Empty text gives no lines. Otherwise each LF ends a line and one trailing CR is dropped from
// each line. For example, "a\r\nb\n" gives ["a","b"], "a\n\nb" gives ["a","","b"], and a lone "\n"
// gives [""].
std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> lines;
    if (text.empty()) return lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        std::string line(
            text.substr(start, end == std::string_view::npos ? text.size() - start : end - start));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        if (end == std::string_view::npos) break;
        start = end + 1;
        if (start == text.size()) break; // a final line break ends the last line
    }
    return lines;
}

// Unlike toBool, this matches exactly "True", so "true" reads as false. A missing key is also
// false.
bool readBool(const std::map<std::string, std::string>& stored, const std::string& key) {
    auto it = stored.find(key);
    return it != stored.end() && it->second == "True";
}

// Puts CR LF between lines but not after the last one. An empty vector gives an empty string.
std::string joinLines(const std::vector<std::string>& lines) {
    std::string s;
    for (size_t i = 0; i < lines.size(); ++i)
        s += (i ? "\r\n" : "") + lines[i];
    return s;
}

QString qstr(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}
std::string utf8(const QString& text) {
    return text.toStdString();
}

/// A caption as a label shows it: "&x" marks a mnemonic (not shown), "&&" is one "&".
QString withoutAccelerators(const std::string& caption) {
    // For example, "&File" gives "File" and "A&&B" gives "A&B". A lone '&' at the end is dropped.
    std::string out;
    for (size_t i = 0; i < caption.size(); ++i) {
        if (caption[i] == '&') {
            if (i + 1 < caption.size() && caption[i + 1] == '&') {
                out += '&';
                ++i;
            }
            continue;
        }
        out += caption[i];
    }
    return qstr(out);
}

// The first table entry whose name matches, ignoring case, wins. An unmatched text gives nullopt.
std::optional<int> enumValue(std::string_view text, std::initializer_list<NamedValue> table) {
    for (const auto& nv : table)
        if (sameText(text, nv.name)) return nv.value;
    return std::nullopt;
}
// Gives the first name listed for the value. When several names share a value, later ones are
// never returned.
std::string enumName(int value, std::initializer_list<NamedValue> table) {
    for (const auto& nv : table)
        if (nv.value == value) return nv.name;
    return {};
}

namespace {

// Colours: system colours are 0xFF000000 plus the index of the colour in the system's table.
constexpr std::int32_t sys(int index) {
    // For example, sys(5) is 0xFF000005, the value kColors gives clWindow. qtColor recognises
    // these values by the top byte 0xFF.
    return static_cast<std::int32_t>(0xFF000000u | static_cast<unsigned>(index));
}
struct NamedColor {
    const char* name;
    std::int32_t value;
};
// Plain colours keep red in the low byte, green in the next and blue in the third. That is why
// clRed is 0x0000FF and qtColor reads red from the low byte.
constexpr NamedColor kColors[] = {
    {"clBlack", 0x000000},        {"clMaroon", 0x000080},
    {"clGreen", 0x008000},        {"clOlive", 0x008080},
    {"clNavy", 0x800000},         {"clPurple", 0x800080},
    {"clTeal", 0x808000},         {"clGray", 0x808080},
    {"clSilver", 0xC0C0C0},       {"clRed", 0x0000FF},
    {"clLime", 0x00FF00},         {"clYellow", 0x00FFFF},
    {"clBlue", 0xFF0000},         {"clFuchsia", 0xFF00FF},
    {"clAqua", 0xFFFF00},         {"clWhite", 0xFFFFFF},
    {"clMoneyGreen", 0xC0DCC0},   {"clSkyBlue", 0xF0CAA6},
    {"clCream", 0xF0FBFF},        {"clMedGray", 0xA4A0A0},
    {"clNone", 0x1FFFFFFF},       {"clDefault", 0x20000000},
    {"clScrollBar", sys(0)},      {"clBackground", sys(1)},
    {"clActiveCaption", sys(2)},  {"clInactiveCaption", sys(3)},
    {"clMenu", sys(4)},           {"clWindow", sys(5)},
    {"clWindowFrame", sys(6)},    {"clMenuText", sys(7)},
    {"clWindowText", sys(8)},     {"clCaptionText", sys(9)},
    {"clActiveBorder", sys(10)},  {"clInactiveBorder", sys(11)},
    {"clAppWorkSpace", sys(12)},  {"clHighlight", sys(13)},
    {"clHighlightText", sys(14)}, {"clBtnFace", sys(15)},
    {"clBtnShadow", sys(16)},     {"clGrayText", sys(17)},
    {"clBtnText", sys(18)},       {"clInactiveCaptionText", sys(19)},
    {"clBtnHighlight", sys(20)},  {"cl3DDkShadow", sys(21)},
    {"cl3DLight", sys(22)},       {"clInfoText", sys(23)},
    {"clInfoBk", sys(24)},
};

} // namespace

/// The Qt colour of a colour value; invalid for clNone and clDefault.
QColor qtColor(std::int32_t c) {
    // clNone and clDefault give an invalid QColor, which leaves the choice of colour to the
    // caller.
    if (c == 0x1FFFFFFF || c == 0x20000000) return {};
    const auto u = static_cast<std::uint32_t>(c);
    // System colours take their colour from the application palette. Indexes with no case below,
    // such as clBtnFace (15), fall to Window.
    if ((u & 0xFF000000u) == 0xFF000000u) {
        const QPalette p = QApplication::palette();
        switch (u & 0xFF) {
        case 5:
            return p.color(QPalette::Base);
        case 8:
        case 7:
        case 9:
        case 18:
            return p.color(QPalette::WindowText);
        case 13:
            return p.color(QPalette::Highlight);
        case 14:
            return p.color(QPalette::HighlightedText);
        case 16:
            return p.color(QPalette::Dark);
        case 17:
            return p.color(QPalette::PlaceholderText);
        case 20:
            return p.color(QPalette::Light);
        case 23:
            return p.color(QPalette::ToolTipText);
        case 24:
            return p.color(QPalette::ToolTipBase);
        default:
            return p.color(QPalette::Window);
        }
    }
    // The top byte is ignored here. For example, clRed 0x0000FF gives QColor(255, 0, 0).
    return QColor(int(u & 0xFF), int((u >> 8) & 0xFF), int((u >> 16) & 0xFF));
}

bool isEditLike(ControlClass cls) {
    return cls == ControlClass::Edit || cls == ControlClass::MaskEdit ||
           cls == ControlClass::Memo || cls == ControlClass::ListBox ||
           cls == ControlClass::CheckListBox || cls == ControlClass::ComboBox ||
           cls == ControlClass::TreeView;
}

// Handles one style name per call and only ever turns an attribute on. An unknown name leaves the
// font unchanged and returns false.
bool ApplyFontStyle(QFont& font, std::string_view style) {
    if (sameText(style, "fsBold"))
        font.setBold(true);
    else if (sameText(style, "fsItalic"))
        font.setItalic(true);
    else if (sameText(style, "fsUnderline"))
        font.setUnderline(true);
    else if (sameText(style, "fsStrikeOut"))
        font.setStrikeOut(true);
    else
        return false;
    return true;
}

// The list of installed families is read once and kept. Common Windows sans, mono and serif names
// map to Liberation fonts when installed, else to DejaVu ones. Any other name is kept if
// installed, else replaced by the sans family. An empty name also gives the sans family.
QString FontFamilyFor(std::string_view windowsName) {
    static const QStringList families = QFontDatabase::families();
    auto available = [](const char* f) { return families.contains(QString(f)); };
    const char* sans = available("Liberation Sans") ? "Liberation Sans" : "DejaVu Sans";
    if (windowsName.empty()) return sans;
    for (const char* n : {"MS Sans Serif", "Microsoft Sans Serif", "Tahoma", "Arial", "Segoe UI",
                          "Verdana", "MS Shell Dlg", "MS Shell Dlg 2"})
        if (sameText(windowsName, n)) return sans;
    for (const char* n : {"Courier New", "Courier", "Lucida Console", "Consolas"})
        if (sameText(windowsName, n))
            return available("Liberation Mono") ? "Liberation Mono" : "DejaVu Sans Mono";
    for (const char* n : {"Times New Roman", "MS Serif", "Georgia"})
        if (sameText(windowsName, n))
            return available("Liberation Serif") ? "Liberation Serif" : "DejaVu Serif";
    return available(std::string(windowsName).c_str()) ? qstr(windowsName) : QString(sans);
}

// Tries colour names first, then '$' followed by hex digits read as 32 bits, then decimal. A
// decimal value may span INT32_MIN to UINT32_MAX and is reinterpreted as 32 bits. So "4278190085"
// and "-16777211" both give 0xFF000005, the value of clWindow.
std::optional<std::int32_t> ParseColor(std::string_view text) {
    for (const NamedColor& c : kColors)
        if (sameText(c.name, text)) return c.value;
    if (!text.empty() && text[0] == '$') {
        std::uint32_t v = 0;
        auto [p, ec] = std::from_chars(text.data() + 1, text.data() + text.size(), v, 16);
        if (ec == std::errc() && p == text.data() + text.size())
            return static_cast<std::int32_t>(v);
        // A '$' with no digits, a bad digit, or more than 32 bits is rejected, not read as
        // decimal.
        return std::nullopt;
    }
    std::int64_t v = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || p != text.data() + text.size() || v < INT32_MIN || v > UINT32_MAX)
        return std::nullopt;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
}

// Writes a name when one matches, else the signed decimal value. That decimal, negative for an
// unnamed system value, is read back by ParseColor to the same value.
std::string ColorText(std::int32_t color) {
    for (const NamedColor& c : kColors)
        if (c.value == color) return c.name;
    return std::to_string(color);
}

} // namespace kst

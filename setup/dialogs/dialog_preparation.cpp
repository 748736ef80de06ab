// Preparing a dialog before each showing (see dialog_preparation.h).
#include "dialogs/dialog_preparation.h"

#include "dialogs/component_controls.h"
#include "dialogs/content_controls.h"
#include "dialogs/dialog_runtime.h"
#include "dialogs/folder_controls.h"
#include "dialogs/pool_form.h"
#include "run/statement.h"
#include "script/localization.h"
#include "state/variables.h"
#include "system/file_system.h"
#include "system/startup_values.h"
#include "text/code_page.h"
#include "text/errors.h"
#include "text/messages.h"
#include "text/text_helpers.h"

#include <QListWidget>
#include <QTextEdit>
#include <QTreeWidget>

#include <charconv>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

namespace kst {
namespace {

struct TemplateText {
    std::string dialogFile; ///< upper-cased
    std::string control;    ///< upper-cased
    std::string text;
};
std::vector<TemplateText> TemplateTexts;

// Parses the whole text as a signed 64-bit integer, allowing one leading '+'. Empty text, trailing
// characters or a value out of range give nullopt, so "42" gives 42, while "42a" and "" give
// nothing.
std::optional<std::int64_t> integerOf(std::string_view text) {
    std::int64_t v = 0;
    if (text.empty()) return std::nullopt;
    const char* b = text.data();
    if (*b == '+') ++b;
    auto [p, ec] = std::from_chars(b, text.data() + text.size(), v);
    if (ec != std::errc() || p != text.data() + text.size()) return std::nullopt;
    return v;
}

// Splits on '\n' and drops one trailing '\r' from each line, so CRLF and LF texts split alike.
// "a\r\n\r\nb" gives {"a", "", "b"}. A final newline adds no empty line: "a\n" gives {"a"}. Empty
// text gives no lines.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        std::string line =
            text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

// Joins lines with CRLF between them and none at the end, so {"x", "y"} gives "x\r\ny". linesOf
// turns this back into the same lines.
std::string joined(const std::vector<std::string>& lines) {
    std::string s;
    for (size_t i = 0; i < lines.size(); ++i)
        s += (i ? "\r\n" : "") + lines[i];
    return s;
}

/// The translation of a control's text, when the tables hold a non-empty one.
std::optional<std::string> translation(std::string_view dialogFile, std::string_view control) {
    // The tables are parallel arrays indexed together. Only indexes present in both the file and
    // key arrays are searched.
    const TranslationTables& t = ActiveTranslations;
    for (size_t i = 0; i < t.dialogFiles.size() && i < t.keys.size(); ++i)
        if (sameText(t.dialogFiles[i], dialogFile) && sameText(t.keys[i], control)) {
            if (i < t.translations.size() && !t.translations[i].empty()) return t.translations[i];
            return std::nullopt;
        }
    return std::nullopt;
}

/// The value of the variable a control is bound to; nullopt when the control is not bound.
std::optional<std::string> boundValue(const DialogControl& c) {
    // The control's Hint names the variable. A blank name, or a variable that does not exist,
    // means the control is unbound.
    const std::string name = BareName(c.Hint);
    if (name.empty() || !VariableExists(name)) return std::nullopt;
    return ExpandVariables(GetVariable(name));
}

// Applies the stored template, translation and bound variable to each control of one dialog for
// one showing. It also attaches event handlers. One instance lives for a single PrepareDialog
// call, so its cached target folder is fresh for each showing.
class Preparation {
  public:
    explicit Preparation(TPoolTemplate& dialog) : d_(dialog), file_(dialog.FileName()) {}

    /// The first two template steps: record the first text, and put it back.
    std::string restoreTemplate(const std::string& control, const std::string& current) {
        // The remember call must come first. On the first showing it stores the control's current
        // text as the template. On later showings it is ignored, and the stored template comes
        // back instead of text already expanded on screen.
        RememberTemplateText(file_, control, current);
        return GetTemplateText(file_, control);
    }
    /// All three steps: the template, then its expansion (of the translation when a language
    /// is active).
    std::string templateText(const std::string& control, const std::string& current) {
        const std::string text = restoreTemplate(control, current);
        // With a language active, the expansion works on the translation, or on the template when
        // there is none. The restored text is then used only for its side effect of recording the
        // template.
        return ExpandVariables(LanguageActive() ? GetTranslatedText(file_, control) : text);
    }

    void caption(DialogControl& c) {
        c.SetCaptionOrText(templateText(c.Name(), c.CaptionOrText()));
    }

    /// Items by template: the whole list is one text; items empty after expansion go.
    void items(DialogControl& c) {
        // All items are expanded as one CRLF-joined text. Items "A" and "$X$", with X empty,
        // become "A\r\n", which splits back into just {"A"}.
        const std::string text = templateText(c.Name(), joined(c.Items()));
        std::vector<std::string> kept;
        for (std::string& item : linesOf(text))
            if (!item.empty()) kept.push_back(std::move(item));
        c.SetItems(kept);
    }

    // Each event holds one handler. Attaching again to the same event replaces the earlier one.
    void attach(DialogControl& c, ControlEvent e, Handler h) { c.Handlers[e] = h; }

    void form() {
        // The form's own template is keyed by the dialog file name, used both as file and as
        // control name.
        std::string caption = templateText(file_, d_.Caption());
        const std::string suffix = GetWizardCaptionSuffix();
        // Under this variable the suffix is removed wherever it occurs. Otherwise it is appended
        // once, and only if the caption does not already contain it, so repeated showings do not
        // stack it.
        if (GetVariableExpanded("QZEHLOGO") == "TRUE") {
            caption = replaceAll(caption, suffix, "");
        } else if (caption.find(suffix) == std::string::npos) {
            caption += suffix;
        }
        d_.SetCaption(caption);
    }

    // Precedence runs from low to high: template, then translation, then bound value, then the Tag
    // default when still empty. An unbound edit without a language shows its template unexpanded.
    // collapse is true for plain edits and false for mask edits.
    void edit(DialogControl& c, bool collapse) {
        std::string text = restoreTemplate(c.Name(), c.CaptionOrText());
        if (LanguageActive()) text = GetTranslatedText(file_, c.Name());
        if (auto value = boundValue(c)) text = collapse ? CollapseBackslashes(*value) : *value;
        // Tags 1 to 4 index the defaults array one-based. Tag 2 with empty text gives the
        // expansion of "$TARGETDIR$". Any other Tag keeps the empty text.
        if (text.empty() && c.Tag >= 1 && c.Tag <= 4) {
            static const char* const defaults[] = {"$STARTMENU$", "$TARGETDIR$", "$USERNAME$",
                                                   "$USERCOMPANY$"};
            text = ExpandVariables(defaults[c.Tag - 1]);
            if (collapse) text = CollapseBackslashes(text);
        }
        c.SetCaptionOrText(text);
    }

    void memo(DialogControl& c) {
        std::string text = restoreTemplate(c.Name(), c.Read("Text").value_or(""));
        // A memo with no Hint is read-only display text and is expanded. A bound memo shows its
        // variable. A hinted but unbound memo keeps its template as stored.
        if (c.Hint.empty()) {
            c.Write("ReadOnly", "True");
            text = NewlineToCrLf(ExpandVariables(text));
        } else if (auto value = boundValue(c)) {
            text = NewlineToCrLf(CollapseBackslashes(*value));
        }
        c.SetCaptionOrText(text);
        if (c.Class() == ControlClass::RichEdit) {
            auto* edit = static_cast<QTextEdit*>(c.Widget());
            edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        }
        // The support file is loaded after the text is set, so when a file is found its content
        // replaces the template text.
        if (c.Tag == 1 || c.Tag == 2) supportFile(c, c.Tag == 1 ? "readme" : "license");
    }

    /// The first of the support files that exists, by the names of `stem` with each extension:
    /// "stem.<language>.ext" before "stem.ext". Empty when none does.
    static std::string findSupportFile(const std::string& stem,
                                       std::initializer_list<const char*> extensions) {
        // With LANGUAGE "FR" and extensions {".rtf", ".txt"}, the search order is readme.FR.rtf,
        // readme.rtf, readme.FR.txt, readme.txt. Extensions are the outer loop, so any rich file
        // wins over any plain one. All paths are relative to DialogFolder.
        const std::string language = GetVariableExpanded("LANGUAGE");
        for (const char* ext : extensions)
            for (const std::string& name : {stem + "." + language + ext, stem + ext})
                if (FileExistsAnsi(DialogFolder + name)) return DialogFolder + name;
        return {};
    }

    // A memo or rich edit with Tag 1 or 2 shows the read-me or licence text of the support
    // folder; a rich edit looks for rich text first.
    void supportFile(DialogControl& c, const std::string& stem) {
        const std::string language = GetVariableExpanded("LANGUAGE");
        const bool rich = c.Class() == ControlClass::RichEdit;
        const std::string path =
            rich ? findSupportFile(stem, {".rtf", ".txt"}) : findSupportFile(stem, {".txt"});
        if (!path.empty()) {
            const std::string text = ReadSupportText(path);
            // A rich edit renders the file as rich text unless its PlainText property reads
            // "True". Memos and plain-text rich edits get the raw text.
            if (rich && c.Read("PlainText") != "True")
                ShowRichText(*static_cast<QTextEdit*>(c.Widget()), text);
            else
                c.SetCaptionOrText(text);
            return;
        }
        // When no file is found, the control shows which file names it would have looked for,
        // built from the same stem and language.
        const std::string txt = stem + "." + language + ".txt or " + stem + ".txt";
        c.SetCaptionOrText(
            "Add a " +
            (rich ? stem + "." + language + ".rtf or " + stem + ".rtf, or " + txt : txt) +
            " file to your project as a support file/creative to display it here.");
    }

    // A viewer with Tag 1 shows the support folder's start page.
    void htmlViewer(DialogControl& c) {
        auto* view = dynamic_cast<HtmlView*>(c.Widget());
        // Nothing happens unless Tag is 1 and the widget really is an HtmlView.
        if (c.Tag != 1 || !view) return;
        const std::string page = findSupportFile("index", {".htm"});
        if (!page.empty())
            view->LoadPage(page);
        else
            view->ShowText("Add an index.htm file to your project to display it here, along with "
                           "any other additional support/linked files.");
    }

    // A billboard with Tag 1 plays the support folder's movie.
    void billboard(DialogControl& c) {
        auto* frame = dynamic_cast<FlashFrameView*>(c.Widget());
        if (c.Tag != 1 || !frame) return;
        const std::string movie = findSupportFile("movie", {".swf"});
        if (movie.empty()) {
            frame->SetCaption("Add a movie.swf file to your project to display it here.");
        } else if (frame->PlayMovie(toHostPath(movie).string())) {
            frame->StartMovie();
        }
    }

    void checkable(DialogControl& c) {
        // The check state comes from whether the bound value reads as true, and it is written
        // before the caption is prepared.
        if (auto value = boundValue(c)) c.Write("Checked", BoolText(IsTrueText(*value)));
        caption(c);
    }

    // A bound list selects its value's lines: a multi-select list's value holds one item a
    // line, so a page shown again keeps every item the user chose.
    void listBox(DialogControl& c) {
        items(c);
        const auto value = boundValue(c);
        auto* list = qobject_cast<QListWidget*>(c.Widget());
        if (!value || !list) return;
        // Signals are blocked so that restoring the selection does not fire the list's handlers
        // during preparation.
        const QSignalBlocker block(list);
        list->clearSelection();
        bool first = true;
        // Each line of the value selects only the first item matching it. Lines with no matching
        // item are skipped. The first line that does match also becomes the current row.
        for (const std::string& line : linesOf(*value))
            for (int i = 0; i < list->count(); ++i)
                if (sameText(list->item(i)->text().toStdString(), line)) {
                    if (first) list->setCurrentRow(i);
                    list->item(i)->setSelected(true);
                    first = false;
                    break;
                }
    }

    void checkListBox(DialogControl& c) {
        items(c);
        auto* list = qobject_cast<QListWidget*>(c.Widget());
        // Bound lines only ever check items, never uncheck them, so items checked in the dialog
        // file stay checked.
        if (auto value = boundValue(c); value && list) {
            const QSignalBlocker block(list);
            for (const std::string& line : linesOf(*value))
                for (int i = 0; i < list->count(); ++i)
                    if (sameText(list->item(i)->text().toStdString(), line))
                        list->item(i)->setCheckState(Qt::Checked);
        }
        // Tag 1 lists are filled by FillComponentList after the bound check states are applied.
        // They, and any hinted list, get the ClickCheck handler. PrepareDialog runs that handler
        // under the same condition.
        if (c.Tag == 1) {
            attach(c, ControlEvent::ClickCheck, Handler::CheckListBox1ClickCheck);
            FillComponentList(c);
        } else if (!c.Hint.empty()) {
            attach(c, ControlEvent::ClickCheck, Handler::CheckListBox1ClickCheck);
        }
    }

    void comboBox(DialogControl& c) {
        items(c);
        const auto value = boundValue(c);
        if (!value) return;
        // A drop-down-list combo selects the first item that matches the value. With no match, its
        // index is left unchanged. Editable combos simply take the value as their text.
        if (c.Read("Style") == "csDropDownList") {
            const std::vector<std::string> all = c.Items();
            for (size_t i = 0; i < all.size(); ++i)
                if (sameText(all[i], *value)) {
                    c.Write("ItemIndex", std::to_string(i));
                    return;
                }
        } else {
            c.SetCaptionOrText(*value);
        }
    }

    // gauge chooses between the Gauge, which writes Progress, and the ProgressBar, which writes
    // Position. Only Tag 1 controls follow PROGRESS.
    void progress(DialogControl& c, bool gauge) {
        if (c.Tag != 1) return;
        // A gauge needs PROGRESS to exist but treats an empty value as full. A bar skips an empty
        // value altogether.
        if (gauge && !VariableExists("PROGRESS")) return;
        const std::string value = GetVariableExpanded("PROGRESS");
        if (value.empty() && !gauge) return;
        const auto n = integerOf(value);
        // Non-integer values give 100, and integers are clamped to 0..100. So "abc" gives 100,
        // "150" gives 100, "-3" gives 0 and "40" gives 40.
        const std::int64_t position = !n ? 100 : *n < 0 ? 0 : *n > 100 ? 100 : *n;
        c.Write(gauge ? "Progress" : "Position", std::to_string(position));
    }

    void trackBar(DialogControl& c) {
        const auto value = boundValue(c);
        if (!value) return;
        const auto n = integerOf(*value);
        // The position must fit a 32-bit int. "3000000000", an empty bound value or "ten" stops
        // preparation with an EngineError.
        if (!n || *n < INT32_MIN || *n > INT32_MAX)
            throw EngineError("'" + *value + "' is not a valid integer value", 0, "PrepareDialog");
        c.Write("Position", std::to_string(*n));
    }

    void treeView(DialogControl& c) {
        c.Write("ReadOnly", "True");
        if (auto* tree = qobject_cast<QTreeWidget*>(c.Widget())) {
            const QSignalBlocker block(tree);
            // Every node at every depth has its first-column text expanded in place, with signals
            // blocked.
            for (QTreeWidgetItemIterator it(tree); *it; ++it)
                (*it)->setText(
                    0, QString::fromStdString(ExpandVariables((*it)->text(0).toStdString())));
        }
        // Tag 1 trees are filled by FillComponentTree and fully expanded. The first top-level node
        // becomes current, and the trees get their mouse and key handlers.
        if (c.Tag == 1) {
            FillComponentTree(c);
            if (auto* tree = qobject_cast<QTreeWidget*>(c.Widget())) {
                tree->expandAll();
                if (tree->topLevelItemCount() > 0) tree->setCurrentItem(tree->topLevelItem(0));
            }
            attach(c, ControlEvent::MouseUp, Handler::TreeView1MouseUp);
            attach(c, ControlEvent::KeyUp, Handler::TreeView1KeyUp);
        }
    }

    /// The deepest existing folder of TARGETDIR, which Tag-1 folder controls show.
    const std::string& targetFolder() {
        // Worked out once on first use and reused by every Tag 1 folder control of this showing.
        if (!targetFolder_)
            targetFolder_ =
                DeepestExistingFolder(CollapseBackslashes(GetVariableExpanded("TARGETDIR")));
        return *targetFolder_;
    }

    // A file, folder or shell control shows its variable's file or folder, or with Tag 1 the
    // target folder; what does not exist is passed over.
    void folderControl(DialogControl& c) {
        using C = ControlClass;
        FolderView* view = c.Folders();
        if (!view) return;
        // File lists and shell lists open the folder part of the value. Drive boxes open any
        // non-empty value. Other folder controls open the value only if it is an existing folder.
        if (auto value = boundValue(c)) {
            switch (c.Class()) {
            case C::FileListBox:
            case C::PTShellList:
                if (DirExistsAnsi(ExtractFilePath(*value))) view->GoTo(ExtractFilePath(*value));
                break;
            case C::DriveComboBox:
                if (!value->empty()) view->GoTo(*value);
                break;
            default:
                if (DirExistsAnsi(*value)) view->GoTo(*value);
                break;
            }
        }
        // The Tag 1 target folder is applied after the bound value, so it wins. For a shell combo,
        // the target "C:\Apps" becomes "C:\".
        if (c.Tag == 1 && DirExistsAnsi(targetFolder())) {
            // A path box is handed the drive's root.
            view->GoTo(c.Class() == C::PTShellCombo ? targetFolder().substr(0, 1) + ":\\"
                                                    : targetFolder());
        }
    }

    // Picks the preparation for each control class and attaches its handlers before filling its
    // content.
    void control(DialogControl& c) {
        using C = ControlClass;
        using E = ControlEvent;
        switch (c.Class()) {
        case C::Label:
            attach(c, E::Click, Handler::Label1Click);
            caption(c);
            break;
        case C::GroupBox:
        case C::TabSheet:
            caption(c);
            break;
        case C::StaticText:
            caption(c);
            // A Tag 1 static text shows PROGRESSTEXT in place of its prepared caption.
            if (c.Tag == 1) c.SetCaptionOrText(GetVariableExpanded("PROGRESSTEXT"));
            break;
        case C::ProgressBar:
            progress(c, false);
            break;
        case C::Gauge:
            progress(c, true);
            break;
        case C::TrackBar:
            attach(c, E::Change, Handler::TrackBar1Change);
            trackBar(c);
            break;
        case C::Button:
        case C::RzBmpButton:
            attach(c, E::Click, Handler::Button1Click);
            caption(c);
            break;
        case C::BitBtn:
            // A bit button is a button too: treated as one first, it ends with its own handler.
            attach(c, E::Click, Handler::Button1Click);
            caption(c);
            attach(c, E::Click, Handler::BitBtn1Click);
            caption(c);
            break;
        case C::SpeedButton:
            attach(c, E::Click, Handler::SpeedButton1Click);
            caption(c);
            break;
        case C::Image:
            attach(c, E::Click, Handler::Image1Click);
            break;
        case C::Shape:
            attach(c, E::MouseUp, Handler::Shape1MouseUp);
            break;
        case C::Memo:
            // Only a bound memo gets a change handler. Unbound memos are display-only.
            if (!c.Hint.empty()) attach(c, E::Change, Handler::Memo1Change);
            memo(c);
            break;
        case C::RichEdit:
            if (!c.Hint.empty()) attach(c, E::Change, Handler::RichEdit1Change);
            memo(c);
            break;
        case C::HTMLViewer:
            attach(c, E::MetaRefresh, Handler::htmlLite1MetaRefresh);
            attach(c, E::HotSpotClick, Handler::htmlLite1HotSpotClick);
            htmlViewer(c);
            break;
        case C::FlashFrame:
            billboard(c);
            break;
        case C::CheckBox:
            attach(c, E::Click, Handler::CheckBox1Click);
            checkable(c);
            break;
        case C::RadioButton:
            attach(c, E::Click, Handler::RadioButton1Click);
            checkable(c);
            break;
        case C::ListBox:
            attach(c, E::Click, Handler::ListBox1Click);
            listBox(c);
            break;
        case C::CheckListBox:
            attach(c, E::Click, Handler::CheckListBox1Click);
            checkListBox(c);
            break;
        case C::ComboBox:
            attach(c, E::Change, Handler::ComboBox1Change);
            if (!c.Hint.empty()) attach(c, E::Click, Handler::ComboBox1Click);
            comboBox(c);
            break;
        case C::Edit:
            attach(c, E::Change, Handler::Edit1Change);
            edit(c, true);
            break;
        case C::MaskEdit:
            attach(c, E::Change, Handler::MaskEdit1Change);
            attach(c, E::KeyUp, Handler::MaskEdit1KeyUp);
            edit(c, false);
            break;
        case C::TreeView:
            attach(c, E::Change, Handler::TreeView1Change);
            treeView(c);
            break;
        case C::Animate:
            c.Write("Active", "True"); // an animation that cannot start is passed over
            break;
        case C::FileListBox:
            attach(c, E::Change, Handler::FileListBox1Change);
            folderControl(c);
            break;
        case C::PTShellList:
            attach(c, E::Change, Handler::PTShellList1Change);
            folderControl(c);
            break;
        case C::DirectoryListBox:
            attach(c, E::Change, Handler::DirectoryListBox1Change);
            folderControl(c);
            break;
        case C::PTShellTree:
            attach(c, E::Change, Handler::PTShellTree1Change);
            folderControl(c);
            break;
        case C::DriveComboBox:
            attach(c, E::Change, Handler::DriveComboBox1Change);
            folderControl(c);
            break;
        case C::PTShellCombo:
            attach(c, E::Change, Handler::PTShellCombo1Change);
            folderControl(c);
            break;
        default:
            // Panels, page controls, bevels, up-downs, filter boxes, form shapes and the glass
            // holder keep what the dialog file gave them.
            break;
        }
    }

  private:
    // Refers to the dialog being prepared, which must outlive this object.
    TPoolTemplate& d_;
    // The dialog file name, which keys template records and translations for every control.
    std::string file_;
    // Empty until targetFolder() is first called.
    std::optional<std::string> targetFolder_;
};

} // namespace

std::string ReadSupportText(const std::string& path) {
    // Reads raw bytes, and a leading UTF-8 byte-order mark is dropped.
    std::ifstream in(toHostPath(path), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) bytes.erase(0, 3);
    const std::u32string points = toCodePoints(bytes);
    bool utf8 = true;
    // The bytes are returned as they are unless any decoded point falls in U+DC80..U+DCFF. In that
    // case every byte is converted on its own through fromCodePage.
    for (char32_t c : points)
        utf8 = utf8 && !(c >= 0xDC80 && c <= 0xDCFF);
    if (utf8) return bytes;
    std::u32string converted;
    for (unsigned char b : bytes)
        converted += fromCodePage(b);
    return fromCodePoints(converted);
}

// A language counts as active whenever the expanded LANGUAGE variable is non-empty.
bool LanguageActive() {
    return !GetVariableExpanded("LANGUAGE").empty();
}

void RememberTemplateText(std::string_view dialogFile, std::string_view control,
                          const std::string& currentText) {
    // Keys are upper-cased, so file and control names match regardless of case.
    const std::string file = upperCase(dialogFile), name = upperCase(control);
    // The first record for a control wins. Later calls, with whatever text the control shows then,
    // change nothing until ForgetTemplateTexts.
    for (const TemplateText& t : TemplateTexts)
        if (t.dialogFile == file && t.control == name) return;
    std::string text = currentText;
    // With a language active, the stored template is the translation when a non-empty one exists.
    if (LanguageActive())
        if (auto translated = translation(dialogFile, control)) text = *translated;
    TemplateTexts.push_back({file, name, text});
}

std::string GetTemplateText(std::string_view dialogFile, std::string_view control) {
    const std::string file = upperCase(dialogFile), name = upperCase(control);
    for (const TemplateText& t : TemplateTexts)
        if (t.dialogFile == file && t.control == name) return t.text;
    // An unrecorded control and a control recorded with empty text both give an empty string.
    return {};
}

// The translation takes precedence, and otherwise the recorded template is used.
std::string GetTranslatedText(std::string_view dialogFile, std::string_view control) {
    if (auto translated = translation(dialogFile, control)) return *translated;
    return GetTemplateText(dialogFile, control);
}

std::optional<std::string> ExpandedTemplateText(std::string_view dialogFile,
                                                std::string_view control) {
    // Unlike GetTemplateText, this separates an unrecorded control, which gives nullopt, from a
    // recorded one, which gives its expanded text.
    const std::string file = upperCase(dialogFile), name = upperCase(control);
    for (const TemplateText& t : TemplateTexts)
        if (t.dialogFile == file && t.control == name)
            return ExpandVariables(LanguageActive() ? GetTranslatedText(dialogFile, control)
                                                    : t.text);
    return std::nullopt;
}

void ForgetTemplateTexts() {
    // After clearing, the next preparation records templates again from whatever text the controls
    // show at that moment.
    TemplateTexts.clear();
}

void PrepareDialog(const std::string& key) {
    // In silent mode no dialog is prepared and no handlers run.
    if (SilentMode) return;
    TPoolTemplate* dialog = FindDialog(key);
    if (!dialog) throw EngineError("No dialog is loaded under " + key, 0, "PrepareDialog");
    // Trees and check lists are collected during the control pass so that their handlers can run
    // once preparation has finished.
    Preparation preparation(*dialog);
    std::vector<DialogControl*> trees, checkLists;
    {
        // The scope stays open for the control pass, the caption, RefreshComponentLabels and
        // ApplyDialogRules. The handler calls below happen after it closes.
        PreparingScope preparing;
        for (const auto& c : dialog->Components) {
            preparation.control(*c);
            if (c->Class() == ControlClass::TreeView) trees.push_back(c.get());
            if (c->Class() == ControlClass::CheckListBox) checkLists.push_back(c.get());
        }
        preparation.form();
        RefreshComponentLabels(*dialog);
        ApplyDialogRules(*dialog);
    }
    // The initial state of trees and check lists goes into their variables.
    for (DialogControl* tree : trees)
        dialog->Run(Handler::TreeView1Change, *tree);
    for (DialogControl* list : checkLists) {
        dialog->Run(Handler::CheckListBox1Click, *list);
        // This repeats the condition under which checkListBox attached the ClickCheck handler.
        if (list->Tag == 1 || !list->Hint.empty())
            dialog->Run(Handler::CheckListBox1ClickCheck, *list);
    }
}

} // namespace kst

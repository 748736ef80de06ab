// Every page the product ships (data/setup/*.dfm), prepared with the values a run gives it and
// laid out offscreen under the shipped font: every text of every control shows whole in its box,
// and no parent's edge (a panel's, the page's) cuts it off.
#include "dialog_fixture.h"
#include "script_source.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>

#include <algorithm>
#include <map>
#include <sstream>

using namespace bvs::test;
using namespace kst;

namespace {

const fs::path kShipped = fs::path(BVS_SOURCE_DIR) / "data" / "setup";

/// Every value the product's script gives a variable with "Set Variable", in script order.
std::map<std::string, std::vector<std::string>> scriptValues() {
    std::map<std::string, std::vector<std::string>> values;
    for (const auto& s : source::readScriptSource((kShipped / "bvsweb.kst").string()).statements)
        if (s.name == "Set Variable") values[s.arguments.at(0)].push_back(s.arguments.at(1));
    return values;
}

/// The rectangle a control's text needs, in the control's own coordinates; empty when the
/// control shows no text this test measures. A label or static text is measured as it shows its
/// lines (a wrapped one by the height of its lines, any by its widest line) from its contents'
/// corner; a check box or radio button by the size its indicator and text need; a push button
/// and a group box by the width of their caption.
QRect needed(QWidget* w) {
    const QFontMetrics fm = w->fontMetrics();
    if (auto* label = qobject_cast<QLabel*>(w)) {
        const QString shown = label->text();
        if (shown.isEmpty()) return {};
        const QStringList lines = shown.split('\n');
        int widest = 0;
        for (const QString& line : lines)
            widest = std::max(widest, fm.horizontalAdvance(line));
        return QRect(label->contentsRect().topLeft(),
                     QSize(widest, int(lines.size() - 1) * fm.lineSpacing() + fm.height()));
    }
    if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w)) {
        auto* b = static_cast<QAbstractButton*>(w);
        return b->text().isEmpty() ? QRect() : QRect(QPoint(0, 0), b->sizeHint());
    }
    if (auto* b = qobject_cast<QPushButton*>(w)) {
        QString text = b->text();
        text.remove('&');
        const int margin = b->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, b);
        return text.isEmpty() ? QRect()
                              : QRect(0, 0, fm.horizontalAdvance(text) + 2 * margin, fm.height());
    }
    if (auto* g = qobject_cast<QGroupBox*>(w)) {
        QString title = g->title();
        title.remove('&');
        return title.isEmpty() ? QRect()
                               : QRect(0, 0, fm.horizontalAdvance(title) + 16, fm.height());
    }
    return {};
}

/// What a control shows that does not fit its box, or that a parent's edge (the page's
/// included) cuts off; empty when all of it shows.
std::string cut(const DialogControl& c) {
    QWidget* w = c.Widget();
    if (!w || !w->isVisibleTo(w->window())) return {};
    const QRect need = needed(w);
    if (need.isEmpty()) return {};
    QString text;
    if (auto* label = qobject_cast<QLabel*>(w)) text = label->text();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) text = b->text();
    if (auto* g = qobject_cast<QGroupBox*>(w)) text = g->title();
    const auto over = [&](const std::string& what, QRect box) {
        std::ostringstream out;
        out << "\"" << text.toStdString() << "\" needs " << need.width() << "x" << need.height()
            << ", " << what << " is " << box.width() << "x" << box.height() << " at " << box.x()
            << "," << box.y();
        return out.str();
    };
    // Labels are measured inside their contents; the other controls within their whole box
    // (only their width counts: their text stands on one line).
    QRect box = qobject_cast<QLabel*>(w) ? w->contentsRect() : w->rect();
    if (!qobject_cast<QLabel*>(w)) box.setHeight(std::max(box.height(), need.height()));
    if (!box.contains(need)) return over("its box", box);
    // Each parent up to the page shows only what lies within its own box.
    QRect shown = need;
    for (QWidget* child = w; !child->isWindow(); child = child->parentWidget()) {
        shown.translate(child->pos());
        const QRect parent = child->parentWidget()->rect();
        if (parent.contains(shown)) continue;
        const QWidget* holder = child->parentWidget();
        return over(holder->isWindow() ? std::string("the page")
                                       : "the box of " + holder->objectName().toStdString(),
                    parent);
    }
    return {};
}

class ShippedPages : public DialogFixture {};

TEST_F(ShippedPages, EveryTextShowsWholeUnderTheShippedFont) {
    ASSERT_TRUE(QFontDatabase::families().contains("Liberation Sans"))
        << "the pages' font stand-in is missing: install fonts-liberation (tools/deps.sh --tests)";
    for (const auto& entry : fs::directory_iterator(kShipped))
        if (entry.path().extension() != ".kst")
            fs::copy_file(entry.path(), support_ / entry.path().filename());

    // The values of a run: the script's header, the machine's folders, the texts the script
    // sets; each page once for each text the script gives the last page and the progress
    // title, with the run's ordinary values and again with the long ones an installation may
    // have (a folder, a start-menu name, a title, none of them with a blank to break at).
    const std::map<std::string, std::vector<std::string>> set = scriptValues();
    for (const char* shownText : {"FINISHTEXT", "PROGRESSTEXT"})
        ASSERT_FALSE(set.count(shownText) == 0) << "the script sets no " << shownText;
    struct Value {
        const char* name;
        const char* ordinary;
        const char* longer; ///< null: the ordinary value in both runs
    };
    const Value run[] = {
        {"NEWLINE", "\r\n", nullptr},
        {"TITLE", "bvsweb", "BVS Web In/Out Board for the Whole Office"},
        {"VERSION", "1.3.1", nullptr},
        {"TARGETDIR", "C:\\Program Files\\bvsweb",
         "C:\\Program Files\\BoardInstallationsForTheWholeOffice\\"
         "Department-of-Administration-and-Finance\\bvsweb-production-instance"},
        {"STARTMENU", "bvs web", "BoardInstallationsForTheWholeOffice-Administration-and-Finance"},
        {"BOARDURL", "http://127.0.0.1:8080/", nullptr},
        {"LASTERROR",
         "The board could not start: port 65535 on 127.0.0.1 is taken by another program. Free "
         "that port, or choose another one: run the setup again with BOARDPORT=<port>.",
         nullptr},
        {"PROGRESSTEXT", "Installing bvsweb", nullptr},
        {"UPDATE_NAME", "fix1", nullptr},
        {"UPDATE_CURRENT", "1", nullptr},
        {"UPDATE_COUNT", "2", nullptr},
        {"RUNTIME_NAME", "the board's run-time libraries", nullptr},
    };
    int pages = 0;
    for (const bool longValues : {false, true}) {
        for (const Value& v : run)
            SetVariable(v.name, longValues && v.longer ? v.longer : v.ordinary, "test");
        const std::string values = longValues ? " (long values)" : "";
        for (const auto& entry : fs::directory_iterator(kShipped)) {
            if (entry.path().extension() != ".dfm") continue;
            const std::string name = entry.path().stem().string();
            const std::string key = std::to_string(++pages);
            LoadDialogFile(key, DialogFileName(name));
            TPoolTemplate& page = *FindDialog(key);
            for (const char* shownText : {"FINISHTEXT", "PROGRESSTEXT"}) {
                // A text that adds to the variable's own value ("$PROGRESSTEXT$ done!") adds
                // to the last one that does not.
                std::string plain;
                std::string title; // the progress page's title
                for (const std::string& value : set.at(shownText)) {
                    SetVariable(shownText, plain, "test");
                    const std::string shown = ExpandVariables(value);
                    if (value.find(std::string("$") + shownText + "$") == std::string::npos)
                        plain = shown;
                    // The progress texts without a variable (installing, repairing, removing)
                    // are the progress page's title; one that names a variable (an update's, a
                    // prerequisite's, the earlier version's removal) is the text a statement
                    // reports its progress with, on the status line (Tag 1) of the page shown
                    // meanwhile.
                    const bool statusLine = std::string_view(shownText) == "PROGRESSTEXT" &&
                                            value.find('$') != std::string::npos;
                    if (!statusLine) title = shown;
                    SetVariable(shownText, statusLine ? title : shown, "test");
                    PrepareDialog(key);
                    page.show();
                    QCoreApplication::processEvents();
                    const auto check = [&] {
                        for (const auto& c : page.Components)
                            if (const std::string why = cut(*c); !why.empty())
                                ADD_FAILURE() << name << values << ": " << c->Name() << " " << why;
                    };
                    if (statusLine) {
                        for (const auto& c : page.Components)
                            if (c->Class() == ControlClass::StaticText && c->Tag == 1)
                                c->SetCaptionOrText(shown);
                        QCoreApplication::processEvents();
                    }
                    check();
                    // The progress text (Tag 1) as the installer reports the copy of a file.
                    for (const auto& c : page.Components)
                        if (c->Class() == ControlClass::StaticText && c->Tag == 1)
                            c->SetCaptionOrText(ExpandVariables(
                                "File: BVSAdmin,  Directory: $TARGETDIR$\\,  Size: 786232"));
                    QCoreApplication::processEvents();
                    check();
                    page.hide();
                }
            }
        }
    }
    EXPECT_GE(pages, 2 * 19);
}

} // namespace

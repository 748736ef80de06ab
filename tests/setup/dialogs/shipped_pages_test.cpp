// Every page the product ships (data/setup/*.dfm), prepared with the values a run gives it and
// laid out offscreen under the shipped font: every text of every control shows whole in its box.
// A label or static text is measured as it shows its lines (a wrapped one by the height of its
// lines, any by its widest line); a check box or radio button by the width its indicator and text
// need; a push button and a group box by the width of their caption.
#include "dialog_fixture.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

using namespace bvs::test;
using namespace kst;

namespace {

const fs::path kShipped = fs::path(BVS_SOURCE_DIR) / "data" / "setup";

/// Every value the product's script gives a variable with "Set Variable", in script order.
std::map<std::string, std::vector<std::string>> scriptValues() {
    std::ifstream in(kShipped / "bvsweb.kst");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::map<std::string, std::vector<std::string>> values;
    for (size_t i = 0; i + 2 < lines.size(); ++i)
        if (lines[i] == "statement: Set Variable" && lines[i + 1].rfind("| ", 0) == 0)
            values[lines[i + 1].substr(2)].push_back(
                lines[i + 2].size() > 2 ? lines[i + 2].substr(2) : std::string());
    return values;
}

/// What a control shows that does not fit its box; empty when all of it shows.
std::string cut(const DialogControl& c) {
    QWidget* w = c.Widget();
    if (!w || !w->isVisibleTo(w->window())) return {};
    const QFontMetrics fm = w->fontMetrics();
    const auto over = [](const QString& text, QSize need, QSize box) {
        std::ostringstream out;
        out << "\"" << text.toStdString() << "\" needs " << need.width() << "x" << need.height()
            << ", its box is " << box.width() << "x" << box.height();
        return out.str();
    };
    if (auto* label = qobject_cast<QLabel*>(w)) {
        const QString shown = label->text();
        if (shown.isEmpty()) return {};
        const QStringList lines = shown.split('\n');
        int widest = 0;
        for (const QString& line : lines)
            widest = std::max(widest, fm.horizontalAdvance(line));
        const QSize need(widest, int(lines.size() - 1) * fm.lineSpacing() + fm.height());
        const QSize box = label->contentsRect().size();
        return need.width() <= box.width() && need.height() <= box.height()
                   ? std::string()
                   : over(shown, need, box);
    }
    if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w)) {
        auto* b = static_cast<QAbstractButton*>(w);
        const QSize need = b->sizeHint();
        return b->text().isEmpty() || need.width() <= b->width() ? std::string()
                                                                 : over(b->text(), need, b->size());
    }
    if (auto* b = qobject_cast<QPushButton*>(w)) {
        QString text = b->text();
        text.remove('&');
        const int margin = b->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, b);
        const QSize need(fm.horizontalAdvance(text) + 2 * margin, fm.height());
        return text.isEmpty() || need.width() <= b->width() ? std::string()
                                                            : over(text, need, b->size());
    }
    if (auto* g = qobject_cast<QGroupBox*>(w)) {
        QString title = g->title();
        title.remove('&');
        const QSize need(fm.horizontalAdvance(title) + 16, fm.height());
        return title.isEmpty() || need.width() <= g->width() ? std::string()
                                                             : over(title, need, g->size());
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
    // sets; the last page's text once for each text the script gives it.
    const std::map<std::string, std::vector<std::string>> set = scriptValues();
    ASSERT_FALSE(set.count("FINISHTEXT") == 0) << "the script sets no FINISHTEXT";
    const std::vector<std::pair<const char*, const char*>> run = {
        {"NEWLINE", "\r\n"},
        {"TITLE", "bvsweb"},
        {"VERSION", "1.3.1"},
        {"TARGETDIR", "C:\\Program Files\\bvsweb"},
        {"STARTMENU", "bvs web"},
        {"BOARDURL", "http://127.0.0.1:8080/"},
        {"LASTERROR", "The board's database could not be prepared."},
        {"PROGRESSTEXT", "Installing bvsweb"},
    };
    for (const auto& [name, value] : run)
        SetVariable(name, value, "test");

    int pages = 0;
    for (const auto& entry : fs::directory_iterator(kShipped)) {
        if (entry.path().extension() != ".dfm") continue;
        const std::string name = entry.path().stem().string();
        const std::string key = std::to_string(++pages);
        LoadDialogFile(key, DialogFileName(name));
        TPoolTemplate& page = *FindDialog(key);
        for (const std::string& finish : set.at("FINISHTEXT")) {
            SetVariable("FINISHTEXT", finish, "test");
            PrepareDialog(key);
            page.show();
            QCoreApplication::processEvents();
            for (const auto& c : page.Components)
                if (const std::string why = cut(*c); !why.empty())
                    ADD_FAILURE() << name << ": " << c->Name() << " " << why;
            page.hide();
        }
    }
    EXPECT_GE(pages, 19);
}

} // namespace

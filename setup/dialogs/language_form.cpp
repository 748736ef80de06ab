// The language choice (see language_form.h).
#include "dialogs/language_form.h"

#include "dialogs/dialog_answers.h"
#include "dialogs/dialog_controls.h"
#include "dialogs/dialog_runtime.h"
#include "text/messages.h"
#include "text/text_helpers.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStyle>

namespace kst {

// A fixed 289 x 137 dialog with only a title bar, modal to the whole application, with its
// children at fixed pixel positions. The texts stay empty until showEvent.
TSetLanguage::TSetLanguage()
    : QWidget(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setWindowModality(Qt::ApplicationModal);
    setFixedSize(289, 137);
    QFont font(FontFamilyFor("Tahoma"));
    // The font is Tahoma at an 11-pixel size, through FontFamilyFor.
    font.setPixelSize(11);
    setFont(font);
    // Both pictures get the same standard question icon; Image2 is created but stays hidden.
    const QIcon icon = style()->standardIcon(QStyle::SP_MessageBoxQuestion);
    Image2 = new QLabel(this);
    Image2->setGeometry(12, 12, 32, 32);
    Image2->setPixmap(icon.pixmap(32, 32));
    Image2->hide();
    Image1 = new QLabel(this);
    Image1->setGeometry(12, 12, 32, 32);
    Image1->setPixmap(icon.pixmap(32, 32));
    Label1 = new QLabel(this);
    Label1->setObjectName("Label1");
    Label1->setGeometry(56, 12, 221, 40);
    Label1->setWordWrap(true);
    LangCombo = new QComboBox(this);
    LangCombo->setObjectName("LangCombo");
    LangCombo->setGeometry(56, 60, 221, 22);
    BitBtn1 = new QPushButton(this);
    BitBtn1->setObjectName("BitBtn1");
    BitBtn1->setGeometry(116, 100, 75, 25);
    BitBtn1->setDefault(true);
    // The Tag property is what the scripted user looks up to find this button.
    BitBtn1->setProperty("Tag", 1); // the scripted user's "next"
    BitBtn2 = new QPushButton(this);
    BitBtn2->setObjectName("BitBtn2");
    BitBtn2->setGeometry(202, 100, 75, 25);
    BitBtn2->setShortcut(QKeySequence(Qt::Key_Escape));
    BitBtn2->setProperty("Tag", 3); // the scripted user's "cancel"
    // The buttons only set ModalResult, 1 for OK and 2 for Cancel. ChooseSetupLanguage reads it
    // after RunEngineForm returns.
    QObject::connect(BitBtn1, &QPushButton::clicked, this, [this] { ModalResult = 1; });
    QObject::connect(BitBtn2, &QPushButton::clicked, this, [this] { ModalResult = 2; });
}

void TSetLanguage::showEvent(QShowEvent* event) {
    // The texts come from StubMessage on every show, so they follow the message table in force at
    // that moment.
    setWindowTitle(QString::fromStdString(StubMessage(90)));
    Label1->setText(QString::fromStdString(StubMessage(91)));
    BitBtn1->setText(QString::fromStdString(StubMessage(81)));
    BitBtn2->setText(QString::fromStdString(StubMessage(82)));
    QWidget::showEvent(event);
}

void TSetLanguage::closeEvent(QCloseEvent* event) {
    // Closing the window is Cancel.
    if (ModalResult == 0) ModalResult = 2;
    event->accept();
}

std::optional<std::string> ChooseSetupLanguage(const std::vector<std::string>& languages,
                                               const std::string& preselected) {
    const std::string name = "SetLanguage";
    TSetLanguage form;
    for (const std::string& language : languages)
        form.LangCombo->addItem(QString::fromStdString(language));
    // findText with MatchFixedString matches the preselected name without regard to case. A name
    // not in the list gives -1, and std::max turns that into the first entry.
    form.LangCombo->setCurrentIndex(std::max(
        0, form.LangCombo->findText(QString::fromStdString(preselected), Qt::MatchFixedString)));
    // The items are joined with a literal backslash-n for the trace line, so {"English","Deutsch"}
    // gives English\nDeutsch.
    std::string items;
    for (const std::string& language : languages)
        items += (items.empty() ? "" : "\\n") + language;
    const auto trace = [&](const char* how) {
        TraceText("SHOW " + name + " modal" + how + "\n  LangCombo TComboBox Text=\"" +
                  form.LangCombo->currentText().toStdString() + "\" Items=\"" + items + "\"\n");
    };

    // When dialogs are cancelled, the form is never shown, but the trace still records it as not
    // shown and cancelled.
    if (DialogsCancelled()) {
        trace(" (not shown)");
        TraceText("END " + name + " CANCEL\n");
        return std::nullopt;
    }
    RunEngineForm(form, nullptr, form.ModalResult, [&] {
        trace("");
        // The QPointer becomes null if the form is destroyed. The first callback then counts the
        // form as answered, and the second skips setting the result.
        QPointer<TSetLanguage> alive(&form);
        AnswerForm(
            form, name, [alive] { return !alive || alive->ModalResult != 0; },
            [alive] {
                if (alive) alive->ModalResult = 2;
            });
    });
    // Only ModalResult 1 gives a language; 2 or any other value is traced and returned as cancel.
    const bool ok = form.ModalResult == 1;
    TraceText("END " + name +
              (ok ? " OK " + form.LangCombo->currentText().toStdString() : std::string(" CANCEL")) +
              "\n");
    if (!ok) return std::nullopt;
    return form.LangCombo->currentText().toStdString();
}

} // namespace kst

// The folder browser (see folder_browser.h).
#include "dialogs/folder_browser.h"

#include "dialogs/dialog_controls.h"
#include "dialogs/dialog_runtime.h"
#include "dialogs/folder_controls.h"
#include "system/file_system.h"
#include "text/messages.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>

namespace kst {

FolderBrowser::FolderBrowser(QWidget* owner, const std::string& prompt,
                             const std::string& startFolder)
    : QWidget(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    // Application modality blocks input to the other windows while RunEngineForm waits on
    // ModalResult.
    setWindowModality(Qt::ApplicationModal);
    setWindowTitle("Browse For Folder");
    setFixedSize(320, 360);
    QFont font(FontFamilyFor("Tahoma"));
    font.setPixelSize(11);
    setFont(font);
    Prompt = new QLabel(QString::fromStdString(prompt), this);
    Prompt->setObjectName("Prompt");
    Prompt->setGeometry(12, 10, 296, 30);
    Prompt->setWordWrap(true);
    Folders = new ShellTreeView(this);
    Folders->setObjectName("Folders");
    Folders->setGeometry(12, 46, 296, 262);
    Ok = new QPushButton(QString::fromStdString(StubMessage(81)), this);
    Ok->setObjectName("Ok");
    Ok->setGeometry(152, 322, 75, 25);
    Ok->setDefault(true);
    Ok->setProperty("Tag", 1); // the scripted user's "next"
    Cancel = new QPushButton(QString::fromStdString(StubMessage(82)), this);
    Cancel->setObjectName("Cancel");
    Cancel->setGeometry(233, 322, 75, 25);
    Cancel->setShortcut(QKeySequence(Qt::Key_Escape));
    Cancel->setProperty("Tag", 3); // the scripted user's "cancel"
    // These set the ModalResult that RunEngineForm's loop waits on: 1 for OK, 2 for Cancel.
    QObject::connect(Ok, &QPushButton::clicked, this, [this] { ModalResult = 1; });
    QObject::connect(Cancel, &QPushButton::clicked, this, [this] { ModalResult = 2; });
    // OK needs a folder.
    Ok->setEnabled(false);
    // OK follows the tree's current item; it is enabled only while that item gives a folder.
    QObject::connect(Folders, &QTreeWidget::currentItemChanged, this,
                     [this] { Ok->setEnabled(!Chosen().empty()); });
    // Opens at the deepest part of the start folder that exists. When GoTo refuses it, nothing is
    // current and OK stays disabled.
    if (!startFolder.empty()) Folders->GoTo(DeepestExistingFolder(startFolder));
}

std::string FolderBrowser::Chosen() const {
    return Folders->Folder();
}

void FolderBrowser::closeEvent(QCloseEvent* event) {
    // Closing the window is Cancel.
    if (ModalResult == 0) ModalResult = 2;
    event->accept();
}

bool BrowseFolderDialog(QWidget* owner, const std::string& prompt, const std::string& startFolder,
                        std::string& chosen, const std::function<void(FolderBrowser&)>& answer) {
    // No browser is built then, and `chosen` is left untouched.
    if (DialogsCancelled()) return false; // nobody could answer it
    // Both the owner and the centring reference are the owner's top-level window.
    FolderBrowser browser(owner ? owner->window() : nullptr, prompt, startFolder);
    RunEngineForm(browser, owner ? owner->window() : nullptr, browser.ModalResult, [&] {
        if (answer) answer(browser);
    });
    // After Cancel, a close or OK without a folder, `chosen` keeps its old value.
    if (browser.ModalResult != 1 || browser.Chosen().empty()) return false;
    chosen = browser.Chosen();
    return true;
}

} // namespace kst

// Message boxes through one answerable road (see message_box.h).
#include "engine/message_box.h"

#include <QGuiApplication>
#include <QMessageBox>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace kst {
namespace {

// Holds the answerer set by SetMessageBoxAnswerer. It stays empty until that call, and while it is
// empty ShowMessageBox takes its other roads.
std::function<int(const MessageBoxRequest&)>& answerer() {
    static std::function<int(const MessageBoxRequest&)> f;
    return f;
}

// The answers of the answer file, read once, handed out in order.
std::vector<std::string>& fileAnswers(bool& haveFile) {
    // The file is read on the first call only. If the variable names a file that cannot be opened,
    // present is still true, so no box is shown and every request gets its first button.
    static bool loaded = false, present = false;
    static std::vector<std::string> answers;
    if (!loaded) {
        loaded = true;
        if (const char* name = std::getenv("KST_MSGBOX_ANSWERS"); name && *name) {
            present = true;
            std::ifstream in(name);
            std::string line;
            while (std::getline(in, line)) {
                // Dropping a trailing carriage return lets a file with CRLF line ends give the
                // same words as one with LF.
                if (!line.empty() && line.back() == '\r') line.pop_back();
                answers.push_back(line);
            }
        }
    }
    haveFile = present;
    return answers;
}

// Gives the answer used when no file line is left or a word is not known. For example, YesNoCancel
// gives IDYES, RetryCancel gives IDRETRY, and Ok or OkCancel fall to IDOK.
int firstButton(MsgButtons b) {
    switch (b) {
    case MsgButtons::YesNo:
    case MsgButtons::YesNoCancel:
        return IDYES;
    case MsgButtons::RetryCancel:
        return IDRETRY;
    case MsgButtons::AbortRetryIgnore:
        return IDABORT;
    default:
        return IDOK;
    }
}

// Matching ignores case, so "Yes" and "YES" both give IDYES. A known word is taken as it is,
// whether or not the request has that button. An empty or unknown line gives the first button, so
// "maybe" with RetryCancel gives IDRETRY.
int answerFromWord(std::string word, MsgButtons buttons) {
    for (char& c : word)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (word == "ok") return IDOK;
    if (word == "cancel") return IDCANCEL;
    if (word == "yes") return IDYES;
    if (word == "no") return IDNO;
    if (word == "retry") return IDRETRY;
    if (word == "abort") return IDABORT;
    if (word == "ignore") return IDIGNORE;
    return firstButton(buttons);
}

// Shows the box as a modal dialog and blocks until the user answers.
int showOnScreen(const MessageBoxRequest& r) {
    QMessageBox box(r.owner);
    box.setWindowTitle(QString::fromStdString(r.caption));
    box.setText(QString::fromStdString(r.text));
    switch (r.icon) {
    case MsgIcon::Stop:
        box.setIcon(QMessageBox::Critical);
        break;
    case MsgIcon::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case MsgIcon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case MsgIcon::Question:
        box.setIcon(QMessageBox::Question);
        break;
    case MsgIcon::None:
        break;
    }
    using B = QMessageBox::StandardButton;
    switch (r.buttons) {
    case MsgButtons::Ok:
        box.setStandardButtons(B::Ok);
        break;
    case MsgButtons::OkCancel:
        box.setStandardButtons(B::Ok | B::Cancel);
        break;
    case MsgButtons::YesNo:
        box.setStandardButtons(B::Yes | B::No);
        break;
    case MsgButtons::YesNoCancel:
        box.setStandardButtons(B::Yes | B::No | B::Cancel);
        break;
    case MsgButtons::RetryCancel:
        box.setStandardButtons(B::Retry | B::Cancel);
        break;
    case MsgButtons::AbortRetryIgnore:
        box.setStandardButtons(B::Abort | B::Retry | B::Ignore);
        break;
    }
    // Cancel, and any result not listed here, such as closing the box, comes back as IDCANCEL.
    switch (box.exec()) {
    case B::Ok:
        return IDOK;
    case B::Yes:
        return IDYES;
    case B::No:
        return IDNO;
    case B::Retry:
        return IDRETRY;
    case B::Abort:
        return IDABORT;
    case B::Ignore:
        return IDIGNORE;
    default:
        return IDCANCEL;
    }
}

} // namespace

// The offscreen and minimal platforms show nothing, so a box there would wait on an answer nobody
// can give.
bool HasInteractiveDisplay() {
    if (!qGuiApp) return false;
    const QString p = QGuiApplication::platformName();
    return p != "offscreen" && p != "minimal";
}

// The order is: the answerer, then the screen, and only when neither applies the stderr log with a
// file answer or the first button. If an answer file is set, the screen is never used, even after
// its lines run out.
int ShowMessageBox(const MessageBoxRequest& request) {
    if (answerer()) return answerer()(request);
    bool haveFile = false;
    auto& answers = fileAnswers(haveFile);
    if (!haveFile && HasInteractiveDisplay()) return showOnScreen(request);
    std::fprintf(stderr, "MessageBox [%s]: %s\n", request.caption.c_str(), request.text.c_str());
    std::fflush(stderr);
    // Each file line answers one box, in file order.
    if (!answers.empty()) {
        std::string word = answers.front();
        answers.erase(answers.begin());
        return answerFromWord(word, request.buttons);
    }
    return firstButton(request.buttons);
}

void SetMessageBoxAnswerer(std::function<int(const MessageBoxRequest&)> f) {
    answerer() = std::move(f);
}

} // namespace kst

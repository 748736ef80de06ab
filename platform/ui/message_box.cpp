// Message boxes through one answerable road. See message_box.h.
#include "ui/message_box.h"

#include <QGuiApplication>
#include <QMessageBox>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <vector>

namespace bvs::ui {
namespace {

// A function-local static, so the answerer exists at first use whatever the order of static
// initialisation. An empty function means none is installed, and ShowMessageBox tests that before
// anything else.
std::function<int(const MessageBoxRequest&)>& answerer() {
    static std::function<int(const MessageBoxRequest&)> f;
    return f;
}

// The prompt counterpart of answerer(). AnswerPromptWithoutScreen hands it only the caption, never
// the text.
std::function<std::optional<std::string>(const std::string&)>& promptAnswerer() {
    static std::function<std::optional<std::string>(const std::string&)> f;
    return f;
}

/// The answers of the answer file, read once, handed out in order; nullptr without a file.
std::deque<std::string>* fileAnswers() {
    // `loaded` makes the environment variable be read at the first call only, so later changes to
    // KST_MSGBOX_ANSWERS are not seen. `present` stays true for a named file that cannot be opened
    // or is empty: boxes are then still kept off the screen and take their defaults.
    static bool loaded = false, present = false;
    static std::deque<std::string> answers;
    if (!loaded) {
        loaded = true;
        if (const char* name = std::getenv("KST_MSGBOX_ANSWERS"); name && *name) {
            present = true;
            std::ifstream in(name);
            std::string line;
            while (std::getline(in, line)) {
                // A trailing carriage return is stripped, so a file with CRLF line ends gives the
                // same words. Empty lines are kept and each still uses up one box, which
                // answerFromWord turns into the default answer.
                if (!line.empty() && line.back() == '\r') line.pop_back();
                answers.push_back(line);
            }
        }
    }
    return present ? &answers : nullptr;
}

/// The answer codes of the buttons, in the order the box shows them.
std::vector<int> answersOf(MsgButtons b) {
    // defaultButton counts in this order; for example, YesNoCancel with defaultButton 2 gives
    // IDCANCEL.
    switch (b) {
    case MsgButtons::Ok:
        return {IDOK};
    case MsgButtons::OkCancel:
        return {IDOK, IDCANCEL};
    case MsgButtons::YesNo:
        return {IDYES, IDNO};
    case MsgButtons::YesNoCancel:
        return {IDYES, IDNO, IDCANCEL};
    case MsgButtons::RetryCancel:
        return {IDRETRY, IDCANCEL};
    case MsgButtons::AbortRetryIgnore:
        return {IDABORT, IDRETRY, IDIGNORE};
    }
    return {IDOK};
}

// The word is lowered in place, so "Yes", "YES" and "yes" all give IDYES. It is not checked
// against the box's buttons: "retry" answers an OkCancel box with IDRETRY. Any other word gives
// the default.
int answerFromWord(std::string word, const MessageBoxRequest& request) {
    for (char& c : word)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (word == "ok") return IDOK;
    if (word == "cancel") return IDCANCEL;
    if (word == "yes") return IDYES;
    if (word == "no") return IDNO;
    if (word == "retry") return IDRETRY;
    if (word == "abort") return IDABORT;
    if (word == "ignore") return IDIGNORE;
    return DefaultAnswer(request);
}

// Unknown codes map to Ok, as in the fallback below.
QMessageBox::StandardButton standardButton(int answer) {
    using B = QMessageBox::StandardButton;
    switch (answer) {
    case IDOK:
        return B::Ok;
    case IDCANCEL:
        return B::Cancel;
    case IDABORT:
        return B::Abort;
    case IDRETRY:
        return B::Retry;
    case IDIGNORE:
        return B::Ignore;
    case IDYES:
        return B::Yes;
    case IDNO:
        return B::No;
    }
    return B::Ok;
}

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
    QMessageBox::StandardButtons buttons;
    // The buttons come from the same answersOf list that the answered road uses, so both roads
    // know the same set of answers.
    for (int answer : answersOf(r.buttons))
        buttons |= standardButton(answer);
    box.setStandardButtons(buttons);
    box.setDefaultButton(standardButton(DefaultAnswer(r)));
    const int clicked = box.exec();
    // exec() returns the clicked StandardButton's value, which is mapped back by searching the
    // box's own answers.
    for (int answer : answersOf(r.buttons))
        if (clicked == standardButton(answer)) return answer;
    return IDCANCEL; // closed without a button
}

} // namespace

// answersOf never returns an empty list, so front() is always valid. For example, YesNo with
// defaultButton 5 (index 5 is not below 2) or with -1 gives IDYES.
int DefaultAnswer(const MessageBoxRequest& request) {
    const auto answers = answersOf(request.buttons);
    const auto index = static_cast<size_t>(request.defaultButton);
    return request.defaultButton >= 0 && index < answers.size() ? answers[index] : answers.front();
}

bool HasInteractiveDisplay() {
    // With no QGuiApplication at all, as in a console run, qGuiApp is null.
    if (!qGuiApp) return false;
    const QString p = QGuiApplication::platformName();
    return p != "offscreen" && p != "minimal";
}

// An installed answerer wins outright and writes nothing. A named answer file keeps the box off
// the screen even when a display exists. Without the screen, the box is echoed and flushed to
// stderr first, so the echo comes before any later output.
int ShowMessageBox(const MessageBoxRequest& request) {
    if (answerer()) return answerer()(request);
    auto* answers = fileAnswers();
    if (!answers && HasInteractiveDisplay()) return showOnScreen(request);
    std::fprintf(stderr, "MessageBox [%s]: %s\n", request.caption.c_str(), request.text.c_str());
    std::fflush(stderr);
    if (answers && !answers->empty()) {
        // Each line is moved out and popped, so each line answers exactly one box. Boxes and
        // prompts draw from this one queue in the order they are asked.
        std::string word = std::move(answers->front());
        answers->pop_front();
        return answerFromWord(std::move(word), request);
    }
    return DefaultAnswer(request);
}

void SetMessageBoxAnswerer(std::function<int(const MessageBoxRequest&)> f) {
    answerer() = std::move(f);
}

bool PromptsAnsweredWithoutScreen() {
    // Only the prompt answerer counts here. An installed message-box answerer does not keep
    // prompts off the screen.
    return promptAnswerer() || fileAnswers() || !HasInteractiveDisplay();
}

std::optional<std::string> AnswerPromptWithoutScreen(const std::string& caption,
                                                     const std::string& text) {
    // An installed prompt answerer gets only the caption, and nothing is echoed.
    if (promptAnswerer()) return promptAnswerer()(caption);
    std::fprintf(stderr, "Prompt [%s]: %s\n", caption.c_str(), text.c_str());
    std::fflush(stderr);
    auto* answers = fileAnswers();
    // Both "no file" and "file used up" give nullopt, and the caller then takes the form's
    // default.
    if (!answers || answers->empty()) return std::nullopt;
    std::string line = std::move(answers->front());
    answers->pop_front();
    return line;
}

void SetPromptAnswerer(std::function<std::optional<std::string>(const std::string&)> f) {
    promptAnswerer() = std::move(f);
}

} // namespace bvs::ui

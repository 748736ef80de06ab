// The one road by which the Qt programs (the administration program and the setup engine) show a
// message box, so that tests and runs without a screen can answer it.
//
// A box is shown on screen only when the program runs with a real display. Otherwise (no
// display, or Qt's offscreen or minimal platform) the box is written to standard error as
// "MessageBox [caption]: text" and answered without a screen: by the next line of the answer
// file named by KST_MSGBOX_ANSWERS (words OK, Cancel, Yes, No, Retry, Abort, Ignore), else by
// the box's default button, the one Enter would press on screen. An answer file also answers
// boxes when a display is present. Tests that run in-process may install an answerer of their
// own.
#pragma once

#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace bvs::ui {

enum class MsgIcon { None, Stop, Warning, Information, Question };
enum class MsgButtons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel, AbortRetryIgnore };

/// The Windows answer codes.
enum MsgAnswer : int {
    IDOK = 1,
    IDCANCEL = 2,
    IDABORT = 3,
    IDRETRY = 4,
    IDIGNORE = 5,
    IDYES = 6,
    IDNO = 7
};

struct MessageBoxRequest {
    std::string text;
    std::string caption;
    MsgIcon icon = MsgIcon::None;
    MsgButtons buttons = MsgButtons::Ok;
    QWidget* owner = nullptr; ///< the owner window, or none
    /// Which button is the default, counted from 0 in the order the buttons are named (for
    /// YesNo, 1 is No); out of range counts as 0.
    int defaultButton = 0;
};

/// Shows (or answers) a message box and gives the answer code.
int ShowMessageBox(const MessageBoxRequest& request);

/// The answer code of the request's default button.
int DefaultAnswer(const MessageBoxRequest& request);

/// Installs an answerer that takes every box in this process; an empty function removes it.
void SetMessageBoxAnswerer(std::function<int(const MessageBoxRequest&)> answerer);

/// True when windows appear on a real display (not offscreen, not minimal, not without Qt).
bool HasInteractiveDisplay();

// Prompts: forms that are not message boxes but ask the same way (a retry prompt with a choice
// of radio buttons, say). They follow the same road: without a real display, or whenever an
// answer file or answerer is present, they are not shown but written to standard error as
// "Prompt [caption]: text" and answered by the next line of the answer file, a line of words
// that the form reads (its button and its choices); with no line left the form takes its
// default.

/// Whether prompts are answered without being shown (see above).
bool PromptsAnsweredWithoutScreen();
/// The answer line for a prompt that is not shown; nullopt when no line is left.
std::optional<std::string> AnswerPromptWithoutScreen(const std::string& caption,
                                                     const std::string& text);
/// Installs an answerer that takes every prompt in this process (nullopt: the default); an empty
/// function removes it.
void SetPromptAnswerer(std::function<std::optional<std::string>(const std::string& caption)> f);

} // namespace bvs::ui

// The language choice at the start of a run: a small form "Select Setup Language" whose list
// offers the languages the setup carries translations for, with the user's language chosen
// first. OK runs the setup in the chosen language, Cancel ends it before its first statement.
#pragma once

#include <QWidget>

#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;

namespace kst {

class TSetLanguage : public QWidget {
  public:
    TSetLanguage();

    QLabel* Label1;       ///< the prompt
    QComboBox* LangCombo; ///< the languages offered
    QPushButton* BitBtn1; ///< OK (the default button)
    QPushButton* BitBtn2; ///< Cancel
    QLabel* Image2;       ///< the picture of systems older than XP (hidden)
    QLabel* Image1;       ///< the picture of current systems
    int ModalResult = 0;  ///< 1 after OK, 2 after Cancel; 0 while the form waits

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
};

/// Shows the language choice and waits for it: the languages in the order given, `preselected`
/// chosen first. Gives the chosen language, or nothing after Cancel. Answered by the scripted
/// user as the dialog "SetLanguage"; a run whose dialogs nobody can answer is cancelled here.
std::optional<std::string> ChooseSetupLanguage(const std::vector<std::string>& languages,
                                               const std::string& preselected);

} // namespace kst

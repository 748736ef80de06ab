// The folder browser of the engine ("Browse For Folder"): the folder tree of the machine's drives
// (C:\, D:\ ...), opened as the user goes down it, never the host's file system. It opens at a
// given folder (its deepest existing part) and hands back the chosen folder as a Windows path
// ("C:\Program Files\bvsweb", a drive's root as "C:\").
#pragma once

#include <QWidget>

#include <functional>
#include <string>

class QLabel;
class QPushButton;

namespace kst {

class ShellTreeView;

class FolderBrowser : public QWidget {
  public:
    /// A browser owned by `owner` (may be null) with `prompt` above the tree, opened at
    /// `startFolder` (nothing chosen when not even its drive exists).
    FolderBrowser(QWidget* owner, const std::string& prompt, const std::string& startFolder);

    QLabel* Prompt;         ///< the prompt
    ShellTreeView* Folders; ///< the folder tree of the machine's drives
    QPushButton* Ok;        ///< OK (the default button)
    QPushButton* Cancel;    ///< Cancel
    int ModalResult = 0;    ///< 1 after OK, 2 after Cancel; 0 while the browser waits

    /// The chosen folder; empty when none is.
    std::string Chosen() const;

  protected:
    void closeEvent(QCloseEvent* event) override;
};

/// Shows a folder browser (see FolderBrowser) and waits for OK or Cancel; `answer`, when given,
/// runs once the browser is on screen (the scripted user). True with the chosen folder in
/// `chosen` after OK with a folder chosen; false after Cancel.
bool BrowseFolderDialog(QWidget* owner, const std::string& prompt, const std::string& startFolder,
                        std::string& chosen,
                        const std::function<void(FolderBrowser&)>& answer = {});

} // namespace kst

// The content controls of the dialogs: the HTML viewer, which shows local pages (the support
// folder's start page and what its links lead to) and reports clicked links and page refreshes
// to the form; the rich-text box, which shows RTF through the engine's own reader; and the
// billboard, which plays an animation.
//
// The HTML viewer runs no scripts and loads nothing from the network: it shows local files only.
// Links to programs, sounds and mail or web addresses go through ShellActions, which tests
// replace.
#pragma once

#include <QFrame>
#include <QTextBrowser>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QLabel;
class QMovie;
class QTextEdit;

namespace kst {

/// What the engine does with a link clicked in an HTML page.
struct LinkAction {
    enum Kind {
        Viewer,  ///< the viewer follows it
        Sound,   ///< a sound file, played without waiting
        Program, ///< a program, started with the parameters
        Shell,   ///< a mail or web address, opened by the desktop
    } kind = Viewer;
    std::string file;       ///< a local link's file part
    std::string parameters; ///< a local link's parameters
};
/// Sorts a link: a local file (no scheme, a drive letter, or "file:") is split into file and
/// parameters at its first blank, else at its first "?", and acted on by its extension (.wav,
/// .exe); "mailto:" and "http:" go to the desktop; everything else to the viewer.
LinkAction ClassifyLink(std::string_view link);

/// The refresh a page asks for in <meta http-equiv="refresh" content="N; url=target">: the
/// delay in seconds and the target as written; nothing when the page asks for none.
std::optional<std::pair<int, std::string>> FindMetaRefresh(std::string_view html);
/// The support file a refresh target names: "%XX" escapes decoded, a "file://" prefix dropped,
/// "|" read as ":" and "/" as "\", then taken below the support folder; nothing when that file
/// does not exist or lies outside the support folder.
std::optional<std::string> MetaRefreshFile(std::string_view target,
                                           const std::string& supportFolder);

/// How the dialogs start programs, play sounds and open addresses; tests install recorders.
struct ShellActions {
    /// Opens a mail or web address with the desktop's default program.
    std::function<void(const std::string& address)> openAddress;
    /// Starts a program (a host path) with its parameters, without waiting for it.
    std::function<void(const std::string& program, const std::string& parameters)> startProgram;
    /// Plays a sound file (a host path) without waiting for it.
    std::function<void(const std::string& file)> playSound;
};
/// Replaces the shell actions; empty members go back to the desktop's.
void SetShellActions(ShellActions actions);
/// The shell actions in use.
const ShellActions& Shell();

/// The HTML viewer.
class HtmlView : public QTextBrowser {
  public:
    explicit HtmlView(QWidget* parent);
    /// Shows a page file (Windows path text or a host path).
    void LoadPage(const std::string& path);
    /// Shows a plain text instead of a page.
    void ShowText(const std::string& text);
    /// The page shown (Windows path text); empty when none.
    std::string CurrentPage() const;
    /// The host path of a file named relative to the page shown.
    std::string Resolve(const std::string& file) const;
    /// The viewer follows a link, relative to the page shown.
    void Follow(const std::string& link);

    /// A link was clicked; true when it was handled (else the viewer follows it).
    std::function<bool(const std::string& link)> HotSpotClicked;
    /// A page that was loaded asks to be replaced after a delay.
    std::function<void(int seconds, const std::string& target)> MetaRefreshed;

  private:
    void pageLoaded();
};

/// Shows a text in a rich-text box: rich text through the reader, anything else as plain text.
void ShowRichText(QTextEdit& edit, std::string_view text);

/// The billboard: a panel without bevels that plays an animation, or shows its caption.
class FlashFrameView : public QFrame {
  public:
    explicit FlashFrameView(QWidget* parent);
    ~FlashFrameView() override;
    const QString& Caption() const { return caption_; }
    void SetCaption(const QString& caption);

    bool AutoSize = false;         ///< the panel takes the animation's frame size
    bool AutoRegisterFlash = true; ///< kept for the dialog files; nothing is registered
    bool AutoScale = true;         ///< the animation fills the panel
    bool Loop = false;             ///< the animation repeats

    /// Loads an animation (a host path), sized as the flags say; false, with the caption
    /// "Unable to play Flash movie", when it cannot be played.
    bool PlayMovie(const std::string& hostPath);
    void StartMovie();
    /// Stops the animation and drops it: the next showing starts from its first frame.
    void StopMovie();
    /// The animation playing; null when none.
    QMovie* Movie() const { return movie_.get(); }
    /// The label that shows it.
    QLabel* Player() const { return player_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void place();
    QString caption_;
    QLabel* player_;
    std::unique_ptr<QMovie> movie_;
};

} // namespace kst

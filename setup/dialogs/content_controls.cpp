// The content controls (see content_controls.h).
#include "dialogs/content_controls.h"

#include "dialogs/control_parts.h"
#include "dialogs/rtf_reader.h"
#include "dialogs/sound_player.h"
#include "machine/machine.h"
#include "system/file_system.h"
#include "system/run_program.h"
#include "text/messages.h"
#include "text/text_helpers.h"

#include <QDesktopServices>
#include <QFile>
#include <QLabel>
#include <QMetaObject>
#include <QMovie>
#include <QPainter>
#include <QTextCursor>
#include <QTextEdit>
#include <QUrl>

#include <cctype>
#include <regex>

namespace kst {
namespace {

// The value of one hexadecimal digit, in either case, or -1 for any other character: '7' gives 7,
// 'b' gives 11.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

/// "%XX" escapes decoded from the second character on; the first that is not one stops it.
std::string decodeEscapes(std::string_view text) {
    // The first character is copied as it stands, so a '%' at the very start is never decoded:
    // "%41" stays "%41".
    std::string out(text.substr(0, 1));
    for (size_t i = 1; i < text.size(); ++i) {
        // A '%' needs two more characters after it; one nearer the end is copied as plain text.
        // For "a%41b", 4 * 16 + 1 = 65 is written as one character and i skips past the two
        // digits.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
            // A bad escape ends the decoding: the rest is copied unchanged, so "a%zz%41" comes
            // back whole.
            if (hi < 0 || lo < 0) {
                out += text.substr(i);
                break;
            }
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// One function-local store, made on first use, is shared by SetShellActions and Shell.
ShellActions& shellActions() {
    static ShellActions actions;
    return actions;
}

ShellActions desktopActions() {
    ShellActions a;
    a.openAddress = [](const std::string& address) {
        QDesktopServices::openUrl(QUrl(qstr(address)));
    };
    a.startProgram = [](const std::string& program, const std::string& parameters) {
        StartProgram(program, parameters, true); // it runs on, reaped when it ends
    };
    a.playSound = PlaySoundFile;
    return a;
}

} // namespace

// ---- links and refreshes

LinkAction ClassifyLink(std::string_view link) {
    // The kind stays Viewer unless a case below changes it.
    LinkAction action;
    const size_t colon = link.find(':');
    const bool local = colon == std::string_view::npos || colon < 2 ||
                       findNoCase(link, "FILE:") != std::string::npos;
    if (local) {
        // Only the first 255 characters are split: "setup.exe /s" gives file "setup.exe" and
        // parameters "/s". Without a blank, "page.htm?x=1" splits at the "?".
        const std::string_view head = link.substr(0, 255);
        size_t split = head.find(' ');
        if (split == std::string_view::npos) split = head.find('?');
        action.file = std::string(head.substr(0, split));
        if (split != std::string_view::npos)
            action.parameters = std::string(head.substr(split + 1));
        // The extension is compared upper-cased, so ".Wav" is a sound; any other extension leaves
        // a local link with the viewer.
        const std::string ext = upperCase(ExtractFileExtNoDot(action.file));
        if (ext == "WAV") action.kind = LinkAction::Sound;
        if (ext == "EXE") action.kind = LinkAction::Program;
    } else if (findNoCase(link, "MAILTO:") != std::string::npos ||
               findNoCase(link, "HTTP:") != std::string::npos) {
        action.kind = LinkAction::Shell;
    }
    return action;
}

std::optional<std::pair<int, std::string>> FindMetaRefresh(std::string_view html) {
    // The patterns are static, so they are compiled only once.
    static const std::regex meta(R"(<meta\b[^>]*>)", std::regex::icase);
    static const std::regex equiv(R"(http-equiv\s*=\s*["']?refresh\b)", std::regex::icase);
    static const std::regex content(R"x(content\s*=\s*("([^"]*)"|'([^']*)'))x", std::regex::icase);
    static const std::regex parts(R"x(^\s*(\d+)\s*(;\s*(url\s*=\s*)?['"]?([^'"]*)['"]?)?\s*$)x",
                                  std::regex::icase);
    const std::string text(html);
    // The meta tags are tried in page order. The first with a refresh http-equiv and a content
    // value that fits the pattern wins; the others are skipped.
    for (auto it = std::sregex_iterator(text.begin(), text.end(), meta);
         it != std::sregex_iterator(); ++it) {
        const std::string tag = it->str();
        std::smatch c, p;
        if (!std::regex_search(tag, equiv) || !std::regex_search(tag, c, content)) continue;
        // Group 2 holds a double-quoted value, group 3 a single-quoted one.
        const std::string value = c[2].matched ? c[2].str() : c[3].str();
        if (!std::regex_match(value, p, parts)) continue;
        // Only the first six digits are converted, so stoi cannot overflow. "5; url=next.htm"
        // gives (5, "next.htm"), and a bare "0" gives (0, "") because group 4 is then empty.
        return std::make_pair(std::stoi(p[1].str().substr(0, 6)), p[4].str());
    }
    return std::nullopt;
}

std::optional<std::string> MetaRefreshFile(std::string_view target,
                                           const std::string& supportFolder) {
    std::string name = decodeEscapes(target);
    if (name.find('/') != std::string::npos) {
        size_t at = findNoCase(name, "file:///");
        if (at != std::string::npos)
            name.erase(at, 8);
        else if ((at = findNoCase(name, "file://")) != std::string::npos)
            name.erase(at, 7);
        name = replaceAll(replaceAll(name, "|", ":"), "/", "\\");
    }
    // The name is always appended below the support folder, even when it carries a drive.
    const std::string full = AddBackslash(supportFolder) + name;
    if (!FileExistsAnsi(full)) return std::nullopt;
    // Only the support folder's own pages: a target that climbs out of it is refused.
    const auto folder = toHostPath(supportFolder).lexically_normal();
    const auto file = toHostPath(full).lexically_normal();
    // The normalized paths are compared element by element. Every element of the folder must
    // match, except an empty last one from a trailing separator. For the folder "S/sup", a target
    // "../x.htm" normalizes to "S/x.htm"; it mismatches at "sup" and is refused.
    const auto [end, rest] = std::mismatch(folder.begin(), folder.end(), file.begin(), file.end());
    if (end != folder.end() && !end->empty()) return std::nullopt;
    return full;
}

void SetShellActions(ShellActions actions) {
    // A fresh set of desktop actions is built on each call, only to fill the members left empty.
    const ShellActions desktop = desktopActions();
    if (!actions.openAddress) actions.openAddress = desktop.openAddress;
    if (!actions.startProgram) actions.startProgram = desktop.startProgram;
    if (!actions.playSound) actions.playSound = desktop.playSound;
    shellActions() = std::move(actions);
}

const ShellActions& Shell() {
    // An empty openAddress means nothing was installed yet. SetShellActions always fills it, so
    // the desktop actions are installed only on the first call.
    if (!shellActions().openAddress) SetShellActions({});
    return shellActions();
}

// ---- HTML viewer

HtmlView::HtmlView(QWidget* parent) : QTextBrowser(parent) {
    // The browser follows no link by itself: every click reaches the handler below.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    QObject::connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
        const std::string link = url.toString().toStdString();
        // The form's handler comes first; with no handler, or one that declines the link, the
        // viewer follows it.
        if (!HotSpotClicked || !HotSpotClicked(link)) Follow(link);
    });
}

void HtmlView::LoadPage(const std::string& path) {
    const QUrl url = QUrl::fromLocalFile(qstr(toHostPath(path).string()));
    // Asking for the page already shown reloads it, so its file is read afresh.
    if (url == source())
        reload();
    else
        setSource(url);
    // Each load, and each Follow, checks the new page for a refresh request.
    pageLoaded();
}

void HtmlView::ShowText(const std::string& text) {
    // Clearing the source makes CurrentPage empty, and pageLoaded and Resolve then see no local
    // page.
    setSource(QUrl());
    setPlainText(qstr(text));
}

std::string HtmlView::CurrentPage() const {
    const QString file = source().toLocalFile();
    return file.isEmpty() ? std::string() : toEnginePath(file.toStdString());
}

std::string HtmlView::Resolve(const std::string& file) const {
    // Windows path text stands for itself; anything else is relative to the page.
    if ((file.size() >= 2 && file[1] == ':') || file.rfind("\\\\", 0) == 0) {
        try {
            return toHostPath(file).string();
        } catch (const bvs::machine::PathOutsideDrive&) {
            return {}; // a link that leads outside the machine names nothing to start
        }
    }
    // Backslashes become slashes so the name resolves against the page's URL. A result that is not
    // a local file returns the input unchanged.
    const QUrl url = source().resolved(QUrl(qstr(replaceAll(file, "\\", "/"))));
    return url.isLocalFile() ? url.toLocalFile().toStdString() : file;
}

void HtmlView::Follow(const std::string& link) {
    setSource(source().resolved(QUrl(qstr(link))));
    pageLoaded();
}

void HtmlView::pageLoaded() {
    // Nothing is read without a handler or for a non-local source. At most 1 << 20 = 1048576 bytes
    // are searched.
    if (!MetaRefreshed || !source().isLocalFile()) return;
    QFile page(source().toLocalFile());
    if (!page.open(QIODevice::ReadOnly)) return;
    if (const auto refresh = FindMetaRefresh(page.read(1 << 20).toStdString()))
        MetaRefreshed(refresh->first, refresh->second);
}

// ---- rich text

void ShowRichText(QTextEdit& edit, std::string_view text) {
    if (!IsRtf(text)) {
        edit.setPlainText(qstr(text));
        return;
    }
    // The box is emptied and rebuilt run by run with each run's own format.
    edit.clear();
    QTextCursor cursor(edit.document());
    bool first = true;
    for (const RtfParagraph& paragraph : ReadRtf(text)) {
        // A block is opened only between paragraphs, so the text does not start with an empty
        // line.
        if (!first) cursor.insertBlock();
        first = false;
        for (const RtfRun& run : paragraph.runs) {
            QTextCharFormat format;
            format.setFontWeight(run.bold ? QFont::Bold : QFont::Normal);
            format.setFontItalic(run.italic);
            format.setFontUnderline(run.underline);
            // Sizes come in half points: 24 gives 12 pt.
            format.setFontPointSize(run.halfPoints / 2.0);
            cursor.insertText(qstr(run.text), format);
        }
    }
    // The cursor goes back to the start, so the view opens at the top.
    edit.moveCursor(QTextCursor::Start);
}

// ---- billboard

FlashFrameView::FlashFrameView(QWidget* parent) : QFrame(parent) {
    setFrameStyle(QFrame::NoFrame); // a panel without bevels
    // The label is a child of the panel, hidden until an animation plays.
    player_ = new QLabel(this);
    player_->hide();
}

FlashFrameView::~FlashFrameView() {
    // The movie is freed with the members, before the base class deletes the child label, so the
    // label lets go of it first.
    player_->setMovie(nullptr);
}

void FlashFrameView::SetCaption(const QString& caption) {
    caption_ = caption;
    update();
}

bool FlashFrameView::PlayMovie(const std::string& hostPath) {
    // Any earlier animation is dropped, and its label detached, before the new one loads.
    StopMovie();
    auto movie = std::make_unique<QMovie>(qstr(hostPath));
    // Read by content: whatever animation (or picture) the image plug-ins know; Flash is none.
    if (!movie->isValid() || !movie->jumpToFrame(0)) {
        // A failed load leaves no movie, so paintEvent shows this caption instead.
        SetCaption(qstr(StubMessage(65)));
        return false;
    }
    movie_ = std::move(movie);
    const QSize frame = movie_->currentImage().size();
    // The panel resizes to the first frame before scaling, so AutoScale then uses the new size.
    if (AutoSize && !frame.isEmpty()) resize(frame);
    if (AutoScale) {
        movie_->setScaledSize(size());
    }
    player_->setMovie(movie_.get());
    place();
    player_->show();
    // One pass unless it loops: the last frame stays.
    QObject::connect(movie_.get(), &QMovie::frameChanged, this, [this](int frame) {
        // The stop is queued, so it runs after the movie's frameChanged signal has returned rather
        // than inside it.
        if (!Loop && movie_ && frame == movie_->frameCount() - 1)
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (movie_) movie_->stop();
                },
                Qt::QueuedConnection);
    });
    QObject::connect(movie_.get(), &QMovie::finished, this, [this] {
        // With Loop, a finished pass starts again from the beginning.
        if (Loop && movie_) movie_->start();
    });
    return true;
}

void FlashFrameView::StartMovie() {
    if (movie_) movie_->start();
}

void FlashFrameView::StopMovie() {
    // The order matters: stop, detach the label, hide it, then free the movie, so the label never
    // holds a freed movie.
    if (!movie_) return;
    movie_->stop();
    player_->setMovie(nullptr);
    player_->hide();
    movie_.reset();
}

void FlashFrameView::place() {
    if (!movie_) return;
    if (AutoScale) {
        player_->setGeometry(rect());
        movie_->setScaledSize(size());
    } else {
        // The animation's own size at the top left corner.
        const QSize frame = movie_->currentImage().size();
        // The label is two pixels smaller each way, at least 0: a 100 x 50 frame gives a 98 x 48
        // label.
        player_->setGeometry(0, 0, std::max(0, frame.width() - 2), std::max(0, frame.height() - 2));
    }
}

void FlashFrameView::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    // The caption is painted only while no animation is loaded.
    if (caption_.isEmpty() || movie_) return;
    QPainter p(this);
    // Centered and wrapped, with a 2-pixel margin left and right.
    p.drawText(contentsRect().adjusted(2, 0, -2, 0), Qt::AlignCenter | Qt::TextWordWrap, caption_);
}

void FlashFrameView::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    // Each resize lays the label out again, rescaling the animation under AutoScale.
    place();
}

// ---- as controls of a dialog

QWidget* DialogControl::buildContent(QWidget* parent) {
    using C = ControlClass;
    // Only the HTML viewer and the billboard get a widget here; VistaGlass and every other class
    // get null.
    switch (class_) {
    case C::HTMLViewer: {
        auto* h = new HtmlView(parent);
        // The form's handler may set d.handled; that value decides whether the viewer follows the
        // link.
        h->HotSpotClicked = [this](const std::string& link) {
            EventDetail d;
            d.link = link;
            Fire(ControlEvent::HotSpotClick, d);
            return d.handled;
        };
        // The viewer does not follow a refresh itself: the target and delay go to the form as an
        // event.
        h->MetaRefreshed = [this](int seconds, const std::string& target) {
            EventDetail d;
            d.link = target;
            d.delay = seconds;
            Fire(ControlEvent::MetaRefresh, d);
        };
        return h;
    }
    case C::FlashFrame:
        return new FlashFrameView(parent);
    case C::VistaGlass:
        return nullptr;
    default:
        break;
    }
    return nullptr;
}

std::optional<std::string> DialogControl::readContent(const std::string& p) const {
    QWidget* w = widget_;
    // These properties are read only from a billboard; nullopt for any other name or control.
    if (auto* frame = dynamic_cast<FlashFrameView*>(w)) {
        if (p == "AUTOSIZE") return BoolText(frame->AutoSize);
        if (p == "AUTOSCALE") return BoolText(frame->AutoScale);
        if (p == "AUTOREGISTERFLASH") return BoolText(frame->AutoRegisterFlash);
        if (p == "LOOP") return BoolText(frame->Loop);
    }
    return std::nullopt;
}

std::optional<WriteResult> DialogControl::writeContent(const std::string& p,
                                                       std::string_view value) {
    QWidget* w = widget_;
    const std::string v(value);

    if (auto* frame = dynamic_cast<FlashFrameView*>(w)) {
        // The property name picks the flag, and WriteBool parses the value and sets it through the
        // pointer.
        bool* flag = p == "AUTOSIZE"            ? &frame->AutoSize
                     : p == "AUTOSCALE"         ? &frame->AutoScale
                     : p == "AUTOREGISTERFLASH" ? &frame->AutoRegisterFlash
                     : p == "LOOP"              ? &frame->Loop
                                                : nullptr;
        if (flag) return WriteBool(value, [&](bool b) { *flag = b; });
    }
    if (auto* html = dynamic_cast<HtmlView*>(w);
        html && (p == "DEFFONTNAME" || p == "DEFFONTSIZE")) {
        QFont font = html->document()->defaultFont();
        if (p == "DEFFONTNAME") {
            font.setFamily(FontFamilyFor(v));
        } else {
            const auto size = toInt(value);
            // A value that is not a number, or not above 0, is refused and leaves the font
            // unchanged.
            if (!size || *size <= 0) return WriteResult::BadValue;
            font.setPointSize(*size);
        }
        html->document()->setDefaultFont(font);
        // The value is also stored as written under the property name.
        state_->stored[p] = v;
        return WriteResult::Done;
    }

    // Nullopt for any other property or control.
    return std::nullopt;
}

} // namespace kst

// The content controls in process: what happens to links clicked in an HTML page, page
// refreshes, the start page, a rich-text read-me shown formatted, and the billboard's animation
// with its sizing, single pass and placeholder texts.
#include "dialog_fixture.h"
#include "dialogs/content_controls.h"
#include "state/setup_log.h"
#include "gif_writer.h"

#include <QLabel>
#include <QMovie>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>

using namespace bvs::test;
using namespace kst;

namespace {

// Form text for a page with a 400 by 250 HTML viewer above a Next button; the viewer tests load it
// and then call PrepareDialog so the viewer opens its start page.
const std::string kViewerPage = R"(object Pages
  ClientWidth = 400
  ClientHeight = 300
  object Viewer: THTMLViewer
    Width = 400
    Height = 250
    Tag = 1
  end
  object Next: TButton
    Top = 260
    Tag = 1
  end
end
)";

// Builds a minimal page, with `head` placed after the title so a test can add a meta refresh tag;
// for example html("Two", "second") gives
// "<html><head><title>Two</title></head><body>second</body></html>".
std::string html(const std::string& title, const std::string& body, const std::string& head = "") {
    return "<html><head><title>" + title + "</title>" + head + "</head><body>" + body +
           "</body></html>";
}

} // namespace

// ClassifyLink splits a link into its kind, file and parameters: a space or a '?' ends a program's
// file, extensions match in any case, and mailto, http, ftp and https links leave the file and
// parameters empty.
TEST(HtmlLinks, EachKindOfLinkHasItsRoad) {
    struct Case {
        const char* link;
        LinkAction::Kind kind;
        const char* file;
        const char* parameters;
    };
    const Case cases[] = {
        {"readme.txt", LinkAction::Viewer, "readme.txt", ""},
        {"setup.exe /x /y", LinkAction::Program, "setup.exe", "/x /y"},
        {"tools\\SETUP.EXE?quiet", LinkAction::Program, "tools\\SETUP.EXE", "quiet"},
        {"C:\\Media\\chime.WAV", LinkAction::Sound, "C:\\Media\\chime.WAV", ""},
        {"file:///C:/tools/run.exe", LinkAction::Program, "file:///C:/tools/run.exe", ""},
        {"mailto:help@example.org", LinkAction::Shell, "", ""},
        {"http://example.org/bvs", LinkAction::Shell, "", ""},
        {"ftp://example.org/x.exe", LinkAction::Viewer, "", ""},
        {"https://example.org", LinkAction::Viewer, "", ""},
    };
    // Each field is checked on its own, with the link streamed into the message so a failure names
    // the row.
    for (const Case& c : cases) {
        const LinkAction a = ClassifyLink(c.link);
        EXPECT_EQ(a.kind, c.kind) << c.link;
        EXPECT_EQ(a.file, c.file) << c.link;
        EXPECT_EQ(a.parameters, c.parameters) << c.link;
    }
}

// FindMetaRefresh returns the delay and target: attribute names match in any case and in either
// order, single quotes and "url=" without a space are accepted, and percent escapes stay encoded.
TEST(HtmlRefresh, TheMetaTagIsRead) {
    EXPECT_EQ(FindMetaRefresh(R"(<META HTTP-EQUIV="Refresh" CONTENT="5; URL=page2.htm">)"),
              std::make_pair(5, std::string("page2.htm")));
    EXPECT_EQ(FindMetaRefresh(R"(<meta content='2;url=a%20b.htm' http-equiv=refresh>)"),
              std::make_pair(2, std::string("a%20b.htm")));
    // A refresh named by `name` rather than `http-equiv` is not recognised, and neither is text
    // with no meta tag.
    EXPECT_EQ(FindMetaRefresh(R"(<meta name="refresh" content="5; url=x">)"), std::nullopt);
    EXPECT_EQ(FindMetaRefresh("<p>no refresh</p>"), std::nullopt);
}

class ContentControls : public DialogFixture {
  protected:
    // The shell actions set by a test capture that test's locals by reference, so they are cleared
    // before the base teardown and outlive nothing.
    void TearDown() override {
        SetShellActions({});
        DialogFixture::TearDown();
    }
    // Tests join this folder directly with a file name, as in folder + "page 2.htm", so it must
    // end with a separator.
    std::string supportFolder() const { return DialogFolder; }
};

TEST_F(ContentControls, RefreshTargetsStayInTheSupportFolder) {
    writeFile(support_ / "page 2.htm", "x");
    writeFile(support_ / "sub" / "p.htm", "x");
    writeFile(machine_->root() / "outside.htm", "x");
    const std::string folder = supportFolder();
    EXPECT_EQ(MetaRefreshFile("page%202.htm", folder), folder + "page 2.htm");
    EXPECT_EQ(MetaRefreshFile("file:///sub/p.htm", folder), folder + "sub\\p.htm");
    EXPECT_EQ(MetaRefreshFile("missing.htm", folder), std::nullopt);
    EXPECT_EQ(MetaRefreshFile("..\\outside.htm", folder), std::nullopt);
    EXPECT_EQ(MetaRefreshFile("%2e%2e/outside.htm", folder), std::nullopt);
}

// The three shell actions record what would have been opened on the desktop, started as a program,
// or played as a sound, so no link reaches the real system.
TEST_F(ContentControls, ClickedLinksGoToTheProgramTheDesktopOrTheViewer) {
    writeFile(support_ / "index.htm", html("Start", "<a href='readme.txt'>read</a>"));
    writeFile(support_ / "readme.txt", "Read me");
    std::vector<std::string> opened, started, played;
    SetShellActions({[&](const std::string& a) { opened.push_back(a); },
                     [&](const std::string& program, const std::string& parameters) {
                         started.push_back(program + "|" + parameters);
                     },
                     [&](const std::string& file) { played.push_back(file); }});
    TPoolTemplate& d = load(kViewerPage);
    PrepareDialog("1");
    auto* view = dynamic_cast<HtmlView*>(control(d, "Viewer").Widget());
    ASSERT_TRUE(view);
    EXPECT_EQ(view->documentTitle(), "Start");
    // Remembered so the test can confirm that links handled outside the viewer do not change the
    // page.
    const std::string start = view->CurrentPage();

    // Two sounds, one program with a parameter, and two desktop links; the second sound shows that
    // the '?' suffix is dropped.
    for (const char* link :
         {"chime.wav", "setup.exe /x", "mailto:a@b", "http://x/y", "sounds/Bell.WAV?loud"})
        emit view->anchorClicked(QUrl(link));
    EXPECT_EQ(opened, (std::vector<std::string>{"mailto:a@b", "http://x/y"}));
    // A program is started by its path taken relative to the support folder, with the text after
    // the space as its parameters.
    EXPECT_EQ(started, std::vector<std::string>{(support_ / "setup.exe").string() + "|/x"});
    // A sound reaches the player by its name taken relative to the page, without its parameters.
    EXPECT_EQ(played, (std::vector<std::string>{(support_ / "chime.wav").string(),
                                                (support_ / "sounds" / "Bell.WAV").string()}));
    EXPECT_EQ(view->CurrentPage(), start); // handled links leave the page as it is
    // A plain text file is a Viewer link, so it replaces the page inside the view.
    emit view->anchorClicked(QUrl("readme.txt"));
    EXPECT_EQ(ExtractFileName(view->CurrentPage()), "readme.txt");
    EXPECT_NE(view->toPlainText().indexOf("Read me"), -1);
    // Any other scheme is the viewer's, which loads nothing from the network.
    emit view->anchorClicked(QUrl("ftp://example.org/x.exe"));
    // The counts are unchanged, which shows the ftp link was neither opened on the desktop nor
    // started.
    EXPECT_EQ(opened.size(), 2u);
    EXPECT_EQ(started.size(), 1u);
}

TEST_F(ContentControls, WithoutASoundDeviceASoundIsNotPlayedAndTheLogSaysWhy) {
    // No sound server is reachable, whatever the machine running the test has.
    ::setenv("PULSE_SERVER", "unix:/nonexistent/pulse/native", 1);
    // The setup log goes to a file in the machine root, which the test reads back afterwards.
    LogFileName = (machine_->root() / "setup.log").string();
    writeFile(support_ / "index.htm", html("Start", "sounds"));
    // The length 16 is passed explicitly because the bytes contain NULs that would otherwise end
    // the string early.
    writeFile(support_ / "chime.wav", std::string("RIFF\x24\0\0\0WAVEfmt ", 16));
    std::vector<std::string> boxes;
    // Any message box is recorded and answered with its default button; the test expects none, so
    // both failures are reported only in the log.
    bvs::ui::SetMessageBoxAnswerer([&](const bvs::ui::MessageBoxRequest& r) {
        boxes.push_back(r.text);
        return r.defaultButton;
    });
    TPoolTemplate& d = load(kViewerPage);
    PrepareDialog("1");
    auto* view = dynamic_cast<HtmlView*>(control(d, "Viewer").Widget());
    ASSERT_TRUE(view);
    emit view->anchorClicked(QUrl("chime.wav"));
    emit view->anchorClicked(QUrl("missing.wav"));
    LogFileName.clear();
    // Each log entry is indented by six spaces and gives the sound's full path and the reason, one
    // for a missing device and one for a missing file.
    EXPECT_EQ(readWideLog(machine_->root() / "setup.log"),
              (std::vector<std::string>{"      The sound " + (support_ / "chime.wav").string() +
                                            " is not played: this machine has no sound device",
                                        "      The sound " + (support_ / "missing.wav").string() +
                                            " is not played: the file does not exist"}));
    EXPECT_TRUE(boxes.empty());
}

// The index page refreshes to two.htm after zero seconds, and the wait of up to 3000 ms lets the
// timer fire; the dialog caption follows the page title.
TEST_F(ContentControls, APageReplacesItselfUnlessTheUserLeftIt) {
    writeFile(support_ / "index.htm",
              html("One", "first", "<meta http-equiv=\"refresh\" content=\"0; url=two.htm\">"));
    writeFile(support_ / "two.htm", html("Two", "second"));
    writeFile(support_ / "three.htm", html("Three", "third"));
    writeFile(support_ / "gone.htm",
              html("Gone", "x", "<meta http-equiv=\"refresh\" content=\"0; url=nothere.htm\">"));
    TPoolTemplate& d = load(kViewerPage);
    PrepareDialog("1");
    auto* view = dynamic_cast<HtmlView*>(control(d, "Viewer").Widget());
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->documentTitle() == "Two"; }, 3000));
    EXPECT_EQ(d.Caption(), "Two");

    // The user follows a link before the timer fires: the new page stays.
    view->LoadPage(supportFolder() + "index.htm");
    ASSERT_TRUE(d.MetaTimer.isActive());
    view->Follow("three.htm");
    QTest::qWait(50);
    EXPECT_EQ(view->documentTitle(), "Three");

    // A refresh to a page the support folder does not hold does nothing.
    view->LoadPage(supportFolder() + "gone.htm");
    EXPECT_FALSE(d.MetaTimer.isActive());
}

// With no index.htm a placeholder is shown; once both files exist and LANGUAGE is German, the
// second PrepareDialog prefers index.German.htm.
TEST_F(ContentControls, StartPageOrItsPlaceholder) {
    TPoolTemplate& d = load(kViewerPage);
    PrepareDialog("1");
    auto* view = dynamic_cast<HtmlView*>(control(d, "Viewer").Widget());
    EXPECT_NE(view->toPlainText().indexOf("Add an index.htm file to your project"), -1);
    writeFile(support_ / "index.German.htm", html("Deutsch", "Willkommen"));
    writeFile(support_ / "index.htm", html("English", "Welcome"));
    SetVariable("LANGUAGE", "German", "test");
    PrepareDialog("1");
    EXPECT_EQ(view->documentTitle(), "Deutsch");
}

// Without a read-me the edit shows a placeholder; readme.txt is then shown as plain text, and once
// readme.rtf also exists it is shown formatted instead.
TEST_F(ContentControls, RichTextReadmeIsShownFormatted) {
    TPoolTemplate& d = load(R"(object Readme
  object Text1: TRichEdit
    Width = 300
    Height = 200
    Tag = 1
  end
  object Next: TButton
    Top = 210
    Tag = 1
  end
end
)");
    auto* edit = qobject_cast<QTextEdit*>(control(d, "Text1").Widget());
    PrepareDialog("1");
    EXPECT_EQ(edit->toPlainText().toStdString(),
              "Add a readme..rtf or readme.rtf, or readme..txt or readme.txt file to your project "
              "as a support file/creative to display it here.");
    writeFile(support_ / "readme.txt", "plain read-me");
    PrepareDialog("1");
    EXPECT_EQ(edit->toPlainText(), "plain read-me");
    writeFile(support_ / "readme.rtf",
              "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}{\\fs32\\b Welcome}\\par "
              "Read {\\i this} first.\\par}");
    PrepareDialog("1");
    EXPECT_TRUE(edit->isReadOnly());
    EXPECT_EQ(edit->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    const QTextBlock first = edit->document()->firstBlock();
    EXPECT_EQ(first.text(), "Welcome");
    EXPECT_EQ(first.begin().fragment().charFormat().fontWeight(), QFont::Bold);
    // RTF gives \fs in half-points, so \fs32 is a 16-point font.
    EXPECT_EQ(first.begin().fragment().charFormat().fontPointSize(), 16.0);
    const QTextBlock second = first.next();
    EXPECT_EQ(second.text(), "Read this first.");
    bool italic = false;
    for (auto it = second.begin(); !it.atEnd(); ++it)
        italic =
            italic || (it.fragment().text() == "this" && it.fragment().charFormat().fontItalic());
    EXPECT_TRUE(italic);
    // Reading "Lines" joins the text blocks with CRLF.
    EXPECT_EQ(control(d, "Text1").Read("Lines"), "Welcome\r\nRead this first.");
}

// The billboard shows a placeholder without movie.swf and an error caption for data Qt cannot
// decode; an animation stored under that name is played once.
TEST_F(ContentControls, BillboardPlaysOncePassAndSizesItself) {
    const std::string page = R"(object Billboard
  ClientWidth = 700
  ClientHeight = 500
  object Movie: TFlashFrame
    Width = 200
    Height = 100
    Tag = 1
    AutoSize = True
    AutoScale = False
  end
end
)";
    TPoolTemplate& d = load(page);
    auto* frame = dynamic_cast<FlashFrameView*>(control(d, "Movie").Widget());
    ASSERT_TRUE(frame);
    PrepareDialog("1");
    EXPECT_EQ(frame->Caption(), "Add a movie.swf file to your project to display it here.");

    // A Flash movie is nothing Qt can play.
    writeFile(support_ / "movie.swf", std::string("FWS\x0A", 4) + std::string(40, '\0'));
    PrepareDialog("1");
    EXPECT_EQ(frame->Caption(), "Unable to play Flash movie");
    EXPECT_EQ(frame->Movie(), nullptr);

    // An animation in the movie's file plays: the frame takes its size, the picture sits at the
    // top left two pixels smaller, and one pass ends on the last frame.
    writeFile(support_ / "movie.swf", animatedGif(550, 400, 3));
    PrepareDialog("1");
    ASSERT_NE(frame->Movie(), nullptr);
    EXPECT_EQ(frame->size(), QSize(550, 400));
    EXPECT_EQ(frame->Player()->geometry(), QRect(0, 0, 548, 398));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return frame->Movie()->state() == QMovie::NotRunning; }, 5000));
    EXPECT_EQ(frame->Movie()->currentFrameNumber(), 2);

    // Released, the dialog drops the animation; shown again it starts from the first frame.
    DetachDialog("1");
    EXPECT_EQ(frame->Movie(), nullptr);
    control(d, "Movie").Write("AutoScale", "True");
    PrepareDialog("1");
    ASSERT_NE(frame->Movie(), nullptr);
    EXPECT_LE(frame->Movie()->currentFrameNumber(), 1);
    EXPECT_EQ(frame->Player()->geometry(), frame->rect());
}

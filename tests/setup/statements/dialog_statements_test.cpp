// "Display Dialog" and "Hide Dialog" as a process: setups built by kstpack with their dialogs in
// the support archive, run under the offscreen platform with a scripted user (answers file) and
// a trace of what each showing displayed; results written to C:\out.txt.
#include "gif_writer.h"
#include "setup_fixture.h"

#include <QImage>

#include <algorithm>
#include <csignal>
#include <map>
#include <set>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

using namespace bvs::test;

namespace {

/// A page with Back, Next and Cancel buttons and what `body` adds.
std::string page(const std::string& name, const std::string& body = "") {
    return "object " + name + "\n  Caption = '" + name + " of $TITLE$'\n" + body +
           "  object Back: TButton\n    Top = 150\n    Tag = 2\n  end\n"
           "  object Next: TButton\n    Left = 80\n    Top = 150\n    Tag = 1\n  end\n"
           "  object Cancel: TButton\n    Left = 160\n    Top = 150\n    Tag = 3\n  end\n"
           "end\n";
}

std::string dialog(const std::string& name, const std::string& result, const std::string& modal,
                   const std::string& condition = "", const std::string& suppress = "") {
    return st("Display Dialog", {name, result, modal, condition, "", suppress});
}

/// The product's own pages, as they ship in data/setup.
std::vector<std::pair<std::string, std::string>> productPages() {
    std::vector<std::pair<std::string, std::string>> files;
    for (const char* name : {"welcome", "destination", "startinstallation", "progress"})
        for (const char* ext : {".dfm", ".dfm.kstf"}) {
            const std::string file = std::string(name) + ext;
            files.emplace_back(file, readFile(fs::path(BVS_SOURCE_DIR) / "data/setup" / file));
        }
    return files;
}

} // namespace

class DialogStatements : public SetupMachine {
  protected:
    void SetUp() override {
        SetupMachine::SetUp();
        answers_ = machine_->root() / "answers.txt";
        trace_ = machine_->root() / "trace.txt";
        ::setenv("KST_DIALOG_TRACE", trace_.c_str(), 1);
        ::unsetenv("KST_DIALOG_ANSWERS");
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    void TearDown() override {
        for (const char* name : {"KST_DIALOG_TRACE", "KST_DIALOG_ANSWERS", "KST_MSGBOX_ANSWERS"})
            ::unsetenv(name);
        SetupMachine::TearDown();
    }

    /// Builds the setup; runs happen with `answers` (none when empty) and `args`.
    void build(const std::string& statements,
               std::vector<std::pair<std::string, std::string>> support,
               const std::string& header = scriptHeader()) {
        for (const auto& [file, text] : std::vector(support))
            if (file.size() > 4 && file.substr(file.size() - 4) == ".dfm")
                support.emplace_back(file + ".kstf", "");
        ASSERT_EQ(pack(header + statements, support).exitCode, 0);
        writeFile(media_ / "setup.msi", "package");
    }
    ProcessResult answered(const std::string& answers, const std::vector<std::string>& args = {}) {
        writeFile(answers_, answers);
        ::setenv("KST_DIALOG_ANSWERS", answers_.c_str(), 1);
        return run(args);
    }
    std::vector<std::string> output() const {
        return lines(readFile(machine_->root() / "drive_c" / "out.txt"));
    }
    /// The SHOW and END lines of the trace.
    std::vector<std::string> showings() const {
        std::vector<std::string> result;
        for (const std::string& l : lines(readFile(trace_)))
            if (l.rfind("SHOW ", 0) == 0 || l.rfind("END ", 0) == 0) result.push_back(l);
        return result;
    }
    /// The trace's line of a control, in the block that `heading` begins.
    std::string traced(const std::string& heading, const std::string& control) const {
        bool in = false;
        for (const std::string& l : lines(readFile(trace_))) {
            if (l.rfind("  ", 0) != 0) in = l == heading;
            if (in && l.rfind("  " + control + " ", 0) == 0) return l;
        }
        return "";
    }

    fs::path answers_, trace_;
};

TEST_F(DialogStatements, WizardOfTheProductPagesGoesForwardAndBack) {
    build(st("Wizard Loop") + dialog("welcome", "WIZRESULT", "TRUE") +
              dialog("destination", "WIZRESULT", "TRUE") +
              dialog("startinstallation", "WIZRESULT", "TRUE") + st("End") +
              out("$WIZRESULT$|$TARGETDIR$|$WINDOWHANDLE$"),
          productPages());
    ProcessResult r = answered("welcome: next\n"
                               "destination: set Folder D:\\Apps\\BVS; next\n"
                               "startinstallation: back\n"
                               "destination: next\n"
                               "startinstallation: next\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(output(), (std::vector<std::string>{"NEXT|D:\\Apps\\BVS|0"}));
    EXPECT_EQ(showings(),
              (std::vector<std::string>{
                  "SHOW welcome modal", "END welcome NEXT", "SHOW destination modal",
                  "END destination NEXT", "SHOW startinstallation modal",
                  "END startinstallation BACK", "SHOW destination modal", "END destination NEXT",
                  "SHOW startinstallation modal", "END startinstallation NEXT"}));
    // The summary showed the chosen folder, the second showing of the destination kept it.
    const std::string trace = readFile(trace_);
    EXPECT_NE(trace.find("Destination folder:\\n      D:\\Apps\\BVS"), std::string::npos) << trace;
    EXPECT_NE(trace.find("Folder TEdit Text=\"D:\\Apps\\BVS\""), std::string::npos) << trace;
    EXPECT_EQ(r.err.find("Dialog ["), std::string::npos) << r.err;
}

TEST_F(DialogStatements, ResultWordsOfTheWaysAPageEnds) {
    const std::string later =
        "  object Later: TButton\n    Left = 240\n    Top = 150\n    Tag = 5\n  end\n";
    build(dialog("Ask", "R", "TRUE") + out("[$R$] $WINDOWHANDLE$") + dialog("Ask", "R", "TRUE") +
              out("[$R$]") + dialog("Ask", "R", "TRUE") + out("[$R$]") +
              dialog("Ask", "R", "TRUE") + out("[$R$]"),
          {{"Ask.dfm", page("Ask", later)}});
    writeFile(machine_->root() / "msgbox.txt", "No\nYes\n");
    ::setenv("KST_MSGBOX_ANSWERS", (machine_->root() / "msgbox.txt").c_str(), 1);
    ProcessResult r = answered("Ask: next\n"
                               "ask: back\n"
                               "ASK: click Later\n"
                               "Ask: cancel; cancel\n");
    ASSERT_EQ(r.exitCode, 12) << r.err; // the run was cancelled
    EXPECT_EQ(output(), (std::vector<std::string>{"[NEXT] 0", "[BACK]", "[LATER]", "[CANCEL]"}));
    // The first cancel was answered No and the page stayed; the second Yes.
    EXPECT_NE(r.err.find("MessageBox [BVS - Kestrane Wizard]: Are you sure you want to cancel?"),
              std::string::npos)
        << r.err;
}

TEST_F(DialogStatements, CancelledWizardGoesOnAfterItsEnd) {
    build(st("Wizard Loop") + dialog("A", "W", "TRUE") + dialog("B", "W", "TRUE") + st("End") +
              out("after $W$ $ABORT$"),
          {{"A.dfm", page("A")}, {"B.dfm", page("B")}});
    writeFile(machine_->root() / "msgbox.txt", "Yes\n");
    ::setenv("KST_MSGBOX_ANSWERS", (machine_->root() / "msgbox.txt").c_str(), 1);
    ProcessResult r = answered("A: next\nB: cancel\n");
    ASSERT_EQ(r.exitCode, 12) << r.err;
    EXPECT_EQ(output(), (std::vector<std::string>{"after CANCEL TRUE"}));
    EXPECT_EQ(showings(), (std::vector<std::string>{"SHOW A modal", "END A NEXT", "SHOW B modal",
                                                    "END B CANCEL"}));
}

TEST_F(DialogStatements, ModelessPagePublishesItsWindowUntilHidden) {
    build(dialog("Progress", "R", "FALSE") + out("$R$ $WINDOWHANDLE$") + st("Hide Dialog") +
              out("$WINDOWHANDLE$") + dialog("Modal", "R", "TRUE") + out("$R$ $WINDOWHANDLE$") +
              st("Hide Dialog") + out("$WINDOWHANDLE$"),
          {{"Progress.dfm", "object Progress\n  object Text: TStaticText\n    Tag = 1\n  end\nend"},
           {"Modal.dfm", page("Modal")}});
    ProcessResult r = answered("Modal: next\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> got = output();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].substr(0, 9), "NOTMODAL ");
    EXPECT_GT(std::stoll(got[0].substr(9)), 0);
    EXPECT_EQ(got[1], "0");
    EXPECT_EQ(got[2], "NEXT 0");
    EXPECT_EQ(got[3], "0");
    EXPECT_EQ(showings(),
              (std::vector<std::string>{"SHOW Progress modeless", "END Progress NOTMODAL",
                                        "SHOW Modal modal", "END Modal NEXT"}));
}

TEST_F(DialogStatements, TypedAndChosenValuesLandInTheBoundVariables) {
    const std::string body = R"(  object Path: TEdit
    Hint = 'INSTALLDIR'
    Tag = 2
  end
  object Browse: TButton
    Top = 30
    Tag = 4
  end
  object DATADIR: TButton
    Left = 80
    Top = 30
    Tag = 6
  end
  object Shortcut: TRzCheckBox
    Top = 60
    Width = 100
    Hint = 'DESKTOP'
    Caption = 'Desktop icon'
  end
  object Kind: TComboBox
    Top = 90
    Hint = 'KIND'
    Style = csDropDownList
    Items.Strings = (
      'Server'
      'Client')
  end
  object Parts: TListBox
    Left = 200
    Width = 100
    Height = 60
    Hint = 'PARTS'
    MultiSelect = True
    ExtendedSelect = False
    Items.Strings = (
      'Board'
      'Help'
      'Reports')
  end
)";
    fs::create_directories(machine_->root() / "drive_c/Program Files");
    // The folder browser chooses only folders the machine has.
    fs::create_directories(machine_->root() / "drive_d/Apps");
    fs::create_directories(machine_->root() / "drive_e/Data");
    build(set("TARGETDIR", "C:\\Program Files\\BVS\\App\\") + set("INSTALLDIR", "") +
              dialog("Choose", "R", "TRUE") +
              out("$INSTALLDIR$|$TARGETDIR$|$DATADIR$|$DESKTOP$|$KIND$|$PARTS$"),
          {{"Choose.dfm", page("Choose", body)}});
    ProcessResult r = answered("Choose: browse D:\\Apps; click Browse; browse E:\\Data; "
                               "click DATADIR; check Shortcut; select Kind client; "
                               "select Parts Reports; select Parts board; next\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The folder chosen for the Tag-4 button keeps the levels of the target that do not exist
    // yet; the list's value is its chosen items a line each.
    EXPECT_EQ(output(), (std::vector<std::string>{"D:\\Apps\\BVS\\App\\|C:\\Program "
                                                  "Files\\BVS\\App\\|E:\\Data\\|TRUE|Client|Board",
                                                  "Reports", ""}));
}

TEST_F(DialogStatements, TranslatedPageShowsTheLanguagesTexts) {
    build(
        set("LANGUAGE", "German") + dialog("Hello", "R", "TRUE"),
        {{"Hello.dfm", page("Hello", "  object Greeting: TLabel\n    Caption = 'Hello'\n  end\n")},
         {"translations.Map", "Hello.dfm\r\nHello.dfm\r\n"},
         {"BVS.mtx", "Greeting\r\nNext\r\n"},
         {"translations.German", "Guten Tag $TITLE$\r\n&Weiter\r\n"}});
    ProcessResult r = answered("Hello: next\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string trace = readFile(trace_);
    EXPECT_NE(trace.find("Greeting TLabel Caption=\"Guten Tag BVS\""), std::string::npos) << trace;
    EXPECT_NE(trace.find("Next TButton Caption=\"&Weiter\""), std::string::npos) << trace;
}

TEST_F(DialogStatements, ConditionVariableSuppressesTheDialog) {
    struct Case {
        const char* value;
        const char* condition;
        const char* suppress;
        bool shown;
    };
    const Case cases[] = {
        {"TRUE", "C", "TRUE", false},   {"TRUE", "C", "FALSE", true},
        {"FALSE", "C", "FALSE", false}, {"FALSE", "$C$", "TRUE", true},
        {"-1", "$C$", "TRUE", false},
    };
    std::string script;
    for (const Case& c : cases)
        script += set("C", c.value) + set("R", "skipped") +
                  dialog("Page", "R", "TRUE", c.condition, c.suppress) + out("$R$");
    build(script, {{"Page.dfm", page("Page")}});
    ProcessResult r = run({"/s"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> expected;
    for (const Case& c : cases)
        expected.push_back(c.shown ? "NEXT" : "skipped");
    EXPECT_EQ(output(), expected);
    EXPECT_FALSE(fs::exists(trace_)); // a silent run shows nothing
}

// A page that cannot be shown cancels the run, which ends with the cancel's exit code, unless
// the script withdraws the cancel (ABORT := FALSE) or chooses its own code.
TEST_F(DialogStatements, NoDisplayAndNoAnswersCancelsAtOnce) {
    const struct {
        std::string end;
        int exitCode;
    } cases[] = {
        {"", 12},
        {st("Terminate with Exit Code", {"5"}), 5},
        {set("ABORT", "FALSE") + dialog("B", "W", "TRUE"), 12}, // the next page cancels again
        {set("ABORT", "FALSE"), 0},
    };
    for (const auto& c : cases) {
        build(st("Wizard Loop") + dialog("A", "W", "TRUE") + dialog("B", "W", "TRUE") + st("End") +
                  out("after $W$ $ABORT$") + c.end,
              {{"A.dfm", page("A")}, {"B.dfm", page("B")}});
        fs::remove(trace_);
        fs::remove(machine_->root() / "drive_c" / "out.txt");
        ProcessResult r = run({logArg()});
        EXPECT_EQ(r.exitCode, c.exitCode) << c.end << r.err;
        EXPECT_NE(r.err.find("no display: run with /s for an unattended setup"), std::string::npos)
            << r.err;
        EXPECT_EQ(output(), (std::vector<std::string>{"after CANCEL TRUE"}));
        const std::vector<std::string> log = readWideLog(logPath());
        EXPECT_NE(std::find(log.begin(), log.end(),
                            "      no display: run with /s for an unattended setup"),
                  log.end());
    }
    EXPECT_EQ(showings(), (std::vector<std::string>{"SHOW A modal (not shown)", "END A CANCEL"}));
}

TEST_F(DialogStatements, AnswersThatDoNotEndThePageCancelIt) {
    build(dialog("A", "W", "TRUE") + out("1 $W$") + dialog("B", "W", "TRUE") + out("2 $W$") +
              dialog("A", "W", "TRUE") + out("3 $W$"),
          {{"A.dfm", page("A")}, {"B.dfm", page("B")}});
    ProcessResult r = answered("A: click Nothing\nA: next\n");
    ASSERT_EQ(r.exitCode, 12) << r.err; // cancelled pages cancel the run
    EXPECT_EQ(output(), (std::vector<std::string>{"1 CANCEL", "2 CANCEL", "3 NEXT"}));
    EXPECT_NE(r.err.find("Dialog [A]: no control Nothing"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Dialog [A]: the answers did not end the page; cancelled"),
              std::string::npos);
    EXPECT_NE(r.err.find("Dialog [B]: the next answer is for A; cancelled"), std::string::npos);
}

TEST_F(DialogStatements, TerminationSignalCancelsAWaitingPage) {
    build(dialog("A", "W", "TRUE") + out("$W$ $ABORT$"), {{"A.dfm", page("A")}});
    // The answer comes too late: the page waits until the signal arrives.
    writeFile(answers_, "A: after 60000 next\n");
    ::setenv("KST_DIALOG_ANSWERS", answers_.c_str(), 1);
    const std::string program = (media_ / "setup").string();
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
    for (int i = 0; i < 200 && readFile(trace_).find("SHOW A") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by the signal instead of cancelling";
    EXPECT_EQ(WEXITSTATUS(status), 12);
    EXPECT_EQ(output(), (std::vector<std::string>{"CANCEL TRUE"}));
}

TEST_F(DialogStatements, RealWindowPictureOnAVirtualDisplay) {
    if (!fs::exists("/usr/bin/xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed";
    // The wizard's destination page, with the space the product needs and the space free on the
    // target's drive, before and after the folder moved to a drive the machine does not have;
    // then the progress page that the installation shows.
    build(st("Set Component Space", {"QZEH-PREDEF-COMPONENT", "6998971"}) + st("Wizard Loop") +
              dialog("welcome", "W", "TRUE") + dialog("destination", "W", "TRUE") +
              dialog("startinstallation", "W", "TRUE") + st("End") + out("$W$") +
              set("PROGRESSTEXT", "Copying files") + set("PROGRESS", "60") +
              dialog("progress", "R", "FALSE") + st("Hide Dialog"),
          productPages());
    const fs::path shot = machine_->root() / "destination.png";
    const fs::path moved = machine_->root() / "moved.png";
    const fs::path progressShot = machine_->root() / "progress.png";
    writeFile(answers_, "welcome: next\ndestination: shot " + shot.string() +
                            "; set Folder Z:\\BVS; shot " + moved.string() +
                            "; next\nstartinstallation: next\nprogress: shot " +
                            progressShot.string() + "\n");
    ::setenv("KST_DIALOG_ANSWERS", answers_.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ProcessResult r = runProcess(
        "/usr/bin/xvfb-run", {"-a", "-s", "-screen 0 1024x768x24", (media_ / "setup").string()});
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(output(), (std::vector<std::string>{"NEXT"}));
    const QImage picture(QString::fromStdString(shot.string()));
    ASSERT_EQ(picture.size(), QSize(495, 360));
    // The window's own pixels: the white header, the grey body, the edit's text.
    EXPECT_EQ(picture.pixelColor(5, 5), QColor(Qt::white));
    EXPECT_NE(picture.pixelColor(5, 200), QColor(Qt::white));
    const auto colours = [](const QImage& image, QRect area) {
        std::set<QRgb> found;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                found.insert(image.pixel(x, y));
        return found;
    };
    EXPECT_GT(colours(picture, QRect(40, 150, 320, 30)).size(), 10u) << "the edit shows no text";
    // The space labels: the product's size and the free space of C:, then of Z: (none).
    const std::string required = traced("SHOW destination modal", "Required");
    const std::string free = traced("SHOW destination modal", "Free");
    EXPECT_EQ(required, "  Required TStaticText Caption=\"6,834 KB\"");
    EXPECT_EQ(free.find("Caption=\"0 bytes\""), std::string::npos) << free;
    EXPECT_EQ(free.find("Caption=\"-1 bytes\""), std::string::npos) << free;
    std::string lastFree;
    for (const std::string& l : lines(readFile(trace_)))
        if (l.rfind("  Free ", 0) == 0) lastFree = l;
    EXPECT_EQ(lastFree, "  Free TStaticText Caption=\"0 bytes\"");
    const QImage after(QString::fromStdString(moved.string()));
    ASSERT_EQ(after.size(), QSize(495, 360));
    const QRect requiredArea(160, 212, 200, 14), freeArea(160, 232, 200, 14);
    EXPECT_GT(colours(picture, requiredArea).size(), 2u) << "the required space is not shown";
    EXPECT_EQ(picture.copy(requiredArea), after.copy(requiredArea));
    EXPECT_NE(picture.copy(freeArea), after.copy(freeArea));

    // The progress page: the text above a bar filled to 60 %.
    const QImage progress(QString::fromStdString(progressShot.string()));
    ASSERT_EQ(progress.size(), QSize(495, 360));
    const QColor filled = progress.pixelColor(28 + 440 * 30 / 100, 144);
    const QColor empty = progress.pixelColor(28 + 440 * 90 / 100, 144);
    EXPECT_NE(filled, empty);
    EXPECT_EQ(progress.pixelColor(28 + 440 * 50 / 100, 144), filled);
    EXPECT_GT(colours(progress, QRect(28, 96, 172, 30)).size(), 2u)
        << "the progress text is missing";
}

// A page with a component tree and a component list over components with parents and children,
// one hidden, one fixed, one deleted: the scripted user ticks, chooses menu items and selects
// nodes, and "Get Component State" reads what the page changed; the trace shows the tree, the
// list and the labels as they follow the selection.
TEST_F(DialogStatements, ComponentTreeListAndLabelsOfAPage) {
    const std::vector<std::pair<std::string, std::string>> defined = {
        {"Server", "3145728"},        {"Server\\Database", "2097152"},
        {"Server\\Help", "524288"},   {"Admin", "1048576"},
        {"Admin\\Reports", "262144"}, {"Admin\\Tools", "131072"},
        {"Extras", "65536"},          {"Old", "1000"},
        {"Docs\\Manual", "4096"}};
    std::string script, report;
    for (const auto& [name, size] : defined) {
        const bool off = name == "Server\\Help" || name == "Docs\\Manual";
        script += st("Define Component", {name, off ? "FALSE" : "TRUE",
                                          name == "Server" ? "The board's server$NEWLINE$and "
                                                             "its service"
                                                           : ""}) +
                  st("Set Component Space", {name, size});
        report += st("Get Component State", {name, "S"}) + out(name + " $S$");
    }
    build(script + st("Set Component Choice", {"Admin\\Tools", "FALSE"}) +
              st("Set Component Visibility", {"Extras", "FALSE"}) +
              st("Delete Component", {"Old"}) + dialog("components", "W", "TRUE") + report,
          {{"components.dfm", componentPage()}});
    ProcessResult r = answered(
        "components: uncheck List Server; select Tree Server; menu Tree Will be installed on "
        "local hard drive; select Tree Server\\Help; menu Tree Entire feature will be installed "
        "on local hard drive; select Tree Admin; menu Tree Entire feature will be unavailable; "
        "select Tree Docs; menu Tree InstallComponentOnly1; next\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Next is the button: the tree and the list carry Tag 1 as component controls, not as Next.
    EXPECT_EQ(showings().back(), "END components NEXT");
    EXPECT_EQ(output(), (std::vector<std::string>{
                            "Server TRUE", "Server\\Database FALSE", "Server\\Help TRUE",
                            "Admin FALSE", "Admin\\Reports FALSE",
                            "Admin\\Tools TRUE", // fixed: neither the list nor the menu change it
                            "Extras TRUE", "Old FALSE", "Docs\\Manual FALSE"}));
    // Docs stands for no component of its own: its menu does not open.
    EXPECT_NE(r.err.find("the menu of Tree did not open (menu Tree InstallComponentOnly1)"),
              std::string::npos)
        << r.err;

    const std::string shown = "SHOW components modal";
    EXPECT_EQ(traced(shown, "Tree"),
              "  Tree TTreeView Items=\"Server\\n\tDatabase\\n\tHelp\\nAdmin\\n\tReports\\n"
              "\tTools\\nDocs\\n\tManual\" Ticked=\"Server\\nServer\\Database\\nAdmin\\n"
              "Admin\\Reports\\nAdmin\\Tools\"");
    EXPECT_EQ(traced(shown, "List"),
              "  List TCheckListBox ItemIndex=\"-1\" Items=\"Server\\nAdmin\" "
              "Ticked=\"Server\\nAdmin\"");
    EXPECT_EQ(traced(shown, "Description"),
              "  Description TStaticText Caption=\"The board's server\\nand its service\"");
    EXPECT_EQ(traced(shown, "Size"), "  Size TStaticText Caption=\"3,072 KB\"");
    // Each change of the labels goes into the trace: the nodes the user selected, the last one
    // (Docs) with what the menus left selected (Server, Server\Help, Admin\Tools and the hidden
    // Extras).
    std::vector<std::map<std::string, std::string>> labels; // per LABELS block: name, text
    bool in = false;
    for (const std::string& l : lines(readFile(trace_))) {
        if (l.rfind("  ", 0) != 0) {
            in = l == "LABELS components";
            if (in) labels.emplace_back();
        } else if (in) {
            labels.back()[l.substr(2, l.find(' ', 2) - 2)] = l.substr(l.find("Caption=") + 8);
        }
    }
    ASSERT_FALSE(labels.empty());
    EXPECT_EQ(labels.back()["Description"], "\"\"");
    EXPECT_EQ(labels.back()["Size"], "\"0 bytes\"");
    EXPECT_EQ(labels.back()["Required"], "\"3,776 KB\"");
    std::vector<std::string> sizes;
    for (auto& block : labels)
        if (block.count("Size")) sizes.push_back(block["Size"]);
    for (const char* size : {"\"524,288 bytes\"", "\"1,024 KB\""})
        EXPECT_NE(std::find(sizes.begin(), sizes.end(), size), sizes.end()) << size;
}

TEST_F(DialogStatements, ProgressPageFollowsTheScriptToTheEnd) {
    std::string loop;
    for (int i = 1; i <= 10; ++i)
        loop += set("PROGRESSTEXT", "Step " + std::to_string(i)) +
                set("PROGRESS", std::to_string(i * 10));
    build(set("PROGRESSTEXT", "Starting") + set("PROGRESS", "0") +
              dialog("progress", "R", "FALSE") + loop + st("Hide Dialog") + out("$R$ $ABORT$"),
          productPages());
    ProcessResult r = answered("");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(output(), (std::vector<std::string>{"NOTMODAL FALSE"}));
    EXPECT_EQ(traced("SHOW progress modeless", "Status"),
              "  Status TStaticText Caption=\"Starting\"");
    EXPECT_EQ(traced("SHOW progress modeless", "Bar"), "  Bar TProgressBar Position=\"0\"");
    EXPECT_EQ(traced("HIDE progress", "Status"), "  Status TStaticText Caption=\"Step 10\"");
    EXPECT_EQ(traced("HIDE progress", "Bar"), "  Bar TProgressBar Position=\"100\"");
    // PROGRESS must stay a whole number while the page is up.
    fs::remove(machine_->root() / "drive_c" / "out.txt");
    build(dialog("progress", "R", "FALSE") + set("PROGRESS", "half") + out("not reached"),
          productPages());
    r = answered("");
    EXPECT_NE(r.err.find("Line 2: 'half' is not a valid integer value"), std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(machine_->root() / "drive_c" / "out.txt"));
}

TEST_F(DialogStatements, CancelOnTheProgressPageStopsTheScriptsWork) {
    // Work that counts on and on; the scripted user cancels from the progress page while the
    // script runs, which the script sees in ABORT.
    build(set("N", "0") + dialog("progress", "R", "FALSE") + st("Label", {"top"}) +
              st("Mathematics", {"$N$", "1", "0", "N"}) +
              st("Mathematics", {"$N$", "100", "4", "PROGRESS"}) +
              st("If", {"ABORT", "0", "TRUE", "FALSE"}) + st("GoTo Label", {"done"}) + st("End") +
              st("If", {"N", "2", "500", "FALSE"}) + st("GoTo Label", {"done"}) + st("End") +
              st("GoTo Label", {"top"}) + st("Label", {"done"}) + st("Hide Dialog") +
              out("$ABORT$ $N$"),
          productPages());
    writeFile(machine_->root() / "msgbox.txt", "Yes\n");
    ::setenv("KST_MSGBOX_ANSWERS", (machine_->root() / "msgbox.txt").c_str(), 1);
    ProcessResult r = answered("progress: after 300 cancel\n");
    ASSERT_EQ(r.exitCode, 12) << r.err;
    const std::vector<std::string> got = output();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].substr(0, 5), "TRUE ") << got[0];
    EXPECT_LT(std::stoi(got[0].substr(5)), 500);
    EXPECT_NE(traced("HIDE progress", "Cancel").find("Enabled=False"), std::string::npos);
}

TEST_F(DialogStatements, MessageBoxButtonsAndAnswers) {
    struct Case {
        const char* icon;
        const char* buttons;
        const char* answer; ///< the answers file's line; empty: the box's default
        const char* word;
    };
    const Case cases[] = {
        {"2", "2", "Cancel", "CANCEL"}, {"0", "0", "Retry", "RETRY"},   {"1", "4", "No", "NO"},
        {"3", "5", "Yes", "YES"},       {"0", "3", "Cancel", "CANCEL"}, {"0", "1", "OK", "OK"},
        {"9", "7", "OK", "OK"}, // codes outside the tables: no icon, OK alone
        {"1", "4", "", "YES"},  // unanswered: the first button, the default
    };
    std::string script = set("MB", "before");
    std::string answers;
    for (const Case& c : cases) {
        script +=
            st("MessageBox", {"$TITLE$ asks", "Go on?", c.icon, c.buttons, "MB"}) + out("$MB$");
        if (*c.answer) answers += std::string(c.answer) + "\n";
    }
    build(script, {});
    writeFile(machine_->root() / "msgbox.txt", answers);
    ::setenv("KST_MSGBOX_ANSWERS", (machine_->root() / "msgbox.txt").c_str(), 1);
    ProcessResult r = run({});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> expected;
    for (const Case& c : cases)
        expected.push_back(c.word);
    EXPECT_EQ(output(), expected);
    EXPECT_NE(r.err.find("MessageBox [BVS asks]: Go on?"), std::string::npos) << r.err;

    // A silent run shows no box and leaves the variable alone.
    fs::remove(machine_->root() / "drive_c" / "out.txt");
    r = run({"/s"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(output(), std::vector<std::string>(std::size(cases), "before"));

    // An icon that is no number is a script error.
    build(st("MessageBox", {"T", "x", "warning", "1", "MB"}) + out("not reached"), {});
    r = run({});
    EXPECT_NE(r.err.find("Line 1: 'warning' is not a valid integer value"), std::string::npos)
        << r.err;
}

TEST_F(DialogStatements, BalloonsAndTheTrayWithoutANotificationArea) {
    std::string script;
    for (const char* seconds : {"0", "60", "x", "15"})
        script += st("MessageBalloon", {"$TITLE$", std::string("Shown ") + seconds, "0", seconds});
    // Without a notification area the dialogs are not parked: the page after is shown as ever.
    script += st("System Tray", {"TRUE", "TRUE", "FALSE", "FALSE"}) + dialog("A", "W", "TRUE") +
              out("$W$") + st("System Tray", {"FALSE", "FALSE", "FALSE", "TRUE"});
    build(script, {{"A.dfm", page("A")}});
    ProcessResult r = answered("A: next\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const char* line :
         {"MessageBalloon [BVS]: Shown 0 (10 s)", "MessageBalloon [BVS]: Shown 60 (30 s)",
          "MessageBalloon [BVS]: Shown x (10 s)", "MessageBalloon [BVS]: Shown 15 (15 s)"})
        EXPECT_NE(r.err.find(line), std::string::npos) << line << "\n" << r.err;
    EXPECT_EQ(output(), (std::vector<std::string>{"NEXT"}));
    // Silent runs show no balloon.
    r = run({"/s"});
    EXPECT_EQ(r.err.find("MessageBalloon"), std::string::npos) << r.err;
}

TEST_F(DialogStatements, LanguageChoiceAnsweredOrCancelled) {
    const std::string header = scriptHeader() + "language-choice: TRUE\n\n";
    build(out("ran in $LANGUAGE$"),
          {{"BVS.mtx", ""},
           {"translations.German", ""},
           {"translations.French", ""},
           {"translations.Map", ""}},
          header);
    ::setenv("LANG", "de_DE.UTF-8", 1);
    ProcessResult r = answered("SetLanguage: select LangCombo French; next\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(output(), (std::vector<std::string>{"ran in French"}));
    // Offered in name order, the user's language chosen first.
    EXPECT_EQ(traced("SHOW SetLanguage modal", "LangCombo"),
              "  LangCombo TComboBox Text=\"German\" Items=\"French\\nGerman\"");
    EXPECT_EQ(showings().back(), "END SetLanguage OK French");

    // Cancel ends the run before its first statement, with the cancel's exit code.
    fs::remove(machine_->root() / "drive_c" / "out.txt");
    r = answered("SetLanguage: cancel\n", {logArg()});
    ASSERT_EQ(r.exitCode, 12) << r.err;
    EXPECT_FALSE(fs::exists(machine_->root() / "drive_c" / "out.txt"));
    const std::vector<std::string> log = readWideLog(logPath());
    EXPECT_NE(std::find(log.begin(), log.end(), "    <qzeh>"), log.end());
    EXPECT_EQ(std::find(log.begin(), log.end(), "    </qzeh>"), log.end());
    // A silent run takes the preselected language without asking.
    r = run({"/s"});
    EXPECT_EQ(output(), (std::vector<std::string>{"ran in German"}));
}

// Browse... opens the folder browser over the machine's drives at the destination as it stands
// (its deepest existing part); the folder chosen there comes back as a Windows path, below which
// the levels not made yet are kept. A folder the machine lacks cannot be chosen.
TEST_F(DialogStatements, ShippedDestinationPageBrowsedKeepsTheNewLevels) {
    fs::create_directories(machine_->root() / "drive_c/Program Files");
    fs::create_directories(machine_->root() / "drive_d/Apps");
    build(set("TARGETDIR", "C:\\Program Files\\bvsweb\\") + dialog("destination", "W", "TRUE") +
              out("$W$ $TARGETDIR$"),
          productPages());
    ProcessResult r = answered("destination: browse D:\\Apps; click Browse; next\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(output(), (std::vector<std::string>{"NEXT D:\\Apps\\bvsweb\\"}));
    EXPECT_EQ(traced("SHOW FolderBrowser modal", "Folders"),
              "  Folders TPTShellTree Path=\"C:\\Program Files\" Drives=\"C:\\nD:\"");
    EXPECT_EQ(showings(),
              (std::vector<std::string>{"SHOW destination modal", "SHOW FolderBrowser modal",
                                        "END FolderBrowser OK D:\\Apps", "END destination NEXT"}));

    // Chosen in the browser's own tree, as a person does; a folder the machine lacks cancels it.
    fs::remove(machine_->root() / "drive_c" / "out.txt");
    r = answered("destination: click Browse; next\nFolderBrowser: select Folders D:\\Apps; next\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(output(), (std::vector<std::string>{"NEXT D:\\Apps\\bvsweb\\"}));
    fs::remove(machine_->root() / "drive_c" / "out.txt");
    r = answered("destination: browse E:\\Apps; click Browse; next\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(output(), (std::vector<std::string>{"NEXT C:\\Program Files\\bvsweb\\"}));
    EXPECT_NE(r.err.find("Dialog [FolderBrowser]: no folder E:\\Apps on the machine; cancelled"),
              std::string::npos)
        << r.err;
}

TEST_F(DialogStatements, ReadmeInRichTextAndABillboardInARun) {
    const std::string readme = "  object Text1: TRichEdit\n    Width = 300\n    Height = 120\n"
                               "    Tag = 1\n  end\n";
    const std::string billboard = "  object Movie: TFlashFrame\n    Top = 20\n    Width = 200\n"
                                  "    Height = 100\n    Tag = 1\n  end\n";
    build(dialog("readme", "W", "TRUE") + dialog("show", "R", "FALSE") + st("Hide Dialog"),
          {{"readme.dfm", page("readme", readme)},
           {"show.dfm", "object show\n" + billboard + "end\n"},
           {"readme.rtf", "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}{\\b Welcome}\\par "
                          "Read {\\i this}\\'85\\par}"},
           {"movie.swf", animatedGif(40, 30, 2)}});
    ProcessResult r = answered("readme: next\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(traced("SHOW readme modal", "Text1"),
              "  Text1 TRichEdit Text=\"Welcome\\nRead this\u2026\"");
    EXPECT_EQ(traced("SHOW show modeless", "Movie"), "  Movie TFlashFrame Caption=\"\"");
}

// kstdlg as a person runs it: the shipped dialogs pass the check, a dialog with a typo and a
// broken rule file fail it with their lines named, a page renders to a PNG of its size, and an
// embedded picture loads.
#include "run_process.h"
#include "temp_machine.h"

#include <QImage>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

using namespace bvs::test;
namespace fs = std::filesystem;

namespace {

// Path of the built kstdlg binary. Every test runs it as a separate process.
const std::string kTool = std::string(BVS_BIN_DIR) + "/kstdlg";

// Makes any missing parent folders, then writes the text in binary mode, so the "\r\n" endings of
// the rule files stay as written.
void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

/// Width and height of a PNG file, from its header.
std::pair<unsigned, unsigned> pngSize(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file shorter than 24 bytes, or one whose bytes 1 to 3 are not "PNG", gives {0, 0}. That
    // pair never equals a real page size, so a missing picture fails the comparison.
    if (bytes.size() < 24 || bytes.substr(1, 3) != "PNG") return {0, 0};
    // Reads a big-endian 32-bit number at `at`. Each step shifts the value left one byte and ORs
    // in the next byte, so the bytes 00 00 01 EF give 495. The cast to unsigned char keeps bytes
    // of 0x80 and above from being sign-extended.
    auto be32 = [&](size_t at) {
        unsigned v = 0;
        for (size_t i = 0; i < 4; ++i)
            v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
        return v;
    };
    // Width and height are the first two fields of the header chunk. They follow the 8-byte
    // signature, the 4-byte chunk length and the 4-byte chunk type, which puts them at offsets 16
    // and 20.
    return {be32(16), be32(20)};
}

} // namespace

TEST(Kstdlg, ShippedDialogsPassTheCheck) {
    ProcessResult r = runProcess(kTool, {"check", std::string(BVS_SOURCE_DIR) + "/data/setup"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    // The dialogs of the source tree must pass with exit 0 and report a count of zero findings.
    EXPECT_NE(r.out.find(", 0 finding(s)"), std::string::npos) << r.out;
}

TEST(Kstdlg, CheckNamesEveryFindingWithItsLine) {
    TempMachine machine;
    const fs::path dir = machine.root() / "dialogs";
    write(dir / "typo.dfm", "object Typo\n"
                            "  object Next: TButton\n"
                            "    Tag = 1\n"
                            "    Captoin = 'Next'\n"
                            "  end\n"
                            "end\n");
    write(dir / "typo.dfm.kstf", "");
    // Unlike the other dialogs, this one has no button with Tag = 1. It is expected to be named
    // with "no control can end this page".
    write(dir / "stuck.dfm",
          "object Stuck\n  object Info: TLabel\n    Caption = 'wait'\n  end\nend\n");
    write(dir / "stuck.dfm.kstf", "");
    write(dir / "rules.dfm", "object Rules\n  object Next: TButton\n    Tag = 1\n  end\nend\n");
    write(dir / "rules.dfm.kstf", "IF (Next.Enabled = True) THEN Next.Caption := x;\r\n"
                                  "IF (Nobody.Text = )  THEN  Next.Enabled := False;\r\n"
                                  "\r\n"
                                  "IF (Next.Enabled = True)  THEN  Next.Colour := x;\r\n"
                                  "IF (Next.Enabled = True)  THEN  Next.Caption := Go;\r\n");
    // norules.dfm gets no .kstf beside it, so the check reports its rule file as missing.
    write(dir / "norules.dfm", "object NoRules\n  object Next: TButton\n    Tag = 1\n  end\nend\n");
    ProcessResult r = runProcess(kTool, {"check", dir.string()});
    // Any finding makes the check exit with 1.
    EXPECT_EQ(r.exitCode, 1);
    const std::string prefix = dir.string() + "/";
    for (const std::string& finding : {
             prefix + "typo.dfm:4: unknown property Captoin of Next: TButton",
             prefix + "stuck.dfm: no control can end this page",
             prefix + "rules.dfm.kstf:1: the rule does not split",
             prefix + "rules.dfm.kstf:2: no control Nobody",
             prefix + "rules.dfm.kstf:4: no property Colour of Next",
             prefix + "norules.dfm.kstf: the rule file is missing",
         })
        EXPECT_NE(r.out.find(finding), std::string::npos) << finding << "\n" << r.out;
    EXPECT_EQ(r.out.find("rules.dfm.kstf:5"), std::string::npos) << r.out;
    // There are 4 dialog files and 6 findings: one each for typo, stuck and norules, and three for
    // rules.
    EXPECT_NE(r.out.find("4 dialog file(s), 6 finding(s)"), std::string::npos) << r.out;
}

TEST(Kstdlg, ShowRendersThePreparedPage) {
    TempMachine machine;
    const fs::path dir = machine.root() / "dialogs";
    const fs::path png = machine.root() / "welcome.png";
    ProcessResult r =
        runProcess(kTool, {"show", std::string(BVS_SOURCE_DIR) + "/data/setup/welcome.dfm", "--set",
                           "TITLE=BVS", "--set", "VERSION=1.3.1", "--png", png.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The shipped welcome page, with TITLE and VERSION set, must render to a 495 by 360 PNG.
    EXPECT_EQ(pngSize(png), std::make_pair(495u, 360u));

    write(dir / "bad.dfm", "object Bad\n  object X: TThing\n  end\nend\n");
    write(dir / "bad.dfm.kstf", "");
    r = runProcess(kTool, {"show", (dir / "bad.dfm").string(), "--png", png.string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("bad.dfm:2: unknown class TThing"), std::string::npos) << r.err;
    // Leaving out --png is expected to end with 2, not with the 1 of the faulty dialog.
    EXPECT_EQ(runProcess(kTool, {"show", (dir / "bad.dfm").string()}).exitCode, 2);
}

// A page with a component tree, shown with components given on the command line: each node has
// its picture, the drive of a selected component and the crossed-out drive of a cleared one.
TEST(Kstdlg, ShowDrawsTheComponentTreeWithItsPictures) {
    TempMachine machine;
    const fs::path dir = machine.root() / "dialogs";
    const fs::path png = machine.root() / "tree.png";
    write(dir / "tree.dfm", "object Tree\n  ClientWidth = 240\n  ClientHeight = 160\n"
                            "  object Features: TTreeView\n    Width = 200\n    Height = 120\n"
                            "    Tag = 1\n  end\n"
                            "  object Next: TButton\n    Top = 130\n    Tag = 1\n  end\nend\n");
    write(dir / "tree.dfm.kstf", "");
    // Server is given plainly, Server\Help is given as FALSE (cleared) and Admin is given as TRUE
    // (selected).
    ProcessResult r = runProcess(kTool, {"show", (dir / "tree.dfm").string(), "--component",
                                         "Server", "--component", "Server\\Help=FALSE",
                                         "--component", "Admin=TRUE", "--png", png.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const QImage picture(QString::fromStdString(png.string()));
    ASSERT_EQ(picture.size(), QSize(240, 160));
    // The first node is selected (its picture drawn in the selection's tint); below it the
    // cleared Help with the red cross, then the selected Admin with the drive's green light.
    int red = -1, green = -1;
    // Only the first 200 by 120 pixels are scanned, the tree view's size.
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 200; ++x) {
            const QColor c = picture.pixelColor(x, y);
            // red keeps the first row where the cross colour appears, and green keeps the last row
            // where the light colour appears. So green > red means some green lies below the first
            // red.
            if (c == QColor(0xC0, 0x39, 0x2B) && red < 0) red = y;
            if (c == QColor(0x2E, 0x8B, 0x3A)) green = y;
        }
    // A greater-than-zero test also fails when the red lies on row 0.
    EXPECT_GT(red, 0) << "no cleared component's picture";
    EXPECT_GT(green, red) << "no selected component's picture below it";
}

TEST(Kstdlg, EmbeddedPictureLoads) {
    TempMachine machine;
    const fs::path dir = machine.root() / "dialogs";
    ProcessResult r =
        runProcess(kTool, {"embed", std::string(BVS_SOURCE_DIR) + "/data/graphics/DUVurorsm.gif"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The output must begin with the Picture.Data property and the hex line shown. It is pasted as
    // is into the dialog below.
    ASSERT_EQ(r.out.rfind("Picture.Data = {\n  0954474946496D616765", 0), 0u) << r.out;
    // The dialog holds the embedded picture in a TImage. It also has a Tag = 1 button and an empty
    // rule file, so that a failing check can come only from the picture.
    write(dir / "logo.dfm", "object Logo\n  object Image1: TImage\n    AutoSize = True\n    " +
                                r.out + "  end\n  object Next: TButton\n    Tag = 1\n  end\nend\n");
    write(dir / "logo.dfm.kstf", "");
    r = runProcess(kTool, {"check", (dir / "logo.dfm").string()});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    write(dir / "text.txt", "no picture");
    // A file that is not a picture makes embed exit with 1.
    EXPECT_EQ(runProcess(kTool, {"embed", (dir / "text.txt").string()}).exitCode, 1);
}

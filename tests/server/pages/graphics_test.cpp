// The pictures and the help document that the pages name: every one exists in data/graphics,
// is a well-formed GIF, ICO or PDF, and is what the committed generators make.
#include "run_process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

namespace fs = std::filesystem;

namespace {

// Everything below reads from the committed graphics folder in the source tree, and the generator
// test compares its fresh output with the same folder.
const fs::path kGraphics = fs::path(BVS_SOURCE_DIR) / "data" / "graphics";

// Reads the whole file as raw bytes; a missing file gives an empty string, so the size assertions
// fail instead of anything throwing.
std::string readAll(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Only these names get the GIF checks; the two icons and the help PDF are checked on their own in
// the next test.
const char* const kGifs[] = {
    "DUVuror.gif",     "DUVurorsm.gif",    "iconbg.gif",       "iconback.gif",
    "iconforward.gif", "iconhelp.gif",     "iconlogin.gif",    "iconlogoff.gif",
    "iconadduser.gif", "iconedituser.gif", "iconaddgroup.gif", "iconeditgroup.gif",
    "mini.gif",        "main.gif",         "bullet.gif",       "home.gif",
    "inicon.gif",      "outicon.gif",      "mail.gif",         "support.gif",
    "stripe.gif",      "blank.gif",
};

} // namespace

TEST(Graphics, PicturesAreGifFiles) {
    for (const char* name : kGifs) {
        SCOPED_TRACE(name);
        std::string gif = readAll(kGraphics / name);
        // More than 20 bytes guarantees the 6-byte signature and the width and height bytes 6 to 9
        // exist before they are indexed.
        ASSERT_GT(gif.size(), 20u);
        EXPECT_EQ(gif.substr(0, 6), "GIF89a");
        EXPECT_EQ(gif.back(), ';');
        // The logical screen width is a little-endian 16-bit value, so bytes 0x10 0x01 give 16 +
        // 256 = 272.
        int w = static_cast<unsigned char>(gif[6]) | static_cast<unsigned char>(gif[7]) << 8;
        int h = static_cast<unsigned char>(gif[8]) | static_cast<unsigned char>(gif[9]) << 8;
        EXPECT_GT(w, 0);
        EXPECT_GT(h, 0);
    }
}

TEST(Graphics, IconsAndHelpDocument) {
    for (const char* name : {"favicon.ico", "gearsh.ico"}) {
        std::string ico = readAll(kGraphics / name);
        ASSERT_GT(ico.size(), 6u) << name;
        // An ICO header starts with a zero reserved word and then type 1, both little-endian.
        EXPECT_EQ(ico.substr(0, 4), std::string("\0\0\1\0", 4)) << name;
    }
    std::string pdf = readAll(kGraphics / "help.PDF");
    ASSERT_EQ(pdf.substr(0, 8), "%PDF-1.4");
    EXPECT_EQ(pdf.substr(pdf.size() - 6), "%%EOF\n");
    // Every cross-reference entry points at its object.
    size_t xref = std::stoul(pdf.substr(pdf.rfind("startxref") + 10));
    ASSERT_EQ(pdf.substr(xref, 4), "xref");
    std::smatch m;
    std::string table = pdf.substr(xref);
    ASSERT_TRUE(std::regex_search(table, m, std::regex("xref\n0 (\\d+)\n")));
    int count = std::stoi(m[1]);
    // Each cross-reference entry is exactly 20 bytes, and entry 0 is the free entry, so object 1's
    // entry starts 20 bytes past the subsection header.
    size_t pos = xref + m.length(0) + 20; // past the free entry
    for (int obj = 1; obj < count; ++obj, pos += 20) {
        size_t offset = std::stoul(pdf.substr(pos, 10));
        // With an entry offset of 1234 for object 3, the 7 bytes at 1234 must read "3 0 obj".
        EXPECT_EQ(pdf.substr(offset, std::to_string(obj).size() + 6),
                  std::to_string(obj) + " 0 obj")
            << obj;
    }
    EXPECT_NE(pdf.find("(Logging in) Tj"), std::string::npos);
    EXPECT_NE(pdf.find("(Security levels) Tj"), std::string::npos);
}

TEST(Graphics, GeneratorsMakeTheCommittedFiles) {
    if (bvs::test::runProcess("/usr/bin/env", {"python3", "--version"}).exitCode != 0)
        GTEST_SKIP() << "python3 is not available";
    // mkdtemp rewrites the XXXXXX in place and creates the folder, so the template must be a
    // writable array.
    char tmpl[] = "/tmp/bvs-graphics-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    fs::path out = tmpl;
    const fs::path tools = fs::path(BVS_SOURCE_DIR) / "tools" / "graphics";
    ASSERT_EQ(bvs::test::runProcess(
                  "/usr/bin/env", {"python3", (tools / "make_graphics.py").string(), out.string()})
                  .exitCode,
              0);
    ASSERT_EQ(
        bvs::test::runProcess("/usr/bin/env", {"python3", (tools / "make_help_pdf.py").string(),
                                               (out / "help.PDF").string()})
            .exitCode,
        0);
    // Every generated file must equal its committed namesake, and matching counts also catch
    // committed files that no generator makes.
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(out)) {
        ++files;
        EXPECT_EQ(readAll(entry.path()), readAll(kGraphics / entry.path().filename()))
            << entry.path().filename();
    }
    EXPECT_EQ(files, std::distance(fs::directory_iterator(kGraphics), fs::directory_iterator()));
    fs::remove_all(out);
}

// Version resources of PE images: what the writer makes the reader reads back, and files that
// are no PE image, or a damaged one, read as files without version information.
#include "pe/file_version.h"
#include "temp_machine.h"

#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;
using namespace bvs;
using pe::FileVersion;

namespace {

void writeBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

void set32(std::string& b, size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

} // namespace

TEST(PeVersion, ReadsWhatTheWriterWrote) {
    test::TempMachine m;
    struct Case {
        FileVersion version;
        std::uint16_t language;
        bool dll;
    };
    const Case cases[] = {
        {{5, 1, 2600, 0}, 1033, true},
        {{0, 0, 0, 0}, 1031, false},
        {{65535, 65535, 65535, 65535}, 2052, true},
        {{6, 0, 2800, 1106}, 1033, false},
    };
    for (const auto& c : cases) {
        const fs::path file = m.root() / "x.dll";
        ASSERT_TRUE(pe::writeVersionedImage(file, c.version, c.language, 1200, c.dll));
        auto info = pe::readVersionInfo(file);
        ASSERT_TRUE(info) << c.version.text();
        EXPECT_EQ(info->file, c.version);
        EXPECT_EQ(info->product, c.version);
        EXPECT_EQ(info->translations, std::vector<std::uint32_t>{c.language | (1200u << 16)});
    }
    EXPECT_EQ(fs::file_size(m.root() / "x.dll") % 0x200, 0u);
}

TEST(PeVersion, OtherFilesHaveNone) {
    test::TempMachine m;
    writeBytes(m.root() / "text.txt", "MZ but only text\r\n");
    writeBytes(m.root() / "empty.dll", "");
    EXPECT_FALSE(pe::readVersionInfo(m.root() / "text.txt"));
    EXPECT_FALSE(pe::readVersionInfo(m.root() / "empty.dll"));
    EXPECT_FALSE(pe::readVersionInfo(m.root() / "missing.dll"));
    EXPECT_FALSE(pe::readVersionInfo("/proc/self/exe")); // an ELF program
    EXPECT_FALSE(pe::readVersionInfo(m.root()));         // a folder
}

TEST(PeVersion, DamagedImagesHaveNone) {
    test::TempMachine m;
    const fs::path file = m.root() / "bad.dll";
    const std::string good = pe::versionedImage({1, 2, 3, 4});

    // Cut anywhere before the end of the version block, the image has no version; never a crash.
    const size_t blockEnd = good.find_last_not_of('\0') + 1;
    for (size_t n = 0; n < blockEnd; n += 3) {
        writeBytes(file, good.substr(0, n));
        EXPECT_FALSE(pe::readVersionInfo(file)) << "cut at " << n;
    }

    // A type directory whose entry points back at itself is not followed forever.
    std::string loop = good;
    set32(loop, 0x200 + 0x14, 0x80000000u);
    writeBytes(file, loop);
    EXPECT_FALSE(pe::readVersionInfo(file));

    // A wrong fixed-information signature means no version information.
    std::string unsigned_ = good;
    const size_t sig = unsigned_.find(std::string("\xBD\x04\xEF\xFE", 4));
    ASSERT_NE(sig, std::string::npos);
    unsigned_[sig] = 0;
    writeBytes(file, unsigned_);
    EXPECT_FALSE(pe::readVersionInfo(file));

    // A data entry whose size runs past the file.
    std::string huge = good;
    set32(huge, 0x200 + 0x48 + 4, 0x7FFFFFFF);
    writeBytes(file, huge);
    EXPECT_FALSE(pe::readVersionInfo(file));
}

TEST(PeVersion, ParsesVersionTexts) {
    struct Case {
        const char* text;
        std::optional<FileVersion> expected;
    };
    const Case cases[] = {
        {"5.0.2014.213", FileVersion{5, 0, 2014, 213}},
        {"7.0", FileVersion{7, 0, 0, 0}},
        {"6", FileVersion{6, 0, 0, 0}},
        {"1.2.3.4.5", std::nullopt},
        {"1..2", std::nullopt},
        {"65536.0", std::nullopt},
        {"x.1", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileVersion::parse(c.text), c.expected) << c.text;
    EXPECT_EQ(FileVersion({7, 0, 6002, 18005}).text(), "7.0.6002.18005");
}

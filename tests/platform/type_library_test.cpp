// Type libraries: the header reader over both formats, good and damaged files (every cut of a good
// one included), and the registration keys written and taken away again.
#include "registry/registry.h"
#include "temp_machine.h"
#include "type_library_writer.h"
#include "typelib/type_library.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

using namespace bvs;
using namespace bvs::typelib;
using bvs::reg::Root;
namespace fs = std::filesystem;

namespace {

// Every field is set and the help string differs from the name, so a round trip checks each field
// and registration can show that the help string, not the name, becomes the version key's value.
LibraryAttributes boardLibrary() {
    LibraryAttributes a;
    a.guid = "{0A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9}";
    a.major = 2;
    a.minor = 10;
    a.lcid = 0x409;
    a.sysKind = SysKind::Win32;
    a.flags = 2; // a control library
    a.name = "BoardLib";
    a.helpString = "BVS Board Controls 2.10";
    a.helpFile = "C:\\Program Files\\BVS\\help\\board.chm";
    return a;
}

// Only GUID, major version, locale 0 and name are set; the other fields keep their defaults, which
// covers empty help fields, and registration still files it under win32.
LibraryAttributes plainLibrary() {
    LibraryAttributes a;
    a.guid = "{FEDCBA98-7654-3210-FEDC-BA9876543210}";
    a.major = 1;
    a.lcid = 0;
    a.name = "Plain";
    return a;
}

// An empty name asks getText for the key's default value; each call goes through a new Registry
// object over HKLM.
std::optional<std::string> text(const std::string& key, const std::string& name = "") {
    return reg::Registry().getText(Root::HKLM, key, name);
}

// The registration test uses this to see that removal took a key and its subkeys away.
bool exists(const std::string& key) {
    return reg::Registry().keyExists(Root::HKLM, key);
}

// Overwrites one 32-bit field of an image with the same writer that built it, so each damaged case
// differs from a good image in that field alone.
void patch32(std::string& b, size_t at, std::uint32_t v) {
    test::typelib_writer::set32(b, at, v);
}

} // namespace

// Each image is built from its case's attributes and must parse back to exactly them; the 64-bit
// case also changes the locale, so neither field can pass by matching a default.
TEST(TypeLibraryReader, BothFormatsGiveBackWhatTheyCarry) {
    LibraryAttributes win64 = boardLibrary();
    win64.sysKind = SysKind::Win64;
    win64.lcid = 0x807;
    struct Case {
        const char* what;
        LibraryAttributes library;
        std::string image;
    };
    const Case cases[] = {
        {"MSFT", boardLibrary(), test::msftTypeLibrary(boardLibrary())},
        {"MSFT, help string library", boardLibrary(), test::msftTypeLibrary(boardLibrary(), true)},
        {"MSFT, no help", plainLibrary(), test::msftTypeLibrary(plainLibrary())},
        {"MSFT, 64-bit", win64, test::msftTypeLibrary(win64)},
        {"SLTG", boardLibrary(), test::sltgTypeLibrary(boardLibrary())},
        {"SLTG, long lead", boardLibrary(), test::sltgTypeLibrary(boardLibrary(), true)},
        {"SLTG, no help", plainLibrary(), test::sltgTypeLibrary(plainLibrary())},
    };
    // ASSERT stops the test at the first image that fails to parse, since comparing an empty
    // result would mean nothing.
    for (const Case& c : cases) {
        const auto read = parseTypeLibrary(c.image);
        ASSERT_TRUE(read) << c.what;
        EXPECT_EQ(*read, c.library) << c.what;
    }
}

TEST(TypeLibraryReader, DamagedAndForeignFilesAreNoTypeLibraries) {
    const std::string msft = test::msftTypeLibrary(boardLibrary());
    const std::string sltg = test::sltgTypeLibrary(boardLibrary());
    // The cases below treat the directory as 16-byte entries: directory + 16 * 7 is entry 7's
    // offset and 4 bytes later its length.
    const size_t directory = 0x58; // behind the header and the one type description's offset
    // Changes a copy, so msft and sltg stay good for the other cases and for the cut loop below.
    const auto changed = [](std::string image, const std::function<void(std::string&)>& change) {
        change(image);
        return image;
    };
    struct Case {
        const char* what;
        std::string image;
    };
    // MSFT cases overwrite one 32-bit header or directory field so a GUID, name, help string,
    // count or table falls outside its table or the file; SLTG cases overwrite one byte of a mark
    // or of the block chain, and the last drops the final byte.
    const Case cases[] = {
        {"empty", ""},
        {"text", "This is a read-me, not a type library."},
        {"a program", "MZ\x90\0\3\0\0\0\4\0\0\0"},
        {"MSFT mark only", "MSFT"},
        {"SLTG mark only", "SLTG"},
        {"GUID outside its table", changed(msft, [](std::string& b) { patch32(b, 0x08, 24); })},
        {"no GUID", changed(msft, [](std::string& b) { patch32(b, 0x08, 0xFFFFFFFF); })},
        {"unknown system", changed(msft, [](std::string& b) { patch32(b, 0x14, 0x57); })},
        {"name outside its table",
         changed(msft, [](std::string& b) { patch32(b, 0x38, 0x7FFFFFF0); })},
        {"help string outside its table",
         changed(msft, [](std::string& b) { patch32(b, 0x24, 0x1000); })},
        {"type descriptions beyond the file",
         changed(msft, [](std::string& b) { patch32(b, 0x20, 0x40000000); })},
        {"negative count of type descriptions",
         changed(msft, [](std::string& b) { patch32(b, 0x20, 0xFFFFFFFF); })},
        {"name table beyond the file",
         changed(msft, [&](std::string& b) { patch32(b, directory + 16 * 7, 0x7FFF0000); })},
        {"name table longer than the file",
         changed(msft, [&](std::string& b) { patch32(b, directory + 16 * 7 + 4, 0x10000); })},
        {"no CompObj mark", changed(sltg, [](std::string& b) { b[0x35] = 'X'; })},
        {"no blocks", changed(sltg, [](std::string& b) { b[0x04] = 1; })},
        {"chain starts nowhere", changed(sltg, [](std::string& b) { b[0x0A] = 0; })},
        {"chain runs in a circle", changed(sltg, [](std::string& b) { b[0x32] = 2; })},
        {"chain leaves the entries", changed(sltg, [](std::string& b) { b[0x32] = 9; })},
        {"library block without its mark",
         changed(sltg, [](std::string& b) { b[b.find("\xCC\x51")] = 0; })},
        {"name without its end", sltg.substr(0, sltg.size() - 1)},
    };
    // After the damaged cases, every prefix of both good images, from empty to one byte short,
    // must be refused; ASSERT stops at the first prefix that parses.
    for (const Case& c : cases)
        EXPECT_FALSE(parseTypeLibrary(c.image)) << c.what;
    // Every cut of a good image loses something the reader needs.
    for (const std::string* image : {&msft, &sltg})
        for (size_t size = 0; size < image->size(); ++size)
            ASSERT_FALSE(parseTypeLibrary(image->substr(0, size))) << size;
}

// A file is read only as far as the fields it needs, never past the reader's limit: a library
// followed by gigabytes (sparse, so they cost no disk) reads at once, one whose header names a
// table gigabytes away is refused unread, and what is no regular file is not opened.
TEST(TypeLibraryReader, FilesAreReadOnlyAsFarAsTheirFieldsNeed) {
    test::TempMachine machine;
    const fs::path folder = machine.root();
    // Writes bytes to a file in the machine root; a nonzero size extends the file to that many
    // bytes with resize_file, which fills the rest with zeros.
    const auto file = [&](const char* name, const std::string& bytes, std::uint64_t size = 0) {
        std::ofstream(folder / name, std::ios::binary) << bytes;
        if (size) fs::resize_file(folder / name, size);
        return folder / name;
    };
    // 3 << 30 is 3 GiB, 3221225472 bytes.
    const std::uint64_t huge = 3ULL << 30;
    std::string far = test::msftTypeLibrary(boardLibrary());
    // Entry 8's offset moves to 0x7FFF0000; the file is resized past that point, so the refusal
    // rests on the reader's limit, not on the file being short.
    patch32(far, 0x58 + 16 * 8, 0x7FFF0000); // the string table, 2 GB in
    // A link to a character device; the expected reason names the device, so the reader must judge
    // the target's kind before it reads.
    fs::create_symlink("/dev/urandom", folder / "random.tlb");
    struct Case {
        const char* what;
        fs::path path;
        std::string why; ///< empty: reads as the board's library
    };
    const Case cases[] = {
        {"a library", file("board.tlb", test::msftTypeLibrary(boardLibrary())), ""},
        {"a library followed by 3 GB",
         file("long.tlb", test::sltgTypeLibrary(boardLibrary()), huge), ""},
        {"a table 2 GB in", file("far.tlb", far, huge),
         "it names data past its first 16 MB, more than a type library holds"},
        {"3 GB of zeros", file("zeros.tlb", "", huge), "it is not a type library"},
        {"a link to /dev/urandom", folder / "random.tlb",
         "it is a character device, not a regular file"},
        {"a folder", folder, "it is a folder, not a regular file"},
        {"nothing", folder / "missing.tlb", "there is no such file"},
    };
    // readTypeLibrary fills why only on failure: an empty reason must come with the board library,
    // and any other must match the case's wording exactly and come with no result.
    for (const Case& c : cases) {
        std::string why;
        const auto read = readTypeLibrary(c.path, why);
        EXPECT_EQ(why, c.why) << c.what;
        if (c.why.empty()) {
            ASSERT_TRUE(read) << c.what;
            EXPECT_EQ(*read, boardLibrary()) << c.what;
        } else {
            EXPECT_FALSE(read) << c.what;
        }
    }
}

// Registration under HKLM keys, also seen through HKCR, then removal one locale and one version at
// a time, a version key holding only another tool's value, and a system kind that is refused.
TEST(TypeLibraryRegistration, KeysAsWindowsKeepsThemAndTheirRemoval) {
    test::TempMachine machine;
    const LibraryAttributes board = boardLibrary();
    LibraryAttributes older = board;
    older.major = 1;
    older.minor = 0;
    LibraryAttributes german = board;
    german.lcid = 0x407;
    // The version key is major.minor with the minor in hexadecimal: major 2 and minor 10 give 2.a.
    const std::string key = "SOFTWARE\\Classes\\TypeLib\\" + board.guid + "\\2.a";
    ASSERT_EQ(versionKey(board), key);

    // One call writes the version key's value, the library path under locale 409 and win32, FLAGS
    // and HELPDIR.
    ASSERT_TRUE(registerTypeLibrary(board, "C:\\Lib\\board.tlb", "C:\\Help\\"));
    EXPECT_EQ(text(key), "BVS Board Controls 2.10"); // the help string before the name
    EXPECT_EQ(text(key + "\\409\\win32"), "C:\\Lib\\board.tlb");
    EXPECT_EQ(text(key + "\\FLAGS"), "2");
    EXPECT_EQ(text(key + "\\HELPDIR"), "C:\\Help\\");
    // HKCR sees it, as programs look it up.
    EXPECT_EQ(
        reg::Registry().getText(Root::HKCR, "TypeLib\\" + board.guid + "\\2.a\\409\\win32", ""),
        "C:\\Lib\\board.tlb");

    LibraryAttributes plain = plainLibrary();
    ASSERT_TRUE(registerTypeLibrary(plain, "C:\\plain.tlb", ""));
    EXPECT_EQ(text(versionKey(plain)), "Plain"); // no help string: the name
    EXPECT_EQ(text(versionKey(plain) + "\\0\\win32"), "C:\\plain.tlb");

    // Another version and another locale stay when one registration goes.
    ASSERT_TRUE(registerTypeLibrary(older, "C:\\Lib\\old.tlb", ""));
    // The German registration adds locale 407 under board's version key; removing it takes only
    // that locale, then removing board takes the version key while older's 1.0 key stays, and
    // removing older too takes the GUID key.
    ASSERT_TRUE(registerTypeLibrary(german, "C:\\Lib\\board.de.tlb", "C:\\Help\\"));
    EXPECT_TRUE(unregisterTypeLibrary(german));
    EXPECT_FALSE(exists(key + "\\407"));
    EXPECT_EQ(text(key + "\\409\\win32"), "C:\\Lib\\board.tlb");
    EXPECT_TRUE(unregisterTypeLibrary(board));
    EXPECT_FALSE(exists(key));
    EXPECT_TRUE(exists(versionKey(older)));
    EXPECT_TRUE(unregisterTypeLibrary(older));
    EXPECT_FALSE(exists("SOFTWARE\\Classes\\TypeLib\\" + board.guid));

    // A library that is not registered, or one whose version key holds only what another tool
    // left there, changes nothing.
    reg::Registry().setValue(Root::HKLM, key + "\\FLAGS", "", reg::Value::sz("0"));
    // The key holds only FLAGS, which no registration of board wrote; unregistering still returns
    // true but leaves that value, and plain's registration is untouched.
    EXPECT_TRUE(unregisterTypeLibrary(board));
    EXPECT_EQ(text(key + "\\FLAGS"), "0");
    EXPECT_TRUE(exists(versionKey(plain)));

    // The Mac system kind makes both registration and removal return false.
    LibraryAttributes mac = plain;
    mac.sysKind = SysKind::Mac;
    EXPECT_FALSE(registerTypeLibrary(mac, "C:\\mac.tlb", ""));
    EXPECT_FALSE(unregisterTypeLibrary(mac));
}

// The registry over SQLite: types, case rules, default value, delete rules, concurrent writers,
// and .reg export and import.
#include "registry/registry.h"
#include "temp_machine.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

using namespace bvs;
using namespace bvs::reg;

namespace {
// Every test here creates its test::TempMachine before its Registry, so each test writes into a
// fresh machine of its own.
const char* kKey = "SOFTWARE\\BVS";
}

// The values cover an empty string, ExpandSz text kept unexpanded, the largest dword, a
// multi-string with an empty middle entry, a None value with no bytes, CRLF with quotes and
// backslashes, and non-ASCII text.
TEST(Registry, KeepsEveryValueType) {
    test::TempMachine m;
    Registry r;
    const Value values[] = {
        Value::sz("hello world"),
        Value::sz(""),
        Value::sz("%SystemRoot%\\x", Type::ExpandSz),
        Value::dword(0xFFFFFFFFu),
        Value::qword(0x1122334455667788ull),
        Value::multi({"one", "", "three"}),
        Value::binary({0, 1, 2, 255}),
        Value::binary({}, Type::None),
        Value::sz("line one\r\nline \"two\" \\ end"),
        Value::sz("Grüße ✓"),
    };
    // Each value goes under its own name v0, v1, … so no value overwrites another before it is
    // read back.
    int i = 0;
    for (const auto& v : values) {
        std::string name = "v" + std::to_string(i++);
        ASSERT_EQ(r.setValue(Root::HKLM, kKey, name, v), ERROR_SUCCESS);
        auto back = r.get(Root::HKLM, kKey, name);
        ASSERT_TRUE(back) << name;
        // The value read back carries its name, so the expected copy gets the same name before the
        // comparison.
        Value expected = v;
        expected.name = name;
        EXPECT_EQ(*back, expected) << name;
    }
}

TEST(Registry, NamesIgnoreCaseAndKeepFirstSpelling) {
    test::TempMachine m;
    Registry r;
    ASSERT_EQ(r.setValue(Root::HKLM, "SOFTWARE\\BVS", "Port", Value::sz("80")), ERROR_SUCCESS);
    // The second spelling updates the existing value rather than adding one. The enumeration then
    // shows a single value, still named "Port" as first written, and the key is still listed as
    // "SOFTWARE".
    ASSERT_EQ(r.setValue(Root::HKLM, "software\\bvs", "PORT", Value::sz("8080")), ERROR_SUCCESS);
    EXPECT_EQ(r.getText(Root::HKLM, "Software\\Bvs", "port"), "8080");
    std::vector<Value> vals;
    ASSERT_EQ(r.enumValues(Root::HKLM, "SOFTWARE\\BVS", vals), ERROR_SUCCESS);
    ASSERT_EQ(vals.size(), 1u);
    EXPECT_EQ(vals[0].name, "Port");
    std::vector<std::string> keys;
    // An empty path means the root itself, so this lists the root's direct subkeys.
    ASSERT_EQ(r.enumKeys(Root::HKLM, "", keys), ERROR_SUCCESS);
    EXPECT_EQ(keys, std::vector<std::string>{"SOFTWARE"});
}

TEST(Registry, DefaultValueIsTheEmptyName) {
    test::TempMachine m;
    Registry r;
    Value v;
    // An unset default value reports ERROR_FILE_NOT_FOUND, not an empty text. It is stored apart
    // from named values.
    EXPECT_EQ(r.queryValue(Root::HKLM, kKey, "", v), ERROR_FILE_NOT_FOUND);
    r.setValue(Root::HKLM, kKey, "", Value::sz("default"));
    r.setValue(Root::HKLM, kKey, "named", Value::sz("other"));
    EXPECT_EQ(r.getText(Root::HKLM, kKey, ""), "default");
    EXPECT_EQ(r.getText(Root::HKLM, kKey, "named"), "other");
}

TEST(Registry, MissingThingsAndDeleteRules) {
    test::TempMachine m;
    Registry r;
    Value v;
    std::vector<std::string> keys;
    // Each operation on a key that does not exist reports ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(r.openKey(Root::HKLM, "SOFTWARE\\Nothing"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(r.queryValue(Root::HKLM, "SOFTWARE\\Nothing", "x", v), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(r.enumKeys(Root::HKLM, "SOFTWARE\\Nothing", keys), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(r.deleteValue(Root::HKLM, "SOFTWARE\\Nothing", "x"), ERROR_FILE_NOT_FOUND);

    // createKey makes the missing parents A and B along with C in one call.
    ASSERT_EQ(r.createKey(Root::HKLM, "SOFTWARE\\A\\B\\C"), ERROR_SUCCESS);
    r.setValue(Root::HKLM, "SOFTWARE\\A\\B", "x", Value::dword(1));
    EXPECT_EQ(r.deleteValue(Root::HKLM, "SOFTWARE\\A\\B", "missing"), ERROR_FILE_NOT_FOUND);
    // A key with subkeys is refused as Windows refuses it; its leaf can go.
    EXPECT_EQ(r.deleteKey(Root::HKLM, "SOFTWARE\\A\\B"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(r.deleteKey(Root::HKLM, "SOFTWARE\\A\\B\\C"), ERROR_SUCCESS);
    EXPECT_EQ(r.deleteKey(Root::HKLM, "SOFTWARE\\A\\B"), ERROR_SUCCESS);
    // Deleting the key also removed the value x stored under it.
    EXPECT_FALSE(r.get(Root::HKLM, "SOFTWARE\\A\\B", "x"));
    // A whole tree goes at once; roots never do.
    r.createKey(Root::HKLM, "SOFTWARE\\T\\U\\V");
    EXPECT_EQ(r.deleteTree(Root::HKLM, "SOFTWARE\\T"), ERROR_SUCCESS);
    EXPECT_FALSE(r.keyExists(Root::HKLM, "SOFTWARE\\T\\U"));
    // The empty path names the root, which deleteTree refuses.
    EXPECT_EQ(r.deleteTree(Root::HKLM, ""), ERROR_ACCESS_DENIED);
    EXPECT_EQ(r.setValue(Root::HKLM, kKey, "d", Value::qword(1ull << 40)), ERROR_SUCCESS);
    // The same 2^40 that a qword accepts is refused with ERROR_INVALID_PARAMETER when the type is
    // dword, as it does not fit in 32 bits.
    Value tooBig = Value::dword(0);
    tooBig.number = 1ull << 40;
    EXPECT_EQ(r.setValue(Root::HKLM, kKey, "d", tooBig), ERROR_INVALID_PARAMETER);
}

// With BVS_USER set to bob, HKCU writes appear under HKU\bob, HKCR under HKLM\Software\Classes and
// HKCC under the current hardware profile. getText renders the dword 96 as "96". BVS_USER is unset
// at the end so later tests do not inherit it.
TEST(Registry, CurrentUserAndClassesRootAreViews) {
    test::TempMachine m;
    ::setenv("BVS_USER", "bob", 1);
    Registry r;
    r.setValue(Root::HKCU, "Software\\VB and VBA Program Settings\\BVS2K\\Settings", "smalllogo",
               Value::sz("x.gif"));
    EXPECT_EQ(r.getText(Root::HKU, "bob\\Software\\VB and VBA Program Settings\\BVS2K\\Settings",
                        "smalllogo"),
              "x.gif");
    r.setValue(Root::HKCR, ".bvs", "", Value::sz("BVS.File"));
    EXPECT_EQ(r.getText(Root::HKLM, "Software\\Classes\\.bvs", ""), "BVS.File");
    r.setValue(Root::HKCC, "Software\\Fonts", "LogPixels", Value::dword(96));
    EXPECT_EQ(r.getText(Root::HKLM,
                        "SYSTEM\\CurrentControlSet\\Hardware Profiles\\Current\\Software\\Fonts",
                        "LogPixels"),
              "96");
    ::unsetenv("BVS_USER");
}

// Roots and their first-level keys count as system keys, as do the standard keys in any case and
// with doubled, leading or trailing backslashes. A key below them (…\Uninstall\BVS) or beside them
// ("Microsoft Office") does not, and neither does HKCC\Software.
TEST(Registry, SystemKeysAreKnownInEveryHiveAndSpelling) {
    const struct {
        Root root;
        const char* key;
        bool system;
    } cases[] = {
        // Roots and the keys one level below them.
        {Root::HKLM, "", true},
        {Root::HKLM, "\\", true},
        {Root::HKLM, "SOFTWARE\\", true},
        {Root::HKLM, "SYSTEM", true},
        {Root::HKCU, "Software", true},
        {Root::HKCU, "\\\\Software\\\\", true},
        {Root::HKU, "S-1-5-21-1", true},
        {Root::HKU, ".DEFAULT\\Software", true},
        {Root::HKCR, "", true},
        {Root::HKCC, "", true},
        // The standard keys, in any case and with empty parts.
        {Root::HKLM, "SOFTWARE\\Microsoft", true},
        {Root::HKLM, "software\\microsoft\\windows", true},
        {Root::HKLM, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\", true},
        {Root::HKLM, "SOFTWARE\\\\Microsoft\\\\Windows NT", true},
        {Root::HKLM, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", true},
        {Root::HKLM, "SOFTWARE\\Classes", true},
        {Root::HKLM, "SYSTEM\\CurrentControlSet", true},
        {Root::HKLM, "SYSTEM\\CurrentControlSet\\Services\\", true},
        {Root::HKLM, "System\\CurrentControlSet\\Control", true},
        {Root::HKCU, "Software\\Microsoft\\Windows\\CurrentVersion", true},
        {Root::HKCU, "Software\\Classes", true},
        {Root::HKU, "S-1-5-21-1\\Software\\Microsoft", true},
        // Keys a setup owns, below the standard ones or beside them.
        {Root::HKLM, "SOFTWARE\\BVS", false},
        {Root::HKLM, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\BVS", false},
        {Root::HKLM, "SYSTEM\\CurrentControlSet\\Services\\BVSWebServer", false},
        {Root::HKLM, "SOFTWARE\\Microsoft Office", false},
        {Root::HKCU, "Software\\BVS", false},
        {Root::HKCR, ".bvs", false},
        {Root::HKCR, "BVS.Document", false},
        {Root::HKU, "S-1-5-21-1\\Software\\BVS", false},
        {Root::HKCC, "Software", false},
    };
    // rootName puts the hive into the failure message, since the same path appears under several
    // roots.
    for (const auto& c : cases)
        EXPECT_EQ(isSystemKey(c.root, c.key), c.system) << rootName(c.root) << "\\" << c.key;
}

TEST(Registry, ParsesKeyNames) {
    struct Case {
        const char* text;
        bool ok;
        Root root;
        const char* path;
    };
    // Short and long root names are accepted in any case. A trailing backslash is dropped, and a
    // root alone gives an empty path. For the failing cases the root and path fields are never
    // checked.
    const Case cases[] = {
        {"HKLM\\SOFTWARE\\BVS", true, Root::HKLM, "SOFTWARE\\BVS"},
        {"hkey_local_machine\\Software\\BVS\\", true, Root::HKLM, "Software\\BVS"},
        {"HKCU", true, Root::HKCU, ""},
        {"HKEY_USERS\\x", true, Root::HKU, "x"},
        {"HKCR\\.txt", true, Root::HKCR, ".txt"},
        {"HKEY_CURRENT_CONFIG\\System", true, Root::HKCC, "System"},
        {"HKXX\\y", false, Root::HKLM, ""},
        {"", false, Root::HKLM, ""},
    };
    for (const auto& c : cases) {
        auto k = parseKey(c.text);
        ASSERT_EQ(k.has_value(), c.ok) << c.text;
        if (!c.ok) continue;
        EXPECT_EQ(k->root, c.root) << c.text;
        EXPECT_EQ(k->path, c.path) << c.text;
    }
}

TEST(Registry, TwoProcessesWriteAtOnce) {
    test::TempMachine m;
    { Registry init; }
    constexpr int kWrites = 200;
    // The child writes under SOFTWARE\Child and reports through its exit status: 0 when every
    // write succeeded, 1 when a write failed, 2 when something threw.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int rc = 0;
        try {
            Registry r;
            for (int i = 0; i < kWrites; ++i)
                if (r.setValue(Root::HKLM, "SOFTWARE\\Child", "v" + std::to_string(i),
                               Value::dword(i)) != ERROR_SUCCESS)
                    rc = 1;
        } catch (...) {
            rc = 2;
        }
        // _exit skips atexit handlers and stdio flushing, so the forked copy does not run the test
        // framework's shutdown a second time.
        _exit(rc);
    }
    Registry r;
    for (int i = 0; i < kWrites; ++i)
        ASSERT_EQ(r.setValue(Root::HKLM, "SOFTWARE\\Parent", "v" + std::to_string(i),
                             Value::dword(i)),
                  ERROR_SUCCESS);
    // The parent waits for the child before counting, so a write lost under contention shows up as
    // a count below 200 in either key.
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::vector<Value> a, b;
    r.enumValues(Root::HKLM, "SOFTWARE\\Parent", a);
    r.enumValues(Root::HKLM, "SOFTWARE\\Child", b);
    EXPECT_EQ(a.size(), size_t(kWrites));
    EXPECT_EQ(b.size(), size_t(kWrites));
}

TEST(Registry, ExportThenImportGivesTheSameTree) {
    test::TempMachine m;
    Registry r;
    r.setValue(Root::HKLM, kKey, "Port", Value::sz("8080"));
    r.setValue(Root::HKLM, kKey, "", Value::sz("with \"quotes\" and \\ backslash"));
    r.setValue(Root::HKLM, kKey, "Lines", Value::sz("a\r\nb"));
    r.setValue(Root::HKLM, kKey, "Path", Value::sz("%TEMP%\\x", Type::ExpandSz));
    r.setValue(Root::HKLM, kKey, "D", Value::dword(0x1f90));
    r.setValue(Root::HKLM, kKey, "Q", Value::qword(1ull << 40));
    r.setValue(Root::HKLM, kKey, "M", Value::multi({"x", "ÿ y"}));
    r.setValue(Root::HKLM, kKey, "B", Value::binary({1, 2, 3}));
    r.setValue(Root::HKLM, kKey, "N", Value::binary({}, Type::None));
    r.setValue(Root::HKLM, "SOFTWARE\\BVS\\Sub\\Deeper", "x", Value::sz("y"));
    // The export is CRLF text. It starts with the header line and a blank line, then each key in
    // brackets with its full root name. A dword is written as eight lowercase hex digits, so
    // 0x1f90 becomes "00001f90".
    const std::string text = exportReg(r, Root::HKLM, kKey);
    EXPECT_EQ(text.rfind("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\BVS]\r\n", 0), 0u);
    EXPECT_NE(text.find("\"D\"=dword:00001f90\r\n"), std::string::npos);

    ASSERT_EQ(r.deleteTree(Root::HKLM, kKey), ERROR_SUCCESS);
    importReg(r, text);
    // Deleting the tree and importing the text must give an identical export, including quoting,
    // multi-strings, empty values and the nested subkeys.
    EXPECT_EQ(exportReg(r, Root::HKLM, kKey), text);
}

TEST(Registry, ImportDeletesAndRejectsMalformedText) {
    test::TempMachine m;
    Registry r;
    r.setValue(Root::HKLM, "SOFTWARE\\Gone", "x", Value::sz("1"));
    r.setValue(Root::HKLM, kKey, "Old", Value::sz("1"));
    // "[-KEY]" removes the key with its subtree and "name"=- removes one value. A hex value
    // continues across a line ending in a backslash. LF-only line endings are accepted.
    importReg(r, "Windows Registry Editor Version 5.00\n\n[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Gone]\n"
                 "[HKEY_LOCAL_MACHINE\\SOFTWARE\\BVS]\n\"Old\"=-\n\"Hex\"=hex:01,\\\n  02\n");
    EXPECT_FALSE(r.keyExists(Root::HKLM, "SOFTWARE\\Gone"));
    EXPECT_FALSE(r.get(Root::HKLM, kKey, "Old"));
    EXPECT_EQ(r.get(Root::HKLM, kKey, "Hex")->bytes, (std::vector<uint8_t>{1, 2}));

    // Each malformed text throws std::runtime_error: a missing header, a value before any key, an
    // unknown root, a dword over eight digits, non-hex bytes, and an unterminated value name.
    const char* bad[] = {
        "not a registry file\n",
        "Windows Registry Editor Version 5.00\n\"x\"=\"outside a key\"\n",
        "Windows Registry Editor Version 5.00\n[HKXX\\y]\n",
        "Windows Registry Editor Version 5.00\n[HKLM\\y]\n\"x\"=dword:123456789\n",
        "Windows Registry Editor Version 5.00\n[HKLM\\y]\n\"x\"=hex:zz\n",
        "Windows Registry Editor Version 5.00\n[HKLM\\y]\n\"x=\"1\"\n",
    };
    for (const char* text : bad) EXPECT_THROW(importReg(r, text), std::runtime_error) << text;
}

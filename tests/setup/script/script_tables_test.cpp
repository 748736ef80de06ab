// The script block: the 23 items written by kstpack behind a copy of the engine, cut out again
// and read into the script tables; argument lookups; what the source format refuses.
#include "archive/archive_library.h"
#include "media/media_passphrase.h"
#include "msi/sha256.h"
#include "script/script_block.h"
#include "setup_fixture.h"
#include "system/image_size.h"
#include "text/code_page.h"
#include "text/errors.h"

#include <sstream>

using namespace bvs::test;
using kst::ScriptTables;

namespace {

// Source for kstpack with every header key and three statements. Statements are separated by a
// blank line; "| " lines are arguments, a bare "|" is an empty argument, and blanks after "| " are
// kept. The second statement has no arguments and the third is flagged "C". Repeated keys such as
// plugin, component-size and compiler-variable accumulate in order.
const std::string kFullSource = "# every item of the block\n"
                                "product: {11111111-2222-3333-4444-555555555555}\n"
                                "title: BVS Web  \n"
                                "plugin: My Plugin\n"
                                "plugin: Other\n"
                                "publisher: Quedlowbet\n"
                                "contact: Desk\n"
                                "help-link: http://help\n"
                                "update-info: http://update\n"
                                "comments: two  blanks\n"
                                "version: 1.3.1\n"
                                "media-password: Block1=A1B2C3\n"
                                "build-mode: 2\n"
                                "component-size: QZEH-PREDEF-COMPONENT=123456\n"
                                "component-size: Docs=42\n"
                                "state: {AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}\n"
                                "web-media-file: Block1|bin\\a.dll|sys\n"
                                "language-choice: true\n"
                                "language: German\n"
                                "compiler-variable: LOCMODE=NEWONLY\n"
                                "compiler-variable: EMPTY=\n"
                                "\n"
                                "statement: Comment\n"
                                "id: {00000000-0000-0000-0000-00000000000A}\n"
                                "package: 0000002A\n"
                                "media: OFFLINE\\\n"
                                "| TARGETDIR\n"
                                "| $\n"
                                "|   leading blanks\n"
                                "|\n"
                                "| $DOLLAR$ and more\n"
                                "\n"
                                "statement: Hide Dialog\n"
                                "\n"
                                "statement: Comment\n"
                                "flag: C\n"
                                "media: Block1\\\n"
                                "| commented\n";

// Cuts the block and its checksum line from behind the built setup and reads it.
ScriptTables readBack(const fs::path& setup) {
    // The engine image ends where the appended block begins, so its size must be above zero and
    // below the file size.
    const auto image = kst::ModuleImageSize(setup.string());
    EXPECT_GT(image, 0u);
    EXPECT_LT(image, fs::file_size(setup));
    const fs::path block = setup.parent_path() / "block.tmp";
    // Copies everything past the image, the block and its checksum line, into block.tmp beside the
    // setup.
    EXPECT_TRUE(kst::ExtractModuleOverlay(setup.string(), image, block.string()));
    ScriptTables t;
    // Reading fails when the checksum line does not match the block.
    EXPECT_TRUE(kst::ReadScriptFile(block.string(), t)) << "the checksum line does not match";
    return t;
}

} // namespace

// Takes pack, media_, machine_ and the file helpers from SetupMachine; the tests read the built
// setup from media_/setup.
class ScriptBlock : public SetupMachine {};

TEST_F(ScriptBlock, TwentyThreeItemsRoundTripThroughKstpack) {
    ProcessResult r = pack(kFullSource, {});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ScriptTables t = readBack(media_ / "setup");

    // Names keep their source order.
    EXPECT_EQ(t.StatementNames.lines(),
              (std::vector<std::string>{"Comment", "Hide Dialog", "Comment"}));
    ASSERT_EQ(t.StatementIds.Count(), 3);
    // A statement with an id line keeps it as written; the other two get ids derived by kstpack,
    // which differ from each other.
    EXPECT_EQ(t.StatementIds.At(0), "{00000000-0000-0000-0000-00000000000A}");
    EXPECT_NE(t.StatementIds.At(1), t.StatementIds.At(2));
    // Argument blocks only for statements with arguments; "$" travels as "$DOLLAR$".
    EXPECT_EQ(t.StatementArguments.lines(),
              (std::vector<std::string>{"{00000000-0000-0000-0000-00000000000A}", "TARGETDIR", "$",
                                        "  leading blanks", "", "$DOLLAR$ and more",
                                        t.StatementIds.At(2), "commented"}));
    // An empty flag for each active statement, "C" for the commented one.
    EXPECT_EQ(t.StatementFlags.lines(), (std::vector<std::string>{"", "", "C"}));
    EXPECT_EQ(t.ProductGuid, "{11111111-2222-3333-4444-555555555555}");
    // The title keeps its trailing blanks, as Comments below keeps its inner double blank.
    EXPECT_EQ(t.Title, "BVS Web  ");
    EXPECT_EQ(t.PluginNames, (std::vector<std::string>{"My Plugin", "Other"}));
    EXPECT_EQ(t.Publisher, "Quedlowbet");
    EXPECT_EQ(t.Contact, "Desk");
    EXPECT_EQ(t.HelpLink, "http://help");
    EXPECT_EQ(t.UpdateInfoAddress, "http://update");
    EXPECT_EQ(t.Comments, "two  blanks");
    EXPECT_EQ(t.Version, "1.3.1");
    // The password travels scrambled, and the engine reads it back.
    EXPECT_EQ(t.MediaPasswords,
              (std::vector<std::string>{"Block1", kst::ScrambleMediaPassphrase("A1B2C3")}));
    // Name and scrambled password pairs; unscrambling gives the source text back.
    EXPECT_EQ(kst::UnscrambleMediaPassphrase(t.MediaPasswords[1]), "A1B2C3");
    // One media block per statement, empty where the source gave none.
    EXPECT_EQ(t.StatementMediaBlocks.lines(),
              (std::vector<std::string>{"OFFLINE\\", "", "Block1\\"}));
    EXPECT_EQ(t.BuildMode, 2);
    // Name and size pairs in source order.
    EXPECT_EQ(t.ComponentSizes,
              (std::vector<std::string>{"QZEH-PREDEF-COMPONENT", "123456", "Docs", "42"}));
    EXPECT_EQ(t.StateGuid, "{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}");
    EXPECT_EQ(t.WebMediaEntries.lines(), (std::vector<std::string>{"Block1", "bin\\a.dll", "sys"}));
    EXPECT_EQ(t.LanguageChoice, "true");
    EXPECT_EQ(t.Language, "German");
    // Package id and statement index pairs: "0000002A" belongs to statement 0, and statements
    // without a package line add nothing.
    EXPECT_EQ(t.StatementIdMap.lines(), (std::vector<std::string>{"0000002A", "0"}));
    // "EMPTY=" yields an empty value rather than dropping the pair.
    EXPECT_EQ(t.CompilerVariables.lines(),
              (std::vector<std::string>{"LOCMODE", "NEWONLY", "EMPTY", ""}));

    // The same source compiles to the same bytes (derived ids are stable).
    const std::string first = readFile(media_ / "setup");
    // Packing again must give identical bytes, so derived ids depend only on the source.
    ASSERT_EQ(pack(kFullSource, {}).exitCode, 0);
    EXPECT_EQ(readFile(media_ / "setup"), first);
}

// A header-only source gives no statements, build mode 1, no language choice, English, and a
// predefined component size of "0".
TEST_F(ScriptBlock, DefaultsOfAMinimalSource) {
    ASSERT_EQ(pack(scriptHeader(), {}).exitCode, 0);
    ScriptTables t = readBack(media_ / "setup");
    EXPECT_EQ(t.StatementNames.Count(), 0);
    EXPECT_EQ(t.BuildMode, 1);
    EXPECT_EQ(t.LanguageChoice, "FALSE");
    EXPECT_EQ(t.Language, "English");
    EXPECT_EQ(t.ComponentSizes, (std::vector<std::string>{"QZEH-PREDEF-COMPONENT", "0"}));
}

// The first statement says "package: -", the second gives package id 0000002B.
TEST_F(ScriptBlock, DataMarkerBesideTheSetupAndPackageIdsLeftOut) {
    ASSERT_EQ(pack(scriptHeader() + "statement: Create Folder\npackage: -\n| C:\\x\n\n"
                                    "statement: Create Folder\npackage: 0000002B\n| C:\\y\n",
                   {})
                  .exitCode,
              0);
    // The sources of a setup count as present when its data folder holds the product's file.
    const fs::path marker = media_ / "data" / "{11111111-2222-3333-4444-555555555555}";
    // pack leaves an empty file named by the product GUID in the data folder.
    ASSERT_TRUE(fs::is_regular_file(marker));
    EXPECT_EQ(fs::file_size(marker), 0u);
    // "package: -" leaves the statement without an id (its run fails as a missing id does).
    EXPECT_EQ(readBack(media_ / "setup").StatementIdMap.lines(),
              (std::vector<std::string>{"0000002B", "1"}));
}

// Each source must make kstpack exit with 1 and name the reason on stderr: a carriage return
// inside an argument; a plugin, compiler variable or flag that is exactly "$"; an argument that
// reads back as "$" in any case; a missing product GUID; a lower-case or repeated statement id; a
// package id that is not eight hex digits; an unknown key.
TEST_F(ScriptBlock, KstpackRefusesWhatTheBlockCannotCarry) {
    struct Refusal {
        std::string source;
        std::string message;
    };
    const Refusal cases[] = {
        {scriptHeader() + "statement: Comment\n| a\rb\n", "line break"},
        {scriptHeader() + "plugin: $\n", "exactly \"$\""},
        {scriptHeader() + "compiler-variable: X=$\n", "exactly \"$\""},
        {scriptHeader() + "statement: Comment\nflag: $\n", "exactly \"$\""},
        {scriptHeader() + "statement: Comment\n| $dollar$\n", "reads back as \"$\""},
        {scriptHeader() + "statement: Comment\n| $WILD_DOLLAR$\n", "reads back as \"$\""},
        {"state: {AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}\n", "product GUID"},
        {scriptHeader() + "statement: Comment\nid: {abc}\n", "GUID in upper case"},
        {scriptHeader() + "statement: A\nid: {00000000-0000-0000-0000-00000000000A}\n\n"
                          "statement: B\nid: {00000000-0000-0000-0000-00000000000A}\n",
         "used twice"},
        {scriptHeader() + "statement: A\npackage: 12\n", "eight hexadecimal"},
        {scriptHeader() + "colour: red\n", "unknown key"},
    };
    for (const auto& c : cases) {
        ProcessResult r = pack(c.source, {});
        EXPECT_EQ(r.exitCode, 1) << c.source;
        // The fragment only needs to appear somewhere in the error text.
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.source << " -> " << r.err;
    }
}

// The appended data is the block followed by a fixed-size line, "KSTSHA256 " plus the block's
// checksum; CheckedScriptBlock returns the block only when that line matches.
TEST_F(ScriptBlock, ChecksumLineRefusesAnyChangedByte) {
    ASSERT_EQ(pack(kFullSource, {}).exitCode, 0);
    const fs::path setup = media_ / "setup";
    // Everything after the engine image: block plus checksum line.
    const std::string appended = readFile(setup).substr(kst::ModuleImageSize(setup.string()));
    const std::string block = appended.substr(0, appended.size() - kst::kScriptChecksumLineSize);
    EXPECT_EQ(appended.substr(block.size()), kst::ScriptChecksumLine(block));
    EXPECT_EQ(appended.substr(block.size(), 10), "KSTSHA256 ");
    ASSERT_TRUE(kst::CheckedScriptBlock(appended).has_value());
    EXPECT_EQ(*kst::CheckedScriptBlock(appended), block);

    // Every byte of the block and of its checksum line, changed by one bit or by all eight.
    for (size_t i = 0; i < appended.size(); ++i)
        for (const unsigned char mask : {0x01, 0xFF}) {
            // Both masks change the byte, so both damaged copies at every position must be
            // refused, checksum line included.
            std::string damaged = appended;
            damaged[i] = static_cast<char>(damaged[i] ^ mask);
            EXPECT_FALSE(kst::CheckedScriptBlock(damaged)) << "byte " << i;
        }
    // Cut short, added to, the checksum line alone or left off, nothing at all.
    for (const std::string& damaged :
         {appended.substr(0, appended.size() - 1), appended + "\r\n", appended.substr(1),
          appended.substr(block.size()), block, std::string()})
        EXPECT_FALSE(kst::CheckedScriptBlock(damaged)) << damaged.size();
}

TEST(ScriptReader, DollarWordsAndShortBlocks) {
    // Item 3's "$DOLLAR$" and "$WILD_DOLLAR$" lines (any case) read back as "$"; the block ends
    // early, leaving the later items empty; LF line ends are accepted too.
    std::istringstream in("Comment\r\n$\r\n{G}\r\n$\r\n{G}\r\n$dollar$\n$Wild_Dollar$\r\n$DOLLAR$ "
                          "x\r\n$\r\n\r\n$\r\n{P}\r\n");
    // A line that is exactly "$" ends an item; here the items are names, ids, arguments, flags
    // (one empty line) and the product GUID, after which the stream ends.
    ScriptTables t;
    kst::ReadScriptBlock(in, t);
    // A word followed by more text, "$DOLLAR$ x", is kept as written.
    EXPECT_EQ(t.StatementArguments.lines(),
              (std::vector<std::string>{"{G}", "$", "$", "$DOLLAR$ x"}));
    EXPECT_EQ(t.StatementFlags.lines(), (std::vector<std::string>{""}));
    EXPECT_EQ(t.ProductGuid, "{P}");
    EXPECT_EQ(t.Title, "");
    EXPECT_TRUE(t.CompilerVariables.empty());
}

// Searches the lists for a line equal to the id, ignoring case; index 0 returns that id line and
// index n the nth line after it, with "$" taken as content. An id no list holds yields "", while
// index 2 on "{B}", whose only argument ends the list, throws EngineError.
TEST(ScriptReader, FindStatementArgument) {
    kst::TextList args;
    for (const char* l : {"{A}", "one", "two", "{B}", "$"})
        args.Add(l);
    kst::TextList second;
    for (const char* l : {"{C}", "c1"})
        second.Add(l);
    // The second list is searched too, so "{C}" is found there.
    const kst::ArgumentListSet lists = {&args, &second};
    EXPECT_EQ(kst::FindStatementArgument(lists, "{a}", 0), "{A}");
    EXPECT_EQ(kst::FindStatementArgument(lists, "{A}", 2), "two");
    EXPECT_EQ(kst::FindStatementArgument(lists, "{B}", 1), "$");
    EXPECT_EQ(kst::FindStatementArgument(lists, "{C}", 1), "c1");
    EXPECT_EQ(kst::FindStatementArgument(lists, "{NONE}", 1), ""); // no argument block
    EXPECT_THROW(kst::FindStatementArgument(lists, "{B}", 2), kst::EngineError);
}

// Builds with --media so kstpack packs each Web Media Block's folder into web/<name>.7zip, then
// opens the archives with the engine's archive library and checks the hashes kstpack wrote into
// the statements.
TEST_F(ScriptBlock, KstpackBuildsTheWebMediaArchivesAndTheirHashes) {
    const fs::path mediaFolder = machine_->root() / "media";
    // Each block name matches a folder under the media folder.
    writeFile(mediaFolder / "core/bin/app.exe", "program");
    writeFile(mediaFolder / "locked/secret.txt", "secret");
    // Build mode 2 and a password for "Locked", which is applied to the block written "locked".
    const std::string source =
        scriptHeader() + "build-mode: 2\nmedia-password: Locked=pw\n\n" +
        st("Web Media Block", {"core", "http://127.0.0.1/core.7zip"}) +
        st("Web Media Block", {"locked", "http://127.0.0.1/locked.7zip", ""});
    const fs::path src = machine_->root() / "web.kst";
    writeFile(src, source);
    // Runs kstpack directly rather than through pack so that --media can be passed.
    const std::string kstpack = std::string(BVS_BIN_DIR) + "/kstpack";
    ProcessResult r = runProcess(
        kstpack, {src.string(), (media_ / "setup").string(), "--media", mediaFolder.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;

    // Each block is an archive whose one top folder is the block; the locked one needs its
    // password.
    kst::ArchiveLibraryPath = std::string(BVS_BIN_DIR) + "/kst.lib";
    const fs::path out = machine_->root() / "out";
    fs::create_directories(out);
    std::string error;
    // The core archive opens without a password and holds core/bin/app.exe.
    ASSERT_TRUE(kst::ExtractArchiveFiles((media_ / "web/core.7zip").string(), "", out.string(),
                                         true, true, error))
        << error;
    EXPECT_EQ(readFile(out / "core/bin/app.exe"), "program");
    // The locked archive refuses an empty password and opens with "pw".
    EXPECT_FALSE(kst::ExtractArchiveFiles((media_ / "web/locked.7zip").string(), "", out.string(),
                                          true, true, error));
    ASSERT_TRUE(kst::ExtractArchiveFiles((media_ / "web/locked.7zip").string(), "pw", out.string(),
                                         true, true, error))
        << error;
    EXPECT_EQ(readFile(out / "locked/secret.txt"), "secret");

    // The statements carry the archives' hashes.
    ScriptTables t = readBack(media_ / "setup");
    // Argument 3 counts the id line as 0, so it is the line after the URL: absent or empty in the
    // source, it now holds the SHA-256 of the archive.
    const kst::ArgumentListSet lists = {&t.StatementArguments};
    EXPECT_EQ(kst::FindStatementArgument(lists, t.StatementIds.At(0), 3),
              bvs::msi::sha256OfFile(media_ / "web/core.7zip"));
    EXPECT_EQ(kst::FindStatementArgument(lists, t.StatementIds.At(1), 3),
              bvs::msi::sha256OfFile(media_ / "web/locked.7zip"));

    // A hash written in the source that the archive does not have is refused.
    writeFile(src, scriptHeader() +
                       st("Web Media Block", {"core", "http://127.0.0.1/core.7zip", "00ff"}));
    // The source gives "00ff" as the hash; kstpack exits with 1 and names the source file and
    // SHA-256 in its error.
    r = runProcess(kstpack,
                   {src.string(), (media_ / "setup").string(), "--media", mediaFolder.string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("web.kst:"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("SHA-256"), std::string::npos) << r.err;
}

// The engine's global map holds package id and statement index pairs; it is cleared before and
// after so other tests see it empty.
TEST(ScriptReader, StatementPackageIdAndArgumentKinds) {
    auto& map = kst::EngineScript().StatementIdMap;
    map.Clear();
    for (const char* l : {"0000002A", "3", "0000002B", "10"})
        map.Add(l);
    EXPECT_EQ(kst::StatementPackageId(3), "0000002A");
    EXPECT_EQ(kst::StatementPackageId(10), "0000002B");
    // A statement without an entry yields "" during the start-of-run sweep; otherwise the lookup
    // throws with the rebuild message.
    EXPECT_EQ(kst::StatementPackageId(1, /*startOfRunSweep=*/true), "");
    try {
        kst::StatementPackageId(1);
        ADD_FAILURE() << "no failure";
    } catch (const kst::EngineError& e) {
        EXPECT_STREQ(e.what(), "Unable to obtain command headers. Please rebuild your project.");
    }
    map.Clear();

    // "TRUE" in any case and "-1" are true; "1", "yes" and a leading blank are not.
    for (const char* t : {"TRUE", "true", "True", "-1"})
        EXPECT_TRUE(kst::IsTrueText(t)) << t;
    for (const char* t : {"1", "yes", " TRUE", "FALSE", ""})
        EXPECT_FALSE(kst::IsTrueText(t)) << t;
    // Surrounding blanks are trimmed; trailing text, an empty argument and a value too large throw
    // EngineError.
    EXPECT_EQ(kst::ArgumentAsInteger("-42"), -42);
    EXPECT_EQ(kst::ArgumentAsInteger(" 7 "), 7);
    EXPECT_THROW(kst::ArgumentAsInteger("12a"), kst::EngineError);
    EXPECT_THROW(kst::ArgumentAsInteger(""), kst::EngineError);
    EXPECT_THROW(kst::ArgumentAsInteger("99999999999"), kst::EngineError);
}

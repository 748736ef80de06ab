// "Extract 7Zip Archive" as a process: archives of every kind the statement meets, extracted by a
// kstpack-built setup on a machine root of its own, with the result words in C:\out.txt.
#include "setup_fixture.h"

using namespace bvs::test;

class ExtractArchive : public ScriptMachine {
  protected:
    fs::path drive() const { return machine_->root() / "drive_c"; }
    /// The statement with its six arguments.
    static std::string extract(const std::string& archive, const std::string& target,
                               const std::string& result, const std::string& password = "",
                               const std::string& overwrite = "TRUE",
                               const std::string& folders = "TRUE") {
        return st("Extract 7Zip Archive", {archive, target, result, password, overwrite, folders});
    }
};

TEST_F(ExtractArchive, ResultsAndFilesByCase) {
    const fs::path a = drive() / "arc";
    fs::create_directories(a);
    writeArchive(a / "tree.7z", {{"bin/app.exe", "program"}, {"readme.txt", "read me"}});
    writeArchive(a / "secret.zip", {{"s.txt", "hidden"}}, true, "pw");
    writeArchive(a / "escape.zip", {{"ok.txt", "fine"}, {"../escaped.txt", "evil"}}, true);
    writeArchive(a / "empty.7z", {{"e1.txt", ""}, {"sub/e2.txt", ""}});
    writeArchive(a / "new.7z", {{"keep.txt", "new"}});
    writeFile(drive() / "keep/keep.txt", "old");
    writeFile(drive() / "replace/keep.txt", "old");

    struct Case {
        std::string statement, expected;
    };
    const std::vector<Case> cases = {
        {extract("C:\\arc\\tree.7z", "C:\\t\\folders", "R"), "SUCCESS"},
        {extract("C:\\arc\\tree.7z", "C:\\t\\flat", "R", "", "TRUE", "FALSE"), "SUCCESS"},
        {extract("C:\\arc\\missing.7z", "C:\\t\\missing", "R"), "The archive file was not found"},
        {extract("C:\\arc\\secret.zip", "C:\\t\\right", "R", "$PW$"), "SUCCESS"},
        {extract("C:\\arc\\secret.zip", "C:\\t\\wrong", "R", "nope"), "#1003"},
        // The listing hands its names over as the list to extract, which the library refuses.
        {extract("C:\\arc\\escape.zip", "C:\\t\\escape", "R"), "#1002"},
        {extract("C:\\arc\\new.7z", "C:\\keep", "R", "", "FALSE"), "SUCCESS"},
        {extract("C:\\arc\\new.7z", "C:\\replace", "R", "", "TRUE"), "SUCCESS"},
        {extract("C:\\arc\\empty.7z", "C:\\t\\empty", "R"), "SUCCESS"},
    };
    std::string script = set("PW", "pw");
    for (const Case& c : cases)
        script += set("R", "unset") + c.statement + out("$R$");
    // Without a result variable the archive is extracted and nothing is stored.
    script += set("R", "unset") + extract("C:\\arc\\tree.7z", "C:\\t\\quiet", "") + out("$R$");
    ProcessResult r = runScript(script);
    ASSERT_EQ(r.exitCode, 0) << r.err;

    std::vector<std::string> expected;
    for (const Case& c : cases)
        expected.push_back(c.expected);
    expected.push_back("unset");
    EXPECT_EQ(output(), expected);

    const fs::path t = drive() / "t";
    EXPECT_EQ(readFile(t / "folders/bin/app.exe"), "program");
    EXPECT_EQ(readFile(t / "flat/app.exe"), "program");
    EXPECT_FALSE(fs::exists(t / "flat/bin"));
    EXPECT_EQ(readFile(t / "right/s.txt"), "hidden");
    EXPECT_FALSE(fs::exists(t / "wrong/s.txt"));
    EXPECT_FALSE(fs::exists(t / "escaped.txt"));
    EXPECT_EQ(readFile(drive() / "keep/keep.txt"), "old");
    EXPECT_EQ(readFile(drive() / "replace/keep.txt"), "new");
    EXPECT_TRUE(fs::exists(t / "empty/sub/e2.txt"));
    EXPECT_EQ(readFile(t / "quiet/readme.txt"), "read me");
}

TEST_F(ExtractArchive, ACancelEndsWithTheLibrarysCancelCode) {
    // Three MiB of data, so that the library reports within the entry too.
    fs::create_directories(drive() / "arc");
    writeArchive(drive() / "arc/big.7z", {{"big.bin", std::string(3 << 20, 'x')}});
    // The script cancels as the user would: ABORT TRUE is the cancel request.
    ProcessResult r = runScript(set("ABORT", "TRUE") +
                                extract("C:\\arc\\big.7z", "C:\\t\\big", "R") + out("$R$"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(output(), std::vector<std::string>{"#1006"});
    EXPECT_FALSE(fs::exists(drive() / "t/big/big.bin"));
}

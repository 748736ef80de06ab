// The media statements as a process: "Extract 7Zip Archive" with archives of every kind it meets,
// and a setup built for the web that fetches a media block from a server of the test's own;
// kstpack-built setups on machine roots of their own, with results in C:\out.txt.
#include "http_test_server.h"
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

// A setup built for the web whose plug-in lies in a web media block: kstpack builds the block's
// archive (and its hash into the script), a server of the test's own serves it on 127.0.0.1,
// and the setup fetches, checks and extracts it before it calls the plug-in.
class WebMediaSetup : public ScriptMachine {
  protected:
    /// Builds the setup for a server at `port`, its media block holding the test plug-in.
    void build(int port) {
        const fs::path mediaFolder = machine_->root() / "media";
        writeFile(mediaFolder / "core/Test.dll/TestExec.dll", readFile(TEST_PLUGIN));
        const std::string source =
            "plugin: Test Plugin\nbuild-mode: 2\n" + scriptHeader() +
            st("Web Media Block",
               {"core", "http://127.0.0.1:" + std::to_string(port) + "/media/core.7zip"}) +
            "statement: Test Plugin\nmedia: core\\\n| add X=1\n| Test.dll\\TestExec.dll\n\n" +
            out("X=$X$");
        const fs::path src = machine_->root() / "web.kst";
        writeFile(src, source);
        ProcessResult r = runProcess(
            std::string(BVS_BIN_DIR) + "/kstpack",
            {src.string(), (media_ / "setup").string(), "--media", mediaFolder.string()});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        writeFile(media_ / "setup.msi", "package");
    }
    /// The per-product folder where build mode 2 places the media.
    fs::path product() const {
        return machine_->root() / "drive_c/ProgramData/{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}";
    }
};

TEST_F(WebMediaSetup, FetchesItsMediaOnceAndEndsWithTheFailureTextWithoutIt) {
    HttpTestServer server;
    build(server.port());
    server.serve("/media/core.7zip", readFile(media_ / "web/core.7zip"));

    ProcessResult r = run({"/s", "ALLUSERS=TRUE"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(output(), std::vector<std::string>{"X=1"});
    EXPECT_EQ(server.count("GET"), 1u);
    EXPECT_TRUE(fs::exists(product() / "core/Test.dll/TestExec.dll"));
    EXPECT_TRUE(fs::exists(product() / "core/{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}"));

    // The block is marked: a second run asks the server for nothing.
    server.clearLog();
    fs::remove(outPath());
    r = run({"/s", "ALLUSERS=TRUE"});
    EXPECT_EQ(output(), std::vector<std::string>{"X=1"});
    EXPECT_EQ(server.count(), 0u);

    // A fresh machine without the server: silent, the text on standard error; interactive (no
    // display, nobody answering), three retries and then the box. The script ends either way,
    // with the exit code of a failure.
    const int port = server.port();
    server.stop();
    renewMachine();
    build(port);
    r = run({"/s", "ALLUSERS=TRUE"});
    EXPECT_EQ(r.exitCode, 11);
    EXPECT_NE(r.err.find("kststub: Unable to download installation data from the web"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(outPath()));
    r = run({"ALLUSERS=TRUE"});
    EXPECT_EQ(r.exitCode, 11);
    EXPECT_NE(r.err.find("MessageBox [BVS - Kestrane Wizard]: Unable to download installation "
                         "data from the web"),
              std::string::npos)
        << r.err;
    size_t prompts = 0;
    for (size_t at = 0; (at = r.err.find("Prompt [Retry Download?]", at)) != std::string::npos;
         ++at)
        ++prompts;
    EXPECT_EQ(prompts, 4u);
    EXPECT_FALSE(fs::exists(outPath()));
}

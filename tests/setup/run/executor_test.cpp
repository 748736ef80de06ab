// The statement executor as a process: scripts built by kstpack run on a machine root of their
// own and write what they computed into C:\out.txt with "Write to Text File", one line per
// result, for the test to read back.
#include "setup_fixture.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <tuple>

using namespace bvs::test;

using Executor = ScriptMachine;

// Each case runs one If and writes T or F. Traced outcomes: under operator 0, "007" equals "7" but
// "abc" differs from "ABC". Under operator 2, "10" passes against "9" but "10a" does not, and
// "abc" passes against "ab". Unknown operator 9 yields false, which the negate item then flips.
// Negate counts "TRUE", "true" and "-1" as set and "yes" as not set.
TEST_F(Executor, IfComparesNumbersOrTexts) {
    // a is stored in A<n> and named bare as the If's first item. b reaches the If through $B<n>$
    // substitution. op and negate pass as written, and expected says whether the then-branch
    // should run.
    struct Case {
        const char* a;
        const char* b;
        const char* op;
        const char* negate;
        bool expected;
    };
    const Case cases[] = {
        {"abc", "abc", "0", "FALSE", true},     {"abc", "ABC", "0", "FALSE", false},
        {"007", "7", "0", "FALSE", true},       {"abc", "abc", "0", "TRUE", false},
        {"abc", "abc", "0", "-1", false},       {"abc", "abc", "0", "yes", true},
        {"123", "2", "1", "FALSE", false},      {"123a", "2", "1", "FALSE", true},
        {"Hello", "ell", "1", "FALSE", true},   {"Hello", "ELL", "1", "FALSE", false},
        {"10", "9", "2", "FALSE", true},        {"10a", "9", "2", "FALSE", false},
        {"abc", "ab", "2", "FALSE", true},      {"ab", "abc", "2", "FALSE", false},
        {"-3", "-4", "2", "FALSE", true},       {"Hello", "ELL", "3", "FALSE", true},
        {"é", "€", "2", "FALSE", true}, // code-page codes: é is 0xE9, € is 0x80
        {"€", "é", "2", "FALSE", false},        {"Hello", "HELLO", "4", "FALSE", true},
        {"Hello", "HELL", "4", "FALSE", false}, {"12", "12", "3", "FALSE", true},
        {"x", "x", "9", "FALSE", false},        {"x", "x", "9", "true", true},
    };
    // All cases share one script, so one process run covers them and the output order must follow
    // the case order.
    std::string script;
    int i = 0;
    for (const auto& c : cases) {
        // The index keeps names and output lines apart per case; for example, case 7 uses A7 and
        // B7 and writes "7 T" or "7 F".
        const std::string n = std::to_string(i++);
        script += set("A" + n, c.a) + set("B" + n, c.b) +
                  st("If", {"A" + n, c.op, "$B" + n + "$", c.negate}) + out(n + " T") + st("Else") +
                  out(n + " F") + st("End");
    }
    // Operator 5 tests that the variable exists; "$" signs are not removed there.
    script += st("If", {"A0", "5", "", "FALSE"}) + out("defined T") + st("Else") +
              out("defined F") + st("End");
    // Written with dollar signs, the name is not one the script defined, so the Else branch runs
    // and writes "dollars F".
    script += st("If", {"$A0$", "5", "", "FALSE"}) + out("dollars T") + st("Else") +
              out("dollars F") + st("End");
    // runScript builds and runs the script; a nonzero exit stops the test here and shows standard
    // error.
    ProcessResult r = runScript(script);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The expected lines are rebuilt from the same table, in the order the script wrote them.
    std::vector<std::string> expected;
    i = 0;
    for (const auto& c : cases)
        expected.push_back(std::to_string(i++) + (c.expected ? " T" : " F"));
    expected.push_back("defined T");
    expected.push_back("dollars F");
    EXPECT_EQ(output(), expected);
}

// X stays 2. The first If fails, and its skip must pass over the whole nested If...End to reach
// the matching Else If. That branch holds, so "else if" and "nested" are written, and the later
// Else If and Else are skipped to the outer End.
TEST_F(Executor, BlocksNestAndSkipCommentedStatements) {
    // In the second chain, X against 3 fails and the C-marked Else, End and Else If are passed
    // over, so the skip stops at the plain Else and writes "else". The C-marked Write never
    // writes. The last If compares X with "2" under operator 4 and takes its then-branch.
    const std::string script =
        set("X", "2") + st("If", {"X", "0", "1", "FALSE"}) + out("wrong 1") +
        st("If", {"X", "0", "2", "FALSE"}) + out("wrong 2") + st("Else") + out("wrong 3") +
        st("End") + st("Else If", {"X", "0", "2", "FALSE"}) + out("else if") +
        st("If", {"X", "0", "2", "FALSE"}) + out("nested") + st("Else") + out("wrong 4") +
        st("End") + st("Else If", {"X", "0", "2", "FALSE"}) + out("wrong 5") + st("Else") +
        out("wrong 6") + st("End") +
        // Commented-out statements are never the stop of a skip and never run.
        st("If", {"X", "0", "3", "FALSE"}) + out("wrong 7") + st("Else", {}, "C") + out("wrong 8") +
        st("End", {}, "C") + st("Else If", {"X", "0", "2", "FALSE"}, "C") + st("Else") +
        out("else") + st("End") +
        st("Write to Text File", {"C:\\out.txt", "wrong 9", "FALSE"}, "C") +
        st("Ignore", {"C:\\out.txt"}) + st("If", {"X", "4", "2", "FALSE"}) + out("if") +
        st("Else") + out("wrong 10") + st("End") + out("done");
    ProcessResult r = runScript(script);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Exactly five lines are expected; any "wrong" line would mean a skipped branch ran.
    EXPECT_EQ(output(), (std::vector<std::string>{"else if", "nested", "else", "if", "done"}));
}

// "3" is matched as a label name, not as a statement position. Statement 3 is Label X, and the
// absence of "skipped" shows the jump landed on Label "3".
TEST_F(Executor, GoToLabelJumpsAndClearsBlocks) {
    const std::string script =
        set("I", "0") + set("THREE", "3") + st("GoTo Label", {"3"}) +
        st("Label", {"X"}) + // index 3: a label whose index is the name below
        out("skipped") + st("Label", {"3"}) + st("Label", {"Loop"}) +
        st("Mathematics", {"$I$", "1", "0", "I"}) + out("pass $I$") +
        st("If", {"THREE", "2", "$I$", "FALSE"}) + st("GoTo Label", {"LOOP"}) + st("End") +
        out("end $I$");
    ProcessResult r = runScript(script);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(output(), (std::vector<std::string>{"pass 1", "pass 2", "pass 3", "end 3"}));
}

// With no dialog shown, the loop passes both Display Dialog statements and the Comment once and
// stops at its End rather than repeating. It leaves WIZARD set to NEXT.
TEST_F(Executor, WizardLoopWithoutDialogScreensEndsAtItsEnd) {
    const std::string script = st("Wizard Loop") +
                               st("Display Dialog", {"Welcome", "WIZRESULT", "", "", "", ""}) +
                               st("Comment", {"between pages"}) +
                               st("Display Dialog", {"Welcome", "WIZRESULT", "", "", "", ""}) +
                               st("End") + out("after loop $WIZARD$");
    ProcessResult r = runScript(script);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(output(), (std::vector<std::string>{"after loop NEXT"}));
}

// The files on the machine's C: drive feed the reads, the INI lookup and the path conversion.
// in.txt mixes CRLF and bare LF endings, and each line still reads on its own.
TEST_F(Executor, TextStatements) {
    writeFile(machine_->root() / "drive_c/in.txt", "one\r\ntwo\nthree\r\n");
    writeFile(machine_->root() / "drive_c/cfg.ini", "[Section]\r\nKey = \"ini value\"\r\n");
    writeFile(machine_->root() / "drive_c/Program Files/BVS Web/ReadMe.TXT", "x");
    ::setenv("KST_EXECUTOR_TEST", "from environment", 1);
    // parse splits T into L and R by pattern and mode and writes both in brackets, so an empty
    // part shows as "[]"; trim is the sixth item.
    auto parse = [](const std::string& pattern, const std::string& mode,
                    const std::string& trim = "FALSE") {
        return st("Parse String", {"$T$", pattern, "L", "R", mode, trim, "FALSE"}) +
               out("[$L$][$R$]");
    };
    // read writes the line read together with the end-of-file flag.
    auto read = [](const std::string& file) {
        return st("Read from Text File", {file, "LINE", "EOF"}) + out("$LINE$ $EOF$");
    };
    // Each out adds one expected line in order. The temporary file's line comes last because the
    // two top.txt writes after it output nothing.
    const std::string script =
        set("T", "a,b,c") + parse(",", "0") + parse(",", "1") + parse("2", "2") + parse("2", "3") +
        parse("5", "3") + parse("0", "2") + parse("x", "2") + set("T", "  k = v  ") +
        parse("=", "0", "TRUE") + set("S", "abab") +
        st("Replace String", {"S", "ab", "x", "FALSE", "FALSE"}) + out("$S$") + set("S", "abAB") +
        st("Replace String", {"S", "AB", "x", "TRUE", "TRUE"}) + out("$S$") +
        set("P", "c:\\Program Files\\App\\x.txt") + st("Convert Case", {"P", "TRUE"}) + out("$P$") +
        set("CP", "c:\\program files\\bvs web\\readme.txt") + st("Convert Path", {"CP", "FALSE"}) +
        out("$CP$") + set("E", "C:\\a\\b\\c.txt") + st("Extract Path", {"E", "4"}) + out("$E$") +
        set("E", "C:\\a\\b\\c.txt") + st("Extract Path", {"E", "1"}) + out("$E$") +
        st("Mathematics", {"-7", "2", "3", "M"}) + out("$M$") +
        st("Mathematics", {"1", "40", "8", "M"}) + out("$M$") +
        st("Mathematics", {"7", "0", "3", "M"}) + out("[$M$]") +
        st("Evaluate Expression", {"$T$ = \"  k = v  \" and \"1\" < \"2\"", "EV"}) + out("$EV$") +
        st("Get Environment", {"KST_EXECUTOR_TEST", "ENV"}) + out("$ENV$") +
        st("Get Environment", {"KST_EXECUTOR_UNSET", "$ENV$"}) + out("$ENV$") +
        st("Get INI File Settings", {"INI", "C:\\cfg.ini", "section", "KEY"}) + out("$INI$") +
        st("Localization Variable", {"$LV$", "no language"}) + out("$LV$") +
        set("$DOLLARS$", "bare name") + out("$DOLLARS$") + read("C:\\in.txt") + read("c:\\IN.txt") +
        read("C:\\in.txt") + read("C:\\in.txt") + read("C:\\missing.txt") + read("C:\\in.txt") +
        st("Write to Text File", {"C:\\in.txt", "four", "FALSE"}) + read("C:\\in.txt") +
        st("Read from Text File", {"#READALL\\C:\\in.txt", "ALL", ""}) + out("$ALL$") +
        st("Get Temporary File", {"TMPFILE"}) + out("$TMPFILE$") +
        st("Write to Text File", {"C:\\top.txt", "second", "FALSE"}) +
        st("Write to Text File", {"C:\\top.txt", "first", "$TRUEVALUE$"});
    // TRUEVALUE is set ahead of the script, so the last Write's third item arrives as lowercase
    // "true" and still puts "first" above "second".
    ProcessResult r = runScript(set("TRUEVALUE", "true") + script);
    ::unsetenv("KST_EXECUTOR_TEST");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The temporary file name differs per run, so it is taken off the end and checked by prefix
    // and substring instead.
    std::vector<std::string> got = output();
    ASSERT_GE(got.size(), 1u);
    const std::string tempFile = got.back();
    got.pop_back();
    // "a,b,c" at position 2 gives [a,][b,c] under mode 2 and [a,b][,c] under mode 3. Position 5 or
    // the text "x" leaves both parts empty, while 0 puts everything on the right. Mathematics
    // gives -3 for -7 and 2, 1099511627776 (past 32 bits) for 1 and 40, and nothing for 7 and 0.
    // An unset environment name comes back wrapped in percent signs.
    const std::vector<std::string> expected = {
        "[a][b,c]",
        "[a,b][c]",
        "[a,][b,c]",
        "[a,b][,c]",
        "[][]",
        "[][a,b,c]",
        "[][]",
        "[k][v]",
        "xab",
        "xx",
        "C:\\PROGRAM FILES\\APP\\X.TXT",
        "c:\\Program Files\\BVS Web\\ReadMe.TXT",
        "C:\\a\\",
        "c",
        "-3",
        "1099511627776",
        "[]",
        "TRUE",
        "from environment",
        "%KST_EXECUTOR_UNSET%",
        "ini value",
        "no language",
        "bare name",
        "one FALSE",
        "two FALSE",
        "three TRUE",
        "one FALSE",
        "one TRUE", // a file that cannot be opened reads as one at its end; the line stays
        "one FALSE",
        "one FALSE", // writing the file being read starts its reading again
        "two",       // read-all takes the remaining lines of the open file
        "three",
        "four",
    };
    // The reads trace one open file. "c:\IN.txt" continues where "C:\in.txt" stopped, so file
    // names match without case. "three" comes with TRUE, and the next read starts again at "one".
    EXPECT_EQ(got, expected);
    // The temporary file lies under the test's tmp_ directory and carries "kst" in its name.
    EXPECT_EQ(tempFile.rfind(tmp_.string(), 0), 0u) << tempFile;
    EXPECT_NE(tempFile.find("kst"), std::string::npos) << tempFile;
    // Each line ends with CRLF, and "first" sits above "second" although written later, because
    // its third item was true.
    EXPECT_EQ(readFile(machine_->root() / "drive_c/top.txt"), "first\r\nsecond\r\n");
}

// Statement 3, Extract Path given "part" as a number, raises the error; statements count from 1.
// "before" is written, "after" never is, and the run exits with 11.
TEST_F(Executor, RuntimeErrorNamesTheLineAndEndsTheScript) {
    const std::string script =
        out("before") + set("BAD", "x") + st("Extract Path", {"BAD", "part"}) + out("after");
    // reasonAt gives the one-line reason used on standard error and in the log; the box shows the
    // same words with "\r\r" after the heading instead of ": ".
    const auto reasonAt = [](int line) {
        return "Runtime error in setup script: Line " + std::to_string(line) +
               ": 'part' is not a valid integer value";
    };
    const std::string reason = reasonAt(3);
    // logArg adds the log switch, so logPath holds this run's log.
    ProcessResult r = runScript(script, {logArg()});
    EXPECT_EQ(r.exitCode, 11) << r.err;
    EXPECT_NE(r.err.find("MessageBox [BVS - Kestrane Wizard]: Runtime error in setup "
                         "script:\r\rLine 3: 'part' is "
                         "not a valid integer value"),
              std::string::npos)
        << r.err;
    // When a box shows the reason, no "kststub: " line reaches standard error.
    EXPECT_EQ(r.err.find("kststub: "), std::string::npos) << "a box shows it: " << r.err;
    EXPECT_EQ(output(), (std::vector<std::string>{"before"}));
    // The reason is the last entry inside the qzeh element, and the log still closes with the Free
    // and CachedSupportDir elements.
    const std::vector<std::string> log = readWideLog(logPath());
    ASSERT_GE(log.size(), 8u);
    EXPECT_EQ(std::vector<std::string>(log.end() - 8, log.end()),
              (std::vector<std::string>{"    <qzeh>", "      " + reason, "  </RunScript>",
                                        "  <Free>", "  </Free>", "  <CachedSupportDir>",
                                        "  </CachedSupportDir>", "</Kestrane>"}));
    // A failed run leaves no kst1 entry in tmp_.
    EXPECT_FALSE(fs::exists(tmp_ / "kst1"));

    // Silent (here from the next statement, by SILENT): no box, the reason on standard error.
    for (const auto& [args, prefix, line] :
         {std::tuple{std::vector<std::string>{}, set("SILENT", "TRUE"), 4},
          std::tuple{std::vector<std::string>{"/s"}, std::string(), 3}}) {
        ProcessResult quiet = runScript(prefix + script, args);
        EXPECT_EQ(quiet.exitCode, 11);
        EXPECT_EQ(quiet.err.find("MessageBox"), std::string::npos) << quiet.err;
        EXPECT_NE(quiet.err.find("kststub: " + reasonAt(line) + "\n"), std::string::npos)
            << quiet.err;
        EXPECT_EQ(output(), (std::vector<std::string>{"before"}));
    }
}

// X is set to 1, and an End with no open block runs without error. The If then fails on X against
// "2" and skips forward for its End. None follows, so the error names statement 5, one past the
// last.
TEST_F(Executor, SkipPastTheLastStatementFails) {
    // Balanced in number, but the "End" stands before its "If": the skip runs off the end.
    ProcessResult r = runScript(
        set("X", "1") + st("End") + st("If", {"X", "0", "2", "FALSE"}) + out("inside"), {});
    EXPECT_EQ(r.exitCode, 11) << r.err;
    EXPECT_NE(r.err.find("Runtime error in setup script:\r\rLine 5: "), std::string::npos) << r.err;
    // The out after the If is skipped, so out.txt is never created.
    EXPECT_FALSE(fs::exists(outPath()));
}

// Set Variable is written by hand so that its id is the guid BVS.mtx lists. OTHER's statement has
// no table entry and keeps "Unchanged".
TEST_F(Executor, ScriptLanguageTranslatesArguments) {
    const std::string guid = "{12345678-1234-1234-1234-1234567890AB}";
    const std::string header = scriptHeader() + "language: German\n\n";
    // "Localization Variable" looks its text up under CODEGEAR$<name>$CODEGEAR, the name bare.
    const std::string script = "statement: Set Variable\nid: " + guid +
                               "\n| GREETING\n| Hello\n\n" + set("OTHER", "Unchanged") +
                               st("Localization Variable", {"$LV$", "Morning"}) +
                               out("$GREETING$ $OTHER$ $LANGUAGE$ $LV$");
    // The guid's line and the CODEGEAR$LV$CODEGEAR line stand beside "Hello" and "Morning" in the
    // original list and "Hallo" and "Morgen" in German. The French table is present, but the
    // header asks for German.
    const std::vector<std::pair<std::string, std::string>> tables = {
        {"BVS.mtx", guid + "\r\nCODEGEAR$LV$CODEGEAR\r\n"},
        {"translations.Original", "Hello\r\nMorning\r\n"},
        {"translations.German", "Hallo\r\nMorgen\r\n"},
        {"translations.French", "Bonjour\r\nMatin\r\n"}};
    ProcessResult r = runScript(script, {"/s"}, header, tables);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // LANGUAGE holds the language named in the header.
    EXPECT_EQ(output(), (std::vector<std::string>{"Hallo Unchanged German Morgen"}));
    // With LOCMODE VARSONLY only "Localization Variable" is translated.
    r = runScript(script, {"/s"}, header + "compiler-variable: LOCMODE=VARSONLY\n\n", tables);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Under VARSONLY, GREETING keeps "Hello", while LV still becomes "Morgen".
    EXPECT_EQ(output(), (std::vector<std::string>{"Hello Unchanged German Morgen"}));

    // "If" translates its variable as item 1 and its comparison value as item 2.
    const std::string ifGuid = "{12345678-1234-1234-1234-1234567890AC}";
    // NAME holds "x", so the If as written would fail. Translated, it reads NAME_DE against
    // "Bernd", which holds, and writes "translated".
    const std::string ifScript = set("NAME", "x") + set("NAME_DE", "Bernd") +
                                 "statement: If\nid: " + ifGuid +
                                 "\n| NAME\n| 0\n| Bob\n| FALSE\n\n" + out("translated") +
                                 st("Else") + out("as written") + st("End");
    r = runScript(ifScript, {"/s"}, header,
                  {{"BVS.mtx", ifGuid + "\r\n\r\n"},
                   {"translations.Original", "NAME\r\nBob\r\n"},
                   {"translations.German", "NAME_DE\r\nBernd\r\n"}});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(output(), (std::vector<std::string>{"translated"}));
}

// The GoTo targets L, which is commented out; the jump still lands after it, so "skipped" is never
// written.
TEST_F(Executor, CommentedStatementsAtTheEdges) {
    // A jump to a commented-out label lands after it; a script whose last statement is
    // commented out still ends normally, with the closing log lines.
    ProcessResult r = runScript(st("GoTo Label", {"L"}) + out("skipped") + st("Label", {"L"}, "C") +
                                    out("after") + st("Comment", {"last"}, "C"),
                                {"/s", logArg()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(output(), (std::vector<std::string>{"after"}));
    const std::vector<std::string> log = readWideLog(logPath());
    ASSERT_GE(log.size(), 9u);
    // Nine to six lines before the end, the log shows the normal ending: qzeh closed, then an
    // ExitScript element, although the last statement was commented out.
    EXPECT_EQ(std::vector<std::string>(log.end() - 9, log.end() - 6),
              (std::vector<std::string>{"    </qzeh>", "    <ExitScript>", "    </ExitScript>"}));
}

// /l=c:\first.log opens the first log, and setting LOGGED moves logging to second.log from the
// next statement on.
TEST_F(Executor, LoggedSwitchesTheLogFromTheNextStatement) {
    ProcessResult r = runScript(out("one") + set("LOGGED", "C:\\second.log") + out("two"),
                                {"/s", "/l=c:\\first.log"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> first = readWideLog(machine_->root() / "drive_c/first.log");
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.front(), "<Kestrane>");
    // first.log ends at the opened qzeh element, and second.log receives every line from its
    // closing on.
    EXPECT_EQ(first.back(), "    <qzeh>");
    EXPECT_EQ(
        readWideLog(machine_->root() / "drive_c/second.log"),
        (std::vector<std::string>{"    </qzeh>", "    <ExitScript>", "    </ExitScript>",
                                  "  </RunScript>", "  <Free>", "  </Free>", "  <CachedSupportDir>",
                                  "  </CachedSupportDir>", "</Kestrane>"}));
}

// "Terminate with Exit Code" ends the script with its code. A code other than 0 is the run's
// last word in the log and, silent, on standard error: with the reason the script keeps in
// LASTERROR, unless that was said already, else with where the log is (or how to get one).
TEST_F(Executor, TerminateWithExitCode) {
    // code is the item given to Terminate with Exit Code; expected is the process exit code.
    struct Case {
        const char* code;
        int expected;
        std::string before = ""; ///< statements before the end
        std::string said = "";   ///< the last word; empty: none
    };
    const std::string logged = " shows how far it came.";
    // "-5" exits as 251, the low byte the exit status keeps (256 - 5). "abc" exits with 0 and says
    // nothing. "$CODE$" becomes 12 through CODE, and the trailing $NEWLINE$ of LASTERROR does not
    // appear in the reason.
    const Case cases[] = {
        {"7", 7, "",
         "The setup ended with exit code 7; the script gave no reason. Its log " +
             logPath().string() + logged},
        {"-5", 251, "",
         "The setup ended with exit code 251; the script gave no reason. Its log " +
             logPath().string() + logged},
        {"abc", 0},
        {"$CODE$", 12, set("LASTERROR", "the disk is full$NEWLINE$"),
         "The setup ended with exit code 12: the disk is full"},
        // A reason said already is not said again.
        {"1", 1,
         set("LASTERROR", "no room") +
             st("MessageBox", {"Error", "There is no room", "3", "1", "ANSWER"}),
         ""},
    };
    for (const auto& c : cases) {
        // CODE is set in every run so that "$CODE$" resolves; "after" must never be written.
        ProcessResult r = runScript(set("CODE", "12") + c.before + out("before") +
                                        st("Terminate with Exit Code", {c.code}) + out("after"),
                                    {"/s", logArg()});
        EXPECT_EQ(r.exitCode, c.expected) << c.code << r.err;
        EXPECT_EQ(output(), (std::vector<std::string>{"before"})) << c.code;
        const std::vector<std::string> log = readWideLog(logPath());
        // The log is sliced around "    </qzeh>": six fixed closing lines, then the last word if
        // there is one, then three final lines.
        const auto end = std::find(log.begin(), log.end(), "    </qzeh>");
        ASSERT_LE(end + 6, log.end()) << c.code;
        EXPECT_EQ(std::vector<std::string>(end, end + 6),
                  (std::vector<std::string>{"    </qzeh>", "    <ExitScript>", "    </ExitScript>",
                                            "  </RunScript>", "  <Free>", "  </Free>"}))
            << c.code;
        EXPECT_EQ(std::vector<std::string>(end + 6, log.end() - 3),
                  c.said.empty() ? std::vector<std::string>{}
                                 : std::vector<std::string>{"      " + c.said})
            << c.code;
        // On standard error, the first "kststub: The setup ended" must begin the full expected
        // message, or be absent when nothing is said.
        EXPECT_EQ(r.err.find("kststub: The setup ended"),
                  c.said.empty() ? std::string::npos : r.err.find("kststub: " + c.said + "\n"))
            << r.err;
    }
    // "Terminate Install" ends with the code unchanged.
    ProcessResult r = runScript(out("before") + st("Terminate Install") + out("after"));
    // Terminate Install with no code set exits with 0.
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(output(), (std::vector<std::string>{"before"}));
    // Without a log, the last word says how to get one.
    r = runScript(st("Terminate with Exit Code", {"4"}));
    EXPECT_EQ(r.exitCode, 4);
    // With no log switch, the message ends with the /l=FILE hint instead of a log path.
    EXPECT_EQ(r.err, "kststub: The setup ended with exit code 4; the script gave no reason. Run "
                     "it again with /l=FILE for a log of how far it came.\n");
}

// ABORT reads "FALSE" until set. After "true" it reads "TRUE" at both following statements, and
// "FALSE" clears it. "-1" counts as a cancel and "yes" does not, as with the If's negate item.
TEST_F(Executor, AbortIsTheCancelRequestBeforeEachStatement) {
    // A script cancels by assigning ABORT and withdraws the cancel by assigning "FALSE"; the
    // executor hands the request back to the script before every statement.
    ProcessResult r =
        runScript(out("$ABORT$") + set("ABORT", "true") + out("$ABORT$") + out("$ABORT$") +
                  set("ABORT", "FALSE") + out("$ABORT$") + set("ABORT", "-1") + out("$ABORT$") +
                  set("ABORT", "yes") + out("$ABORT$"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(output(),
              (std::vector<std::string>{"FALSE", "TRUE", "TRUE", "FALSE", "TRUE", "FALSE"}));
}

// In the silent run, PORT=81 from the command line outlasts the script's own Set Variable; in the
// normal run, the script's 80 wins. The lowercase newvar is read as NEWVAR, with its space kept,
// in both runs.
TEST_F(Executor, CommandLineOverridesHoldInSilentRuns) {
    const std::string script = set("PORT", "80") + out("$PORT$ $NEWVAR$");
    ProcessResult silent = runScript(script, {"/s", "PORT=81", "newvar=x y"});
    EXPECT_EQ(silent.exitCode, 0) << silent.err;
    EXPECT_EQ(output(), (std::vector<std::string>{"81 x y"}));
    ProcessResult normal = runScript(script, {"PORT=81", "newvar=x y"});
    EXPECT_EQ(normal.exitCode, 0) << normal.err;
    EXPECT_EQ(output(), (std::vector<std::string>{"80 x y"}));
}

// SIGTERM in a silent run whose script is busy: the first is a confirmed cancel, which the
// script sees as ABORT before its next statement, and the run ends with the cancel's code unless
// the script chose its own; a second signal ends the process at once.
TEST_F(Executor, SignalsCancelABusySilentRun) {
    // waitFor polls out.txt every 10 ms for the line and gives up after 6000 tries.
    const auto waitFor = [&](const std::string& line) {
        for (int i = 0; i < 6000; ++i) { // a minute at most
            const auto got = output();
            if (std::find(got.begin(), got.end(), line) != got.end()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    };
    struct Case {
        std::string afterCancel; ///< what the script does once it saw ABORT
        int signals;
        int status; ///< exit code, or -N: ended by signal N
    };
    // Terminate Install after the cancel exits with 12, the cancel's code. The third case jumps
    // into Deaf, a loop that never checks ABORT, so only the second SIGTERM ends it.
    const Case cases[] = {
        {st("Terminate Install"), 1, 12},
        {st("Terminate with Exit Code", {"3"}), 1, 3},
        {st("GoTo Label", {"Deaf"}), 2, -SIGTERM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.afterCancel);
        // The script cycles between Busy and its GoTo and checks ABORT on every pass; pack builds
        // the setup program under media_.
        ASSERT_EQ(pack(scriptHeader() + out("started") + st("Label", {"Busy"}) +
                           st("If", {"ABORT", "0", "TRUE", "FALSE"}) + out("seen $ABORT$") +
                           c.afterCancel + st("End") + st("GoTo Label", {"Busy"}) +
                           st("Label", {"Deaf"}) + st("GoTo Label", {"Deaf"}),
                       {})
                      .exitCode,
                  0);
        writeFile(media_ / "setup.msi", "package");
        // out.txt is removed first so that waitFor cannot match lines left by the previous case.
        fs::remove(outPath());
        const std::string program = (media_ / "setup").string();
        char silent[] = "/s";
        char* argv[] = {const_cast<char*>(program.c_str()), silent, nullptr};
        pid_t pid = 0;
        // The program is spawned directly rather than through runScript, so the test can signal it
        // while it runs.
        ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
        EXPECT_TRUE(waitFor("started"));
        ::kill(pid, SIGTERM);
        // "seen TRUE" confirms the script saw the cancel before any second signal is sent.
        EXPECT_TRUE(waitFor("seen TRUE"));
        if (c.signals == 2) ::kill(pid, SIGTERM);
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (c.status < 0) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == -c.status) << status;
        } else {
            ASSERT_TRUE(WIFEXITED(status)) << status;
            EXPECT_EQ(WEXITSTATUS(status), c.status);
        }
    }
}

// ALLUSERS changes both values from the next statement on: TRUE gives paths under C:\ProgramData,
// FALSE gives paths under the user's AppData\Local.
TEST_F(Executor, UninstallValuesFollowAllUsersFromTheNextStatement) {
    ProcessResult r = runScript(set("ALLUSERS", "TRUE") + out("$UNINSTALLLINK$|$ENGINECACHE$") +
                                set("ALLUSERS", "FALSE") + out("$UNINSTALLLINK$|$ENGINECACHE$"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Both values share this folder, and the link is the cache folder plus "setup".
    const std::string state = "\\{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}\\";
    const std::vector<std::string> got = output();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], "C:\\ProgramData" + state + "setup|C:\\ProgramData" + state);
    // The per-user prefix depends on the account running the test, so only the suffix is compared.
    const std::string perUser = "\\AppData\\Local" + state;
    const size_t bar = got[1].find('|');
    ASSERT_NE(bar, std::string::npos) << got[1];
    const std::string link = got[1].substr(0, bar), cache = got[1].substr(bar + 1);
    EXPECT_EQ(link, cache + "setup");
    ASSERT_GE(cache.size(), perUser.size());
    EXPECT_EQ(cache.substr(cache.size() - perUser.size()), perUser) << cache;
}

// The package-described statements and the small package statements, run by setups that kstpack
// builds: what the statements hand to the package (read back from the setup log's section of
// "Apply Changes"), a statement without a package id, the platform, feature selections, a new
// instance and the product query.
#include "setup_fixture.h"

#include "script/statement_table.h"
#include "state/variables.h"

using namespace bvs::test;

namespace {

// The product code the fixture's setups carry; the instance and query tests compare against it,
// and its 38 characters are what `substr(0, 38)` takes from a "product|revision" line.
const std::string kProduct = "{11111111-2222-3333-4444-555555555555}";

/// A package-described statement with its package id.
std::string pst(const std::string& name, const std::string& id,
                const std::vector<std::string>& args, const std::string& guid = "") {
    // Builds the statement's text block: its name, its package id, an optional id line, one "|"
    // line per argument and a blank line that ends the block.
    std::string s = "statement: " + name + "\npackage: " + id + "\n";
    if (!guid.empty()) s += "id: " + guid + "\n";
    for (const auto& a : args)
        s += a.empty() ? "|\n" : "| " + a + "\n";
    return s + "\n";
}

// Hands every collected property to the package; the log section it writes is what
// `loggedProperties` reads back. It names the "progress" page, whose files `kProgressPage`
// supplies.
const std::string kApply = st("Apply Changes", {"progress", "SUCCESS", "TRUE", "FALSE"});
/// The support files of the progress page that kApply names.
const std::vector<std::pair<std::string, std::string>> kProgressPage = {
    {"progress.dfm", "object Progress\nend\n"}, {"progress.dfm.kstf", ""}};

} // namespace

class PackageStatements : public ScriptMachine {
  protected:
    /// The recorded package properties that the log's "Apply Changes" section lists.
    std::vector<std::string> loggedProperties() {
        const auto log = readWideLog(logPath());
        // `i + 1 < log.size()` makes sure a line follows the header; the first header found wins,
        // and its next line is read as comma text, with names and values alternating.
        for (size_t i = 0; i + 1 < log.size(); ++i)
            if (log[i] == "*** Properties ***") return kst::parseCommaText(log[i + 1]);
        // With no header the test fails here and gets an empty list, so the caller's size
        // assertion fails too instead of reading out of range.
        ADD_FAILURE() << "no properties in the log";
        return {};
    }
    /// Builds a package of one folder for the product with kstpkg (at `package`).
    void buildPackage(const fs::path& package) {
        const fs::path source = machine_->root() / "package.kst";
        // The package holds a single "Create Folder" statement, enough for kstpkg to build and
        // install it as the product.
        writeFile(source, scriptHeader() + pst("Create Folder", "0000000F", {"$TARGETDIR$\\x"}));
        fs::create_directories(machine_->root() / "payload");
        ASSERT_EQ(runProcess(std::string(BVS_BIN_DIR) + "/kstpkg",
                             {"build", source.string(), package.string(), "--payload",
                              (machine_->root() / "payload").string()})
                      .exitCode,
                  0);
    }
};

TEST_F(PackageStatements, EachStatementHandsOverItsArgumentsInPathFormAndInOrder) {
    struct Row {
        std::string name, id;
        // For example, "Create Shortcut" hands {3, 1, 5, 6}, so P00000015_1 is its third argument,
        // "r4a3", and P00000015_2 is "r4a1".
        std::vector<int> handed; ///< the arguments handed over as P1, P2, ...
    };
    const std::vector<Row> rows = {
        {"Write Registry", "00000011", {3, 4, 5}},
        {"Create File Type", "00000012", {1, 2, 3, 4, 5}},
        {"Advertised File Type", "00000013", {}},
        {"Create Folder", "00000014", {1}},
        {"Create Shortcut", "00000015", {3, 1, 5, 6}},
        {"Advertised Shortcut", "00000016", {3, 1, 5, 6}},
        {"Copy/Move Local Files", "00000017", {1, 3}},
        {"Delete Files", "00000018", {1}},
        {"Edit INI File", "00000019", {1, 4, 5, 6}},
        {"Set Environment", "0000001A", {2}},
        {"Install Files", "0000001B", {3}},
        {"Install Assembly", "0000001C", {3}},
        {"Install ODBC Driver", "0000001D", {4}},
        {"Create ODBC DSN", "0000001E", {}},
        {"Control Service", "0000001F", {1, 2}},
        {"Install Service", "00000020", {2, 4, 5, 9, 10, 13, 14, 15, 6}},
    };
    // Argument n of row r is "r<r>a<n>", except a few that show the path form and expansion.
    const auto argument = [](size_t r, int n) -> std::string {
        // The C++ escapes leave the script text C:\\x\\\\y, whose doubled backslashes the
        // statement halves to C:\x\\y.
        if (r == 0 && n == 3) return "C:\\\\x\\\\\\\\y";
        // The script text \\srv\\share is handed over as \\srv\share: the leading pair stays a
        // pair.
        if (r == 3 && n == 1) return "\\\\srv\\\\share";
        if (r == 7 && n == 3) return "TRUE"; // "Delete Files" needs a delete mode
        if (r == 15 && n == 5) return "$TITLE$ Service";
        return "r" + std::to_string(r) + "a" + std::to_string(n);
    };
    // The value expected in the package after path form and variable expansion; any argument not
    // overridden here is handed over as written.
    const auto handed = [&](size_t r, int n) -> std::string {
        if (r == 0 && n == 3) return "C:\\x\\\\y";
        if (r == 3 && n == 1) return "\\\\srv\\share";
        if (r == 15 && n == 5) return "BVS Service";
        return argument(r, n);
    };

    std::string script;
    std::vector<std::string> expected;
    for (size_t r = 0; r < rows.size(); ++r) {
        std::vector<std::string> args;
        // Each statement gets as many arguments as the statement table lists for it, so nothing is
        // left to defaults.
        const int count = static_cast<int>(kst::FindStatementInfo(rows[r].name)->arguments.size());
        for (int n = 1; n <= count; ++n)
            args.push_back(argument(r, n));
        script += pst(rows[r].name, rows[r].id, args);
        // Every listed statement first contributes its start-of-run mark, A<id> = FALSE, in script
        // order.
        expected.insert(expected.end(), {"A" + rows[r].id, "FALSE"});
    }
    // A statement the flow skips keeps the start-of-run mark only.
    script += st("If", {"TITLE", "0", "other", "FALSE"}) +
              pst("Write Registry", "00000021", {"0", "2", "k", "n", "v"}) + st("End");
    // The skipped statement's FALSE mark follows the rows' marks, and it gets no TRUE mark or P
    // properties.
    expected.insert(expected.end(), {"A00000021", "FALSE"});
    for (size_t r = 0; r < rows.size(); ++r) {
        expected.insert(expected.end(), {"A" + rows[r].id, "TRUE"});
        // P numbers restart at 1 for each statement and follow the order in `handed`, not the
        // argument numbers.
        int p = 0;
        for (int n : rows[r].handed)
            expected.insert(expected.end(),
                            {"P" + rows[r].id + "_" + std::to_string(++p), handed(r, n)});
    }

    // The run is silent with a log, so the properties can be read from the "Apply Changes" section
    // afterwards.
    ProcessResult r = runScript(script + kApply + out("$SUCCESS$"), {"/s", logArg()},
                                scriptHeader(), kProgressPage);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(output(), std::vector<std::string>{"ERROR"}); // the package is a text file
    std::vector<std::string> properties = loggedProperties();
    // Two entries follow the statements' properties: the name MSINTEMP and its value.
    ASSERT_EQ(properties.size(), expected.size() + 2);
    EXPECT_EQ(properties[expected.size()], "MSINTEMP");
    EXPECT_FALSE(properties.back().empty());
    // Drops that trailing pair so the rest can be compared whole.
    properties.resize(expected.size());
    EXPECT_EQ(properties, expected);
}

TEST_F(PackageStatements, LocalisedArgumentsTakeTheirTranslations) {
    // The same id goes into the statement's id line and the first line of BVS.mtx, which ties the
    // statement to the translations.
    const std::string guid = "{12345678-1234-1234-1234-123456789ABC}";
    // The German language line makes the run take the translations.German lines that stand at the
    // same positions as the matching translations.Original lines.
    const std::string header = scriptHeader() + "language: German\n\n";
    ProcessResult r =
        runScript(pst("Install Service", "00000020",
                      {"svc", "C:\\\\BVS", "x", "Name", "Display", "About", "FALSE", "TRUE",
                       "Account", "Secret", "1", "1", "Group", "Deps", "Args"},
                      guid) +
                      kApply,
                  {"/s", logArg()}, header,
                  {kProgressPage[0],
                   kProgressPage[1],
                   {"BVS.mtx", guid + "\r\n\r\n\r\n\r\n\r\n"},
                   {"translations.Original", "Name\r\nDisplay\r\nAbout\r\nAccount\r\nSecret\r\n"},
                   {"translations.German", "Name_de\r\nAnzeige\r\nUeber\r\nKonto\r\nGeheim\r\n"}});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> properties = loggedProperties();
    // The order is that of the Install Service row above, {2, 4, 5, 9, 10, 13, 14, 15, 6}. For
    // example, argument 5 "Display" becomes "Anzeige", and argument 6 "About" comes last as
    // "Ueber". Group, Deps and Args have no translation and pass unchanged.
    const std::vector<std::string> expected = {"A00000020",   "TRUE",    "P00000020_1", "C:\\BVS",
                                               "P00000020_2", "Name_de", "P00000020_3", "Anzeige",
                                               "P00000020_4", "Konto",   "P00000020_5", "Geheim",
                                               "P00000020_6", "Group",   "P00000020_7", "Deps",
                                               "P00000020_8", "Args",    "P00000020_9", "Ueber"};
    // The first two entries are the statement's start-of-run mark, A00000020 and FALSE, which this
    // test does not check.
    ASSERT_GE(properties.size(), 2 + expected.size());
    EXPECT_EQ(std::vector<std::string>(properties.begin() + 2,
                                       properties.begin() + 2 + long(expected.size())),
              expected);
    // The product's language goes with them.
    EXPECT_EQ(properties[properties.size() - 2], "ProductLanguage");
    // The language id that the German header yields.
    EXPECT_EQ(properties.back(), "1031");
}

TEST_F(PackageStatements, AStatementWithoutAPackageIdEndsTheScript) {
    ProcessResult r = runScript(out("before") +
                                    "statement: Write Registry\npackage: -\n| 0\n| 2\n| k\n| n\n"
                                    "| v\n\n" +
                                    out("after"),
                                {});
    // Exit code 11 is the failure code, and nothing after the faulty statement runs.
    ASSERT_EQ(r.exitCode, 11) << r.err;
    EXPECT_EQ(output(), std::vector<std::string>{"before"});
    EXPECT_NE(r.err.find("Runtime error in setup script:\r\rLine 2: Unable to obtain command "
                         "headers. Please rebuild your project."),
              std::string::npos)
        << r.err;
}

TEST_F(PackageStatements, PlatformAndFeatureSelections) {
    // Reads the last line of a file written on the machine's drive C, where the saved platform
    // name ends up.
    const auto lastLine = [&](const std::string& file) {
        return lines(readFile(machine_->root() / "drive_c" / file)).back();
    };
    ProcessResult r = runScript(st("Define Component", {"Core", "TRUE", "The core"}) +
                                st("Set 64 Bit Mode", {"TRUE", "TRUE", "FALSE"}) +
                                st("Save Feature Selections", {"C:\\ia64.dat"}) +
                                st("Set 64 Bit Mode", {"true", "true", "true"}) +
                                st("Save Feature Selections", {"C:\\still.dat"}) +
                                st("Set 64 Bit Mode", {"FALSE", "FALSE", "TRUE"}) +
                                st("Save Feature Selections", {"C:\\x64.dat"}) +
                                st("Set Component State", {"Core", "FALSE"}) +
                                st("Load Feature Selections", {"C:\\none.dat"}) +
                                st("Get Component State", {"Core", "A"}) +
                                st("Load Feature Selections", {"C:\\ia64.dat"}) +
                                st("Get Component State", {"Core", "B"}) + out("$A$ $B$"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(lastLine("ia64.dat"), "ia64");
    // The call with lower-case arguments leaves the saved platform at ia64.
    EXPECT_EQ(lastLine("still.dat"), "ia64");
    EXPECT_EQ(lastLine("x64.dat"), "x64");
    // Loading the missing none.dat keeps Core at FALSE (A), while ia64.dat, saved while Core was
    // still TRUE, brings it back (B).
    EXPECT_EQ(output(), std::vector<std::string>{"FALSE TRUE"});
}

TEST_F(PackageStatements, TransformInstanceOnlyForANewInstanceWithoutAPatch) {
    const std::string script = st("Transform Instance") + out("$PRODUCTCODE$|$REVISIONCODE$");
    // The product code and the revision code the setup starts with, joined by "|" as the script
    // prints them.
    const std::string original = kProduct + "|{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}";
    ASSERT_EQ(runScript(script, {"/s", "NEWINSTANCE=FALSE"}).exitCode, 0);
    EXPECT_EQ(output(), std::vector<std::string>{original});
    ASSERT_EQ(runScript(script, {"/s", "NEWINSTANCE=TRUE"}).exitCode, 0);
    const std::string changed = output().at(0);
    // Both codes are replaced by codes of the same form: character 38 is the "|", so substr(39) is
    // the revision code.
    EXPECT_EQ(changed.size(), original.size());
    EXPECT_NE(changed.substr(0, 38), kProduct);
    EXPECT_NE(changed.substr(39), original.substr(39));

    // With a patch beside the setup the product stays the one it is.
    writeFile(media_ / "setup.msp", "patch");
    // Removes the last output so that the next check reads only this run's line.
    fs::remove(outPath());
    // Runs the setup that is already built again, now with the patch beside it.
    ASSERT_EQ(run({"/s", "NEWINSTANCE=TRUE"}).exitCode, 0);
    EXPECT_EQ(output(), std::vector<std::string>{original});
}

TEST_F(PackageStatements, IsMsiSetupInstalledCountsOnlyAnInstalledProduct) {
    const fs::path package = machine_->root() / "product.msi";
    buildPackage(package);
    const std::string script =
        st("Is MSI Setup Installed", {kProduct, "R1"}) +
        st("Is MSI Setup Installed", {"{00000000-0000-0000-0000-000000000000}", "R2"}) +
        st("Is MSI Setup Installed", {"not a code", "R3"}) + out("$R1$ $R2$ $R3$");
    ASSERT_EQ(runScript(script).exitCode, 0);
    // Before any install, even the product's own code reports FALSE, as do the all-zero code and
    // the malformed one.
    EXPECT_EQ(output(), std::vector<std::string>{"FALSE FALSE FALSE"});

    const std::string kstpkg = std::string(BVS_BIN_DIR) + "/kstpkg";
    // An advertised install alone does not count as installed.
    ASSERT_EQ(runProcess(kstpkg, {"install", package.string(), "ADVERTISE=ALL"}).exitCode, 0);
    fs::remove(outPath());
    ASSERT_EQ(run({"/s"}).exitCode, 0);
    EXPECT_EQ(output(), std::vector<std::string>{"FALSE FALSE FALSE"});

    // Only after a full install does the product's code report TRUE. The other two queries stay
    // FALSE.
    ASSERT_EQ(runProcess(kstpkg, {"install", package.string()}).exitCode, 0);
    fs::remove(outPath());
    ASSERT_EQ(run({"/s"}).exitCode, 0);
    EXPECT_EQ(output(), std::vector<std::string>{"TRUE FALSE FALSE"});
}

TEST_F(PackageStatements, AMediaBlockThatCannotBeFetchedEndsTheScript) {
    // A web build whose block cannot be had: the script ends before the statement hands
    // anything over, as at its last statement, with the exit code of a failure.
    const std::string header = scriptHeader() + "build-mode: 2\n\n";
    ProcessResult r = runScript(out("before") +
                                    "statement: Install Files\npackage: 0000001B\nmedia: web1\\\n"
                                    "| bin\n| a.txt\n| $TARGETDIR$\n\n" +
                                    out("after"),
                                {"/s", logArg()}, header);
    ASSERT_EQ(r.exitCode, 11) << r.err;
    // "after" is missing because the script ended at the statement with the block.
    EXPECT_EQ(output(), std::vector<std::string>{"before"});
    // The normal end (a failed statement would end the script without these lines).
    const auto log = readWideLog(logPath());
    EXPECT_NE(std::find(log.begin(), log.end(), "    </qzeh>"), log.end());
}

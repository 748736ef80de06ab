// The folder tables at the end of docs/statements.md against the engine: every folder listed is
// what "Get Folder Location" and the engine's variables give on a fresh machine, and the table of
// the product's script names the statements data/setup/bvsweb.kst holds.
#include "script_source.h"
#include "setup_fixture.h"
#include "text/ascii.h"

#include <map>
#include <regex>
#include <set>

using namespace bvs::test;

namespace {

using Row = std::vector<std::string>;

// The rows of the table below the heading `heading` of the reference, each row's cells trimmed.
std::vector<Row> tableBelow(const std::string& heading) {
    const std::vector<std::string> all =
        lines(readFile(fs::path(BVS_SOURCE_DIR) / "docs" / "statements.md"));
    std::vector<Row> rows;
    auto line = std::find(all.begin(), all.end(), heading);
    if (line == all.end()) return rows;
    while (++line != all.end() && line->rfind("| ", 0) != 0 && line->rfind("#", 0) != 0) {
    }
    for (++line; line != all.end() && line->rfind("|", 0) == 0; ++line) { // after the header
        if (line->rfind("|---", 0) == 0) continue;
        Row row;
        std::string text = line->substr(1, line->size() - 2); // between the outer bars
        for (size_t at = 0; at != std::string::npos;) {
            const size_t bar = text.find(" | ", at);
            const std::string c = text.substr(at, bar == std::string::npos ? bar : bar - at);
            row.emplace_back(bvs::text::trimBlanks(c));
            at = bar == std::string::npos ? bar : bar + 3;
        }
        rows.push_back(row);
    }
    return rows;
}

// The texts in backticks of a cell, in order.
std::vector<std::string> quoted(const std::string& cell) {
    std::vector<std::string> texts;
    for (size_t open = cell.find('`'); open != std::string::npos; open = cell.find('`', open)) {
        const size_t close = cell.find('`', open + 1);
        texts.push_back(cell.substr(open + 1, close - open - 1));
        open = close + 1;
    }
    return texts;
}

// A folder cell: its text in backticks, or empty for "empty".
std::string folder(const std::string& cell) {
    return cell == "empty" ? "" : quoted(cell).at(0);
}

// A listed value with its placeholders as a pattern of what the engine may give.
std::regex pattern(std::string text, const std::map<std::string, std::string>& places) {
    text = std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
    for (const auto& [place, value] : places) {
        const std::string escaped =
            value == "[0-9]+"
                ? value
                : std::regex_replace(value, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
        for (size_t at; (at = text.find(place)) != std::string::npos;)
            text.replace(at, place.size(), escaped);
    }
    return std::regex(text);
}

class FolderReference : public ScriptMachineAsAlice {
  protected:
    static std::string user(std::string text) {
        for (size_t at; (at = text.find("<user>")) != std::string::npos;)
            text.replace(at, 6, "alice");
        return text;
    }
};

} // namespace

// Each item, for all users and for the current user, as the reference lists it.
TEST_F(FolderReference, ItemsAreWhatGetFolderLocationGives) {
    const std::vector<Row> rows = tableBelow("### \"Get Folder Location\" items");
    ASSERT_EQ(rows.size(), 28u);
    std::string script;
    std::vector<std::string> labels, expected;
    for (size_t i = 0; i < rows.size(); ++i) {
        ASSERT_EQ(rows[i].size(), 4u);
        EXPECT_EQ(rows[i][0], std::to_string(i));
        for (const auto& [column, all] : {std::pair{2, "TRUE"}, std::pair{3, "FALSE"}}) {
            script += st("Get Folder Location", {"F", rows[i][0], all}) + out("$F$");
            labels.push_back("item " + rows[i][0] + ", " + all + ": ");
            expected.push_back(labels.back() + user(folder(rows[i][column])));
        }
    }
    ASSERT_EQ(runScript(script).exitCode, 0);
    std::vector<std::string> got = output();
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(labels[i] + got[i], expected[i]);
}

// The variables the engine sets before the first statement, as the reference lists them.
TEST_F(FolderReference, EngineVariablesAreWhatTheEngineSets) {
    const std::vector<Row> rows = tableBelow("### Folder variables the engine sets");
    ASSERT_FALSE(rows.empty());
    std::string script;
    for (const Row& row : rows)
        script += out(quoted(row.at(0)).at(0));
    ASSERT_EQ(runScript(script).exitCode, 0);
    const std::vector<std::string> got = output();
    ASSERT_EQ(got.size(), rows.size());
    const std::map<std::string, std::string> places = {
        {"<user>", "alice"},
        {"<title>", "BVS"},
        {"<state GUID>", "{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}"},
        {"<setup name>", "setup"},
        {"<setup folder>", "C:\\Media"}, // the setup lies in the machine
        {"<temporary folder>", tmp_.string()},
        {"<N>", "[0-9]+"}};
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_TRUE(std::regex_match(got[i], pattern(folder(rows[i].back()), places)))
            << rows[i][0] << " is " << got[i] << ", listed " << rows[i].back();
}

// The product's script holds the statements the reference names, and no other "Get Folder
// Location"; a variable set from others gives what they give.
TEST_F(FolderReference, ProductVariablesAreThoseOfTheProductsScript) {
    // The script's "Get Folder Location" statements and "Set Variable" values.
    std::set<std::string> located;
    std::map<std::string, std::set<std::string>> assigned;
    const fs::path script = fs::path(BVS_SOURCE_DIR) / "data" / "setup" / "bvsweb.kst";
    for (const auto& s : kst::source::readScriptSource(script.string()).statements) {
        const std::vector<std::string>& argument = s.arguments;
        if (s.name == "Get Folder Location")
            located.insert(argument.at(0) + " item " + argument.at(1) + ", " + argument.at(2));
        if (s.name == "Set Variable") assigned[argument.at(0)].insert(argument.at(1));
    }

    const std::vector<Row> items = tableBelow("### \"Get Folder Location\" items");
    const std::vector<Row> rows = tableBelow("### Folder variables of the product's script");
    ASSERT_FALSE(rows.empty());
    std::set<std::string> listed;
    std::map<std::string, std::string> values;
    for (const Row& row : rows) {
        ASSERT_EQ(row.size(), 3u);
        const std::string name = quoted(row[0]).at(0);
        values[name] = folder(row[2]);
        std::smatch m;
        if (std::regex_search(row[1], m, std::regex(R"(^item (\d+), (TRUE|FALSE))"))) {
            const std::string bare = name.substr(1, name.size() - 2);
            listed.insert(bare + " item " + m[1].str() + ", " + m[2].str());
            const Row& item = items.at(std::stoul(m[1].str()));
            EXPECT_EQ(row[2], item[m[2] == "TRUE" ? 2 : 3]) << name;
        }
        for (const std::string& text : quoted(row[1]))
            EXPECT_EQ(assigned[name.substr(1, name.size() - 2)].count(text), 1u)
                << name << " := " << text;
    }
    EXPECT_EQ(listed, located);
    // A variable set from others: its first value with theirs put in.
    for (const Row& row : rows) {
        if (row[1].rfind("item ", 0) == 0) continue;
        std::string value = quoted(row[1]).at(0);
        for (const auto& [name, folder] : values)
            for (size_t at; (at = value.find(name)) != std::string::npos;)
                value.replace(at, name.size(), folder);
        EXPECT_EQ(value, folder(row[2])) << row[0];
    }
}

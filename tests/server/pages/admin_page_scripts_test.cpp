// The scripts of the user and group administration pages, run under Node as a browser would run
// them while it reads the page: the fields the user forms post, in their order, for every level
// a cookie can carry; and names, logins, e-mail addresses and group names that hold markup,
// quotes, backslashes and line breaks, which must come out as text on every page.
#include "admin_support.h"

#include <regex>
#include <vector>

namespace {

using bvs::test::AdminServer;
using bvs::test::haveNode;
using bvs::test::occurrences;
using bvs::test::runScripts;
using bvs::test::ScriptRun;
using bvs::test::userAddress;

const std::string kAdmin = userAddress(1, 6);

/// The names of the inputs a form holds, in document order, a run of radios counted once: the
/// order a browser posts them in. Picture buttons are not posted unless clicked.
std::string postedNames(const std::string& output) {
    const size_t form = output.find("<FORM method=\"POST\"");
    static const std::regex input(R"re(<input\b([^>]*)>)re", std::regex::icase);
    static const std::regex name(R"re(\bname="([^"]*)")re", std::regex::icase);
    static const std::regex image(R"re(\btype="image")re", std::regex::icase);
    std::vector<std::string> names;
    const std::string text = form == std::string::npos ? "" : output.substr(form);
    for (std::sregex_iterator it(text.begin(), text.end(), input), end; it != end; ++it) {
        const std::string attributes = (*it)[1];
        std::smatch found;
        if (std::regex_search(attributes, image) || !std::regex_search(attributes, found, name))
            continue;
        if (names.empty() || names.back() != found[1]) names.push_back(found[1]);
    }
    std::string joined;
    for (const std::string& n : names)
        joined += (joined.empty() ? "" : " ") + n;
    return joined;
}

} // namespace

TEST_F(AdminServer, UserFormsPostTheirFieldsInOrderForEveryLevel) {
    if (!haveNode()) GTEST_SKIP() << "node is not available";
    const std::string details = "Page loginname password Vpassword firstname lastname title "
                                "phone extension mobile pager fax Email group sec";
    const int ann = idOf("Annl"), l5 = idOf("g15"); // stored levels 1 and 5, group 1
    for (int stored : {1, 5}) {
        const int id = stored == 1 ? ann : l5;
        const std::string page = get("00000014" + std::to_string(id) + ".htm", kAdmin).body;
        for (int level = 1; level <= 6; ++level) {
            SCOPED_TRACE("cookie level " + std::to_string(level) + ", stored level " +
                         std::to_string(stored));
            const ScriptRun run = runScripts(page, "BVS=" + std::to_string(idOf("g16")) + "+" +
                                                       std::to_string(level) + "+1");
            EXPECT_TRUE(run.errors.empty());
            EXPECT_EQ(postedNames(run.output), details + " Userid");
            // Radios of levels 1 to the cookie's; the stored one chosen when it is among them.
            EXPECT_EQ(occurrences(run.output, "name=\"sec\""), level);
            EXPECT_EQ(occurrences(run.output,
                                  "name=\"sec\" value=\"" + std::to_string(stored) + "\" checked>"),
                      stored <= level ? 1 : 0);
            // The detail rows for a reader of the stored level; hidden fields for the others.
            EXPECT_EQ(occurrences(run.output, "type=\"password\""), stored <= level ? 2 : 0);
            EXPECT_EQ(occurrences(run.output, "type=\"radio\" name=\"group\""), level >= 5 ? 3 : 0);
        }
    }
    // The add form: the requester's own group and level chosen, no user id.
    const std::string add = get("00000012.htm", userAddress(1, 4)).body;
    const ScriptRun four = runScripts(add, "BVS=" + std::to_string(idOf("g14")) + "+4+1");
    EXPECT_EQ(postedNames(four.output), details);
    EXPECT_EQ(occurrences(four.output, "name=\"sec\" value=\"4\" checked>"), 1);
    EXPECT_EQ(occurrences(four.output, "type=\"hidden\" Name=\"group\" Value=\"1\""), 1);
    // A cookie without a level: the level goes hidden, and the cookie is never written out.
    const ScriptRun none = runScripts(add, "BVS=x<b>cookie</b>");
    EXPECT_EQ(postedNames(none.output), details);
    EXPECT_EQ(occurrences(none.output, "type=\"hidden\" Name=\"sec\" Value=\"4\""), 1);
    EXPECT_EQ(occurrences(none.output, "cookie</b>"), 0);
}

TEST_F(AdminServer, HostileTextsComeBackAsText) {
    if (!haveNode()) GTEST_SKIP() << "node is not available";
    const std::string markup = "</script><img src=x onerror=alert(1)>";
    const int ann = idOf("Annl");
    dbMain->Execute(
        "UPDATE usertable SET sulastname = ?, sufirstname = ?, suserlogin = ?, "
        "semailaddress = ?, suTitle = ? WHERE iuserid = ?",
        {markup, "O'Hara \\ \"q\"\r\nx", "l\"><img src=y>", "a\"<b>@x\r\n", "back\\slash'", ann});
    dbMain->Execute("UPDATE usertable SET sulastname = ? WHERE suserlogin = 'Carll'",
                    {markup + " 2"});
    dbMain->Execute("UPDATE groups SET sgroupdescription = ?, sgroupremarks = ? WHERE igroupid = 1",
                    {"\"><img src=z onerror=x>'\\", "</script>\r\n"});
    reinitialiseServer();

    const std::string admin = "BVS=" + std::to_string(idOf("g16")) + "+6+1";
    const std::string pages[] = {
        "00000012.htm",
        "00000013.htm",
        "00000014" + std::to_string(ann) + ".htm",
        "00000015" + std::to_string(ann),
        "00000016%3C%2Fscript%3E.htm",
        "00000028.htm",
        "00000029.htm",
        "hb41.htm",
    };
    for (const std::string& path : pages) {
        SCOPED_TRACE(path);
        const std::string body = get(path, kAdmin).body;
        ASSERT_FALSE(body.empty());
        const ScriptRun run = runScripts(body, admin);
        EXPECT_TRUE(run.errors.empty()) << run.errors.front();
        for (const char* planted : {"<img src=x", "<img src=y", "<img src=z"})
            EXPECT_EQ(occurrences(run.output, planted), 0) << run.output;
        EXPECT_EQ(occurrences(run.output, "<b>@x"), 0);
    }
    // The texts are all there, as text.
    const std::string form =
        runScripts(get("00000014" + std::to_string(ann) + ".htm", kAdmin).body, admin).output;
    EXPECT_NE(form.find("&lt;/script&gt;&lt;img src=x onerror=alert(1)&gt;, O&#39;Hara \\ "
                        "&quot;q&quot;&#13;&#10;x"),
              std::string::npos);
    EXPECT_NE(form.find("value=\"a&quot;&lt;b&gt;@x&#13;&#10;\""), std::string::npos);
    EXPECT_NE(form.find("value=\"back\\slash&#39;\""), std::string::npos);
    EXPECT_NE(form.find("Value=\"l&quot;&gt;&lt;img src=y&gt;\""), std::string::npos);
    EXPECT_NE(form.find("&quot;&gt;&lt;img src=z onerror=x&gt;&#39;\\<br>"), std::string::npos);
}

// The generated client scripts run under Node with a stubbed document: which menus, icons and
// buttons they write for each login cookie, what setcook() writes, where the refresh and pick
// functions go, and that database text cannot break out of its script string.
#include "html/bars.h"
#include "html/client_scripts.h"
#include "html/fragments.h"
#include "text/escape.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>

#include "page_kit_support.h"

namespace {

using bvs::test::RecordingClient;
using bvs::test::runScripts;
using bvs::test::ScriptRun;

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

int count(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

class ClientScripts : public bvs::test::PageKitTest {
  protected:
    void SetUp() override {
        if (!bvs::test::haveNode()) GTEST_SKIP() << "node is not installed";
        PageKitTest::SetUp();
    }
    RecordingClient client{"10.1.2.77"};
};

// The home page's scripts: the address variables, the cookie reader, the admin drop-down and
// the reports drop-down, plus the admin icons of the board menu bar.
TEST_F(ClientScripts, MenusAndIconsFollowTheCookieLevel) {
    const std::string page = addressScript() + readLevelScript() + handlerScript(client) +
                             callReadLevel() + adminMenuScript() + reportMenuScript(client) +
                             adminIconScript(client);
    struct Case {
        const char* cookie;
        bool adminMenu, logoff, addUser, groups, massCheckout;
        int reports; // entries of the reports drop-down
    };
    const Case cases[] = {
        {"", false, false, false, false, false, 0},
        {"BVS=x", false, false, false, false, false, 0},
        {"BVS=12+0+3", true, true, false, false, false, 0},
        {"BVS=12+3+3", true, true, false, false, false, 0},
        {"BVS=12+4+3", true, true, true, false, false, 9},
        {"BVS=12+5+3", true, true, true, true, false, 9},
        {"BVS=12+6+3", true, true, true, true, true, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cookie);
        const ScriptRun run = runScripts(page, c.cookie);
        EXPECT_TRUE(run.errors.empty()) << run.errors.front();
        EXPECT_EQ(has(run.output, "name='adminjavaform'"), c.adminMenu);
        EXPECT_EQ(has(run.output, "/00000002.htm\"><img"), c.logoff);
        EXPECT_EQ(has(run.output, "/00000001.htm\"><img"), c.logoff);
        EXPECT_EQ(has(run.output, "/00000012.htm\"><img"), c.addUser);
        EXPECT_EQ(has(run.output, "/00000013.htm\"><img"), c.addUser);
        EXPECT_EQ(has(run.output, "/00000029.htm\"><img"), c.groups);
        EXPECT_EQ(has(run.output, "/00000028.htm\"><img"), c.groups);
        EXPECT_EQ(has(run.output, "/00000032.htm\"><img"), c.massCheckout);
        // Every option but the two of the admin drop-down is a report.
        EXPECT_EQ(count(run.output, "<option value='http://") - (c.adminMenu ? 2 : 0), c.reports);
        EXPECT_EQ(has(run.output, "/00000033.htm'>IP Lookup Report"), c.reports == 11);
        if (c.adminMenu) {
            // The admin entries go through the fixed link host of the page scripts.
            EXPECT_TRUE(
                has(run.output, "<option value='http://10.1.2.5:8080/00000002.htm'>Log Out"));
        }
    }
}

// The side menu of the status form of user 40 in group 7.
TEST_F(ClientScripts, StatusSideMenuFollowsLevelGroupAndOwnRecord) {
    const std::string page = readLevelScript() + callReadLevel() + statusSideMenu(client, 40);
    struct Case {
        const char* cookie;
        bool editReportDelete, okReset;
    };
    const Case cases[] = {
        {"", false, false},
        {"BVS=x", false, false},
        {"BVS=12+5+3", false, false}, // level 5 of another group
        {"BVS=12+5+7", true, true},   // level 5 of the same group
        {"BVS=12+4+7", true, true},
        {"BVS=12+3+3", false, true}, // level 3 changes anyone's status
        {"BVS=12+2+7", false, true}, // level 2 in the same group
        {"BVS=12+2+3", false, false},
        {"BVS=40+1+7", false, true}, // the own record
        {"BVS=12+1+7", false, false},
        {"BVS=12+6+1", true, true}, // level 6 anywhere
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cookie);
        const ScriptRun run = runScripts(page, c.cookie);
        EXPECT_TRUE(run.errors.empty()) << run.errors.front();
        EXPECT_EQ(
            has(run.output, "location.href='http://10.1.2.5:8080/0000001440.htm'\">Edit</td>"),
            c.editReportDelete);
        EXPECT_EQ(has(run.output, "/0000002640.htm'\">Report</td>"), c.editReportDelete);
        EXPECT_EQ(has(run.output, "onclick=window.location=\"0000001540\";>Delete</td>"),
                  c.editReportDelete);
        EXPECT_EQ(has(run.output, "VALUE=\" Ok \">"), c.okReset);
        // Back, Help and the description cell always show.
        EXPECT_TRUE(has(run.output, "onclick=\"window.history.back();\">Back</td>"));
        EXPECT_TRUE(has(run.output, "location.href='http://10.1.2.5:8080/help.pdf'\">Help</td>"));
        EXPECT_TRUE(has(run.output, "<font id=\"description\""));
    }
}

TEST_F(ClientScripts, ReadlevelSplitsTheCookie) {
    struct Case {
        const char* cookie;
        std::vector<std::string> numberLevelGroup;
    };
    const Case cases[] = {
        {"BVS=12+5+3", {"12", "5", "3"}},
        {"BVS=x", {"x", "null", "null"}},
        {"", {"null", "null", "null"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cookie);
        const ScriptRun run = runScripts(readLevelScript() + callReadLevel(), c.cookie,
                                         {"result(usernumber); result(userlevel); "
                                          "result(usergroup);"});
        EXPECT_TRUE(run.errors.empty()) << run.errors.front();
        EXPECT_EQ(run.results, c.numberLevelGroup);
    }
}

TEST_F(ClientScripts, SetcookWritesOnlyOverX) {
    // Board of group 9 built for user 12 (whose own group is 3) at level 5.
    const std::string page = setCookieScript("12", "5", "10.1.2.5:8080", "9");
    struct Case {
        const char* cookie;
        const char* written; // empty: nothing written
    };
    const Case cases[] = {
        {"BVS=x", "BVS=12+5+3; expires=Fri, 31 Dec 2099 23:59:59 GMT; path=/"},
        {"", ""},
        {"BVS=40+1+7", ""},
        {"other=1; BVS=x", ""}, // BVS does not stand first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cookie);
        const ScriptRun run = runScripts(page, c.cookie, {"setcook();"});
        EXPECT_TRUE(run.errors.empty()) << run.errors.front();
        if (*c.written) {
            ASSERT_EQ(run.cookieWrites.size(), 1u);
            EXPECT_EQ(run.cookieWrites[0], c.written);
        } else {
            EXPECT_TRUE(run.cookieWrites.empty());
        }
    }
    // After the write the cookie reader sees the user's id, level and group.
    const ScriptRun run = runScripts(page + readLevelScript(), "BVS=x",
                                     {"setcook(); readlevel(); result(usernumber); "
                                      "result(userlevel); result(usergroup); result(userlvl);"});
    EXPECT_EQ(run.results, (std::vector<std::string>{"12", "5", "3", "5"}));
}

TEST_F(ClientScripts, GuestCookieAndHostileIds) {
    // The guest's board: user 0 matches no row, so the cookie's group is 0.
    ScriptRun run = runScripts(setCookieScript("0", "0", "h", "2"), "BVS=x", {"setcook();"});
    ASSERT_EQ(run.cookieWrites.size(), 1u);
    EXPECT_EQ(run.cookieWrites[0].substr(0, 10), "BVS=0+0+0;");

    // Ids and groups taken from a request cannot leave their strings, also not through the
    // refresh timer that builds code from them.
    const std::string hostile = "1');result('owned');('";
    const std::string page = setCookieScript(hostile, "5);result('owned'", "h", hostile) +
                             refreshScript(60, "http://h/000000041") +
                             pickScript("http://h/000000041");
    run = runScripts(page, "BVS=x", {"setcook(); lpage(); gPick(2);"});
    EXPECT_TRUE(run.errors.empty()) << run.errors.front();
    EXPECT_TRUE(run.results.empty());
    ASSERT_EQ(run.replaced.size(), 2u);
    EXPECT_EQ(run.replaced[0], "http://h/000000041|" + encodeUrlText(hostile) + "|2");
}

TEST_F(ClientScripts, RefreshAndPickGoToTheBoardAddresses) {
    const std::string page = setCookieScript("12", "5", "10.1.2.5:8080", "3") +
                             refreshScript(60, "http://10.1.2.5:8080/000000043") +
                             pickScript("http://10.1.2.5:8080/000000043");
    ScriptRun run = runScripts(page, "BVS=x", {"lpage();", "gPick(8);", "uPick(40);"});
    EXPECT_TRUE(run.errors.empty()) << run.errors.front();
    ASSERT_EQ(run.timeouts.size(), 1u);
    EXPECT_EQ(run.timeouts[0].second, "60000");
    EXPECT_EQ(run.replaced,
              (std::vector<std::string>{
                  "http://10.1.2.5:8080/000000043|12|8", "http://10.1.2.5:8080/000000043|12|40",
                  "http://10.1.2.5:8080/000000043|12|3", // the timer's reload
              }));

    run = runScripts(addressScript() + refreshScript(300, "http://10.1.2.5:8080/000000030"), "",
                     {"lpage1();"});
    ASSERT_EQ(run.timeouts.size(), 1u);
    EXPECT_EQ(run.timeouts[0].second, "300000");
    EXPECT_EQ(run.replaced, (std::vector<std::string>{"http://10.1.2.5:8080/000000030"}));

    // The popup board's variables carry its group and user 0.
    run = runScripts(groupAddressScript("4") + refreshScript(60, "http://h/000000114"), "",
                     {"lpage(); result(svraddress);"});
    EXPECT_EQ(run.replaced, (std::vector<std::string>{"http://h/000000114|0|4"}));
    EXPECT_EQ(run.results, (std::vector<std::string>{"10.1.2.5:8080"}));
}

// HTML-decodes the few references escapeHtml writes.
std::string htmlDecode(std::string text) {
    const std::pair<const char*, const char*> refs[] = {
        {"&lt;", "<"},   {"&gt;", ">"},   {"&quot;", "\""}, {"&#39;", "'"},
        {"&#13;", "\r"}, {"&#10;", "\n"}, {"&amp;", "&"}};
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        bool matched = false;
        for (const auto& [ref, ch] : refs) {
            if (text.compare(i, std::strlen(ref), ref) == 0) {
                out += ch;
                i += std::strlen(ref);
                matched = true;
                break;
            }
        }
        if (!matched) out += text[i++];
    }
    return out;
}

TEST_F(ClientScripts, GroupListKeepsStoredTextInsideItsStrings) {
    addGroup(3, "Sales & <b>Support</b>", "</script><script>result('owned')</script>");
    addGroup(5, "O'Brien's \"team\"", "it's \\' a\r\nline");
    const std::string remarks[] = {"</script><script>result('owned')</script>",
                                   "it's \\' a\r\nline"};
    const std::string list = groupListMenu(client, "12");
    const ScriptRun run = runScripts(pickScript("http://h/000000043") + list, "");
    EXPECT_TRUE(run.errors.empty()) << run.errors.front();
    EXPECT_TRUE(run.results.empty());
    EXPECT_FALSE(has(list, "<b>Support"));
    EXPECT_TRUE(has(list, ">Sales &amp; &lt;b&gt;Support&lt;/b&gt;</td>"));
    EXPECT_TRUE(has(list, ">O&#39;Brien&#39;s &quot;team&quot;</td>"));
    EXPECT_TRUE(has(list, "/000000113.htm|12\"><img"));

    // Each hover handler, as the browser decodes the attribute and runs it, hands movein()
    // the remark as HTML text that shows the remark itself.
    const std::regex hoverAttribute("onmouseover=\"([^\"]*)\"");
    std::vector<std::string> snippets = {"var movein = function(w, html) { result(html); };"};
    for (std::sregex_iterator it(list.begin(), list.end(), hoverAttribute), end; it != end; ++it)
        snippets.push_back(htmlDecode((*it)[1].str()));
    ASSERT_EQ(snippets.size(), 3u);
    const ScriptRun hover = runScripts("<script>var choice1, choice2;</script>", "", snippets);
    EXPECT_TRUE(hover.errors.empty()) << hover.errors.front();
    ASSERT_EQ(hover.results.size(), 2u);
    EXPECT_EQ(hover.results[0], escapeHtml(remarks[1])); // the groups come by description
    EXPECT_EQ(hover.results[1], escapeHtml(remarks[0]));
    // A click picks the group.
    EXPECT_TRUE(has(list, "onclick=\"gPick(5)\""));
}

TEST_F(ClientScripts, StoredColoursCannotOpenMarkup) {
    pageColours[9] = "red\"><script>result('owned')</script>";
    pageColours[10] = "blue'</script><script>result('owned2')";
    const std::string page = readLevelScript() + callReadLevel() + statusSideMenu(client, 40) +
                             groupListMenu(client, "12");
    const ScriptRun run = runScripts(page, "BVS=12+6+7");
    EXPECT_TRUE(run.errors.empty()) << run.errors.front();
    EXPECT_TRUE(run.results.empty());
    EXPECT_FALSE(has(run.output, "<script>result"));
}

TEST_F(ClientScripts, EscapedStoredTextStaysInsideItsString) {
    // A stored backslash before an apostrophe must not end the string of document.write.
    for (const std::string stored : {"it's", "a\\'); result('owned'); ('", "back\\slash"}) {
        SCOPED_TRACE(stored);
        const ScriptRun run =
            runScripts("<script>document.write('" + escapeQuote(stored) + "');</script>", "");
        EXPECT_TRUE(run.errors.empty()) << run.errors.front();
        EXPECT_TRUE(run.results.empty());
        EXPECT_EQ(run.output, stored);
    }
}

TEST_F(ClientScripts, HandlersGoWhereTheMenusPoint) {
    const ScriptRun run = runScripts(
        handlerScript(client) + focusScript("USER"), "",
        {"document.search = {searchtext: {value: 'Smith'}}; srch(); result(location.href);",
         // Characters special in a path are escaped, so the whole text reaches the server.
         "document.search = {searchtext: {value: 'x#y?%+ \u00d1'}}; srch(); "
         "result(location.href);",
         "document.reportform = {report: {selectedIndex: 1, options: [{value: ''}, "
         "{value: 'http://h/00000018.htm'}]}}; reportHandler(); result(location.href);",
         "var focused = false; document.USER = {returntime: {focus() { focused = true; }}}; "
         "setfocus(); result(focused);"});
    EXPECT_TRUE(run.errors.empty()) << run.errors.front();
    EXPECT_EQ(run.results,
              (std::vector<std::string>{"http://10.1.2.5:8080/00000016Smith.htm",
                                        "http://10.1.2.5:8080/00000016x%23y%3F%25%2B%20%C3%91.htm",
                                        "http://h/00000018.htm", "true"}));
}

TEST_F(ClientScripts, EveryScriptFragmentParses) {
    const std::string page =
        readLevelScript() + callReadLevel() + setCookieScript("12", "5", "h", "3") +
        addressScript() + groupAddressScript("3") + adminIconScript(client) + adminMenuScript() +
        reportMenuScript(client) + statusSideMenu(client, 40) + groupListMenu(client, "12") +
        refreshScript(60, "http://h/x") + pickScript("http://h/x") + handlerScript(client) +
        focusScript("USER") + popupScript() + boardHeader(client, 3, 12, "Sales") +
        statusInfoBar(client, "x") + boardMenuBar("10.1.2.5:8080", client);
    const ScriptRun run = runScripts(page, "BVS=12+6+3");
    EXPECT_TRUE(run.errors.empty()) << run.errors.front();
}

} // namespace

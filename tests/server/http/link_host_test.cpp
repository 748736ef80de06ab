// The link host chosen per client and the escaping helpers, as tables of cases.
#include "html/fragments.h"
#include "http/link_host.h"
#include "text/errors.h"
#include "text/escape.h"
#include "text/page_text.h"

#include <gtest/gtest.h>

#include "page_kit_support.h"

namespace {

// Tests for linkHost, which picks the host that page links use for a given client, and for the
// text escaping helpers, each driven by a table of cases. Each link host row is turned into
// ServerSettings by settingsOf and run as its own named parameterised test. Other tests check the
// failures for short addresses and that pages built for different clients carry different hosts.
// The escaping table runs escapeQuote, escapeHtml and escapeScript over the same inputs so their
// outputs can be compared side by side.
struct LinkHostInputs {
    const char* ip;
    const char* port;
    const char* proxy;
    // Per these cases, only upper-case A, B or C is recognised when the proxy is on; any other
    // value yields an empty host.
    const char* netClass;
    bool proxyEnabled;
};

struct LinkHostCase {
    const char* name;
    LinkHostInputs settings;
    const char* client;
    const char* expected;
};

// The field order must match the parameter order of linkSettings: ip, port, proxy, netClass, then
// proxyEnabled.
ServerSettings settingsOf(const LinkHostInputs& in) {
    return bvs::test::linkSettings(in.ip, in.port, in.proxy, in.netClass, in.proxyEnabled);
}

const LinkHostCase linkHostCases[] = {
    {"port80ProxyOff", {"10.0.0.5", "80", "203.0.113.9", "C", false}, "1.2.3.4", "10.0.0.5"},
    {"port8080ProxyOff",
     {"10.0.0.5", "8080", "203.0.113.9", "C", false},
     "1.2.3.4",
     "10.0.0.5:8080"},
    {"port080IsNot80", {"10.0.0.5", "080", "203.0.113.9", "C", false}, "1.2.3.4", "10.0.0.5:080"},
    {"port80WithBlank", {"10.0.0.5", " 80", "203.0.113.9", "C", false}, "1.2.3.4", "10.0.0.5: 80"},
    {"emptyPort", {"10.0.0.5", "", "203.0.113.9", "C", false}, "1.2.3.4", "10.0.0.5:"},
    {"proxyOffIgnoresShortClient",
     {"10.0.0.5", "80", "203.0.113.9", "C", false},
     "junk",
     "10.0.0.5"},
    {"classCInside", {"10.1.2.5", "80", "203.0.113.9", "C", true}, "10.1.2.77", "10.1.2.5"},
    {"classCOutside", {"10.1.2.5", "80", "203.0.113.9", "C", true}, "10.1.3.77", "203.0.113.9"},
    {"classBInside", {"10.1.2.5", "8080", "203.0.113.9", "B", true}, "10.1.3.77", "10.1.2.5:8080"},
    {"classBOutside",
     {"10.1.2.5", "8080", "203.0.113.9", "B", true},
     "10.2.3.77",
     "203.0.113.9:8080"},
    {"classAInside", {"10.1.2.5", "80", "203.0.113.9", "A", true}, "10.9.9.9", "10.1.2.5"},
    {"classAOutside", {"10.1.2.5", "80", "203.0.113.9", "A", true}, "11.1.2.5", "203.0.113.9"},
    {"octetsAreText", {"10.1.2.5", "80", "203.0.113.9", "A", true}, "010.1.2.5", "203.0.113.9"},
    {"lowerCaseClass", {"10.1.2.5", "80", "203.0.113.9", "c", true}, "10.1.2.77", ""},
    {"classD", {"10.1.2.5", "8080", "203.0.113.9", "D", true}, "10.1.2.77", ""},
    {"extraPartsIgnored",
     {"10.1.2.5.9", "80", "203.0.113.9", "C", true},
     "10.1.2.77.1",
     "10.1.2.5.9"},
};

class LinkHostTable : public ::testing::TestWithParam<LinkHostCase> {};

TEST_P(LinkHostTable, ChoosesHostAndPort) {
    const LinkHostCase& c = GetParam();
    EXPECT_EQ(linkHost(settingsOf(c.settings), c.client), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, LinkHostTable, ::testing::ValuesIn(linkHostCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LinkHost, ShortAddressFailsOnlyWithProxy) {
    const ServerSettings proxy = settingsOf({"10.1.2.5", "80", "203.0.113.9", "C", true});
    // Every client here has fewer than four dotted parts; with the proxy on, each must throw
    // PageError number 9 from linkHost.
    for (const char* client : {"10.1.2", "localhost", ""}) {
        try {
            linkHost(proxy, client);
            FAIL() << "no failure for " << client;
        } catch (const PageError& e) {
            EXPECT_EQ(e.number(), 9);
            EXPECT_EQ(e.source(), "linkHost");
        }
    }
    // A host name in IPaddress fails whatever the class says, even an unknown one.
    EXPECT_THROW(linkHost(settingsOf({"server", "80", "203.0.113.9", "D", true}), "10.1.2.7"),
                 PageError);
    // With the proxy off, IPaddress is returned unchanged even when it is a host name.
    EXPECT_EQ(linkHost(settingsOf({"server", "80", "203.0.113.9", "C", false}), "10.1.2.7"),
              "server");
}

class LinkHostOfClient : public bvs::test::PageKitTest {};

TEST_F(LinkHostOfClient, FragmentsCarryTheHostOfEachClient) {
    // The one-argument linkHost reads the fixture's serverSettings at call time, which is why
    // changing proxyenabled later alters the next result for the same client.
    serverSettings = settingsOf({"10.1.2.5", "80", "203.0.113.9", "C", true});
    bvs::test::RecordingClient inside("10.1.2.77"), outside("192.0.2.1");
    EXPECT_EQ(linkHost(inside), "10.1.2.5");
    EXPECT_EQ(linkHost(outside), "203.0.113.9");
    EXPECT_NE(helpIconLink(inside).find("http://10.1.2.5/help.pdf"), std::string::npos);
    EXPECT_NE(helpIconLink(outside).find("http://203.0.113.9/help.pdf"), std::string::npos);
    // A re-initialisation with new settings takes effect on the next link.
    serverSettings.proxyenabled = false;
    EXPECT_EQ(linkHost(outside), "10.1.2.5");
}

struct EscapeCase {
    const char* input;
    const char* quote;  // escapeQuote
    const char* html;   // escapeHtml
    const char* script; // escapeScript
};

const EscapeCase escapeCases[] = {
    {"", "", "", ""},
    {"plain text", "plain text", "plain text", "plain text"},
    {"it's", "it\\'s", "it&#39;s", "it\\'s"},
    {"''", "\\'\\'", "&#39;&#39;", "\\'\\'"},
    {"\\'", "\\\\\\'", "\\&#39;", "\\\\\\'"},
    {"say \"hi\"", "say \"hi\"", "say &quot;hi&quot;", "say \\\"hi\\\""},
    {"</script><script>alert(1)</script>", "</script><script>alert(1)</script>",
     "&lt;/script&gt;&lt;script&gt;alert(1)&lt;/script&gt;",
     "\\x3C/script>\\x3Cscript>alert(1)\\x3C/script>"},
    {"a\r\nb", "a\r\nb", "a&#13;&#10;b", "a\\r\\nb"},
    {"<!--", "<!--", "&lt;!--", "\\x3C!--"},
    {"R&D", "R&D", "R&amp;D", "R&D"},
    {"line\xE2\x80\xA8sep", "line\xE2\x80\xA8sep", "line\xE2\x80\xA8sep", "line\\u2028sep"},
    {"caf\xC3\xA9", "caf\xC3\xA9", "caf\xC3\xA9", "caf\xC3\xA9"},
    // Control characters never stand raw in a page; NUL shows as the replacement character, a
    // tab as itself.
    {"a\x01"
     "b\x1F"
     "c\x7F",
     "a\x01"
     "b\x1F"
     "c\x7F",
     "a&#1;b&#31;c&#127;", "a\\x01b\\x1Fc\\x7F"},
    {"\tx", "\tx", "\tx", "\tx"},
};

TEST(Escaping, Table) {
    for (const EscapeCase& c : escapeCases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(escapeQuote(c.input), c.quote);
        EXPECT_EQ(escapeHtml(c.input), c.html);
        EXPECT_EQ(escapeScript(c.input), c.script);
    }
    // The explicit length keeps the embedded NUL; building the string from a plain literal would
    // stop at it.
    const std::string nul("a\0b", 3);
    EXPECT_EQ(escapeHtml(nul), "a&#65533;b");
    EXPECT_EQ(escapeScript(nul), "a\\x00b");
}

TEST(Escaping, AddressTexts) {
    EXPECT_EQ(encodeUrlText("12"), "12");
    EXPECT_EQ(encodeUrlText("-3"), "-3");
    // Quotes, parentheses, semicolons, spaces and '+' are percent-encoded, while digits and '-'
    // pass through.
    EXPECT_EQ(encodeUrlText("1');alert(1);('"), "1%27%29%3Balert%281%29%3B%28%27");
    EXPECT_EQ(encodeUrlText("a b+c"), "a%20b%2Bc");
    // encodeAddress keeps ':' and '/' so the address stays usable, but encodes quotes, backslash,
    // angle brackets and space.
    EXPECT_EQ(encodeAddress("http://10.1.2.5:8080/000000043"), "http://10.1.2.5:8080/000000043");
    EXPECT_EQ(encodeAddress("http://h/x'\"\\<> "), "http://h/x%27%22%5C%3C%3E%20");
}

TEST(Escaping, BlankIfEmpty) {
    // An absent or empty value becomes a single space. Any non-empty text, including " " and "0",
    // is returned as is, and a numeric Variant(0) is left untouched.
    EXPECT_EQ(blankIfEmpty(std::optional<std::string>()), " ");
    EXPECT_EQ(blankIfEmpty(std::optional<std::string>("")), " ");
    EXPECT_EQ(blankIfEmpty(std::string_view(" ")), " ");
    EXPECT_EQ(blankIfEmpty(std::string_view("x")), "x");
    EXPECT_EQ(blankIfEmpty(std::string_view("0")), "0");
    EXPECT_EQ(blankIfEmpty(std::string()), " ");
    EXPECT_EQ(blankIfEmpty(""), " ");
    using bvs::dao::Variant;
    EXPECT_EQ(blankIfEmpty(Variant()), Variant(" "));
    EXPECT_EQ(blankIfEmpty(Variant("")), Variant(" "));
    EXPECT_EQ(blankIfEmpty(Variant(" ")), Variant(" "));
    EXPECT_EQ(blankIfEmpty(Variant("x")), Variant("x"));
    EXPECT_EQ(blankIfEmpty(Variant(0)), Variant(0));
}

} // namespace

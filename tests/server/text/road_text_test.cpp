// The conversions and the text helpers of the request road, and the request's reading, as
// tables of cases.
#include "access/rights.h"
#include "http/form_reader.h"
#include "http/request.h"
#include "routing/router.h"
#include "text/conversions.h"
#include "text/request_text.h"

#include <gtest/gtest.h>

using namespace bvs;

namespace {

// The error number a call raises, or -1 when it raises none.
template <class F> long errorOf(F&& f) {
    try {
        f();
    } catch (const RuntimeError& e) {
        return e.number();
    }
    return -1;
}

} // namespace

TEST(VBConvert, WholeNumbers) {
    struct Case {
        const char* text;
        long cint;
        long cintErr;
        long clngErr;
    };
    const Case cases[] = {
        {"12", 12, -1, -1},       {"  -7 ", -7, -1, -1},
        {"2.5", 2, -1, -1},       {"3.5", 4, -1, -1},
        {"-2.5", -2, -1, -1},     {"1e3", 1000, -1, -1},
        {"&H1F", 31, -1, -1},     {"&o17", 15, -1, -1},
        {"32767", 32767, -1, -1}, {"-32768", -32768, -1, -1},
        {"32768", 0, 6, -1},      {"32767.5", 0, 6, -1},
        {"", 0, 13, 13},          {"abc", 0, 13, 13},
        {"12abc", 0, 13, 13},     {"3.htm", 0, 13, 13},
        {"2147483648", 0, 6, 6},  {".", 0, 13, 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(errorOf([&] { (void)CInt(c.text); }), c.cintErr);
        EXPECT_EQ(errorOf([&] { (void)CLng(c.text); }), c.clngErr);
        if (c.cintErr == -1) {
            EXPECT_EQ(CInt(c.text), c.cint);
        }
    }
    EXPECT_EQ(CLng("2147483647"), 2147483647);
    // The errors carry the run-time library's texts, which the request error trap logs.
    const std::pair<long, const char*> texts[] = {
        {kErrInvalidCall, "Invalid procedure call or argument"},
        {kErrOverflow, "Overflow"},
        {kErrSubscript, "Subscript out of range"},
        {kErrTypeMismatch, "Type mismatch"}};
    for (const auto& [number, text] : texts) {
        try {
            raiseError(number);
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.number(), number);
            EXPECT_EQ(e.description(), text);
        }
    }
    EXPECT_EQ(CLng(-0.5), 0);
    EXPECT_EQ(CLng(1.5), 2);
}

TEST(VBConvert, Val) {
    struct Case {
        const char* text;
        double value;
    };
    const Case cases[] = {
        {"3.htm", 3}, {".htm", 0}, {"  42abc", 42}, {"1 2 3", 123}, {"-1.5e2x", -150},
        {"", 0},      {"abc", 0},  {"&HFF", 255},   {"12|3", 12},   {"2.5", 2.5},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(Val(c.text), c.value) << c.text;
}

TEST(VBConvert, Dates) {
    struct Case {
        const char* text;
        bool ok;
        int y, m, d;
    };
    const Case cases[] = {
        {"1/15/2007", true, 2007, 1, 15},
        {"2007-01-15", true, 2007, 1, 15},
        {"12-31-2006", true, 2006, 12, 31},
        {"1/15/07", true, 2007, 1, 15},
        {"1/15/99", true, 1999, 1, 15},
        {"Jan 15, 2007", true, 2007, 1, 15},
        {"15 January 2007", true, 2007, 1, 15},
        {"2/29/2008", true, 2008, 2, 29},
        {"1/15", true, 2026, 1, 15},
        {"1/15/2007 10:30 PM", true, 2007, 1, 15},
        {"2/29/2007", false, 0, 0, 0},
        {"13/1/2007", false, 0, 0, 0},
        {"1+15+2007", false, 0, 0, 0},
        {"1 15 2007", false, 0, 0, 0},
        {"", false, 0, 0, 0},
        {"hello", false, 0, 0, 0},
        {"1/15-2007", false, 0, 0, 0},
        {"1/15/2007 25:00", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto d = parseDate(c.text, 2026);
        ASSERT_EQ(d.has_value(), c.ok);
        if (c.ok) {
            EXPECT_EQ(std::make_tuple(d->year, d->month, d->day), std::make_tuple(c.y, c.m, c.d));
        }
    }
    EXPECT_EQ(parseDate("1/15/2007 10:30 PM", 2026)->hour, 22);
    EXPECT_TRUE(parseDate("1/14/2007", 2026) < parseDate("1/15/2007", 2026));
    EXPECT_EQ(shortDate(CDate("2007-01-05")), "1/5/2007");
    EXPECT_EQ(errorOf([] { (void)CDate("x"); }), 13);
}

TEST(StringRoutines, Decoding) {
    struct Case {
        const char* text;
        const char* form;
        long err;
    };
    const Case cases[] = {
        {"2%2B2+is+4", "2+2 is 4", -1},
        {"100%25", "100%", -1},
        {"%2541", "%41", -1},
        {"ab%4", "", 13}, // an escape cut short at the end, as "ab%"
        {"%e9t%E9", "\xC3\xA9t\xC3\xA9", -1},
        {"%80", "\xE2\x82\xAC", -1},
        {"%zz", "", 13},
        {"ab%", "", 13},
        {"%4g", "", 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(errorOf([&] { (void)formDecode(c.text); }), c.err);
        if (c.err == -1) {
            EXPECT_EQ(formDecode(c.text), c.form);
        }
    }
    EXPECT_EQ(urlDecode("a+b%7Cc"), "a+b|c");
    // UTF-8 as browsers send it now, Windows-1252 from older clients, and the two mixed.
    EXPECT_EQ(requestText("caf\xE9"), "caf\xC3\xA9");
    EXPECT_EQ(requestText("Jos\xC3\xA9 \x80 \xE2\x82\xAC"),
              "Jos\xC3\xA9 \xE2\x82\xAC \xE2\x82\xAC");
    EXPECT_EQ(urlDecode("%C3%91%C3%BA%F1"), "\xC3\x91\xC3\xBA\xC3\xB1");
}

TEST(StringRoutines, FormValues) {
    auto post = [](const std::string& headers, const std::string& body) {
        return "POST / HTTP/1.1\r\nHost: x\r\n" + headers + "\r\n" + body;
    };
    auto parseFormValues = [](const std::string& text) { return formValues(readRequest(text)); };
    auto v = parseFormValues(post("Content-Length: 10\r\n", "a=1&b=&c"));
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(v[0], "");
    EXPECT_EQ(v[1], "1");
    EXPECT_EQ(v[2], "");
    EXPECT_EQ(v[3], "c");
    EXPECT_EQ(parseFormValues(post("Content-Length: 12\r\n", "x=2%2B2+is+4"))[1], "2+2 is 4");
    // The body is what follows the head (the listener frames it), however the length line is
    // spelled.
    EXPECT_EQ(parseFormValues(post("", "a=1")).size(), 2u);
    EXPECT_EQ(parseFormValues(post("content-length:  3\r\n", "a=1")).size(), 2u);
    EXPECT_EQ(parseFormValues(post("Content-Length: 0\r\n", "")).size(), 1u);
    // A length beyond the text takes the whole request as the body.
    auto whole = parseFormValues(post("Content-Length: 5000\r\n", "a=1"));
    EXPECT_EQ(whole.back(), "1");
    EXPECT_EQ(whole.size(), 2u);
    EXPECT_NO_THROW(parseFormValues(post("Keep-Alive: 300\r\nContent-Length: 3\r\n", "a=1")));
    // Accept and Referer as browsers spell them fill no field and do not disturb the parse.
    EXPECT_EQ(
        parseFormValues(post("Accept: */*\r\nReferer: http://x/\r\nContent-Length: 3\r\n", "a=1"))
            .size(),
        2u);
    struct Bad {
        const char* headers;
        long err;
    };
    // The length is the listener's: any spelling it let through parses (it refuses a length
    // that is no number, a negative one or one beyond its cap before the server sees it).
    EXPECT_NO_THROW(parseFormValues(post("Content-Length:  3\r\n", "a=1")));
    EXPECT_NO_THROW(parseFormValues(post("Content-Length: 40000\r\n", "a=1")));
    const Bad bad[] = {{"Keep-Alive: x\r\n", 13}, {"Keep-Alive: 99999\r\n", 6}};
    for (const Bad& b : bad)
        EXPECT_EQ(errorOf([&] { parseFormValues(post(b.headers, "a=1")); }), b.err) << b.headers;
    EXPECT_EQ(errorOf([&] { parseFormValues(post("Content-Length: 4\r\n", "a=%z")); }), 13);
}

TEST(StringRoutines, HeadLinesNeverHoldTheBody) {
    auto requestHeadLines = [](const std::string& text) { return readRequest(text).loggedHead; };
    EXPECT_EQ(requestHeadLines("POST / HTTP/1.1\r\nHost: x\r\n\r\npword=secret"),
              "POST / HTTP/1.1\r\nHost: x");
    EXPECT_EQ(requestHeadLines("GET /x HTTP/1.1\r\nHost: x"), "GET /x HTTP/1.1");
    EXPECT_EQ(requestHeadLines("lname=a&pword=secret"), "");
    EXPECT_EQ(requestHeadLines("BVSpage=BVSLogin\r\npword=secret"), "");
    // Lines that end in LF alone: the head still ends at the first empty line.
    EXPECT_EQ(requestHeadLines("POST / HTTP/1.1\nHost: x\n\npword=secret"),
              "POST / HTTP/1.1\nHost: x");
    EXPECT_EQ(requestHeadLines("POST / HTTP/1.1\r\nHost: x\n\r\npword=secret"),
              "POST / HTTP/1.1\r\nHost: x");
    EXPECT_EQ(requestHeadLines("POST / HTTP/1.1\nContent-Length: 8\npword=secret"),
              "POST / HTTP/1.1");
    EXPECT_EQ(requestHeadLines("\r\npword=secret\r\n\r\n"), "");
}

TEST(RequestReading, RequestLineAndRefusals) {
    struct Case {
        std::string packet;
        int refusal;
        const char* method; // nullptr: the request line is none, its fields are not looked at
        const char* target;
        const char* version;
        std::string body;
    };
    const std::string nul(1, '\0');
    const Case cases[] = {
        {"GET / HTTP/1.1\r\nHost: x\r\n\r\n", 0, "GET", "/", "HTTP/1.1", ""},
        {"POST /a?b HTTP/1.0\r\n\r\nx=1", 0, "POST", "/a?b", "HTTP/1.0", "x=1"},
        // Lines that end in LF alone, a body that holds an empty line of its own.
        {"POST / HTTP/1.1\nHost: x\n\na=1\r\n\r\nb", 0, "POST", "/", "HTTP/1.1", "a=1\r\n\r\nb"},
        {"GET / HTTP/1.1\r\nHost: x\r\nExpect: 100-Continue\r\n\r\n", 0, "GET", "/", "HTTP/1.1",
         ""},
        {"DELETE /x HTTP/1.1\r\nHost: x\r\n\r\n", 501, "DELETE", "/x", "HTTP/1.1", ""},
        {"get / HTTP/1.1\r\nHost: x\r\n\r\n", 501, "get", "/", "HTTP/1.1", ""},
        {"GET / HTTP/1.1\r\nHost: x\r\nExpect: 200-ok\r\n\r\n", 417, "GET", "/", "HTTP/1.1", ""},
        {"GET / HTTP/2.0\r\n\r\n", 505, "GET", "/", "HTTP/2.0", ""},
        {"GET / HTTP/1.1\r\n\r\n", 400, "GET", "/", "HTTP/1.1", ""},
        {"GET / HTTP/1.0\r\nHost: a\r\nhost: b\r\n\r\n", 400, "GET", "/", "HTTP/1.0", ""},
        {"GET  / HTTP/1.1\r\nHost: x\r\n\r\n", 400, nullptr, "", "", ""},
        {"GET /a\x01"
         "b HTTP/1.1\r\nHost: x\r\n\r\n",
         400, nullptr, "", "", ""},
        {"G(T / HTTP/1.1\r\nHost: x\r\n\r\n", 400, nullptr, "", "", ""},
        {"GET / HTTP/1.10\r\nHost: x\r\n\r\n", 400, nullptr, "", "", ""},
        {"GET / HTTP/1.1\r\nHost: x\r\nX: a" + nul + "b\r\n\r\n", 400, nullptr, "", "", ""},
        // Header lines are "name: value": no colon, a folded line, blanks before the colon.
        {"GET / HTTP/1.1\r\nHost: x\r\nGarbage\r\n\r\n", 400, "GET", "/", "HTTP/1.1", ""},
        {"GET / HTTP/1.1\r\nHost: x\r\nX-A: 1\r\n 2\r\n\r\n", 400, "GET", "/", "HTTP/1.1", ""},
        {"GET / HTTP/1.1\r\nHost : x\r\n\r\n", 400, "GET", "/", "HTTP/1.1", ""},
        {"GET / HTTP/1.1\r\n: x\r\nHost: x\r\n\r\n", 400, "GET", "/", "HTTP/1.1", ""},
        {"GET / HTTP/1.1\r\nHost: x\r\nX-Empty:\r\n\r\n", 0, "GET", "/", "HTTP/1.1", ""},
        // A target is a path or a whole http address, read as its path.
        {"GET http://h:8/x?y HTTP/1.1\r\nHost: x\r\n\r\n", 0, "GET", "/x?y", "HTTP/1.1", ""},
        // An empty path is "/", with the query that follows it.
        {"GET http://127.0.0.1?x HTTP/1.1\r\nHost: x\r\n\r\n", 0, "GET", "/?x", "HTTP/1.1", ""},
        {"GET http://127.0.0.1 HTTP/1.1\r\nHost: x\r\n\r\n", 0, "GET", "/", "HTTP/1.1", ""},
        // The host and port of a whole address and of a Host line: a name, an IPv4 address or
        // an IPv6 address in brackets, and a port up to 65535 (an empty one is 80).
        {"GET http://[::1]:8080/x HTTP/1.1\r\nHost: x\r\n\r\n", 0, "GET", "/x", "HTTP/1.1", ""},
        {"GET http://Board-2.example_x:/x HTTP/1.1\r\nHost: x\r\n\r\n", 0, "GET", "/x", "HTTP/1.1",
         ""},
        {"GET http://h:65535/x HTTP/1.1\r\nHost: x\r\n\r\n", 0, "GET", "/x", "HTTP/1.1", ""},
        {"GET http://127.0.0.1%:8080/ HTTP/1.1\r\nHost: x\r\n\r\n", 400, nullptr, "", "", ""},
        {"GET http://loc%61lhost/ HTTP/1.1\r\nHost: x\r\n\r\n", 400, nullptr, "", "", ""},
        {"GET http://[::1/ HTTP/1.1\r\nHost: x\r\n\r\n", 400, nullptr, "", "", ""},
        {"GET http://[::1]x/ HTTP/1.1\r\nHost: x\r\n\r\n", 400, nullptr, "", "", ""},
        {"GET http://[::1]:/ HTTP/1.1\r\nHost: x\r\n\r\n", 0, "GET", "/", "HTTP/1.1", ""},
        {"GET http://[fe80::1%25eth0]/ HTTP/1.1\r\nHost: x\r\n\r\n", 400, nullptr, "", "", ""},
        {"GET http://[127.0.0.1]/ HTTP/1.1\r\nHost: x\r\n\r\n", 400, nullptr, "", "", ""},
        {"GET http://127.0.0.1:8080x/ HTTP/1.1\r\nHost: x\r\n\r\n", 400, nullptr, "", "", ""},
        {"GET http://h:65536/ HTTP/1.1\r\nHost: x\r\n\r\n", 400, nullptr, "", "", ""},
        {"GET http://h:-1/ HTTP/1.1\r\nHost: x\r\n\r\n", 400, nullptr, "", "", ""},
        {"GET http://h:80:80/ HTTP/1.1\r\nHost: x\r\n\r\n", 400, nullptr, "", "", ""},
        {"GET http://:8080/ HTTP/1.1\r\nHost: x\r\n\r\n", 400, nullptr, "", "", ""},
        {"GET http://a<b/ HTTP/1.1\r\nHost: x\r\n\r\n", 400, nullptr, "", "", ""},
        {"GET / HTTP/1.1\r\nHost: [::1]:8080\r\n\r\n", 0, "GET", "/", "HTTP/1.1", ""},
        {"GET / HTTP/1.1\r\nHost:\r\n\r\n", 0, "GET", "/", "HTTP/1.1", ""},
        {"GET / HTTP/1.1\r\nHost: 127.0.0.1%\r\n\r\n", 400, "GET", "/", "HTTP/1.1", ""},
        {"GET / HTTP/1.1\r\nHost: [::1\r\n\r\n", 400, "GET", "/", "HTTP/1.1", ""},
        {"GET / HTTP/1.1\r\nHost: x:80x\r\n\r\n", 400, "GET", "/", "HTTP/1.1", ""},
        {"GET / HTTP/1.1\r\nHost: a b\r\n\r\n", 400, "GET", "/", "HTTP/1.1", ""},
        {"GET / HTTP/1.1\r\nHost: b\xC3\xA4r.example\r\n\r\n", 400, "GET", "/", "HTTP/1.1", ""},
        {"GET * HTTP/1.1\r\nHost: x\r\n\r\n", 400, "GET", "*", "HTTP/1.1", ""},
        {"OPTIONS * HTTP/1.1\r\nHost: x\r\n\r\n", 501, "OPTIONS", "*", "HTTP/1.1", ""},
        {"PRI * HTTP/2.0\r\n\r\n", 505, "PRI", "*", "HTTP/2.0", ""},
        // A "%" that starts no escape, in any field of a posted form.
        {"POST / HTTP/1.1\r\nHost: x\r\n\r\na=1&z=%4", 400, "POST", "/", "HTTP/1.1", "a=1&z=%4"},
        // A NUL in the body is the body's.
        {"POST / HTTP/1.1\r\nHost: x\r\n\r\na" + nul, 0, "POST", "/", "HTTP/1.1", "a" + nul},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.packet);
        const Request r = readRequest(c.packet);
        EXPECT_EQ(r.refusal, c.refusal);
        if (!c.method) continue;
        EXPECT_EQ(r.method, c.method);
        EXPECT_EQ(r.target, c.target);
        EXPECT_EQ(r.version, c.version);
        EXPECT_EQ(r.body, c.body);
    }
}

TEST(RequestReading, TargetPathAndQuery) {
    struct Case {
        const char* line;
        const char* path;  // nullptr: an escape of the path cannot be decoded
        const char* query; // "-": none; nullptr: an escape of the query cannot be decoded
    };
    const Case cases[] = {
        {"GET / HTTP/1.1", "/", "-"},
        {"GET /00000036.htm HTTP/1.1", "/00000036.htm", "-"},
        {"GET /?00000036.htm HTTP/1.1", "/", "00000036.htm"},
        {"GET http://h?00000036.htm HTTP/1.1", "/", "00000036.htm"},
        {"GET /x? HTTP/1.1", "/x", ""},
        {"GET /00000060%7C8%7C.htm HTTP/1.1", "/00000060|8|.htm", "-"},
        {"GET /a+b?c+d%3Fe?f HTTP/1.1", "/a+b", "c+d?e?f"},
        {"GET /x%zz?a%7Cb HTTP/1.1", nullptr, "a|b"},
        {"GET /x?%2 HTTP/1.1", "/x", nullptr},
        {"GET /x?%z HTTP/1.1", "/x", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const Request r = readRequest(std::string(c.line) + "\r\nHost: x\r\n\r\n");
        // A target with an escape that cannot be decoded is refused, and still read.
        EXPECT_EQ(r.refusal, c.path && c.query ? 0 : 400);
        EXPECT_EQ(r.path.ok, c.path != nullptr);
        if (c.path) {
            EXPECT_EQ(r.path.get(), c.path);
        } else {
            EXPECT_EQ(errorOf([&] { (void)r.path.get(); }), kErrTypeMismatch);
        }
        ASSERT_EQ(r.query.has_value(), std::string_view(c.query ? c.query : "") != "-");
        if (r.query) {
            EXPECT_EQ(r.query->ok, c.query != nullptr);
            if (c.query) {
                EXPECT_EQ(r.query->text, c.query);
            }
        }
    }
    // Without a version the request is none the server reads: its target is not taken.
    const Request bare = readRequest("GET /abc");
    EXPECT_EQ(bare.refusal, 400);
    EXPECT_EQ(bare.target, "");
}

TEST(RequestReading, HeadersFieldsAndKeywords) {
    const Request r = readRequest("POST /?masscheckout=x&iuser=7 HTTP/1.1\r\n"
                                  "host:\t 127.0.0.1:8080 \r\nX-A: 1\r\nx-a: 2\r\n\r\n"
                                  "a=1&b=&c&Page=postaddgroup&Page=BVSuser&%41=%zz");
    ASSERT_NE(r.header("Host"), nullptr);
    EXPECT_EQ(*r.header("Host"), "127.0.0.1:8080");
    EXPECT_EQ(*r.header("X-A"), "1");
    EXPECT_EQ(r.headers.size(), 3u);
    struct Field {
        const char* name;
        const char* sent;
        bool hasEquals;
        const char* value; // nullptr: cannot be decoded
    };
    const Field fields[] = {
        {"a", "1", true, "1"},
        {"b", "", true, ""},
        {"c", "", false, "c"},
        {"Page", "postaddgroup", true, "postaddgroup"},
        {"Page", "BVSuser", true, "BVSuser"},
        {"%41", "%zz", true, nullptr},
    };
    ASSERT_EQ(r.form.size(), std::size(fields));
    for (size_t i = 0; i < std::size(fields); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r.form[i].name, fields[i].name);
        EXPECT_EQ(r.form[i].sent, fields[i].sent);
        EXPECT_EQ(r.form[i].hasEquals, fields[i].hasEquals);
        EXPECT_EQ(r.form[i].value.ok, fields[i].value != nullptr);
        if (fields[i].value) {
            EXPECT_EQ(r.form[i].value.text, fields[i].value);
        }
    }
    // A keyword is a field's name or the first Page field's value, as sent.
    EXPECT_TRUE(r.hasKeyword("c"));
    EXPECT_TRUE(r.hasKeyword("postaddgroup"));
    EXPECT_FALSE(r.hasKeyword("BVSuser"));
    EXPECT_FALSE(r.hasKeyword("A"));
    EXPECT_TRUE(r.queryHasKeyword("masscheckout"));
    EXPECT_FALSE(r.hasKeyword("masscheckout"));
    // A value that cannot be decoded fails the form's reading, not the request's.
    EXPECT_EQ(errorOf([&] { (void)formValues(r); }), kErrTypeMismatch);
}

TEST(StringRoutines, TokensAndFields) {
    struct Code {
        const char* token;
        std::int32_t page;
        std::int32_t pipe;
    };
    const Code codes[] = {
        {"000000113.htm|12", 3, 12},    {"00000004.htm", 0, 0}, {"00000005|12|3.htm", 0, 12},
        {"000000042.5", 2, 0},          {"000000043.5", 4, 0},  {"00000005|x", 0, 0},
        {"00000005|99999999999", 0, 0}, {"0000000", 0, 0},      {"00000004 7", 7, 0},
    };
    for (const Code& c : codes) {
        EXPECT_EQ(pageCodeValue(c.token), c.page) << c.token;
        EXPECT_EQ(pipeFieldValue(c.token), c.pipe) << c.token;
    }
    EXPECT_EQ(errorOf([] { (void)pageCodeValue("0000000499999999999"); }), 6);
}

TEST(StringRoutines, DatesOfTheRangeForm) {
    // Each case a post of the body given.
    auto post = [](const std::string& body) {
        return readRequest("POST / HTTP/1.1\r\nHost: x\r\n\r\n" + body);
    };
    const Request req =
        post("Page=DateSelect&startdate=1%2F15%2F2007&enddate=1+14+2007&report=dslrua");
    EXPECT_EQ(readStartDate(req), "1/15/2007");
    EXPECT_EQ(readEndDate(req), "1 14 2007");
    // As browsers send a time after the date, and month names with blanks.
    const Request timed = post("DateSelect=&startdate=01%2F06%2F2026+12%3A00&enddate=Jan+5+2026");
    EXPECT_EQ(readStartDate(timed), "01/06/2026 12:00");
    EXPECT_EQ(readEndDate(timed), "Jan 5 2026");
    EXPECT_EQ(readEndDate(post("x&enddate=1%2F2%2F2007")), "1/2/2007");
    EXPECT_EQ(readEndDate(post("DateSelect&startdate=1")), "");
    EXPECT_EQ(readEndDate(post("DateSelect&enddate=1%zz")), "1%zz");
}

TEST(StringRoutines, ParametersAndText) {
    EXPECT_EQ(requestParameter(readRequest("GET /00000017.htm?searchtext=Smith+Jo HTTP/1.1\r\n")),
              "Smith");
    EXPECT_EQ(requestParameter(readRequest("GET /x HTTP/1.1")), " ");
    EXPECT_EQ(trimControlChars("abc\r\n "), "abc");
    EXPECT_EQ(trimControlChars("\r\n"), "");
    EXPECT_EQ(flattenLineBreaks("a\r\nb"), "a  b");
    EXPECT_EQ(*replaceText(std::string("aXbxc"), "x", "xx", 1), "axxbxxc");
    EXPECT_EQ(*replaceText(std::string("aXbxc"), "x", "-", 0), "aXb-c");
    EXPECT_FALSE(replaceText(std::nullopt, "x", "y", 0).has_value());
}

TEST(Security, RulesOverLevels) {
    // Viewer 10 of group 1 at each level against: own row, same group, other group, missing.
    const std::optional<StoredUser> own = StoredUser{1, 1}, same = StoredUser{1, 1},
                                    other = StoredUser{2, 1};
    const std::optional<StoredUser> missing;
    struct Row {
        int level;
        bool ownS, sameS, otherS, missS;
        bool sameM, otherM, missM;
    };
    const Row rows[] = {
        // level  change status: own same other missing    manage: same other missing
        {0, false, false, false, true, false, false, false},
        {1, true, false, false, true, false, false, false},
        {2, true, true, false, true, false, false, false},
        {3, true, true, true, true, false, false, false},
        {4, true, true, false, true, true, false, false},
        {5, true, true, false, true, true, false, false},
        {6, true, true, true, true, true, true, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.level);
        Viewer v{r.level == 0 ? 0 : 10, r.level, r.level == 0 ? 0 : 1};
        EXPECT_EQ(mayChangeStatus(v, 10, own), r.ownS);
        EXPECT_EQ(mayChangeStatus(v, 11, same), r.sameS);
        EXPECT_EQ(mayChangeStatus(v, 12, other), r.otherS);
        EXPECT_EQ(mayChangeStatus(v, 13, missing), r.missS);
        EXPECT_EQ(mayManageUser(v, same), r.sameM);
        EXPECT_EQ(mayManageUser(v, other), r.otherM);
        EXPECT_EQ(mayManageUser(v, missing), r.missM);
        EXPECT_EQ(levelAllows(pageAccess("00000012"), v), r.level >= 4);
        EXPECT_EQ(levelAllows(pageAccess("00000028"), v), r.level >= 5);
        EXPECT_EQ(levelAllows(pageAccess("00000032"), v), r.level == 6);
        EXPECT_EQ(levelAllows(pageAccess("00000033"), v), r.level == 6);
        EXPECT_TRUE(levelAllows(pageAccess("00000003"), v));
        EXPECT_TRUE(levelAllows(pageAccess("00000036"), v));
    }
    // A guest at 0 is not the user 0 of a missing row.
    EXPECT_FALSE(mayChangeStatus(Viewer{}, 0, StoredUser{5, 1}));
}

TEST(Security, UserPosts) {
    const Viewer l4{1, 4, 1}, l5{1, 5, 1}, l6{1, 6, 1};
    EXPECT_TRUE(mayAddUser(l4, 4, 1));
    EXPECT_FALSE(mayAddUser(l4, 5, 1)); // level above the viewer's
    EXPECT_FALSE(mayAddUser(l4, 3, 2)); // another group below level 6
    EXPECT_TRUE(mayAddUser(l6, 6, 2));
    EXPECT_FALSE(mayAddUser(Viewer{1, 3, 1}, 1, 1));
    const std::optional<StoredUser> u5 = StoredUser{1, 5}, u3 = StoredUser{1, 3};
    EXPECT_FALSE(mayEditUser(l4, u5, 4, 1)); // stored level above the viewer's
    EXPECT_TRUE(mayEditUser(l4, u3, 4, 1));
    EXPECT_FALSE(mayEditUser(l4, u3, 3, 2)); // group change needs level 5
    EXPECT_TRUE(mayEditUser(l5, u3, 3, 2));
    EXPECT_FALSE(mayEditUser(l5, u3, 6, 1)); // posted level above the viewer's
    EXPECT_FALSE(mayDeleteUser(l4, u5));
    EXPECT_TRUE(mayDeleteUser(l5, u5));
    EXPECT_FALSE(mayDeleteUser(l6, std::nullopt));
}

TEST(Security, CrossSiteRequests) {
    struct Case {
        const char* headers;
        bool cross;
    };
    const Case cases[] = {
        {"Host: 127.0.0.1:8080\r\n", false},
        {"Host: 127.0.0.1:8080\r\nOrigin: http://127.0.0.1:8080\r\n", false},
        {"Host: board.example\r\norigin: HTTP://Board.Example\r\n", false},
        {"Host: 127.0.0.1:8080\r\nOrigin: http://evil.example\r\n", true},
        {"Host: 127.0.0.1:8080\r\nOrigin: null\r\n", true},
        {"Host: 127.0.0.1:8080\r\nSec-Fetch-Site: cross-site\r\n", true},
        {"Host: 127.0.0.1:8080\r\nSec-Fetch-Site: same-origin\r\n", false},
    };
    for (const Case& c : cases) {
        std::string req =
            std::string("POST / HTTP/1.1\r\n") + c.headers + "\r\nOrigin: http://body.example";
        EXPECT_EQ(isCrossSiteRequest(readRequest(req)), c.cross) << c.headers;
    }
}

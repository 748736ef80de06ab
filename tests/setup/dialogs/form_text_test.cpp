// The text form of the dialog files: every kind of value, nesting, and findings that name the
// line they are on.
#include "dialogs/form_text.h"

#include <gtest/gtest.h>

using namespace kst;

namespace {

// Every finding's message is expected to begin with this file name and the line (checked in
// FindingsNameTheirLine).
FormObject read(const std::string& text) {
    return ReadFormText(text, "test.dfm");
}

} // namespace

TEST(FormText, ValuesOfEveryKind) {
    const FormObject root = read("\xEF\xBB\xBF"
                                 "object Welcome: TPoolTemplate\n"
                                 "  Caption = 'It''s ' +\n"
                                 "    'here'#13#10'now'#$263A\n"
                                 "  Tag = -5\n"
                                 "  Color = $00FF8000\n"
                                 "  Ratio = 1.5E2\n"
                                 "  Font.Style = [fsBold, fsItalic]\n"
                                 "  Empty = []\n"
                                 "  Items.Strings = (\n"
                                 "    'one'\n"
                                 "    'two')\n"
                                 "  Picture.Data = {\n"
                                 "    0A0b ff\n"
                                 "    10}\n"
                                 "  Columns = <\n"
                                 "    item\n"
                                 "      Width = 10\n"
                                 "    end\n"
                                 "    item\n"
                                 "    end>\n"
                                 "  Active = True\n"
                                 "  object Label1: TLabel\n"
                                 "  end\n"
                                 "  inherited Panel1: TPanel [2]\n"
                                 "    object Inner: TButton end\n"
                                 "  end\n"
                                 "end\n");
    EXPECT_EQ(root.name, "Welcome");
    EXPECT_EQ(root.className, "TPoolTemplate");
    // Ten properties, from Caption through Active; the nested objects are counted as children, not
    // properties.
    ASSERT_EQ(root.properties.size(), 10u);
    const auto& p = root.properties;
    // A doubled quote gives one apostrophe, "+" joins the parts, #13#10 gives CR LF, and #$ gives
    // a character code in hexadecimal that comes out UTF-8 encoded.
    EXPECT_EQ(p[0].value.asText(), "It's here\r\nnow\xE2\x98\xBA");
    EXPECT_EQ(p[0].line, 2);
    EXPECT_EQ(p[1].value.integer, -5);
    EXPECT_EQ(p[1].line, 4);
    // A leading "$" marks a hexadecimal integer.
    EXPECT_EQ(p[2].value.integer, 0x00FF8000);
    EXPECT_EQ(p[3].value.kind, FormValue::Kind::Float);
    EXPECT_DOUBLE_EQ(p[3].value.number, 150.0);
    EXPECT_EQ(p[4].name, "Font.Style");
    // Set members are kept, but the space after the comma is dropped.
    EXPECT_EQ(p[4].value.asText(), "[fsBold,fsItalic]");
    EXPECT_EQ(p[5].value.asText(), "[]");
    EXPECT_EQ(p[6].value.lines(), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(p[6].value.asText(), "one\r\ntwo");
    // Hex digit pairs are read across spaces and line breaks and in either case, so "0A0b ff 10"
    // gives four bytes.
    EXPECT_EQ(p[7].value.text, std::string("\x0A\x0B\xFF\x10", 4));
    // Each item becomes one property list, and the empty second item still counts.
    ASSERT_EQ(p[8].value.collection.size(), 2u);
    EXPECT_EQ(p[8].value.collection[0][0].name, "Width");
    EXPECT_EQ(p[9].value.kind, FormValue::Kind::Identifier);
    ASSERT_EQ(root.children.size(), 2u);
    // An inherited object with an index such as [2] is a child like any other, and "object Inner:
    // TButton end" fits on one line.
    EXPECT_EQ(root.children[0].line, 22);
    EXPECT_EQ(root.children[1].children[0].name, "Inner");
}

TEST(FormText, OneLineAndClasslessObjects) {
    // Without a colon there is no class name, and "end" may follow on the same line.
    const FormObject root = read("object Welcome end");
    EXPECT_EQ(root.name, "Welcome");
    EXPECT_TRUE(root.className.empty());
    EXPECT_TRUE(root.properties.empty());
}

TEST(FormText, FindingsNameTheirLine) {
    struct Case {
        const char* text;
        int line;
        const char* what;
    };
    const Case cases[] = {
        {"object A\n  Caption = 'open\nend", 2, "closing quote"},
        {"object A\n  Tag = )\nend", 2, "value expected"},
        {"object A\n  Tag 5\nend", 2, "\"=\" expected"},
        {"object A\n  object B: TLabel\n", 3, "\"end\" missing"},
        {"object A\nend\nend", 3, "text after"},
        {"thing A end", 1, "\"object\" expected"},
        {"object A\n  Data = {0A1}\nend", 2, "odd number"},
        {"object A\n  Data = {0G}\nend", 2, "hexadecimal digit"},
        {"object A\n  object B: TLabel end\n  Tag = 1\nend", 3, "after the first child"},
        {"object A\n  Caption = #99999999\nend", 2, "character code"},
        {"object A\n  S = [a, ]\nend", 2, "a name expected"},
    };
    for (const Case& c : cases) {
        try {
            read(c.text);
            ADD_FAILURE() << "no finding for: " << c.text;
        } catch (const FormError& e) {
            EXPECT_EQ(e.line(), c.line) << c.text;
            EXPECT_NE(std::string(e.what()).find(c.what), std::string::npos) << e.what();
            // rfind with start 0 returns 0 only when the message begins with "test.dfm:<line>: ".
            EXPECT_EQ(std::string(e.what()).rfind("test.dfm:" + std::to_string(c.line) + ": ", 0),
                      0u)
                << e.what();
        }
    }
}

TEST(FormText, DeepNestingIsRefusedNotRecursedWithoutEnd) {
    // Two hundred nested objects and ten thousand open brackets must both end in a FormError
    // instead of a recursion that exhausts the stack.
    std::string text;
    for (int i = 0; i < 200; ++i)
        text += "object A" + std::to_string(i) + ": TPanel\n";
    for (int i = 0; i < 200; ++i)
        text += "end\n";
    EXPECT_THROW(read(text), FormError);
    EXPECT_THROW(read("object A\n  L = " + std::string(10000, '(') + "\nend"), FormError);
}

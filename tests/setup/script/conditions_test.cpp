// The condition evaluator: comparisons on character codes, left-to-right connectives,
// quoting, and every malformed form giving "ERROR".
#include "script/conditions.h"
#include "state/variables.h"

#include <gtest/gtest.h>

using namespace kst;

namespace {

TEST(EvalTest, ConditionTable) {
    struct Case {
        const char* condition;
        const char* word;
    };
    const Case cases[] = {
        {R"("a" = "a")", "TRUE"},
        {R"("a" <> "a")", "FALSE"},
        {R"("a"="b")", "FALSE"},
        {R"("a" < "b")", "TRUE"},
        {R"("b" <= "b")", "TRUE"},
        {R"("b" > "a")", "TRUE"},
        {R"("a" >= "b")", "FALSE"},
        {R"("10" < "9")", "TRUE"}, // texts, not numbers
        {R"("010" = "10")", "FALSE"},
        {R"("ab" < "abc")", "TRUE"}, // a beginning is the smaller
        {R"("B" < "a")", "TRUE"},    // with case, on character codes
        {R"("a" = "A")", "FALSE"},
        // Left to right, no precedence: A or B and C is (A or B) and C.
        {R"("1"="1" or "1"="2" and "1"="2")", "FALSE"},
        {R"("1"="2" and "1"="2" or "1"="1")", "TRUE"},
        {R"("1"="1" or ("1"="2" and "1"="2"))", "TRUE"},
        {R"(("a"="a"))", "TRUE"},
        {R"(  ( "a" = "a" )  and "b" = "b"  )", "TRUE"},
        // Quoting: a doubled quote is one quote character.
        {R"("say ""hi""" = "say ""hi""")", "TRUE"},
        {R"("""" = "x")", "FALSE"},
        // Malformed.
        {"", "ERROR"},
        {R"("a" = "a" AND "b" = "b")", "ERROR"},
        {R"("a" = "a" OR "b" = "b")", "ERROR"},
        {R"("a" == "a")", "ERROR"},
        {R"("a" "a")", "ERROR"},
        {R"("a" = "a"))", "ERROR"},
        {R"(("a" = "a")", "ERROR"},
        {R"(a = "a")", "ERROR"},
        {R"("a" = a)", "ERROR"},
        {R"("a" = "a" and)", "ERROR"},
        {R"("a" = "a" "b" = "b")", "ERROR"},
        {R"("a" = "a" and("b" = "b"))", "ERROR"},
        {"\"a\"\t=\"a\"", "ERROR"}, // only the space is a blank
        {R"("a" = "a)", "ERROR"},   // the second operand eats the closing parenthesis
    };
    for (const Case& c : cases)
        EXPECT_EQ(EvaluateCondition(c.condition), c.word) << c.condition;
}

TEST(EvalTest, QuotedValueWithQuoteBreaksItsOperand) {
    ClearVariables();
    SetVariable("NAME", "say \"hi\"", "t");
    EXPECT_EQ(EvaluateCondition(ExpandVariablesQuoted("$NAME$ = \"x\"")), "ERROR");
    SetVariable("NAME", "bvs", "t");
    EXPECT_EQ(EvaluateCondition(ExpandVariablesQuoted("$NAME$ = \"bvs\"")), "TRUE");
    ClearVariables();
}

TEST(EvalTest, ValidConditionTable) {
    struct Case {
        const char* condition;
        bool valid;
    };
    const Case cases[] = {
        {R"($TARGETDIR$ = "C:\App")", true},
        {R"($A$ <> $B$ and $C$ = "1")", true},
        {R"($A$ => "1")", false},
        {R"($A$ = "1" AND $B$ = "2")", false},
        {"TARGETDIR = 1", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsValidCondition(c.condition), c.valid) << c.condition;
}

} // namespace

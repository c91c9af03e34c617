/*
 * Evaluates small formulas to check the mathematical function set of MathParser: the results with
 * their kinds, the failures for unsuitable arguments, and the names registered. The tables go
 * through expectValues and expectFailures, which set each formula on the parser they are given and
 * then evaluate it, so the rows of one table share one parser in turn. The tests build plain
 * MathParser objects, which hold the mathematical set alone; the last test also reads the shared
 * parser to tell the two sets apart.
 */
#include "FunctionsTestSupport.h"

#include <limits>

namespace {

using formulatest::text;

const double inf = std::numeric_limits<double>::infinity();
// NaN is unequal to itself, so a row that expects it cannot be settled by EXPECT_EQ; expectValues
// asks isnan of both sides instead. Infinity needs no such care, and its sign counts.
const double nan = std::numeric_limits<double>::quiet_NaN();

TEST(MathFunctions, Results)
{
    MathParser parser;
    // AVG leaves zeros out of both sum and count, AVGZ keeps them: over 0, 2 and 4 they give 6/2 =
    // 3 and 6/3 = 2. INTPOW rounds its exponent down, not towards zero, so -1.5 becomes -2 and the
    // result is 0.25. MIN(1) raises when it is evaluated, so the two IF rows pass only if the
    // branch not taken is left alone.
    formulatest::expectValues(parser, {
                                          {"SQR(3)", 9.0},
                                          {"SQR(\"3\")", 9.0},
                                          {"SIN(0)", 0.0},
                                          {"COS(0)", 1.0},
                                          {"ATAN(1)", std::atan(1.0)},
                                          {"SINH(0)", 0.0},
                                          {"COSH(0)", 1.0},
                                          {"COTAN(0)", inf},
                                          {"TAN(0)", 0.0},
                                          {"EXP(0)", 1.0},
                                          {"LN(0)", -inf},
                                          {"LN(1)", 0.0},
                                          {"LOG(1000)", 3.0},
                                          {"SQRT(16)", 4.0},
                                          {"SQRT(-1)", nan},
                                          {"POW(2;10)", 1024.0},
                                          {"LOGN(8;2)", 3.0},
                                          {"ABS(-2.5)", 2.5},
                                          {"SIGN(-3)", FormulaValue::integer(-1)},
                                          {"SIGN(0)", 0.0},
                                          {"SIGN(2)", 1.0},
                                          {"SIGN(SQRT(-1))", 0.0},
                                          {"TRUNC(-2.7)", -2.0},
                                          {"CEIL(1.2)", 2.0},
                                          {"FLOOR(-1.2)", -2.0},
                                          {"INTPOW(2;3.9)", 8.0},
                                          {"INTPOW(2;-1.5)", 0.25},
                                          {"MOD(7;3)", FormulaValue::integer(1)},
                                          {"MIN(3;NULL;2)", 2.0},
                                          {"MAX(\" 5 \";2;\"(null)\";\"\")", text("5")},
                                          {"MIN(NULL;\"<null>\")", FormulaValue()},
                                          {"SUM()", 0.0},
                                          {"SUM(\"2\";3)", 5.0},
                                          {"AVG(0;2;4)", 3.0},
                                          {"AVGZ(0;2;4)", 2.0},
                                          {"AVGZ(NULL;\"\";4)", 4.0},
                                          {"AVG(\"3\";NULL;5)", 4.0},
                                          {"AVG(0;0)", FormulaValue()},
                                          {"IF(1;2;MIN(1))", 2.0},
                                          {"IF(0;MIN(1);3)", 3.0},
                                      });
    // A random result has no fixed value, so only its range is held: 0 may come, 1 may not.
    const double r = formulatest::evaluate(parser, QStringLiteral("RND()")).toNumber();
    EXPECT_TRUE(r >= 0 && r < 1) << r;
}

TEST(MathFunctions, WrongArgumentsRaise)
{
    MathParser parser;
    // A row with a null reason fixes the exception's name only. The helper asserts that there was
    // an exception, so the first formula that evaluates after all ends the table and the rows
    // after it are not tried.
    formulatest::expectFailures(
        parser, {
                    {"MIN(1)", "ParserException", "min function requires at least 2 parameters"},
                    {"MAX(1)", "ParserException", "max function requires at least 2 parameters"},
                    {"AVG(5)", "ParserException", "avg function requires at least 2 parameters"},
                    {"AVGZ()", "ParserException", "avg function requires at least 2 parameters"},
                    // A call with the wrong number of arguments is not a call at all.
                    {"SIN(1;2)", "ParserException", nullptr},
                    {"POW(2)", "ParserException", nullptr},
                    {"RND(1)", "ParserException", nullptr},
                    {"IF(1;2)", "ParserException", nullptr},
                });
}

TEST(MathFunctions, EveryParserHasTheMathematicalSetAndOnlyTheSharedOneTheProductSet)
{
    const QStringList mathematical = {"SQR", "SIN",  "COS",   "ATAN", "SINH",  "COSH", "COTAN",
                                      "TAN", "EXP",  "LN",    "LOG",  "SQRT",  "POW",  "LOGN",
                                      "ABS", "SIGN", "TRUNC", "CEIL", "FLOOR", "RND",  "INTPOW",
                                      "MIN", "MAX",  "MOD",   "IF",   "SUM",   "AVG",  "AVGZ"};
    MathParser parser;
    QStringList names = parser.getFunctions();
    // Both lists are sorted, so the test does not depend on the order in which the parser names
    // its functions.
    names.sort();
    QStringList expected = mathematical;
    expected.sort();
    EXPECT_EQ(names, expected);

    MathParser& shared = MathParser::sharedParser();
    // The total is fixed, so a function added to or taken from the shared parser needs this number
    // changed as well.
    EXPECT_EQ(shared.getFunctions().size(), 59);
    for (const auto& [name, function] : MathParser::productFunctions()) {
        EXPECT_TRUE(shared.isFunction(name)) << name.toStdString();
        EXPECT_FALSE(parser.isFunction(name)) << name.toStdString();
    }
}

} // namespace

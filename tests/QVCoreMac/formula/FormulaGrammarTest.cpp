/*
 * Runs formula texts through a MathParser and compares the value or the reported error with a
 * fixed expectation, so the tables below also show how the grammar groups and reads its input. The
 * tests share a fixture that adds the function CONCAT and the variable X1E to the parser.
 * GoogleTest builds a new fixture for each test, so a locale, option or variable set in one test
 * does not reach another. Within a test the parser keeps its state, and steps that switch settings
 * depend on their order.
 */
#include "FormulaTestSupport.h"

#include <cmath>

using formulatest::evaluate;
using formulatest::failure;
using formulatest::text;

namespace {

struct ValueCase
{
    const char* formula;
    FormulaValue expected;
};

class FormulaGrammar : public testing::Test
{
protected:
    FormulaGrammar()
    {
        parser.createFunc(QStringLiteral("CONCAT"), std::make_shared<formulatest::JoinFunction>());
        // The name ends like the start of a number with an exponent. X1E-3 has to be read as 10 -
        // 3 = 7, while 1E-3 on its own is the number 0.001.
        parser.setVariable(QStringLiteral("X1E"), FormulaValue(10.0));
    }
    MathParser parser;
};

TEST_F(FormulaGrammar, PrecedenceAssociativityAndLiterals)
{
    // Equal operators group from the left: 2^3^2 is 8^2 = 64, not 2^9 = 512. A leading minus
    // applies after the power, so -2^2 is -4. In 1<2=1 the comparison 1<2 comes first and its
    // result 1 equals 1. The "!" covers the whole comparison: !1=2 negates 1=2 and gives 1, where
    // (!1)=2 would give 0.
    const ValueCase cases[] = {
        {"2^3^2", FormulaValue(64.0)},
        {"10-2-3", FormulaValue(5.0)},
        {"2*-3", FormulaValue(-6.0)},
        {"2--3", FormulaValue(5.0)},
        {"-2^2", FormulaValue(-4.0)},
        {"1+2*3", FormulaValue(7.0)},
        {"(1+2)*3", FormulaValue(9.0)},
        {"((1+2))", FormulaValue(3.0)},
        {"(1)+(2)", FormulaValue(3.0)},
        {" ( ( 4 ) ) ", FormulaValue(4.0)},
        {"1<2=1", FormulaValue::integer(1)},
        {"1 <= 2", FormulaValue::integer(1)},
        {"2>=3", FormulaValue::integer(0)},
        {"1<>2", FormulaValue::integer(1)},
        {"1<=-2", FormulaValue::integer(0)},
        {"!1=2", FormulaValue::integer(1)},
        {"1=1&2=3~1", FormulaValue::integer(1)},
        {"1E3", FormulaValue(1000.0)},
        {"1E-3+1", FormulaValue(1.001)},
        {"1.5E+2", FormulaValue(150.0)},
        {"X1E-3", FormulaValue(7.0)},
        {"0", FormulaValue(0.0)},
        {"0.5", FormulaValue(0.5)},
        {".5", FormulaValue(0.5)},
        {"MAX(1,2)", FormulaValue(2.0)},
        {"MAX(1;2)", FormulaValue(2.0)},
        {"sin(0)", FormulaValue(0.0)},
        {"Sum (1;2)", FormulaValue(3.0)},
        {"SUM()", FormulaValue(0.0)},
        {"SUM( )", FormulaValue(0.0)},
        {"\"a;b\"", text("a;b")},
        {"\"say \\\"hi\\\"\"", text("say \\\"hi\\\"")},
        {"CONCAT(\"a\\;b\";1)", text("a;b1")},
        {"CONCAT()", text("")},
        {"NULL", FormulaValue()},
        {"null", text("")},
        {"\"(null)\"", text("")},
        {"PI", FormulaValue(3.141592653589793)},
        {"TRUE+YES", FormulaValue(2.0)},
        {"IF(1;2;3)", FormulaValue(2.0)},
        {"1+\t2", FormulaValue(3.0)},
    };
    for (const ValueCase& c : cases) {
        // Adds the formula to the failure output, since the line number is the same for each row.
        SCOPED_TRACE(c.formula);
        EXPECT_EQ(evaluate(parser, QString::fromUtf8(c.formula)), c.expected);
    }
    // Checked by kind alone, so the test does not depend on which number RND() returns.
    EXPECT_EQ(evaluate(parser, QStringLiteral("RND()")).kind(), FormulaValue::Kind::Double);
}

TEST_F(FormulaGrammar, InvalidPartsAreReportedWithTheirEnclosingText)
{
    struct InvalidCase
    {
        const char* formula;
        const char* part; // the invalid portion; the message names it inside `whole`
        const char* whole;
    };
    // The reported part is the smallest piece that could not be read, and the whole is the text
    // directly around it: (2+pi)*3 names pi inside 2+pi, without the brackets or the *3. In "1 < =
    // 2" the space separates the two signs, so "<" is the operator and " = 2", with its leading
    // space, is the bad right side. An unescaped ";" splits arguments even between quotes, which
    // leaves "a with its opening quote as the first argument of CONCAT.
    const InvalidCase cases[] = {
        {"2*--3", "2*--3", "2*--3"},
        {"1 < = 2", " = 2", "1 < = 2"},
        {"1=<2", "<2", "1=<2"},
        {"007", "007", "007"},
        {"00.5", "00.5", "00.5"},
        {"pi", "pi", "pi"},
        {"   ", "   ", "   "},
        {"1+", "1+", "1+"},
        {"1.2.3", "1.2.3", "1.2.3"},
        {"1e3", "1e3", "1e3"},
        {"E3", "E3", "E3"},
        {"CONCAT(\"a;b\";1)", "\"a", "CONCAT(\"a;b\";1)"},
        {"RND( )", "RND( )", "RND( )"},
        {"RND(1)", "RND(1)", "RND(1)"},
        {"SUM(1;;2)", "", "SUM(1;;2)"},
        {"SUM(1;2;)", "2;", "SUM(1;2;)"},
        {"SIN(1;2)", "1;2", "SIN(1;2)"},
        {"SIN()", "", "SIN()"},
        {"MOD(5)", "MOD(5)", "MOD(5)"},
        {"1!2", "1!2", "1!2"},
        {"2+pi", "pi", "2+pi"},
        {"pi+2", "pi", "pi+2"},
        {"(2+pi)*3", "pi", "2+pi"},
        {"-pi", "pi", "-pi"},
        {"NOSUCH(1)", "NOSUCH(1)", "NOSUCH(1)"},
        {"()", "()", "()"},
        {"( )", "( )", "( )"},
    };
    for (const InvalidCase& c : cases) {
        SCOPED_TRACE(c.formula);
        const auto error = failure(parser, QString::fromUtf8(c.formula));
        // Ends the test when the formula did not fail, because the lines below dereference error.
        // The remaining rows are then not run.
        ASSERT_TRUE(error);
        EXPECT_EQ(error->name(), "ParserException");
        EXPECT_TRUE(error->isParserException());
        EXPECT_EQ(error->getInvalidPortionOfExpression(), QString::fromUtf8(c.part));
        EXPECT_EQ(error->reason(), QStringLiteral("Sub expression <%1> in <%2> is not valid.")
                                       .arg(QString::fromUtf8(c.part), QString::fromUtf8(c.whole)));
    }
}

TEST_F(FormulaGrammar, EmptyExpressionAndBracketChecks)
{
    // Only a text without characters counts as empty and gets its own exception. Three spaces are
    // an ordinary parser error in the table above.
    auto error = failure(parser, QString());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->name(), "EmptyExpressionException");
    EXPECT_EQ(error->reason(), "Expression is empty.");
    EXPECT_FALSE(error->isParserException());

    error = failure(parser, QStringLiteral("(1+2"));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->reason(), "Missing bracket \")\" in expression <(1+2>.");
    EXPECT_EQ(error->getInvalidPortionOfExpression(), "(1+2");

    // The index counts from 0: in 1+2) the surplus bracket is the fourth character, so it is
    // reported at index 3.
    error = failure(parser, QStringLiteral("1+2)"));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->reason(), "Bracket mismatch in expression <1+2)> at index 3.");
    EXPECT_EQ(error->getInvalidPortionOfExpression(), ")");

    // Brackets inside text literals count too.
    error = failure(parser, QStringLiteral("\"(\""));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->reason(), "Missing bracket \")\" in expression <\"(\">.");

    // The result is -1 when the brackets balance, which includes the empty text. Otherwise it is
    // the index of the first ")" without a partner, as in a))( where that is 1, or the length of
    // the text when a "(" stays open, as in ((a) with its 4 characters.
    EXPECT_EQ(MathParser::checkBrackets(u""), -1);
    EXPECT_EQ(MathParser::checkBrackets(u"(a)(b)"), -1);
    EXPECT_EQ(MathParser::checkBrackets(u"a))("), 1);
    EXPECT_EQ(MathParser::checkBrackets(u"((a)"), 4);
}

TEST_F(FormulaGrammar, LeadingZerosWhenAllowed)
{
    // Without this option 007 is refused, as the table of invalid parts shows.
    parser.setPrecedingZerosAllowed(true);
    EXPECT_EQ(evaluate(parser, QStringLiteral("007+1")), FormulaValue(8.0));
}

TEST_F(FormulaGrammar, LocaleDecimalComma)
{
    parser.setLocale(QLocale(QStringLiteral("de_DE")));
    // This flag selects the comma, not the locale alone: switching it off further down brings back
    // "." although de_DE is still set.
    parser.setLocaleSpecificDecimals(true);
    EXPECT_EQ(parser.decimalSeparator(), ",");
    EXPECT_EQ(evaluate(parser, QStringLiteral("0,5")), FormulaValue(0.5));
    // The semicolon still separates arguments, so this adds 1.5 and 2.
    EXPECT_EQ(evaluate(parser, QStringLiteral("SUM(1,5;2)")), FormulaValue(3.5));
    // The comma no longer separates arguments: MAX sees one argument.
    auto error = failure(parser, QStringLiteral("MAX(1,5)"));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->reason(), "max function requires at least 2 parameters");
    // A "." is no decimal separator then.
    EXPECT_TRUE(failure(parser, QStringLiteral("0.5")));

    parser.setLocaleSpecificDecimals(false);
    EXPECT_EQ(parser.decimalSeparator(), ".");
    EXPECT_EQ(evaluate(parser, QStringLiteral("0.5")), FormulaValue(0.5));
    // "0,5" is now a call-free text with a comma: not valid.
    EXPECT_TRUE(failure(parser, QStringLiteral("0,5")));
}

TEST_F(FormulaGrammar, FunctionNamesIgnoreCaseWhateverTheLocale)
{
    // Locale-aware upper-casing turns "i" into a dotted capital I in Turkish.
    parser.setLocale(QLocale(QStringLiteral("tr_TR")));
    EXPECT_EQ(evaluate(parser, QStringLiteral("sin(0)+min(1;2)")), FormulaValue(1.0));
}

TEST_F(FormulaGrammar, TextLiteralsUndoEscapesAndVariablesKeepTheirText)
{
    // Escapes belong to the formula's own literals; a variable's text is never unescaped.
    const QString raw = QStringLiteral("x\\ny`#`\\;z\\,\"|$now");
    parser.setVariable(QStringLiteral("V"), FormulaValue(raw));
    // Tests both rules in one result: V must arrive with its backslashes intact, while the literal
    // "\;" must shrink to a single semicolon.
    parser.setExpression(QStringLiteral("CONCAT(V;\"\\;\")"));
    EXPECT_EQ(parser.stringEvaluateWithNumberFormatter(), raw + u';');
    // Passing V through CONCAT with an empty text must leave it equal to V itself, so IF picks 1.
    parser.setExpression(QStringLiteral("IF(V=CONCAT(V;\"\");1;0)"));
    EXPECT_EQ(parser.evaluate(), FormulaValue(1.0));
    parser.deleteVar(QStringLiteral("V"));

    parser.setExpression(QStringLiteral("CONCAT(\"a\\;b\";1)"));
    EXPECT_EQ(parser.stringEvaluateWithNumberFormatter(), "a;b1");
    // In a literal, `#` stands for a double quote, \n and \r become control characters and \,
    // becomes a plain comma.
    parser.setExpression(QStringLiteral("\"l1\\nl2\\rx\\,y `#`q`#`\""));
    EXPECT_EQ(parser.stringEvaluateWithNumberFormatter(), "l1\nl2\rx,y \"q\"");
    // A null result is reported as nullopt, which callers can tell apart from an empty text.
    parser.setExpression(QStringLiteral("NULL"));
    EXPECT_EQ(parser.stringEvaluateWithNumberFormatter(), std::nullopt);
    parser.setExpression(QStringLiteral("1/4"));
    // The callback receives the number 0.25 and its return value becomes the text.
    EXPECT_EQ(parser.stringEvaluateWithNumberFormatter(
                  [](double n) { return QStringLiteral("<%1>").arg(n); }),
              "<0.25>");
}

TEST_F(FormulaGrammar, NumberResultsUseTheLocaleDecimalStyle)
{
    // The parser's own locale is left alone here. The formula is written with "." decimals, and
    // only the result text has the German grouping dot and decimal comma.
    qvtest::PinnedLocale pinned(QStringLiteral("de_DE"));
    parser.setExpression(QStringLiteral("1234.5+0.25"));
    EXPECT_EQ(parser.stringEvaluateWithNumberFormatter(), "1.234,75");
}

TEST_F(FormulaGrammar, DateResults)
{
    parser.setExpression(QStringLiteral("86400.5"));
    // The number counts seconds from the start of 1970 in UTC: 86400 is one full day and the
    // remaining 0.5 is 500 milliseconds.
    EXPECT_EQ(parser.dateEvaluate(), QDateTime(QDate(1970, 1, 2), QTime(0, 0, 0, 500), Qt::UTC));
    // These must give an invalid date rather than an exception. 1E300 seconds lies far outside the
    // 64-bit milliseconds that QDateTime can hold.
    for (const char* none : {"NULL", "1/0", "0/0", "1E300"}) {
        parser.setExpression(QString::fromUtf8(none));
        EXPECT_FALSE(parser.dateEvaluate().isValid()) << none;
    }
}

} // namespace

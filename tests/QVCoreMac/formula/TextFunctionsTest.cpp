/*
 * Evaluates formulas to check the product's text, number format and identifier functions. The
 * parsers come from productParser, which puts these functions on top of the mathematical set
 * without touching the shared parser. STR2NUM and FORMAT read and write numbers in the style of
 * the current locale, so the tests that use them for results pin a locale before they evaluate.
 * UUID and DEVICENAME have no fixed result and are checked by their form alone.
 */
#include "FunctionsTestSupport.h"

#include <QtCore/QRegularExpression>

namespace {

using formulatest::text;

// Lengths and positions count UTF-16 units, of which the emoji takes two: "héllo😀" has 5 + 2 = 7.
// SUBSTR counts positions from 0, POS from 1. A cut that would split a pair is widened to the
// whole character: the last three units of "😀😀" start inside the first emoji, so RIGHT gives both.
// POS ignores case ("L" is found in "Hello" at 3), while IFEQUAL and IFPREFIX tell "a" from "A".
TEST(TextFunctions, Results)
{
    qvtest::PinnedLocale pinned(QStringLiteral("en_US"));
    auto parser = formulatest::productParser();
    // The result that holds no value. It is another kind than an empty text, and the table keeps
    // them apart: LEFT("abc";0) must give this one, CONCAT() must give text("").
    const FormulaValue empty;
    // Number arguments lose their fraction, so SUBSTR("abc";1.9;1.9) starts at 1 and takes one
    // unit, "b". SUBSTR refuses a position given as text, whereas LEFT reads the leading number of
    // " 2x" as 2. A number in place of the text to work on gives no value, or 0 for LENGTH. MIN(1)
    // raises when evaluated, so the rows that hold it in the branch not taken also prove that this
    // branch is skipped.
    formulatest::expectValues(*parser, {
                                           {"SUBSTR(\"abcdef\";2;3)", text("cde")},
                                           {"SUBSTR(\"abc\";1;10)", text("bc")},
                                           {"SUBSTR(\"abc\";0;1E300)", text("abc")},
                                           {"SUBSTR(\"abc\";1.9;1.9)", text("b")},
                                           {"SUBSTR(\"abc\";3;1)", empty},
                                           {"SUBSTR(\"abc\";-1;2)", empty},
                                           {"SUBSTR(\"abc\";0;0)", empty},
                                           {"SUBSTR(\"abc\";\"1\";1)", empty},
                                           {"SUBSTR(5;0;1)", empty},
                                           {"SUBSTR(\"😀x\";2;1)", text("x")},
                                           // A cut never leaves half of a character's two
                                           // units: such a text cannot be saved.
                                           {"SUBSTR(\"😀x\";0;1)", text("😀")},
                                           {"SUBSTR(\"a😀x\";2;1)", text("😀")},
                                           {"SUBSTR(\"a😀😀\";2;2)", text("😀😀")},
                                           {"LEFT(\"😀x\";1)", text("😀")},
                                           {"RIGHT(\"x😀\";1)", text("😀")},
                                           {"RIGHT(\"😀😀\";3)", text("😀😀")},
                                           {"LEFT(\"abc\";5)", text("abc")},
                                           {"RIGHT(\"abc\";5)", text("abc")},
                                           {"LEFT(\"abc\";0)", empty},
                                           {"RIGHT(\"abc\";0)", empty},
                                           {"RIGHT(\"abc\";-1)", empty},
                                           {"RIGHT(\"abc\";2)", text("bc")},
                                           {"LEFT(\"abc\";2.9)", text("ab")},
                                           {"LEFT(\"abc\";\" 2x\")", text("ab")},
                                           {"LEFT(\"abc\";\"x\")", empty},
                                           {"LEFT(12;1)", empty},
                                           {"POS(\"Hello\";\"L\")", FormulaValue::integer(3)},
                                           {"POS(\"abc\";\"x\")", empty},
                                           {"POS(\"abc\";\"\")", empty},
                                           {"POS(\"abc\";NULL)", empty},
                                           {"POS(5;\"5\")", empty},
                                           {"LENGTH(123)", FormulaValue::integer(0)},
                                           {"LENGTH(\"\")", FormulaValue::integer(0)},
                                           {"LENGTH(\"héllo😀\")", FormulaValue::integer(7)},
                                           {"IFEMPTY(0;\"e\";\"n\")", text("n")},
                                           {"IFEMPTY(\"\";\"e\";\"n\")", text("e")},
                                           {"IFEMPTY(NULL;\"e\";MIN(1))", text("e")},
                                           {"IFNOTEMPTY(\"x\";1;MIN(1))", 1.0},
                                           {"IFNOTEMPTY(NULL;1;2)", 2.0},
                                           {"IFEQUAL(\"a\";\"A\";1;2)", 2.0},
                                           {"IFEQUAL(\"a\";\"a\";1;MIN(1))", 1.0},
                                           {"IFEQUAL(1;1;\"y\";\"n\")", empty},
                                           {"IFPREFIX(\"abc\";\"ab\";1;MIN(1))", 1.0},
                                           {"IFPREFIX(\"abc\";\"\";1;2)", 2.0},
                                           {"IFPREFIX(\"abc\";\"AB\";1;2)", 2.0},
                                           {"IFPREFIX(12;\"1\";1;2)", empty},
                                           {"CONCAT(\"a\";1;NULL)", text("a1(null)")},
                                           {"CONCAT(1.5;\"x\")", text("1.5x")},
                                           {"CONCAT()", text("")},
                                           {"STR2NUM(\"12.5\")", 12.5},
                                           {"STR2NUM(\" 1\\,234 \")", 1234.0},
                                           {"STR2NUM(\"12abc\")", empty},
                                           {"STR2NUM(\"\")", empty},
                                           {"STR2NUM(NULL)", empty},
                                           {"FORMAT(1234.5;\"#,##0.00\")", text("1,234.50")},
                                           {"FORMAT(\"1\\,234.5\";\"#,##0.0\")", text("1,234.5")},
                                           {"FORMAT(0.256;\"0.0%\")", text("25.6%")},
                                           {"FORMAT(\"abc\";\"0\")", empty},
                                           {"FORMAT(NULL;\"0\")", empty},
                                           {"FORMAT(1;2)", empty},
                                           // ICU aborted the process when reading a text
                                           // with an approximately sign in the pattern.
                                           {"FORMAT(\"12\";\"~0\")", text("~12")},
                                           {"FORMAT(\"12\";\"'~'0;~-0\")", empty},
                                           {"FORMAT(\"-3\";\"0;~-0\")", text("~-3")},
                                           {"FORMAT(12;\"~0\")", text("~12")},
                                           // Nor may six or more currency signs in a
                                           // row: the text gives the empty result.
                                           {"FORMAT(\"12\";\"¤¤¤¤¤¤0\")", empty},
                                           {"FORMAT(\"12\";\"0¤¤¤¤¤¤¤\")", empty},
                                           {"FORMAT(\"12\";\"0;¤¤¤¤¤¤-0\")", empty},
                                           {"FORMAT(\"¤¤¤¤¤¤12\";\"'¤¤¤¤¤¤'0\")", text("¤¤¤¤¤¤12")},
                                           // A number: four or more signs have no
                                           // text, and a number that is none no digits.
                                           {"FORMAT(1;\"¤¤¤¤¤¤\")", empty},
                                           {"FORMAT(1;\"¤¤¤¤0.00\")", empty},
                                           {"FORMAT(1;\"¤¤0.00\")", text("USD\u00A01.00")},
                                           {"FORMAT(0/0;\"0\")", empty},
                                           {"FORMAT(1/0;\"0\")", empty},
                                       });
}

TEST(TextFunctions, NumbersFollowTheCurrentLocale)
{
    // In German style the point groups and the comma marks decimals, so "1.234,5" reads as 1234.5.
    // The pattern of FORMAT does not follow the locale: "#,##0.00" keeps the comma for groups and
    // the point for decimals, and only the text it produces changes, to "1.234,50".
    qvtest::PinnedLocale pinned(QStringLiteral("de_DE"), QStringLiteral("Europe/Berlin"));
    auto parser = formulatest::productParser();
    formulatest::expectValues(*parser, {
                                           {"STR2NUM(\"12,5\")", 12.5},
                                           {"STR2NUM(\"1.234,5\")", 1234.5},
                                           {"FORMAT(1234.5;\"#,##0.00\")", text("1.234,50")},
                                           {"FORMAT(\"1.234\\,5\";\"#,##0.0\")", text("1.234,5")},
                                       });
    // A pattern applies to its own call only: the default text of a number result keeps the
    // locale's style.
    EXPECT_EQ(formulatest::evaluate(*parser, QStringLiteral("FORMAT(1;\"0.000\")")), text("1,000"));
    // The literal is written with a point even under the German locale, while its text comes out
    // with the locale's signs. The parser is driven directly here because the evaluate helper
    // returns the value and not its formatted text.
    parser->setExpression(QStringLiteral("1234.5"));
    EXPECT_EQ(parser->stringEvaluateWithNumberFormatter(), QStringLiteral("1.234,5"));
}

TEST(TextFunctions, WrongArgumentsRaise)
{
    auto parser = formulatest::productParser();
    // CONCAT takes any number of arguments, none included, but a place left empty between two
    // semicolons is not an argument, so CONCAT(1;;2) raises. The reasons are left open; only the
    // exception's name is compared.
    formulatest::expectFailures(*parser,
                                {
                                    // Where the platform would fail on a number that
                                    // has no text operations.
                                    {"POS(\"abc\";5)", "ParserException", nullptr},
                                    {"STR2NUM(5)", "ParserException", nullptr},
                                    // Not calls: wrong numbers of arguments.
                                    {"SUBSTR(\"a\";1)", "ParserException", nullptr},
                                    {"LEFT(\"a\")", "ParserException", nullptr},
                                    {"IFEMPTY(1;2)", "ParserException", nullptr},
                                    {"IFPREFIX(\"a\";\"a\";1)", "ParserException", nullptr},
                                    {"CONCAT(1;;2)", "ParserException", nullptr},
                                });
}

TEST(OtherFunctions, IdentifiersAndDeviceName)
{
    auto parser = formulatest::productParser();
    // Upper-case digits only, in groups of 8, 4, 4, 4 and 12; the anchors refuse any text around
    // them.
    const QRegularExpression uuid(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    const FormulaValue first = formulatest::evaluate(*parser, QStringLiteral("UUID()"));
    const FormulaValue second = formulatest::evaluate(*parser, QStringLiteral("UUID()"));
    // Asserted before text() is read below, since the pattern says something only about a value
    // that is a text.
    ASSERT_TRUE(first.isText());
    EXPECT_TRUE(uuid.match(first.text()).hasMatch()) << first.text().toStdString();
    // Two evaluations of the same formula on one parser must differ, so the result may not be kept
    // from the first call.
    EXPECT_NE(first, second);

    // The name depends on the computer that runs the test, so it need only be a text that is not
    // empty.
    const FormulaValue name = formulatest::evaluate(*parser, QStringLiteral("DEVICENAME()"));
    ASSERT_TRUE(name.isText());
    EXPECT_FALSE(name.text().isEmpty());
    // A blank between the brackets is enough to make DEVICENAME( ) fail, although the function
    // takes no arguments.
    formulatest::expectFailures(*parser, {{"UUID(1)", "ParserException", nullptr},
                                          {"DEVICENAME( )", "ParserException", nullptr}});
}

} // namespace

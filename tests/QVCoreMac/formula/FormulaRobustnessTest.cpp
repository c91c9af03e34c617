/*
 * Loads the parser with random fragment strings, very long formulas and nesting around its limits.
 * Any input may end in a value or a ParserException, but in no other kind of exception. The long
 * formulas are made by repeating a fragment, so their results follow from the repeat count. The
 * depths near the limits are derived from the constants in MathParser and move with them.
 */
#include "FormulaTestSupport.h"

#include <random>

namespace {

// Evaluates `formula`; true when it gave a value or a formula error. Any other exception fails
// the test.
bool evaluatesOrFails(MathParser& parser, const QString& formula)
{
    parser.setExpression(formula);
    try {
        // When this throws, the two calls after it are skipped. They run only for formulas that
        // gave a value.
        parser.evaluate();
        parser.getVariablesUsed();
        parser.stringEvaluateWithNumberFormatter();
    } catch (const ParserException&) {
    } catch (const std::exception& e) {
        ADD_FAILURE() << formula.toStdString() << ": " << e.what();
        return false;
    }
    return true;
}

TEST(FormulaRobustness, RandomOperatorSoupGivesAValueOrAFormulaError)
{
    static const char* const pieces[] = {
        "1",    "0",    "07",  "2.5",  "E",    "E-",   "1E",    "+",    "-",       "*",   "/",
        "%",    "^",    "=",   "<",    ">",    "<=",   "<>",    "!",    "&",       "~",   "(",
        ")",    "\"",   ";",   ",",    "\\",   " ",    "\t",    "\n",   "X",       "PI",  "NULL",
        "null", "SUM(", "IF(", "MIN(", "MAX(", "sin(", "RND()", "MOD(", "\"a;b\"", "`#`", "x1E",
    };
    // The fixed seed repeats the same formulas on each run, so a failure can be reproduced. The
    // distributions may still map the numbers differently in another standard library.
    std::mt19937 random(20240611);
    // Both bounds are inclusive, hence the - 1.
    std::uniform_int_distribution<size_t> pick(0, std::size(pieces) - 1);
    // A length of 0 is possible, so the empty formula is covered too.
    std::uniform_int_distribution<int> length(0, 24);
    // The second pass turns on the decimal comma, optimization and leading zeros together. The
    // generator is not reseeded, so this pass gets different formulas.
    for (bool comma : {false, true}) {
        MathParser parser;
        if (comma) {
            parser.setLocale(QLocale(QStringLiteral("de_DE")));
            parser.setLocaleSpecificDecimals(true);
            parser.setOptimizationOn(true);
            parser.setPrecedingZerosAllowed(true);
        }
        // One parser handles the whole series, so each formula also meets whatever state the one
        // before it left behind, including after an error.
        for (int i = 0; i < 3000; ++i) {
            QString formula;
            for (int n = length(random); n > 0; --n)
                formula += QString::fromUtf8(pieces[pick(random)]);
            if (!evaluatesOrFails(parser, formula))
                return;
        }
    }
}

TEST(FormulaRobustness, LongFormulasParseAndEvaluate)
{
    MathParser parser;
    // A 10 KB chain of additions: one left side after another.
    QString chain = QStringLiteral("1");
    while (chain.size() < 10000)
        chain += QStringLiteral("+1");
    // The chain is a 1 followed by pairs of characters. It stops growing at 10001 characters,
    // which hold 10001 / 2 + 1 = 5001 ones.
    EXPECT_EQ(formulatest::evaluate(parser, chain), FormulaValue(double(chain.size() / 2 + 1)));

    // Deeply nested prefix operators and brackets.
    const int depth = MathParser::maximumNestingDepth - 1;
    const QString nested = QStringLiteral("-(").repeated(depth) + QStringLiteral("1") +
                           QStringLiteral(")").repeated(depth);
    // Each "-(" flips the sign once, so an odd depth gives -1 and an even one gives 1.
    EXPECT_EQ(formulatest::evaluate(parser, nested), FormulaValue(depth % 2 ? -1.0 : 1.0));

    // Thousands of enclosing brackets around one value, and many arguments.
    const QString wrapped = QStringLiteral("(").repeated(5000) + QStringLiteral("2") +
                            QStringLiteral(")").repeated(5000);
    EXPECT_EQ(formulatest::evaluate(parser, wrapped), FormulaValue(2.0));
    const QString sum =
        QStringLiteral("SUM(") + QStringLiteral("1;").repeated(3000) + QStringLiteral("1)");
    EXPECT_EQ(formulatest::evaluate(parser, sum), FormulaValue(3001.0));

    // Left-nested chains and nested calls up to the nesting limit; pairs that only wrap
    // another pair do not count towards it.
    const int levels = MathParser::maximumNestingDepth - 1;
    // With two levels this is ((1)+1)+1 = 3, one more than the number of levels.
    const QString leftNested = QStringLiteral("(").repeated(levels) + QStringLiteral("1") +
                               QStringLiteral(")+1").repeated(levels);
    EXPECT_EQ(formulatest::evaluate(parser, leftNested), FormulaValue(double(levels + 1)));
    // Each level has a doubled pair of brackets. If the redundant pairs counted, this would reach
    // about twice the depth of the chain above.
    const QString wrappedChain = QStringLiteral("((").repeated(levels) + QStringLiteral("1") +
                                 QStringLiteral(")) + 1").repeated(levels);
    EXPECT_EQ(formulatest::evaluate(parser, wrappedChain), FormulaValue(double(levels + 1)));
    // Uses one call fewer than there are levels: for three levels it is SUM(1;SUM(1;1)) = 3.
    const QString calls = QStringLiteral("SUM(1;").repeated(levels - 1) + QStringLiteral("1") +
                          QStringLiteral(")").repeated(levels - 1);
    EXPECT_EQ(formulatest::evaluate(parser, calls), FormulaValue(double(levels)));
}

TEST(FormulaRobustness, NestingBeyondTheLimitsIsAFormulaError)
{
    MathParser parser;
    const int nesting = MathParser::maximumNestingDepth + 10;
    // The "*1" and "+1*1" formulas contain no brackets or calls, so they are sized by the tree
    // depth instead of the nesting depth.
    const int chain = MathParser::maximumTreeDepth + 10;
    const QString formulas[] = {
        QStringLiteral("-(").repeated(nesting) + QStringLiteral("1") +
            QStringLiteral(")").repeated(nesting),
        QStringLiteral("SIN(").repeated(nesting) + QStringLiteral("1") +
            QStringLiteral(")").repeated(nesting),
        QStringLiteral("1") + QStringLiteral("*1").repeated(chain),
        QStringLiteral("1") + QStringLiteral("+1*1").repeated(chain),
        // Left-nested bracket chains and nested calls, just past the limit and far past it:
        // refused before any part is built, not after rescanning the rest once per level.
        QStringLiteral("(").repeated(nesting) + QStringLiteral("1") +
            QStringLiteral(")+1").repeated(nesting),
        QStringLiteral("(").repeated(80000) + QStringLiteral("1") +
            QStringLiteral(")+1").repeated(80000),
        QStringLiteral("SUM(1;").repeated(nesting) + QStringLiteral("1") +
            QStringLiteral(")").repeated(nesting),
        QStringLiteral("SUM(1;").repeated(80000) + QStringLiteral("1") +
            QStringLiteral(")").repeated(80000),
    };
    for (const QString& formula : formulas) {
        const auto error = formulatest::failure(parser, formula);
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->isParserException());
        // Compares only the end of the message, which leaves the text before it open.
        EXPECT_TRUE(error->reason().endsWith(QStringLiteral("is nested too deeply.")));
    }
}

} // namespace

/*
 * Pins down how MathParser evaluates formulas and how FormulaValue converts between numbers, text
 * and empty. An expression is parsed when a result or its list of names is first needed, and the
 * tree is then reused until something marks the parser dirty; variable values are read from
 * outside the tree at each evaluation. The tests go from operator results and number conversion to
 * this life cycle, then to name lookup, constant folding and errors. Many expectations depend on
 * evaluation being lazy, so that a faulty branch does no harm until it is taken.
 */
#include "FormulaTestSupport.h"

#include <cmath>
#include <limits>

using formulatest::evaluate;
using formulatest::failure;
using formulatest::text;

namespace {

const double kInfinity = std::numeric_limits<double>::infinity();

// Plus joins as soon as one side is text, so "10"+2 is 102, while the other arithmetic operators
// read a number from the start of the text. Text without one reads as 0, which is why "abc"="xyz"
// holds. Empty adds nothing to a number but shows as (null) when joined to text.
TEST(FormulaEvaluation, OperatorsOnNumbersTextsAndEmpty)
{
    struct Case
    {
        const char* formula;
        FormulaValue expected;
    };
    // Modulo rounds its operands down to whole numbers: (-7.5)%2 is -8%2, or 0, whereas -7.5%2
    // negates 7%2 and gives -1. The remainder takes the dividend's sign. For & and ~ a negative
    // number is false, but for IF and ! anything other than zero is true, NaN included. MIN(1)
    // would raise an error if run, so the rows holding it prove that & and ~ stop early and that
    // IF runs just the chosen branch.
    const Case cases[] = {
        {"\"a\"+1", text("a1")},
        {"1+\"a\"", text("1a")},
        {"\"10\"+2", text("102")},
        {"2.5+\"x\"", text("2.5x")},
        {"\"10\"*2", FormulaValue(20.0)},
        {"\"10\"-\"4\"", FormulaValue(6.0)},
        {"\" 1.5e1xyz\"*2", FormulaValue(30.0)},
        {"\"abc\"=\"xyz\"", FormulaValue::integer(1)},
        {"\"2\"=2", FormulaValue::integer(1)},
        {"1<>1", FormulaValue::integer(0)},
        {"NULL+5", FormulaValue(5.0)},
        {"\"a\"+NULL", text("a(null)")},
        {"1/0", FormulaValue(kInfinity)},
        {"7%3", FormulaValue::integer(1)},
        {"(-7)%3", FormulaValue::integer(-1)},
        {"7.9%3", FormulaValue::integer(1)},
        {"(-7.5)%2", FormulaValue::integer(0)},
        {"-7.5%2", FormulaValue(-1.0)},
        {"MOD(7;-3)", FormulaValue::integer(1)},
        {"!(-1)", FormulaValue::integer(0)},
        {"!0", FormulaValue::integer(1)},
        {"!(0/0)", FormulaValue::integer(0)},
        {"(0/0)<>(0/0)", FormulaValue::integer(1)},
        {"(0/0)=(0/0)", FormulaValue::integer(0)},
        {"(-1)&1", FormulaValue::integer(0)},
        {"(-1)~0", FormulaValue::integer(0)},
        {"2&3", FormulaValue::integer(1)},
        {"0~0.5", FormulaValue::integer(1)},
        {"IF(-1;1;2)", FormulaValue(1.0)},
        {"IF(0/0;1;2)", FormulaValue(1.0)},
        {"IF(0;1;\"no\")", text("no")},
        {"0&MIN(1)", FormulaValue::integer(0)},
        {"1~MIN(1)", FormulaValue::integer(1)},
        {"IF(1;2;MIN(1))", FormulaValue(2.0)},
        {"+\"abc\"", text("abc")},
        {"-\"3\"", FormulaValue(-3.0)},
        {"MIN(3;NULL;2)", FormulaValue(2.0)},
        {"MAX(\" 4 \";\"(null)\";1)", text("4")},
        {"SUM(\"2\";3)", FormulaValue(5.0)},
        {"0.1+0.2", FormulaValue(0.3)},
        {"(0.1+0.2)*3-0.9", FormulaValue(0.0)},
        {"1/3*3", FormulaValue(1.0)},
        {"-(0.7)*3", FormulaValue(-2.1)},
        {"SUM(0.1;0.2;\"0.3\")", FormulaValue(0.6)},
        {"(3000000000000001+3000000000000002)/2", FormulaValue(3000000000000001.5)},
        {"SQRT(2)*SQRT(2)", FormulaValue(2.0)},
    };
    // The last rows of the table expect no binary residue: plain doubles make 0.1+0.2 come out as
    // 0.30000000000000004. Rounding to 15 digits would not do as a cure, since 6000000000000003/2
    // has to keep its final .5.
    MathParser parser;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.formula);
        EXPECT_EQ(evaluate(parser, QString::fromUtf8(c.formula)), c.expected);
    }
}

TEST(FormulaEvaluation, ModuloWithoutAWholeDivisorOrBeyond64BitsIsEmpty)
{
    MathParser parser;
    // A divisor is rounded down before it is tested, so 0.99 counts as 0. 1E19 lies beyond the
    // signed 64-bit limit of about 9.22E18, and infinity and NaN have no whole value at all.
    for (const char* formula : {"5%0", "5%0.5", "5%0.99", "MOD(5;0)", "1E19%3", "3%1E19", "(1/0)%2",
                                "(0/0)%2", "NULL%NULL"}) {
        SCOPED_TRACE(formula);
        EXPECT_TRUE(evaluate(parser, QString::fromUtf8(formula)).isEmpty());
    }
    // The smallest 64-bit integer divided by -1 overflows in hardware; its remainder is 0.
    EXPECT_EQ(evaluate(parser, QStringLiteral("(0-9223372036854775808)%(0-1)")),
              FormulaValue::integer(0));
    // Rounding down turns -0.5 into -1, a usable divisor, although 0.5 becomes 0 and gives empty.
    EXPECT_EQ(evaluate(parser, QStringLiteral("5%(-0.5)")), FormulaValue::integer(0));
    EXPECT_EQ(evaluate(parser, QStringLiteral("(0-9223372036854775808)%7")),
              FormulaValue::integer(std::numeric_limits<qint64>::min() % 7));
}

TEST(FormulaEvaluation, TextFormOfNumbers)
{
    // The text has as many digits as it takes to read the same double back, hence the 17 digits
    // for 0.1+0.2. Exponents have a sign and at least two digits.
    const std::pair<double, const char*> cases[] = {
        {3.0, "3"},      {-0.5, "-0.5"},  {0.1 + 0.2, "0.30000000000000004"},
        {1e21, "1e+21"}, {1e-7, "1e-07"}, {kInfinity, "inf"},
    };
    for (const auto& [number, expected] : cases) {
        EXPECT_EQ(FormulaValue(number).toText(), expected);
        // Reading back is checked for finite numbers; "inf" is a display form here.
        if (std::isfinite(number)) {
            EXPECT_EQ(FormulaValue::readNumberPrefix(FormulaValue(number).toText()), number);
        }
    }
    EXPECT_EQ(FormulaValue::integer(-42).toText(), "-42");
    EXPECT_EQ(FormulaValue().toText(), "(null)");
    // Leading blanks are skipped and reading stops at the first character that can't continue the
    // number. An exponent mark without digits is left out, so "1e" is 1, and text with no digits
    // at all gives 0.
    EXPECT_EQ(FormulaValue::readNumberPrefix(u"  -12.5e2abc"), -1250.0);
    EXPECT_EQ(FormulaValue::readNumberPrefix(u"+.5"), 0.5);
    EXPECT_EQ(FormulaValue::readNumberPrefix(u"1e"), 1.0);
    EXPECT_EQ(FormulaValue::readNumberPrefix(u"abc"), 0.0);
    EXPECT_EQ(FormulaValue::readNumberPrefix(u"-"), 0.0);
    EXPECT_EQ(FormulaValue::readNumberPrefix(u"1e999"), kInfinity);
    // Beyond a double either way, told apart by the first significant digit's power of ten,
    // not by the exponent's sign alone.
    const QString zeros = QString(400, u'0');
    // With 400 zeros, 0.00…1e5 is about 1e-396 and still too small despite its positive exponent,
    // while 1 and 400 zeros with e-5 is 1e395 and too large. The last exponent doesn't even fit a
    // 64-bit integer, so it must not wrap round.
    const std::pair<QString, double> beyond[] = {
        {QStringLiteral("0.") + zeros + QStringLiteral("1e5"), 0.0},
        {QStringLiteral("-0.") + zeros + QStringLiteral("1e+5"), -0.0},
        {QStringLiteral("1") + zeros + QStringLiteral("e-5"), kInfinity},
        {QStringLiteral("-1") + zeros + QStringLiteral(".5e-10"), -kInfinity},
        {QStringLiteral("1e-999"), 0.0},
        {QStringLiteral("1e99999999999999999999"), kInfinity},
    };
    for (const auto& [text, expected] : beyond) {
        SCOPED_TRACE(text.left(8).toStdString() + "…" + text.right(8).toStdString());
        EXPECT_EQ(FormulaValue::readNumberPrefix(text), expected);
    }
}

// The count is checked when MIN runs, not when the formula is parsed; otherwise 0&MIN(1) could not
// give 0.
TEST(FormulaEvaluation, MinAndMaxNeedTwoArguments)
{
    MathParser parser;
    const auto error = failure(parser, QStringLiteral("1+MIN(1)"));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->name(), "ParserException");
    EXPECT_EQ(error->reason(), "min function requires at least 2 parameters");
}

TEST(FormulaEvaluation, VariablesAreReadAtEvaluationWithoutReparsing)
{
    MathParser parser;
    const QString formula = QStringLiteral("X*2+Y");
    // A new parser already knows X and Y with the value 0, so the first result is 3*2+0. Setting
    // them changes a value and adds no name, which is why the tree stays valid.
    parser.setVariable(QStringLiteral("X"), FormulaValue(3.0));
    EXPECT_EQ(evaluate(parser, formula), FormulaValue(6.0));
    EXPECT_FALSE(parser.isDirty());
    parser.setVariable(QStringLiteral("x"), FormulaValue(5.0)); // names are normalised
    parser.setVariable(QStringLiteral("Y"), text("!"));
    EXPECT_FALSE(parser.isDirty());
    // No expression is set again here: the stored tree picks up both new values, 5*2 joined with
    // "!".
    EXPECT_EQ(parser.evaluate(), text("10!"));
}

TEST(FormulaEvaluation, DirtyFlag)
{
    MathParser parser;
    EXPECT_TRUE(parser.isDirty());

    // The same text object is not parsed again, so a settings change does not reach it; an
    // equal text in a new object is parsed with the new settings.
    parser.setPrecedingZerosAllowed(true);
    const QString formula = QStringLiteral("007");
    EXPECT_EQ(evaluate(parser, formula), FormulaValue(7.0));
    parser.setPrecedingZerosAllowed(false);
    EXPECT_FALSE(parser.isDirty());
    // Copies of a QString share their data, so this counts as the same text and the tree built
    // while leading zeros were allowed stays in use. The next call builds separate data with equal
    // content, which forces a new parse.
    parser.setExpression(formula);
    EXPECT_FALSE(parser.isDirty());
    EXPECT_EQ(parser.evaluate(), FormulaValue(7.0));
    parser.setExpression(QString::fromLatin1("007"));
    EXPECT_TRUE(parser.isDirty());
    EXPECT_TRUE(failure(parser, parser.expression()));

    // A failed parse stays dirty and fails again the same way.
    const QString bad = QStringLiteral("1+");
    const auto first = failure(parser, bad);
    ASSERT_TRUE(first);
    EXPECT_TRUE(parser.isDirty());
    const auto second = failure(parser, bad);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->reason(), first->reason());

    // Uses X alone, because the changes below delete Y and the formula must still evaluate after
    // each of them.
    const QString good = QStringLiteral("1+X");
    evaluate(parser, good);
    using Change = std::function<void(MathParser&)>;
    // Order matters: J has to be created before the later row deletes it. These changes affect
    // which names resolve or how the tree is built, so an existing tree can't be kept. Setting a
    // null delegate counts even though none was set before.
    const std::pair<const char*, Change> dirtying[] = {
        {"new variable", [](MathParser& p) { p.setVariable(QStringLiteral("Z"), {}); }},
        {"new constant", [](MathParser& p) { p.createConstant(QStringLiteral("C"), {}); }},
        {"deleted variable", [](MathParser& p) { p.deleteVar(QStringLiteral("Y")); }},
        {"new function",
         [](MathParser& p) {
             p.createFunc(QStringLiteral("J"), std::make_shared<formulatest::JoinFunction>());
         }},
        {"deleted function", [](MathParser& p) { p.deleteFunc(QStringLiteral("J")); }},
        {"optimisation", [](MathParser& p) { p.setOptimizationOn(false); }},
        {"delegate", [](MathParser& p) { p.setVariableDelegate(nullptr); }},
        {"freed tree", [](MathParser& p) { p.FreeParseTree(); }},
    };
    for (const auto& [what, change] : dirtying) {
        SCOPED_TRACE(what);
        // Evaluating first clears the flag left by the previous change, so each row is judged
        // alone. After the last row's predecessor it also shows that the parser rebuilds its tree
        // unaided.
        parser.evaluate();
        ASSERT_FALSE(parser.isDirty());
        change(parser);
        EXPECT_TRUE(parser.isDirty());
    }
    // Locale, decimals and zeros affect how text is parsed, so they wait for the next parse and
    // leave the present tree alone.
    const std::pair<const char*, Change> keeping[] = {
        {"variable value", [](MathParser& p) { p.setVariable(QStringLiteral("X"), 1.0); }},
        {"locale", [](MathParser& p) { p.setLocale(QLocale(QStringLiteral("de_DE"))); }},
        {"decimals", [](MathParser& p) { p.setLocaleSpecificDecimals(true); }},
        {"zeros", [](MathParser& p) { p.setPrecedingZerosAllowed(true); }},
    };
    for (const auto& [what, change] : keeping) {
        SCOPED_TRACE(what);
        parser.evaluate();
        change(parser);
        EXPECT_FALSE(parser.isDirty());
    }
}

TEST(FormulaEvaluation, VariablesAndFunctionsUsed)
{
    // Wraps the requested name in angle brackets, so the result shows which values came from the
    // delegate and under what spelling.
    class Delegate : public VariableDelegate
    {
    public:
        FormulaValue getVariableValue(const QString& name) override
        {
            return FormulaValue(QStringLiteral("<%1>").arg(name));
        }
    };

    MathParser parser;
    EXPECT_TRUE(parser.getVariablesUsed().isEmpty()); // empty expression: nothing, no error

    parser.setExpression(QStringLiteral("X+Y*X+PI+SUM(X;1)"));
    // No evaluation has taken place yet, so asking for the names must itself trigger the parse. X
    // occurs twice but is listed once; sorting keeps the test independent of the order returned.
    QStringList used = parser.getVariablesUsed();
    used.sort();
    EXPECT_EQ(used, QStringList({"X", "Y"}));
    EXPECT_TRUE(parser.isVariableUsed(QStringLiteral("x")));
    EXPECT_FALSE(parser.isVariableUsed(QStringLiteral("PI"))); // folded into a value
    EXPECT_TRUE(parser.isFunctionUsed(QStringLiteral("sum")));
    EXPECT_FALSE(parser.isFunctionUsed(QStringLiteral("MIN")));
    EXPECT_FALSE(parser.isFunctionUsed(QString::fromLatin1(""))); // operators have no name

    parser.setVariableDelegate(std::make_shared<Delegate>());
    parser.setExpression(QStringLiteral("FIELD_1+X"));
    used = parser.getVariablesUsed();
    used.sort();
    EXPECT_EQ(used, QStringList({"FIELD_1", "X"}));
    // The delegate supplies FIELD_1, but X is known to the parser and keeps its own value 0. As
    // one side is text, the two are joined.
    EXPECT_EQ(parser.evaluate(), text("<FIELD_1>0"));
    // Only valid names go to the delegate.
    EXPECT_TRUE(failure(parser, QStringLiteral("field_1")));
}

TEST(FormulaEvaluation, ConstantFolding)
{
    MathParser parser;
    parser.setOptimizationOn(true);
    // Folded once at parse time, a random value stays fixed.
    parser.setExpression(QStringLiteral("RND()*1000000"));
    // The first call parses and folds, the second reuses the tree. Without folding, RND would be
    // drawn again and the two values would almost surely differ.
    const FormulaValue first = parser.evaluate();
    EXPECT_EQ(parser.evaluate(), first);
    // Variables stay live under folding.
    parser.setExpression(QStringLiteral("X*(2+3)"));
    parser.setVariable(QStringLiteral("X"), 2.0);
    EXPECT_EQ(parser.evaluate(), FormulaValue(10.0));
    parser.setVariable(QStringLiteral("X"), 3.0);
    EXPECT_EQ(parser.evaluate(), FormulaValue(15.0));
    // An error in a constant branch is not raised while folding: the branch is never taken.
    EXPECT_EQ(evaluate(parser, QStringLiteral("IF(1;2;MIN(1))")), FormulaValue(2.0));
    // Folding puts the error off but does not lose it: once the condition selects MIN(1),
    // evaluation fails.
    EXPECT_TRUE(failure(parser, QStringLiteral("IF(0;2;MIN(1))")));
}

// The base class can be instantiated, so a subclass lacking its own run is found out at run time
// and not by the compiler.
TEST(FormulaEvaluation, AbstractBasesRefuseToRun)
{
    const OneParameterFunc base;
    try {
        base.run({});
        // Reached if run returns normally, so a missing exception can't pass unnoticed.
        FAIL() << "no exception";
    } catch (const ParserException& e) {
        EXPECT_EQ(e.name(), "NSInternalInconsistencyException");
        EXPECT_EQ(e.reason(), "You must override run: in a subclass");
    }
    EXPECT_EQ(base.getNumberOfParameters(), 1);
}

} // namespace

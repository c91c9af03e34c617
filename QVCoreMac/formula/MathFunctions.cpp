/*
 * Evaluates the numeric functions of the formula language, each run() reading its arguments from
 * the nodes it is given. Most work in doubles, while Square, Sum and Average stay in decimal and
 * hand back an exact value. MinMax and Average first filter their arguments through
 * cleanedArguments; Sum takes them all as they are.
 */
#include "formula/BuiltinOperations.h"
#include "formula/Node.h"
#include "formula/ParserException.h"

#include <QtCore/QRandomGenerator>

#include <cmath>

namespace builtin {

namespace {

// The arguments left after dropping empty values and the texts "", "(null)" and "<null>";
// remaining texts are trimmed. Numbers equal to 0 are dropped too unless `keepZeros`.
QList<FormulaValue> cleanedArguments(const NodeList& a, bool keepZeros)
{
    QList<FormulaValue> values;
    for (size_t i = 0; i < a.size(); ++i) {
        FormulaValue value = a[i]->getValue();
        if (value.isEmpty())
            continue;
        if (value.isText()) {
            const QString text = value.text();
            if (text.isEmpty() || text == u"(null)" || text == u"<null>")
                continue;
            value = FormulaValue(text.trimmed());
        } else if (!keepZeros && value.toNumber() == 0) {
            // Only non-text values are tested here, so the text "0" stays in the list even when
            // zeros are dropped.
            continue;
        }
        values << value;
    }
    return values;
}

[[noreturn]] void tooFewArguments(const char* function)
{
    throw ParserException(
        QStringLiteral("%1 function requires at least 2 parameters").arg(QLatin1String(function)),
        QString());
}

} // namespace

FormulaValue IntPower::run(const NodeList& a) const
{
    const FormulaValue base = argument(a, 0);
    // Rounds down, not towards zero: 2.7 becomes 2 and -2.5 becomes -3. The base is passed as a
    // value, not a double, so its decimal survives.
    return FormulaValue::power(base, std::floor(numberArgument(a, 1)));
}

FormulaValue Square::run(const NodeList& a) const
{
    const ComputedNumbers::Decimal x = argument(a, 0).toDecimal();
    return FormulaValue::exact(x * x);
}

// Evaluates the argument once as x. Input outside a function's domain raises no exception: the
// square root of -1 is not-a-number.
#define QV_UNARY_MATH(Class, expression)                                                           \
    FormulaValue Class::run(const NodeList& a) const                                               \
    {                                                                                              \
        const double x = numberArgument(a, 0);                                                     \
        return FormulaValue(expression);                                                           \
    }

// Angles are in radians, as in the standard library.
QV_UNARY_MATH(Sin, std::sin(x))
QV_UNARY_MATH(Cos, std::cos(x))
QV_UNARY_MATH(ArcTan, std::atan(x))
QV_UNARY_MATH(Sinh, std::sinh(x))
QV_UNARY_MATH(Cosh, std::cosh(x))
QV_UNARY_MATH(Cotan, 1.0 / std::tan(x))
QV_UNARY_MATH(Tan, std::tan(x))
QV_UNARY_MATH(Exp, std::exp(x))
QV_UNARY_MATH(Ln, std::log(x))
QV_UNARY_MATH(Log10, std::log10(x))
QV_UNARY_MATH(Sqrt, std::sqrt(x))
QV_UNARY_MATH(Abs, std::fabs(x))
QV_UNARY_MATH(Trunc, std::trunc(x))
QV_UNARY_MATH(Ceil, std::ceil(x))
QV_UNARY_MATH(Floor, std::floor(x))

#undef QV_UNARY_MATH

FormulaValue LogN::run(const NodeList& a) const
{
    // The number comes first and the base second: 8 and 2 give log 8 / log 2, about 3.
    const double x = numberArgument(a, 0);
    return FormulaValue(std::log(x) / std::log(numberArgument(a, 1)));
}

FormulaValue Sign::run(const NodeList& a) const
{
    const double x = numberArgument(a, 0);
    if (x < 0)
        return FormulaValue::integer(-1);
    // Not-a-number fails both comparisons and gives 0.
    return FormulaValue(x > 0 ? 1.0 : 0.0);
}

FormulaValue Rnd::run(const NodeList&) const
{
    // Scales 32 random bits to the range from 0 up to but not including 1; the largest result is
    // 4294967295 / 4294967296.
    return FormulaValue(double(QRandomGenerator::global()->generate()) * 0x1p-32);
}

// Only the chosen branch is evaluated, so an error in the other one does not surface.
FormulaValue If::run(const NodeList& a) const
{
    // Not-a-number compares unequal to 0, so it picks the first branch.
    return numberArgument(a, 0) != 0 ? argument(a, 1) : argument(a, 2);
}

FormulaValue MinMax::run(const NodeList& a) const
{
    // Counts the arguments as written, before cleaning, so an empty value and 5 are accepted and
    // give 5.
    if (a.size() < 2)
        tooFewArguments(m_largest ? "max" : "min");
    // Empty doubles as the "nothing chosen yet" mark, which works because cleanedArguments returns
    // no empty values. If everything was dropped, the result is empty.
    FormulaValue best;
    double bestNumber = 0;
    for (const FormulaValue& value : cleanedArguments(a, true)) {
        const double number = value.toNumber();
        if (best.isEmpty() || (m_largest ? number > bestNumber : number < bestNumber)) {
            // Keeps the value itself, so a winning text is returned as text. The strict comparison
            // lets the first of equal values win.
            best = value;
            bestNumber = number;
        }
    }
    return best;
}

FormulaValue Sum::run(const NodeList& a) const
{
    ComputedNumbers::Decimal sum;
    for (size_t i = 0; i < a.size(); ++i)
        sum += argument(a, i).toDecimal();
    return FormulaValue::exact(sum);
}

FormulaValue Average::run(const NodeList& a) const
{
    if (a.size() < 2)
        tooFewArguments("avg");
    // For 0, 4 and 8 the average is 12 / 3 = 4 with zeros included and 12 / 2 = 6 without, since
    // dropped values do not count in the divisor.
    const QList<FormulaValue> values = cleanedArguments(a, m_includeZeros);
    // Also keeps the division below from having a zero divisor.
    if (values.isEmpty())
        return {};
    ComputedNumbers::Decimal sum;
    for (const FormulaValue& value : values)
        sum += value.toDecimal();
    return FormulaValue::exact(sum / ComputedNumbers::Decimal::fromInteger(values.size()));
}

} // namespace builtin

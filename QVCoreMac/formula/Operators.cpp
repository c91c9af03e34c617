/*
 * Computes the operators of the formula language from their unevaluated operand nodes.
 * Comparisons, logic and Modulo work on doubles, while the other arithmetic works on Decimal and
 * returns through FormulaValue::exact(), except that Power has a routine of its own and UnaryAdd
 * converts nothing. Where the left operand is stored in a local first, this fixes the order of
 * evaluation, which C++ leaves open within one expression: if both sides raise an error, the left
 * one is reported.
 */
#include "formula/BuiltinOperations.h"
#include "formula/Node.h"

#include <cmath>
#include <limits>

namespace builtin {

namespace {
// Only numbers above 0 count as true; 0, negative numbers and NaN are false.
bool isTrue(const FormulaValue& value)
{
    return value.toNumber() > 0;
}

// The whole part of x rounded down, when it fits 64 bits.
bool wholePart(double x, qint64* out)
{
    // The range is tested before the cast because converting a double that does not fit is
    // undefined behaviour. On failure *out keeps its old value.
    const double whole = std::floor(x);
    // 2^63 is exact as a double; every finite double below it (and from -2^63 up) converts.
    if (!std::isfinite(whole) || whole < -9223372036854775808.0 || whole >= 9223372036854775808.0)
        return false;
    *out = qint64(whole);
    return true;
}
} // namespace

FormulaValue Greater::run(const NodeList& a) const
{
    return FormulaValue::boolean(numberArgument(a, 0) > numberArgument(a, 1));
}

FormulaValue Less::run(const NodeList& a) const
{
    return FormulaValue::boolean(numberArgument(a, 0) < numberArgument(a, 1));
}

FormulaValue Equals::run(const NodeList& a) const
{
    return FormulaValue::boolean(numberArgument(a, 0) == numberArgument(a, 1));
}

FormulaValue NotEquals::run(const NodeList& a) const
{
    // The exact opposite of Equals, NaN included: NaN equals nothing, so this gives true for it.
    return FormulaValue::boolean(!(numberArgument(a, 0) == numberArgument(a, 1)));
}

FormulaValue GreaterOrEquals::run(const NodeList& a) const
{
    return FormulaValue::boolean(numberArgument(a, 0) >= numberArgument(a, 1));
}

FormulaValue LessOrEquals::run(const NodeList& a) const
{
    return FormulaValue::boolean(numberArgument(a, 0) <= numberArgument(a, 1));
}

FormulaValue And::run(const NodeList& a) const
{
    // The right operand is evaluated only when the left is true, so an error in it stays unseen
    // otherwise.
    return FormulaValue::boolean(isTrue(argument(a, 0)) && isTrue(argument(a, 1)));
}

FormulaValue Or::run(const NodeList& a) const
{
    // Here a true left operand skips the right one.
    return FormulaValue::boolean(isTrue(argument(a, 0)) || isTrue(argument(a, 1)));
}

FormulaValue Not::run(const NodeList& a) const
{
    // Tests for exactly 0 and does not use isTrue(), so -1 counts as false in And and Or, and Not
    // of -1 is false too.
    return FormulaValue::boolean(numberArgument(a, 0) == 0);
}

FormulaValue UnaryAdd::run(const NodeList& a) const
{
    // Hands the operand back unconverted, so a text stays a text.
    return argument(a, 0);
}

FormulaValue Add::run(const NodeList& a) const
{
    const FormulaValue left = argument(a, 0);
    const FormulaValue right = argument(a, 1);
    // One text operand is enough to join both as text: the texts "2" and "3" give "23", not 5.
    if (left.isText() || right.isText())
        return FormulaValue(left.toText() + right.toText());
    return FormulaValue::exact(left.toDecimal() + right.toDecimal());
}

FormulaValue Subtract::run(const NodeList& a) const
{
    const ComputedNumbers::Decimal left = argument(a, 0).toDecimal();
    return FormulaValue::exact(left - argument(a, 1).toDecimal());
}

FormulaValue Multiply::run(const NodeList& a) const
{
    const ComputedNumbers::Decimal left = argument(a, 0).toDecimal();
    return FormulaValue::exact(left * argument(a, 1).toDecimal());
}

FormulaValue Divide::run(const NodeList& a) const
{
    const ComputedNumbers::Decimal left = argument(a, 0).toDecimal();
    return FormulaValue::exact(left / argument(a, 1).toDecimal());
}

FormulaValue Modulo::run(const NodeList& a) const
{
    qint64 left = 0;
    qint64 right = 0;
    // Stored before the right operand is read, so both are evaluated even when the left does not
    // fit. Both are rounded down first: -7.5 % 3 becomes -8 % 3, which is -2 as the remainder
    // takes the sign of the left side, and a divisor of 0.5 becomes 0 and gives empty.
    const bool leftFits = wholePart(numberArgument(a, 0), &left);
    if (!wholePart(numberArgument(a, 1), &right) || !leftFits || right == 0)
        return {};
    // INT64_MIN % -1 traps on x86; the remainder is 0 for any divisor of -1.
    if (right == -1)
        return FormulaValue::integer(0);
    return FormulaValue::integer(left % right);
}

FormulaValue Negate::run(const NodeList& a) const
{
    return FormulaValue::exact(-argument(a, 0).toDecimal());
}

FormulaValue Power::run(const NodeList& a) const
{
    const FormulaValue base = argument(a, 0);
    // The base is passed on as a whole value, the exponent only as a double.
    return FormulaValue::power(base, numberArgument(a, 1));
}

} // namespace builtin

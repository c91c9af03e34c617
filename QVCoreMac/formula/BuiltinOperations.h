#pragma once

#include "formula/Function.h"

// The operation classes held by BuiltIns: the operators of the language and the mathematical
// functions every parser registers. Operands read as numbers follow FormulaValue::toNumber().
namespace builtin {

#define QV_FORMULA_OPERATION(Class, Base)                                                          \
    class Class : public Base                                                                      \
    {                                                                                              \
    public:                                                                                        \
        FormulaValue run(const NodeList& arguments) const override;                                \
    };

// Comparisons give the integer 1 or 0; a not-a-number operand makes every comparison but "<>"
// false.
QV_FORMULA_OPERATION(Greater, TwoParameterFunc)
QV_FORMULA_OPERATION(Less, TwoParameterFunc)
QV_FORMULA_OPERATION(Equals, TwoParameterFunc)
QV_FORMULA_OPERATION(NotEquals, TwoParameterFunc)
QV_FORMULA_OPERATION(GreaterOrEquals, TwoParameterFunc)
QV_FORMULA_OPERATION(LessOrEquals, TwoParameterFunc)
// Short-circuit: the right operand is evaluated only when the left does not decide. A value is
// true when, read as a number, it is greater than 0.
QV_FORMULA_OPERATION(And, TwoParameterFunc)
QV_FORMULA_OPERATION(Or, TwoParameterFunc)
QV_FORMULA_OPERATION(Not, OneParameterFunc)
QV_FORMULA_OPERATION(UnaryAdd, OneParameterFunc)
// Text when either operand is a text, otherwise the sum.
QV_FORMULA_OPERATION(Add, TwoParameterFunc)
QV_FORMULA_OPERATION(Subtract, TwoParameterFunc)
QV_FORMULA_OPERATION(Multiply, TwoParameterFunc)
QV_FORMULA_OPERATION(Divide, TwoParameterFunc)
// Whole parts (rounded down, 64-bit), remainder with the sign of the left operand. Empty when
// the divisor's whole part is 0 or a whole part does not fit 64 bits.
QV_FORMULA_OPERATION(Modulo, TwoParameterFunc)
QV_FORMULA_OPERATION(Negate, OneParameterFunc)
QV_FORMULA_OPERATION(Power, TwoParameterFunc)

// x to the power of y rounded down to a whole number.
QV_FORMULA_OPERATION(IntPower, TwoParameterFunc)
QV_FORMULA_OPERATION(Square, OneParameterFunc)

// Double-precision mathematics on the argument read as a number: LN of 0 is -inf, SQRT of a
// negative number not-a-number, COTAN of 0 +inf.
QV_FORMULA_OPERATION(Sin, OneParameterFunc)
QV_FORMULA_OPERATION(Cos, OneParameterFunc)
QV_FORMULA_OPERATION(ArcTan, OneParameterFunc)
QV_FORMULA_OPERATION(Sinh, OneParameterFunc)
QV_FORMULA_OPERATION(Cosh, OneParameterFunc)
QV_FORMULA_OPERATION(Cotan, OneParameterFunc)
QV_FORMULA_OPERATION(Tan, OneParameterFunc)
QV_FORMULA_OPERATION(Exp, OneParameterFunc)
QV_FORMULA_OPERATION(Ln, OneParameterFunc)
QV_FORMULA_OPERATION(Log10, OneParameterFunc)
// (x; base): ln x / ln base.
QV_FORMULA_OPERATION(LogN, TwoParameterFunc)
QV_FORMULA_OPERATION(Sqrt, OneParameterFunc)
QV_FORMULA_OPERATION(Abs, OneParameterFunc)
// The integer -1 below 0, the double 1 above 0, the double 0 otherwise (not-a-number too).
QV_FORMULA_OPERATION(Sign, OneParameterFunc)
QV_FORMULA_OPERATION(Trunc, OneParameterFunc)
QV_FORMULA_OPERATION(Ceil, OneParameterFunc)
QV_FORMULA_OPERATION(Floor, OneParameterFunc)
QV_FORMULA_OPERATION(Rnd, ZeroParameterFunc)

#undef QV_FORMULA_OPERATION

// (condition; then; else): only the chosen branch is evaluated; not-a-number counts as true.
class If : public Function
{
public:
    FormulaValue run(const NodeList& arguments) const override;
    int getNumberOfParameters() const override { return 3; }
};

// Smallest or largest of the arguments left after dropping empty values and the texts "",
// "(null)" and "<null>"; remaining texts are trimmed and compared by their number. Empty when
// nothing remains. Fewer than two written arguments is an error.
class MinMax : public Function
{
public:
    explicit MinMax(bool largest) : m_largest(largest) {}
    FormulaValue run(const NodeList& arguments) const override;
    int getNumberOfParameters() const override { return -1; }

private:
    bool m_largest;
};

class Sum : public Function
{
public:
    FormulaValue run(const NodeList& arguments) const override;
    int getNumberOfParameters() const override { return -1; }
};

// The mean of the arguments cleaned as for MIN and MAX, remaining texts read by their number.
// AVG (zeros not included) also drops numbers equal to 0; AVGZ keeps them. Empty when nothing
// remains. Fewer than two written arguments is an error.
class Average : public Function
{
public:
    explicit Average(bool includeZeros) : m_includeZeros(includeZeros) {}
    FormulaValue run(const NodeList& arguments) const override;
    int getNumberOfParameters() const override { return -1; }

private:
    bool m_includeZeros;
};

} // namespace builtin

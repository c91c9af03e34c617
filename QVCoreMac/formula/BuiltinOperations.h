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

QV_FORMULA_OPERATION(Sin, OneParameterFunc)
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

} // namespace builtin

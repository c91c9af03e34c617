#pragma once

#include "formula/MathParser.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <optional>

namespace formulatest {

inline FormulaValue evaluate(MathParser& parser, const QString& formula)
{
    parser.setExpression(formula);
    return parser.evaluate();
}

// The exception evaluating `formula` raises, or nothing when it evaluates.
inline std::optional<ParserException> failure(MathParser& parser, const QString& formula)
{
    parser.setExpression(formula);
    try {
        parser.evaluate();
    } catch (const ParserException& e) {
        return e;
    }
    return std::nullopt;
}

inline FormulaValue text(const char* utf8)
{
    return FormulaValue(QString::fromUtf8(utf8));
}

// Concatenates the text forms of any number of arguments; stands in for the product's CONCAT
// where a test needs a text function.
class JoinFunction : public Function
{
public:
    FormulaValue run(const NodeList& arguments) const override
    {
        QString out;
        for (const NodePtr& node : arguments)
            out += node->getValue().toText();
        return FormulaValue(out);
    }
    int getNumberOfParameters() const override { return -1; }
};

} // namespace formulatest

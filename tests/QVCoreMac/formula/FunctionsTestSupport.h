#pragma once

#include "FormulaTestSupport.h"

#include <cmath>
#include <memory>

namespace formulatest {

// A parser of its own with the product's functions on top of the mathematical set, so tests
// may register variables without touching this thread's shared parser.
inline std::unique_ptr<MathParser> productParser()
{
    auto parser = std::make_unique<MathParser>();
    for (const auto& [name, function] : MathParser::productFunctions())
        parser->createFunc(name, function);
    return parser;
}

struct ValueCase
{
    const char* formula;
    FormulaValue expected;
};

// Evaluates each formula and compares kind and value; not-a-number matches not-a-number.
inline void expectValues(MathParser& parser, const std::vector<ValueCase>& cases)
{
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.formula);
        FormulaValue actual;
        try {
            actual = evaluate(parser, QString::fromUtf8(c.formula));
        } catch (const ParserException& e) {
            ADD_FAILURE() << "raised " << e.what();
            continue;
        }
        if (c.expected.kind() == FormulaValue::Kind::Double && std::isnan(c.expected.toNumber())) {
            EXPECT_TRUE(actual.kind() == FormulaValue::Kind::Double &&
                        std::isnan(actual.toNumber()))
                << testing::PrintToString(actual);
        } else {
            EXPECT_EQ(actual, c.expected);
        }
    }
}

struct FailureCase
{
    const char* formula;
    const char* name;   // exception name
    const char* reason; // exact reason, or nullptr for any
};

inline void expectFailures(MathParser& parser, const std::vector<FailureCase>& cases)
{
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.formula);
        const auto error = failure(parser, QString::fromUtf8(c.formula));
        ASSERT_TRUE(error) << "no exception";
        EXPECT_EQ(error->name(), QString::fromUtf8(c.name));
        if (c.reason) {
            EXPECT_EQ(error->reason(), QString::fromUtf8(c.reason));
        }
    }
}

} // namespace formulatest

#pragma once

#include "formula/Function.h"

#include <QtCore/QDateTime>

#include <optional>

// Declares a product function class: adopts Function directly with a fixed arity (-1: any).
#define QV_PRODUCT_FUNCTION(Class, Arity)                                                          \
    class Class : public Function                                                                  \
    {                                                                                              \
    public:                                                                                        \
        FormulaValue run(const NodeList& arguments) const override;                                \
        int getNumberOfParameters() const override { return Arity; }                               \
    };

// Argument readings shared by the product functions. None of them throws; an argument that
// does not suit gives nothing, and the function then returns empty.
namespace formula::support {

// The moment a date argument names: the value read as a number of seconds since 1970-01-01
// 00:00 UTC (empty is that moment). Nothing for a non-finite number or one beyond the years
// the calendars can hold.
std::optional<QDateTime> dateFromValue(const FormulaValue& value);
// A date result in seconds; empty for an invalid date.
FormulaValue secondsValue(const QDateTime& date);

// A count: a number by its whole part toward zero, a text by its leading whole number (0 when
// it has none), empty as 0. Saturates at the ends of 64 bits; not-a-number counts as 0.
qint64 countFromValue(const FormulaValue& value);
// The same, for calendar operations taking int: nothing when the count does not fit.
std::optional<int> intCountFromValue(const FormulaValue& value);

// A moment as the "%f" text: six decimals, "." as the decimal point.
QString fixedText(double seconds);

} // namespace formula::support

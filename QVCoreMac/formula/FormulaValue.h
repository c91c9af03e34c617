#pragma once

#include <QtCore/QString>
#include <QtCore/QtGlobal>

#include "utilities/ComputedNumbers.h"

#include <optional>
#include <variant>

// What every node of a formula yields: empty (no value), a number or a text. Numbers are doubles,
// except that comparisons, logical operators and the modulo operator give integers (1 true,
// 0 false); dates are seconds since 1970-01-01 00:00 UTC.
class FormulaValue
{
public:
    enum class Kind
    {
        Empty,
        Integer,
        Double,
        Text
    };

    FormulaValue() = default;
    FormulaValue(double number) : m_value(number) {}
    FormulaValue(const QString& text) : m_value(text) {}
    FormulaValue(const char*) = delete; // say QStringLiteral, not a stray pointer-to-bool
    static FormulaValue integer(qint64 number) { return FormulaValue(Tag{}, number); }
    static FormulaValue boolean(bool truth) { return integer(truth ? 1 : 0); }
    // A number worked out in decimal: it reads as the nearest double, and further arithmetic
    // goes on from the decimal, so (1 / 3) * 3 is 1 and 0.1 + 0.2 is 0.3.
    static FormulaValue exact(const ComputedNumbers::Decimal& number);
    // `base` raised to `exponent`: a whole power in decimal, as a product of the base with
    // itself (1.1 squared is 1.21), any other in doubles.
    static FormulaValue power(const FormulaValue& base, double exponent);
    static FormulaValue empty() { return {}; }

    Kind kind() const { return static_cast<Kind>(m_value.index()); }
    bool isEmpty() const { return kind() == Kind::Empty; }
    bool isNumber() const { return kind() == Kind::Integer || kind() == Kind::Double; }
    bool isInteger() const { return kind() == Kind::Integer; }
    bool isText() const { return kind() == Kind::Text; }

    // The stored text; a null string for any other kind.
    QString text() const;

    // The value read as a number: a number is itself, a text is read by its leading decimal
    // number ("." as decimal point whatever the locale), anything else is 0.
    double toNumber() const;

    // The value read as a number for decimal arithmetic: the decimal it was worked out as, else
    // the shortest decimal text of toNumber().
    ComputedNumbers::Decimal toDecimal() const;

    // The value's text form: a text is itself, a number its plain form (readNumberPrefix reads
    // it back to the same value), empty is "(null)".
    QString toText() const;

    // The plain text of a number: "." as decimal point, no grouping, no fraction part for a
    // whole number; the shortest text that reads back the same double.
    static QString plainNumberText(double number);

    // The leading decimal number of a text after leading white space: optional sign, digits with
    // an optional "." and fraction, optional exponent ("e" or "E"); 0 when the text does not
    // begin with a number.
    static double readNumberPrefix(QStringView text);

    bool operator==(const FormulaValue& other) const { return m_value == other.m_value; }

private:
    struct Tag
    {
    };
    FormulaValue(Tag, qint64 number) : m_value(number) {}

    // Alternative order matches Kind.
    std::variant<std::monostate, qint64, double, QString> m_value;
    // With a double worked out in decimal: that decimal.
    std::optional<ComputedNumbers::Decimal> m_exact;
};

// For test failure messages.
void PrintTo(const FormulaValue& value, std::ostream* os);

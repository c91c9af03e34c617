/*
 * Turns a formula value into a double, a decimal or text, and turns numbers back into values. Text
 * becomes a number only through readNumberPrefix, which toNumber calls and toDecimal reaches
 * through toNumber. A decimal result travels beside its rounded double in m_exact, so code that
 * reads doubles and code that calculates in decimal can use the same value. plainNumberText and
 * readNumberPrefix both use "." as the decimal point whatever the locale.
 */
#include "formula/FormulaValue.h"

#include <QtCore/QLocale>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ostream>

QString FormulaValue::text() const
{
    if (const QString* text = std::get_if<QString>(&m_value))
        return *text;
    return {};
}

double FormulaValue::toNumber() const
{
    switch (kind()) {
    case Kind::Integer:
        return double(std::get<qint64>(m_value));
    case Kind::Double:
        return std::get<double>(m_value);
    case Kind::Text:
        return readNumberPrefix(std::get<QString>(m_value));
    case Kind::Empty:
        break;
    }
    return 0.0;
}

FormulaValue FormulaValue::exact(const ComputedNumbers::Decimal& number)
{
    // The double constructor sets the kind, so even a whole decimal result reports Kind::Double,
    // not Integer.
    FormulaValue value(number.toDouble());
    value.m_exact = number;
    return value;
}

FormulaValue FormulaValue::power(const FormulaValue& base, double exponent)
{
    // Whole exponents a qint64 holds; 2^63 itself is the first beyond.
    constexpr double kBeyondWhole = 9223372036854775808.0;
    // The range test must precede the cast, which is undefined for a double outside qint64.
    // Infinity passes the trunc test but fails the range test, and not-a-number fails the first,
    // so both go to std::pow.
    if (std::trunc(exponent) == exponent && std::fabs(exponent) < kBeyondWhole)
        return exact(base.toDecimal().wholePower(static_cast<qint64>(exponent)));
    return FormulaValue(std::pow(base.toNumber(), exponent));
}

ComputedNumbers::Decimal FormulaValue::toDecimal() const
{
    // This has to come first: the stored double is already rounded, and starting from it would
    // lose what 1 / 3 keeps for a later * 3.
    if (m_exact)
        return *m_exact;
    // Integers skip the double, which cannot hold every whole number above 2^53: 9007199254740993
    // would become 9007199254740992.
    if (kind() == Kind::Integer)
        return ComputedNumbers::Decimal::fromInteger(std::get<qint64>(m_value));
    return ComputedNumbers::Decimal::fromDouble(toNumber());
}

QString FormulaValue::toText() const
{
    switch (kind()) {
    case Kind::Integer:
        return QString::number(std::get<qint64>(m_value));
    case Kind::Double:
        return plainNumberText(std::get<double>(m_value));
    case Kind::Text:
        return std::get<QString>(m_value);
    case Kind::Empty:
        break;
    }
    return QStringLiteral("(null)");
}

QString FormulaValue::plainNumberText(double number)
{
    if (std::isnan(number))
        return QStringLiteral("nan");
    if (std::isinf(number))
        return number > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    // Whole numbers within 2^53 are written as integers, so no exponent hides their digits.
    if (number == std::trunc(number) && std::fabs(number) < 9007199254740992.0)
        return QString::number(qint64(number));
    // Very large or small numbers may come out with an exponent, such as 1e+20, which
    // readNumberPrefix accepts.
    return QString::number(number, 'g', QLocale::FloatingPointShortest);
}

double FormulaValue::readNumberPrefix(QStringView text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text[i].isSpace())
        ++i;
    // Collect the longest prefix of the form [sign] digits [. digits] [e [sign] digits] as
    // Latin-1, then convert it locale-independently.
    QByteArray number;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        // Only a minus is copied, because std::from_chars rejects a leading plus.
        if (text[i] == u'-')
            number.append('-');
        ++i;
    }
    bool haveDigits = false;
    // Shared by the whole and fraction parts, so ".5" and "5." both count as numbers while a lone
    // "." leaves haveDigits false and reads as 0.
    auto takeDigits = [&] {
        while (i < n && text[i] >= u'0' && text[i] <= u'9') {
            number.append(char(text[i].unicode()));
            haveDigits = true;
            ++i;
        }
    };
    takeDigits();
    if (i < n && text[i] == u'.') {
        number.append('.');
        ++i;
        takeDigits();
    }
    if (!haveDigits)
        return 0.0;
    if (i < n && (text[i] == u'e' || text[i] == u'E')) {
        qsizetype j = i + 1;
        // The exponent is gathered apart and joined only if it has digits, so "2em" reads as 2.
        QByteArray exponent("e");
        if (j < n && (text[j] == u'+' || text[j] == u'-'))
            exponent.append(char(text[j++].unicode()));
        const qsizetype digitsStart = j;
        while (j < n && text[j] >= u'0' && text[j] <= u'9')
            exponent.append(char(text[j++].unicode()));
        if (j > digitsStart)
            number.append(exponent);
    }
    double value = 0.0;
    const char* begin = number.constData();
    const char* end = begin + number.size();
    const auto result = std::from_chars(begin, end, value);
    if (result.ec == std::errc::result_out_of_range) {
        // from_chars leaves the value alone on overflow and underflow; tell them apart by the
        // power of ten of the first significant digit, as strtod would. The exponent's sign
        // alone is not enough: "0.000…01e5" with hundreds of zeros underflows, and
        // "1000…0e-5" with hundreds of zeros overflows.
        const bool negative = number.startsWith('-');
        const qsizetype e = number.indexOf('e');
        const QByteArray mantissa = number.mid(negative ? 1 : 0, (e < 0 ? number.size() : e) -
                                                                     (negative ? 1 : 0));
        const qsizetype point = mantissa.indexOf('.');
        const qsizetype integerDigits = point < 0 ? mantissa.size() : point;
        qint64 power = 0;
        for (qsizetype k = 0, digit = 0; k < mantissa.size(); ++k) {
            if (mantissa.at(k) == '.')
                continue;
            if (mantissa.at(k) != '0') {
                // Power of ten of the first non-zero digit. "1500" has four integer digits and its
                // first digit counts, giving 4 - 1 - 0 = 3; "0.001" has one, with three zeros
                // skipped, giving 1 - 1 - 3 = -3.
                power = integerDigits - 1 - digit;
                break;
            }
            ++digit;
        }
        if (e >= 0) {
            const bool down = number.at(e + 1) == '-';
            qint64 exponent = 0;
            // The cap keeps a very long exponent from overflowing qint64; the sign character is
            // skipped by the digit test.
            for (qsizetype k = e + 1; k < number.size(); ++k)
                if (number.at(k) >= '0' && number.at(k) <= '9')
                    exponent = std::min<qint64>(exponent * 10 + (number.at(k) - '0'), 1000000000);
            power += down ? -exponent : exponent;
        }
        // "1e-400" has power -400 and becomes 0, "1e400" has power 400 and becomes infinity.
        value = power < 0 ? 0.0 : HUGE_VAL;
        if (negative)
            value = -value;
    }
    return value;
}

void PrintTo(const FormulaValue& value, std::ostream* os)
{
    // The kind is printed because operator== compares it too: integer 1 and double 1 have the same
    // text but are not equal.
    switch (value.kind()) {
    case FormulaValue::Kind::Empty:
        *os << "<empty>";
        break;
    case FormulaValue::Kind::Integer:
        *os << "integer " << value.toText().toStdString();
        break;
    case FormulaValue::Kind::Double:
        *os << "double " << value.toText().toStdString();
        break;
    case FormulaValue::Kind::Text:
        *os << "text \"" << value.text().toStdString() << '"';
        break;
    }
}

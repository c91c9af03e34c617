/*
 * Carries out decimal arithmetic on 16 raw bytes, so that users of the class need not see the
 * compiler's decimal type. Each operation loads its operands from the bytes, works in decimal128
 * and stores the result in a new value. Doubles come in through their shortest text and go out by
 * one conversion at the end.
 */
#include "utilities/ComputedNumbers.h"

#include <decimal/decimal>

#include <cstring>

#include <array>
#include <charconv>
#include <cmath>

namespace ComputedNumbers {

namespace {

using std::decimal::decimal128;
static_assert(sizeof(decimal128) == 16);

// Copied byte by byte, as a cast of the byte array to decimal128 would break the aliasing rules.
decimal128 load(const unsigned char* bits)
{
    decimal128 value;
    std::memcpy(static_cast<void*>(&value), bits, sizeof value);
    return value;
}

void store(const decimal128& value, unsigned char* bits)
{
    std::memcpy(bits, static_cast<const void*>(&value), sizeof value);
}

// A decimal from the digits and exponent of the shortest text of a finite double
// ("3.0000000000000004e-01": coefficient 30000000000000004, exponent -17).
decimal128 shortestDecimal(double number)
{
    std::array<char, 40> buffer;
    const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), number,
                                       std::chars_format::scientific);
    // The shortest text has at most 17 digits, which fit a 64-bit integer.
    long long coefficient = 0;
    int fractionDigits = 0;
    bool negative = false;
    bool afterPoint = false;
    const char* c = buffer.data();
    for (; c != written.ptr && *c != 'e'; ++c) {
        if (*c == '-')
            negative = true;
        else if (*c == '.')
            afterPoint = true;
        else {
            coefficient = coefficient * 10 + (*c - '0');
            if (afterPoint)
                ++fractionDigits;
        }
    }
    int exponent = 0;
    // `from_chars` accepts a minus sign but no plus, so "+" is stepped over and "-" is left for it
    // to read.
    if (c != written.ptr)
        std::from_chars(c + (c[1] == '+' ? 2 : 1), written.ptr, exponent);
    // Each digit after the point lowers the exponent by one: 12.5 is written "1.25e+01", giving
    // coefficient 125 and exponent 1 - 2 = -1.
    const decimal128 magnitude = std::decimal::make_decimal128(coefficient, exponent - fractionDigits);
    return negative ? -magnitude : magnitude;
}

} // namespace

Decimal::Decimal()
{
    store(decimal128(0), m_bits);
}

Decimal Decimal::fromDouble(double number)
{
    Decimal result;
    // Not-a-number and the infinities have no digits to parse, so they are made by division. Zero
    // of either sign keeps the zero set by the constructor.
    if (std::isnan(number))
        store(decimal128(0) / decimal128(0), result.m_bits);
    else if (std::isinf(number))
        store((number > 0 ? decimal128(1) : decimal128(-1)) / decimal128(0), result.m_bits);
    else if (number != 0)
        store(shortestDecimal(number), result.m_bits);
    return result;
}

Decimal Decimal::fromInteger(qint64 number)
{
    Decimal result;
    store(decimal128(static_cast<long long>(number)), result.m_bits);
    return result;
}

double Decimal::toDouble() const
{
    return std::decimal::decimal128_to_double(load(m_bits));
}

#define QV_DECIMAL_OPERATION(op)                                                                   \
    Decimal Decimal::operator op(const Decimal& other) const                                       \
    {                                                                                              \
        Decimal result;                                                                            \
        store(load(m_bits) op load(other.m_bits), result.m_bits);                                  \
        return result;                                                                             \
    }
QV_DECIMAL_OPERATION(+)
QV_DECIMAL_OPERATION(-)
QV_DECIMAL_OPERATION(*)
QV_DECIMAL_OPERATION(/)
#undef QV_DECIMAL_OPERATION

Decimal Decimal::operator-() const
{
    Decimal result;
    store(-load(m_bits), result.m_bits);
    return result;
}

Decimal Decimal::wholePower(qint64 exponent) const
{
    // The magnitude of the exponent as unsigned, so the smallest qint64 has one too.
    quint64 remaining = exponent < 0 ? quint64(0) - quint64(exponent) : quint64(exponent);
    decimal128 result(1);
    decimal128 factor = load(m_bits);
    // Each set bit of the exponent multiplies in the matching square. For 5, binary 101, the
    // result takes the first power, skips the second and takes the fourth. An exponent of 0 leaves
    // 1, whatever the number.
    while (remaining != 0) {
        if (remaining & 1)
            result *= factor;
        remaining >>= 1;
        if (remaining != 0)
            factor *= factor;
    }
    Decimal power;
    // The reciprocal is taken once, after the multiplying: 2 to the power -3 is 1 / 8 = 0.125, and
    // zero to a negative power is infinite.
    store(exponent < 0 ? decimal128(1) / result : result, power.m_bits);
    return power;
}

} // namespace ComputedNumbers

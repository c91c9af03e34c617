#pragma once

#include <QtCore/QtGlobal>


// Arithmetic as the user reads it. A stored number is a double; 0.1 + 0.2 in doubles gives
// 0.30000000000000004 and 3000000000000001 + 3000000000000002 halved gives 3000000000000001.5,
// and no rule on digits can tell the noise of the first from the exact digits of the second.
// So sums, differences, products, quotients, totals and averages are worked in decimal, each
// operand taken as the shortest text that reads back as its double (0.1 is 0.1, not
// 0.1000000000000000055…), and the decimal result is turned into a double once, at the end:
// 0.1 + 0.2 is 0.3 and the exact digits stay. Mathematical functions (roots, logarithms,
// trigonometry) and powers other than whole ones remain in doubles.
namespace ComputedNumbers {

// A decimal number of 34 significant digits (IEEE 754 decimal128), with infinities and
// not-a-number as a double has them.
class Decimal
{
public:
    Decimal(); // zero
    // The shortest decimal text that reads back as `number`.
    static Decimal fromDouble(double number);
    static Decimal fromInteger(qint64 number);

    // The double nearest to the decimal (correctly rounded; infinite beyond a double's range).
    double toDouble() const;

    Decimal operator+(const Decimal& other) const;
    Decimal operator-(const Decimal& other) const;
    Decimal operator*(const Decimal& other) const;
    // A quotient rounded to 34 digits; x / 0 is infinite, 0 / 0 not a number.
    Decimal operator/(const Decimal& other) const;
    Decimal operator-() const;
    // The number raised to a whole power, by repeated squaring in decimal, so 1.1 squared is
    // 1.21; a negative power is the reciprocal.
    Decimal wholePower(qint64 exponent) const;
    Decimal& operator+=(const Decimal& other) { return *this = *this + other; }
    Decimal& operator-=(const Decimal& other) { return *this = *this - other; }

private:
    alignas(16) unsigned char m_bits[16];
};

} // namespace ComputedNumbers

#pragma once

#include <array>
#include <charconv>
#include <cmath>

// Numbers a calculation gives, as they are kept and shown.
namespace ComputedNumbers {

namespace detail {

// Significant digits of the shortest text that reads back as `number` ("3.0000000000000004e-01"
// has 17, "1e+17" one).
inline int shortestDigits(double number)
{
    std::array<char, 40> buffer;
    const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), number,
                                       std::chars_format::scientific);
    if (written.ec != std::errc())
        return 17;
    int digits = 0;
    for (const char* c = buffer.data(); c != written.ptr && *c != 'e'; ++c)
        if (*c >= '0' && *c <= '9')
            ++digits;
    return digits;
}

} // namespace detail

// A result without the binary noise of arithmetic on decimal fractions: 0.1 + 0.2 gives
// 0.30000000000000004 and is kept as 0.3, 0.000001 × 100000 gives 0.09999999999999999 and is
// kept as 0.1. Noise is recognised only where it is plain: the result needs 16 or 17 digits to
// be read back, it lies within a few units in the last place of its value at 15 significant
// digits, and that value needs at least two digits fewer. Everything else is an exact number
// and is kept as it is: whole numbers a double holds exactly (4111111111111111 + 7 is
// 4111111111111118), and values whose 16th and 17th digits mean something (0.1234567890123456,
// 19.083333333333332). Where a 16-digit value lies that close to a shorter one, the two cannot
// be told apart and the shorter is kept. Typed numbers are never passed through here.
inline double reliableDigits(double number)
{
    if (!std::isfinite(number) || number == 0)
        return number;
    constexpr double kExactWholeNumbers = 9007199254740992.0; // 2^53
    if (std::fabs(number) < kExactWholeNumbers && std::trunc(number) == number)
        return number;
    const int digits = detail::shortestDigits(number);
    if (digits < 16)
        return number;
    std::array<char, 40> buffer;
    const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), number,
                                       std::chars_format::scientific, 14);
    double rounded = number;
    if (written.ec != std::errc() ||
        std::from_chars(buffer.data(), written.ptr, rounded).ec != std::errc() ||
        !std::isfinite(rounded))
        return number;
    if (detail::shortestDigits(rounded) > digits - 2)
        return number;
    const double unit = std::fabs(std::nextafter(number, INFINITY) - number);
    constexpr double kNoiseUnits = 4;
    if (std::fabs(rounded - number) > kNoiseUnits * unit)
        return number;
    return rounded;
}

} // namespace ComputedNumbers

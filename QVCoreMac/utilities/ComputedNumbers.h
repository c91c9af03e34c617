#pragma once

#include <array>
#include <charconv>
#include <cmath>

// Numbers a calculation gives, as they are kept and shown.
namespace ComputedNumbers {

// The number kept to the 15 significant digits a double holds reliably: what arithmetic leaves
// past them is noise (0.000001 × 100000 gives 0.09999999999999999, kept as 0.1). Computed
// results are kept so; typed numbers are not.
inline double reliableDigits(double number)
{
    if (!std::isfinite(number) || number == 0)
        return number;
    std::array<char, 32> buffer;
    const auto written =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), number, std::chars_format::general, 15);
    double kept = number;
    if (written.ec == std::errc())
        std::from_chars(buffer.data(), written.ptr, kept);
    return kept;
}

} // namespace ComputedNumbers

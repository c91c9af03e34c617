/*
 * Turns numbers into text in a numbered style and reads such text back. Writing sets up a fresh
 * NumberFormatter, leaves a copy of it in a table shared by all threads, then formats; reading
 * takes that copy, so its result depends on the last write in the same style, whichever thread
 * made it. The mutex covers only the copying, while formatting and parsing run on private objects.
 */
#include "utilities/NumberFormatting.h"

#include "utilities/IcuSupport.h"
#include "utilities/NumberFormatter.h"

#include <QtCore/QLocale>

#include <array>
#include <cmath>
#include <mutex>

namespace {

constexpr int kMaxFractionDigits = 100;

bool isTableStyle(unsigned style)
{
    return (style >= 1 && style <= 6) || (style >= 8 && style <= 10);
}

// What the last write in each style configured; reading in a style reuses it.
std::mutex g_lastWriteMutex;
// Indexed directly by style number, so slots 0 and 7 stay empty and a style above 10 would need a
// larger array.
std::array<std::optional<NumberFormatter>, 11> g_lastWrite;

} // namespace

QString NumberFormatting::plainText(const QVariant& number)
{
    // Unsigned values go first because the largest, 18446744073709551615, does not fit the signed
    // conversion below.
    if (number.metaType().id() == QMetaType::ULongLong ||
        number.metaType().id() == QMetaType::ULong)
        return QString::number(number.toULongLong());
    if (NumberFormatter::isIntegerNumber(number))
        return QString::number(number.toLongLong());
    const double value = number.toDouble();
    if (std::isnan(value))
        return QStringLiteral("nan");
    // The exponent form comes only from a scientific number style.
    return QString::number(value, 'f', QLocale::FloatingPointShortest);
}

QString NumberFormatting::stringWithNumberStyle4(double number, unsigned style, int fractionDigits,
                                                 const QString& localeIdentifier)
{
    return stringWithNumberStyle4(QVariant(number), style, fractionDigits, localeIdentifier);
}

QString NumberFormatting::stringWithNumberStyle4(const QVariant& number, unsigned style,
                                                 int fractionDigits,
                                                 const QString& localeIdentifier)
{
    if (!isTableStyle(style))
        return plainText(number);

    const bool integer = NumberFormatter::isIntegerNumber(number);
    const double value = number.toDouble();
    // Leaves before the table is touched, so not-a-number does not change how later text is read.
    if (!integer && std::isnan(value))
        return QString();

    NumberFormatter formatter;
    formatter.numberStyle = style;
    // The scientific pattern has no required integer digit, which would make ICU count the
    // fraction digits as significant digits ("1.2E3" for two digits).
    if (style == QVNumberFormatterScientificStyle)
        formatter.minimumIntegerDigits = 1;
    // Equal limits fix the digit count: with 2, the value 1.5 gets two fraction digits.
    // Out-of-range requests are pulled in, -3 to 0 and 250 to 100.
    formatter.minimumFractionDigits = formatter.maximumFractionDigits =
        std::clamp(fractionDigits, 0, kMaxFractionDigits);
    formatter.setCurrencyFromLocale(localeIdentifier);
    {
        std::lock_guard lock(g_lastWriteMutex);
        g_lastWrite[style] = formatter;
    }
    // Integers go in unconverted, since a double cannot hold 9007199254740993 exactly.
    const QString text = formatter.stringFromNumber(integer ? number : QVariant(value));
    return text.isEmpty() ? plainText(number) : text;
}

std::optional<double> NumberFormatting::numberWithString4(const QString& text, unsigned style)
{
    // Styles 6 and 8 to 10 can be written but not read back.
    if (style < 1 || style > 5 || text.isEmpty())
        return std::nullopt;
    std::optional<NumberFormatter> formatter;
    {
        std::lock_guard lock(g_lastWriteMutex);
        formatter = g_lastWrite[style];
    }
    if (!formatter) {
        formatter.emplace();
        formatter->numberStyle = style;
    }
    return formatter->numberFromString(text);
}

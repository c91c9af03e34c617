#include "utilities/AppKitUtilities.h"

namespace {

QColor clearColour()
{
    return QColor::fromRgb(0, 0, 0, 0);
}

QColor grayColour()
{
    return QColor::fromRgbF(0.5f, 0.5f, 0.5f, 1.0f);
}

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}

// A pair is read from its first character: a second character that is no digit ends the
// number ("1G" is 1). A pair that starts with no digit reads as 0.
int readPair(QStringView pair)
{
    const int high = hexDigit(pair[0]);
    if (high < 0)
        return 0;
    const int low = hexDigit(pair[1]);
    return low < 0 ? high : high * 16 + low;
}

// Truncates a 16-bit component to 8 bits the way value × 255 would, without the floating
// point error that could turn 51.0 into 50.
int truncatedByte(int component16)
{
    return component16 * 255 / 65535;
}

} // namespace

QColor AppKitUtilities::colorFromHex(const QString& text)
{
    if (text.isNull())
        return clearColour();
    QString digits = text.toUpper().trimmed();
    if (digits == QLatin1String("CLEAR") || digits.size() <= 5)
        return clearColour();

    if (digits.startsWith(QLatin1String("0X")))
        digits.remove(0, 2);
    else if (digits.startsWith(QLatin1Char('#')))
        digits.remove(0, 1);
    else if (digits.size() != 6)
        return grayColour();

    qsizetype offset = 0;
    if (digits.size() >= 8)
        offset = 2; // the alpha pair is never used
    else if (digits.size() != 6)
        return grayColour();

    const QStringView view(digits);
    return QColor::fromRgb(readPair(view.mid(offset, 2)), readPair(view.mid(offset + 2, 2)),
                           readPair(view.mid(offset + 4, 2)));
}

QString AppKitUtilities::hexFromColor(const QColor& colour)
{
    int red = 0, green = 0, blue = 0;
    if (colour.isValid()) {
        // The reader drops alpha, so "0xFF000000" would come back opaque black.
        if (colour.alpha() == 0)
            return QStringLiteral("clear");
        const QRgba64 rgb = colour.toRgb().rgba64();
        red = truncatedByte(rgb.red());
        green = truncatedByte(rgb.green());
        blue = truncatedByte(rgb.blue());
    }
    return QString::asprintf("0xFF%02X%02X%02X", red, green, blue);
}

bool AppKitUtilities::isLightColour(const QColor& colour)
{
    if (!colour.isValid())
        return false;
    const QColor rgb = colour.toRgb();
    const double brightness =
        (rgb.redF() * 299.0 + rgb.greenF() * 587.0 + rgb.blueF() * 114.0) / 1000.0;
    return brightness >= 0.5;
}

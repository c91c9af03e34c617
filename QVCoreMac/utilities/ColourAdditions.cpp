/*
 * Writes a colour as web text and tells whether a stored colour value is text worth showing.
 */
#include "utilities/ColourAdditions.h"

#include <QtCore/QVariant>

QString hexString(const QColor& colour)
{
    if (!colour.isValid())
        return {};
    // Colours held as HSV or CMYK need converting before their red, green and blue are read.
    const QColor rgb = colour.toRgb();
    // Truncating × 255.99998 maps 1.0 to ff and 0.5 to 7f, as the stored colours expect.
    const auto byte = [](float component) {
        return static_cast<unsigned long>(component * 255.99998474121094);
    };
    return QString::asprintf("#%02lx%02lx%02lx", byte(rgb.redF()), byte(rgb.greenF()),
                             byte(rgb.blueF()));
}

bool isShowableColourText(const QVariant& value)
{
    if (value.typeId() != QMetaType::QString)
        return false;
    const QString text = value.toString();
    // The comparison is untrimmed and case-sensitive, so "Clear" still counts as showable.
    return !text.trimmed().isEmpty() && text != QLatin1String("clear");
}

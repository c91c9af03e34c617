/*
 * Writes the colour into an HTML span around the diamond; the check comes first, so values without
 * a showable colour give an invalid variant.
 */
#include "utilities/NSColorToTextTransformer.h"

#include "utilities/AppKitUtilities.h"
#include "utilities/ColourAdditions.h"

QVariant NSColorToTextTransformer::transformedValue(const QVariant& value) const
{
    if (!isShowableColourText(value))
        return {};
    const QColor colour = AppKitUtilities::colorFromHex(value.toString());
    return QStringLiteral("<span style=\"color:%1\">\u25C6</span>").arg(hexString(colour));
}

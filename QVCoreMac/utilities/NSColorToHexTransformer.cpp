/*
 * Passes stored colour text and QColor values through AppKitUtilities in both directions, so the
 * conversion rules themselves live there.
 */
#include "utilities/NSColorToHexTransformer.h"

#include "utilities/AppKitUtilities.h"

#include <QtGui/QColor>

QVariant NSColorToHexTransformer::transformedValue(const QVariant& value) const
{
    // A value of another type is read as empty text, not converted to a string.
    return AppKitUtilities::colorFromHex(value.typeId() == QMetaType::QString ? value.toString()
                                                                              : QString());
}

QVariant NSColorToHexTransformer::reverseTransformedValue(const QVariant& value) const
{
    return AppKitUtilities::hexFromColor(value.value<QColor>());
}

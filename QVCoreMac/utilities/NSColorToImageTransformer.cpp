/*
 * Checks the text, then paints the bar off screen into an image whose coordinates are points, not
 * pixels.
 */
#include "utilities/NSColorToImageTransformer.h"

#include "utilities/AppKitUtilities.h"
#include "utilities/ColourAdditions.h"

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPen>

QVariant NSColorToImageTransformer::transformedValue(const QVariant& value) const
{
    if (!isShowableColourText(value))
        return {};
    QColor colour = AppKitUtilities::colorFromHex(value.toString());
    // Drawn opaque whatever alpha the conversion gave.
    colour.setAlpha(255);
    const qreal ratio = 2;
    QImage image(QSize(4, 22) * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, 4, Qt::SolidLine, Qt::RoundCap));
    // The round caps add half the pen width, 2, at each end: 3 to 19 becomes 1 to 21, inside the
    // height of 22.
    painter.drawLine(QPointF(2, 11 - 8), QPointF(2, 11 + 8));
    painter.end();
    return image;
}

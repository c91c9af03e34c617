/*
 * Supplies the grid's colours and small images, preferring bundle resources and falling back to
 * built-in colours or shapes drawn with QPainter. Colour getters go through namedColour, which
 * picks the light or dark variant from the palette's window colour and remembers the lookup. The
 * popup arrow and resize cursor are kept in function-local statics after first use, whereas the
 * grab handle is drawn anew on each call because its colours follow the palette.
 */
#include "SGTableGridResources.h"

#include "foundation/Bundle.h"

#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

namespace SGTableGridResources {

namespace {

// Gives an invalid colour when the resource is missing, cannot be opened or holds no parsable
// colour. A dark request without a valid second line gets the light colour from the first, since
// value() yields an empty array past the end of the list.
QColor readNamedColour(const QString& name, bool dark)
{
    const QString path = qv::Bundle::pathForResource(name, QStringLiteral("colour"));
    if (path.isEmpty())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    const QList<QByteArray> lines = file.readAll().split('\n');
    QColor light = QColor::fromString(QString::fromLatin1(lines.value(0).trimmed()));
    QColor darkColour = QColor::fromString(QString::fromLatin1(lines.value(1).trimmed()));
    if (dark && darkColour.isValid())
        return darkColour;
    return light;
}

} // namespace

bool isDarkPalette(const QPalette& palette)
{
    // Lightness runs from 0 to 255, so the split is at the middle: a window of lightness 127 is
    // dark, 128 is light.
    return palette.color(QPalette::Window).lightness() < 128;
}

QColor namedColour(const QString& name, const QColor& fallback, const QPalette& palette)
{
    // Failed lookups are stored too, as invalid colours, so a missing file is not searched for at
    // every paint. The fallback stays out of the cache and is applied per call, which lets callers
    // share a name with different fallbacks.
    static QHash<QString, QColor> cache;
    const bool dark = isDarkPalette(palette);
    const QString key = name + (dark ? QStringLiteral("/dark") : QStringLiteral("/light"));
    auto it = cache.constFind(key);
    if (it == cache.constEnd())
        it = cache.insert(key, readNamedColour(name, dark));
    return it->isValid() ? *it : fallback;
}

QColor gridLineColour(const QPalette& palette)
{
    // The platform's light grey grid colour, and its counterpart on dark palettes.
    const QColor fallback = isDarkPalette(palette) ? QColor(74, 74, 74) : QColor(204, 204, 204);
    return namedColour(QStringLiteral("grid-line"), fallback, palette);
}

QColor fillBackgroundColour(const QPalette& palette)
{
    return namedColour(QStringLiteral("fill-background"), QColor::fromRgbF(0.996f, 0.827f, 0.176f),
                       palette);
}

QColor fillHandleFillColour(const QPalette& palette)
{
    // Reads the same resource as fillBackgroundColour; the two differ only when that resource
    // gives no valid colour.
    return namedColour(QStringLiteral("fill-background"), QColor::fromRgbF(0.991f, 0.798f, 0.139f),
                       palette);
}

QColor fillHandleStrokeColour(const QPalette& palette)
{
    return namedColour(QStringLiteral("fill-handle-stroke"),
                       QColor::fromRgbF(0.648f, 0.482f, 0.227f), palette);
}

QImage popupIndicatorImage(bool white)
{
    static QImage images[2];
    // Holding a reference into the array means that whichever image is made below, loaded or
    // drawn, is kept for later calls.
    QImage& image = images[white ? 1 : 0];
    if (!image.isNull())
        return image;
    image = qv::Bundle::imageNamed(white ? QStringLiteral("popup-indicator-white")
                                         : QStringLiteral("popup-indicator"));
    if (image.isNull()) {
        // Two small chevrons, up and down, drawn at twice the size for sharp scaling.
        image = QImage(14, 22, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(white ? QColor(Qt::white) : QColor(60, 60, 60), 2.0);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        p.setPen(pen);
        p.drawPolyline(QPolygonF({QPointF(2, 8), QPointF(7, 3), QPointF(12, 8)}));
        p.drawPolyline(QPolygonF({QPointF(2, 14), QPointF(7, 19), QPointF(12, 14)}));
    }
    return image;
}

QImage verticalResizeCursorImage()
{
    static QImage image;
    if (!image.isNull())
        return image;
    image = qv::Bundle::imageNamed(QStringLiteral("VerticalResizeCursor"));
    if (image.isNull()) {
        image = QImage(16, 16, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        // A wide white stroke under the thin black one leaves a light rim along the shaft, so it
        // shows on dark cells as well.
        p.setPen(QPen(Qt::white, 3.0));
        p.drawLine(QPointF(8, 2), QPointF(8, 14));
        p.setPen(QPen(Qt::black, 1.0));
        p.drawLine(QPointF(8, 2), QPointF(8, 14));
        p.drawLine(QPointF(5, 5), QPointF(8, 2));
        p.drawLine(QPointF(11, 5), QPointF(8, 2));
        p.drawLine(QPointF(5, 11), QPointF(8, 14));
        p.drawLine(QPointF(11, 11), QPointF(8, 14));
    }
    return image;
}

QImage grabHandleImage(const QPalette& palette)
{
    // 6 x 6 points, drawn at 4x so it stays round when scaled into the 10 x 10 square.
    constexpr int scale = 4;
    // The bitmap is 24 x 24 pixels, and the painter is scaled by 4 so that the drawing below can
    // be given in points.
    QImage image(6 * scale, 6 * scale, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(scale, scale);
    p.setPen(QPen(fillHandleStrokeColour(palette), 0.5));
    p.setBrush(fillHandleFillColour(palette));
    // The 1-point margin leaves room for the outline, whose 0.5 width reaches 0.25 beyond the
    // oval.
    p.drawEllipse(QRectF(1, 1, 4, 4));
    return image;
}

bool isLightColour(const QColor& colour)
{
    if (!colour.isValid())
        return false;
    const QColor rgb = colour.toRgb();
    // Green weighs most: pure green gives 0.587 and counts as light, pure red gives 0.299 and
    // counts as dark.
    return (299.0 * rgb.redF() + 587.0 * rgb.greenF() + 114.0 * rgb.blueF()) / 1000.0 >= 0.5;
}

} // namespace SGTableGridResources

/*
 * Paints pin discs and cluster badges into transparent images and keeps them in one process-wide
 * hash. Both image methods build a key, return the kept picture if there is one, and otherwise
 * draw the shadow, the disc over it and, for a cluster, the count. The hash has no lock, so
 * callers must share one thread.
 */
#include "calendarmap/map/QVAnnotationView.h"

#include <QtCore/QHash>
#include <QtGui/QFont>
#include <QtGui/QFontDatabase>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

namespace {

QHash<QString, QImage>& annotationViewCache()
{
    static QHash<QString, QImage> cache;
    return cache;
}

// A blur of 2 points approximated by rings of falling opacity under the disc.
void annotationViewDrawShadow(QPainter& painter, const QRectF& disc)
{
    // Rings run from widest to narrowest: 2.1 points out at alpha 28, 1.4 at 46, 0.7 at 64. They
    // overlap, so the shadow darkens towards the disc.
    painter.setPen(Qt::NoPen);
    for (int ring = 3; ring >= 1; --ring) {
        painter.setBrush(QColor(0, 0, 0, 28 + (3 - ring) * 18));
        const qreal grow = ring * 0.7;
        painter.drawEllipse(disc.adjusted(-grow, -grow, grow, grow));
    }
}

// The side is in points: 30 at a ratio of 2 gives 60 by 60 pixels. The fill is needed because a
// new QImage holds uninitialised pixels.
QImage annotationViewCanvas(int side, qreal dpr)
{
    QImage image(QSize(side, side) * dpr, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    return image;
}

} // namespace

// The bounds are exclusive: 9 members give a side of 30, 10 give 35, and 60 or more stay at 55.
QVAnnotationView::BadgeMetrics QVAnnotationView::badgeMetrics(qsizetype members)
{
    if (members < 10)
        return {30, 12};
    if (members < 30)
        return {35, 12};
    if (members < 40)
        return {40, 13};
    if (members < 50)
        return {45, 13};
    if (members < 60)
        return {50, 14};
    return {55, 16};
}

QColor QVAnnotationView::defaultPinColour()
{
    return QColor(0xD7, 0x1D, 0x00);
}

void QVAnnotationView::clearCache()
{
    annotationViewCache().clear();
}

QImage QVAnnotationView::pinImage(const QColor& fill, qreal dpr)
{
    const QString key = QStringLiteral("pin-%1-%2").arg(fill.rgba()).arg(dpr);
    auto& cache = annotationViewCache();
    if (const auto it = cache.constFind(key); it != cache.cend())
        return it.value();
    QImage image = annotationViewCanvas(kPinSide, dpr);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset leaves a disc of 30 - 2 * 6 = 18 points, with room around it for the outline and
    // shadow.
    const QRectF disc = QRectF(0, 0, kPinSide, kPinSide).adjusted(kPinInset, kPinInset, -kPinInset, -kPinInset);
    annotationViewDrawShadow(painter, disc);
    painter.setBrush(fill);
    painter.setPen(QPen(Qt::white, 2));
    painter.drawEllipse(disc);
    painter.end();
    cache.insert(key, image);
    return image;
}

QImage QVAnnotationView::clusterImage(qsizetype members, qreal dpr)
{
    // The exact count is in the key because it is painted: 11 and 12 share a size but not a
    // picture.
    const QString key = QStringLiteral("cluster-%1-%2").arg(members).arg(dpr);
    auto& cache = annotationViewCache();
    if (const auto it = cache.constFind(key); it != cache.cend())
        return it.value();
    const BadgeMetrics metrics = badgeMetrics(members);
    QImage image = annotationViewCanvas(metrics.side, dpr);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF badge(0, 0, metrics.side, metrics.side);
    const QRectF disc = badge.adjusted(2, 2, -2, -2);
    annotationViewDrawShadow(painter, disc);
    painter.setBrush(QColor(0x00, 0x7A, 0xFF));
    painter.setPen(QPen(Qt::white, 2));
    painter.drawEllipse(disc);
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(metrics.fontSize);
    font.setWeight(QFont::DemiBold);
    font.setStyleHint(QFont::SansSerif);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(badge, Qt::AlignCenter, QString::number(members));
    painter.end();
    cache.insert(key, image);
    return image;
}

#include "media/MediaStripLayout.h"

#include "utilities/SizeText.h"

#include "foundation/Localization.h"

#include <algorithm>

namespace MediaStripLayout {

Tiles tilesFor(int count, const QSizeF& size, double moreLineHeight)
{
    Tiles result;
    const double w = size.width();
    const double h = size.height();
    const double half = w / 2;
    if (count <= 0)
        return result;
    if (count == 1) {
        result.tiles = {QRectF(0, 0, w, h)};
    } else if (count == 2) {
        result.tiles = {QRectF(0, 0, half, h), QRectF(half, 0, w - half, h)};
    } else if (count == 3) {
        const double middle = h / 2;
        result.tiles = {QRectF(0, 0, half, h), QRectF(half, 0, w - half, middle),
                        QRectF(half, middle, w - half, h - middle)};
    } else {
        const double bottom = count > kMaxTiles ? std::max(0.0, h - moreLineHeight) : h;
        const double middle = bottom / 2;
        result.tiles = {QRectF(0, 0, half, middle), QRectF(half, 0, w - half, middle),
                        QRectF(0, middle, half, bottom - middle),
                        QRectF(half, middle, w - half, bottom - middle)};
        if (count > kMaxTiles)
            result.moreLine = QRectF(0, bottom, w, h - bottom);
    }
    return result;
}

double stripWidth(int count, const std::optional<QSizeF>& firstItemDimensions)
{
    if (count == 1 && firstItemDimensions && !firstItemDimensions->isEmpty()) {
        const QSizeF fitted =
            firstItemDimensions->scaled(QSizeF(kStripWidth, kStripHeight), Qt::KeepAspectRatio);
        if (fitted.width() <= kStripWidth)
            return fitted.width();
    }
    return kStripWidth;
}

std::optional<QSizeF> dimensionsFromText(const QString& text)
{
    const auto size = sizeFromBracedText(text);
    if (!size || size->width() <= 0 || size->height() <= 0)
        return std::nullopt;
    return size;
}

QString textForDimensions(const QSizeF& size)
{
    return QStringLiteral("{%1, %2}").arg(size.width()).arg(size.height());
}

QString moreText(int count)
{
    if (count <= kMaxTiles)
        return {};
    return qv::localized("%ld more...").replace(QStringLiteral("%ld"), QString::number(count - kMaxTiles));
}

Placement placementFor(const QSizeF& pointSize, const QSizeF& pixelSize, int itemCount)
{
    if (pointSize.height() > kStripHeight || pointSize.width() > kStripWidth)
        return itemCount == 1 ? Placement::Fit : Placement::Fill;
    if (pixelSize.width() > pointSize.width() || pixelSize.height() > pointSize.height())
        return Placement::Fit;
    return Placement::Center;
}

QRectF placedRect(Placement placement, const QSizeF& imageSize, const QRectF& bounds)
{
    if (imageSize.isEmpty() || bounds.isEmpty())
        return {};
    QSizeF size = imageSize;
    if (placement == Placement::Fit)
        size = imageSize.scaled(bounds.size(), Qt::KeepAspectRatio);
    else if (placement == Placement::Fill)
        size = imageSize.scaled(bounds.size(), Qt::KeepAspectRatioByExpanding);
    return QRectF(bounds.center() - QPointF(size.width() / 2, size.height() / 2), size);
}

QMap<QString, QString> photoListRects(int count)
{
    const auto rectText = [](double x, double y, double w, double h) {
        return QStringLiteral("{{%1, %2}, {%3, %4}}").arg(x).arg(y).arg(w).arg(h);
    };
    switch (count) {
    case 1:
        return {{QStringLiteral("one"), rectText(0, 0, 500, 300)}};
    case 2:
        return {{QStringLiteral("one"), rectText(0, 0, 250, 300)},
                {QStringLiteral("two"), rectText(250, 0, 250, 300)}};
    case 3:
        return {{QStringLiteral("one"), rectText(0, 0, 250, 300)},
                {QStringLiteral("two"), rectText(250, 0, 250, 150)},
                {QStringLiteral("three"), rectText(250, 150, 250, 150)}};
    case 4:
        return {{QStringLiteral("one"), rectText(0, 0, 250, 150)},
                {QStringLiteral("two"), rectText(250, 0, 250, 150)},
                {QStringLiteral("three"), rectText(0, 150, 250, 150)},
                {QStringLiteral("four"), rectText(250, 150, 250, 150)}};
    default:
        return {};
    }
}

} // namespace MediaStripLayout

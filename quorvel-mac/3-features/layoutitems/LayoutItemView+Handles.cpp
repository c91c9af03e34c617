// The selection outline, the handles and their cursors. Painted by the host after the item,
// never for paper.
#include "layoutitems/LayoutItemView.h"

#include "model/QVLayoutConstants.h"

#include <QtCore/QHash>
#include <QtGui/QImage>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPaintDevice>

#include <cmath>

namespace {

QColor outlineColour()
{
    return QColor::fromRgbF(0.488f, 0.618f, 1.0f, 1.0f);
}

} // namespace

namespace {

void drawHandleOval(QPainter& painter, const QPointF& centre)
{
    const double half = QVSKTGraphicHandleHalfWidth;
    const QRectF square(centre.x() - half, centre.y() - half, 2 * half, 2 * half);
    const QRectF oval = square.adjusted(0.5, 0.5, -0.5, -0.5);
    // Light at the bottom, lighter at the top: readable on white paper and on a dark theme.
    QLinearGradient gradient(oval.bottomLeft(), oval.topLeft());
    gradient.setColorAt(0, QColor::fromRgbF(0.795f, 0.795f, 0.795f));
    gradient.setColorAt(1, Qt::white);
    painter.setBrush(gradient);
    QPen pen(Qt::black, 1);
    pen.setCosmetic(true);
    painter.setPen(pen);
    painter.drawEllipse(oval);
}

// One handle drawn once per zoom and pixel ratio: a drag repaints hundreds of them at every
// pointer step, and a blit costs a fraction of an antialiased gradient oval.
const QImage& handleImageForScale(double scale, double pixelRatio)
{
    static QHash<qint64, QImage> images;
    const qint64 key = qRound64(scale * 1000) * 100000 + qRound64(pixelRatio * 1000);
    auto found = images.find(key);
    if (found != images.end())
        return *found;
    if (images.size() > 32)
        images.clear();
    const double side = 2 * QVSKTGraphicHandleHalfWidth * scale;
    const int pixels = int(std::ceil((side + 2) * pixelRatio));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(pixelRatio);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.translate(1 + side / 2, 1 + side / 2);
        painter.scale(scale, scale);
        drawHandleOval(painter, QPointF(0, 0));
    }
    return *images.insert(key, image);
}

} // namespace

namespace {

// The drawn copy of a handle for the painter's scale, or null where the oval must be drawn
// itself: only an upright, evenly scaled raster target takes the copy (not a rotation, not a
// printer).
const QImage* handleImageForPainter(const QPainter& painter)
{
    const QTransform world = painter.worldTransform();
    QPaintDevice* device = painter.device();
    const bool onScreenRaster = device && (device->devType() == QInternal::Widget ||
                                           device->devType() == QInternal::Image ||
                                           device->devType() == QInternal::Pixmap);
    if (!onScreenRaster || world.type() > QTransform::TxScale || world.m11() <= 0 ||
        !qFuzzyCompare(world.m11(), world.m22()))
        return nullptr;
    return &handleImageForScale(world.m11(), device->devicePixelRatioF());
}

// Blits the copy at each centre, in device pixels; the painter's transform is reset on return.
void blitHandleImages(QPainter& painter, const QImage& image, const QList<QPointF>& centres)
{
    const QTransform world = painter.worldTransform();
    const double half = QVSKTGraphicHandleHalfWidth * world.m11() + 1;
    painter.resetTransform();
    for (const QPointF& centre : centres) {
        const QPointF at = world.map(centre) - QPointF(half, half);
        painter.drawImage(QPointF(std::round(at.x()), std::round(at.y())), image);
    }
}

} // namespace

void LayoutItemView::paintHandle(QPainter& painter, const QPointF& centre)
{
    const QImage* image = handleImageForPainter(painter);
    if (!image) {
        drawHandleOval(painter, centre);
        return;
    }
    painter.save();
    blitHandleImages(painter, *image, {centre});
    painter.restore();
}

void LayoutItemView::paintHandles(QPainter& painter) const
{
    const QRectF r = bounds();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPen outline(outlineColour(), 1);
    outline.setCosmetic(true);
    painter.setPen(outline);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(r);
    const QList<int> shown = handles();
    if (const QImage* image = handleImageForPainter(painter)) {
        // All of them in one state: a drag repaints every selected item's handles at each step.
        QList<QPointF> centres;
        centres.reserve(shown.size());
        for (int handle : shown)
            centres.append(handleCentre(r, handle));
        blitHandleImages(painter, *image, centres);
    } else {
        for (int handle : shown)
            drawHandleOval(painter, handleCentre(r, handle));
    }
    painter.restore();
}

Qt::CursorShape LayoutItemView::cursorForHandle(int handle)
{
    switch (handle) {
    case 1:
    case 8: return Qt::SizeFDiagCursor;
    case 3:
    case 6: return Qt::SizeBDiagCursor;
    case 2:
    case 7: return Qt::SizeVerCursor;
    case 4:
    case 5: return Qt::SizeHorCursor;
    default: return Qt::ArrowCursor;
    }
}

/*
 * Draws a thumbnail scaled into the part of the cell that imageRect sets aside for it.
 * drawWithFrame paints the lines and the accessory image first and hands the reduced frame to
 * drawInteriorWithFrame, which draws nothing for a value that isImageValue refuses.
 */
#include "SGImageCell.h"

#include <QtGui/QPainter>
#include <QtGui/QPixmap>

bool SGImageCell::isImageValue(const QVariant& value)
{
    const int type = value.typeId();
    // A null image has the right type but no pixels, so it counts as no image.
    return (type == QMetaType::QImage && !value.value<QImage>().isNull()) ||
           (type == QMetaType::QPixmap && !value.value<QPixmap>().isNull());
}

QRectF SGImageCell::accessoryRectForImage(const QRectF& frame)
{
    return QRectF(frame.right() - 20.0, frame.top() + 2.0, 16.0, 16.0);
}

QRectF SGImageCell::imageRect(const QRectF& frame)
{
    // A frame 100 by 40 leaves 82 by 37, with 1 free above and 2 below.
    return QRectF(frame.left(), frame.top() + 1.0, frame.width() - 18.0, frame.height() - 3.0);
}

void SGImageCell::drawWithFrame(QPainter* painter, const QRectF& frame, QWidget* view)
{
    drawRightLine(painter, frame, view);
    drawBottomLine(painter, frame, view);
    if (!accessoryButtonImage().isNull())
        drawAccessoryImage(painter, accessoryRectForImage(frame));
    drawInteriorWithFrame(painter, imageRect(frame), view);
}

void SGImageCell::drawInteriorWithFrame(QPainter* painter, const QRectF& frame, QWidget*)
{
    if (!isImageValue(objectValue()) || frame.width() <= 0 || frame.height() <= 0)
        return;
    const QImage image = objectValue().typeId() == QMetaType::QImage
                             ? objectValue().value<QImage>()
                             : objectValue().value<QPixmap>().toImage();
    // Measured in device independent units: an image 200 pixels wide with a pixel ratio of 2
    // counts as 100 wide.
    QSizeF size = image.deviceIndependentSize();
    // In a space of 82 by 37, an image of 400 by 200 becomes 74 by 37. One of 20 by 10 would grow
    // to the same size, so it is put back to 20 by 10 below.
    size.scale(frame.size(), Qt::KeepAspectRatio);
    // Never enlarge a small thumbnail.
    if (size.width() > image.deviceIndependentSize().width())
        size = image.deviceIndependentSize();
    QRectF target(QPointF(), size);
    target.moveCenter(frame.center());
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(target, image);
    painter->restore();
}

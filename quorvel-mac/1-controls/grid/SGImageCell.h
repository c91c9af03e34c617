#pragma once

#include "SGTableGridCell.h"

// A photo thumbnail: the image value scaled to fit, keeping its proportions. The content view
// gives it only image values (QImage or QPixmap); anything else is drawn as nothing.
class SGImageCell : public SGTableGridCell
{
public:
    SGImageCell() = default;

    using SGTableGridCell::drawWithFrame;
    void drawWithFrame(QPainter* painter, const QRectF& frame, QWidget* view) override;
    void drawInteriorWithFrame(QPainter* painter, const QRectF& frame, QWidget* view) override;
    static QRectF accessoryRectForImage(const QRectF& frame);
    static QRectF imageRect(const QRectF& frame);
    // Whether a value is something this cell draws.
    static bool isImageValue(const QVariant& value);
};

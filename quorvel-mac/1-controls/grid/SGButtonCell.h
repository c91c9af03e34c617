#pragma once

#include "SGTableGridCell.h"
#include "SGTableGridEditable.h"

// A check box centred in its cell; the value is a boolean. Changed by the first click.
class SGButtonCell : public SGTableGridCell, public SGTableGridEditable
{
public:
    SGButtonCell() = default;

    bool implementsEditOnFirstClick() const override { return true; }
    bool editOnFirstClick() const override { return true; }

    QColor backgroundColour() const { return m_background; }

    using SGTableGridCell::drawWithFrame;
    void drawWithFrame(QPainter* painter, const QRectF& frame, QWidget* view,
                       const QColor& background) override;
    void drawWithFrame(QPainter* painter, const QRectF& frame, QWidget* view) override;
    // The 16 x 16 square centred in the frame.
    static QRectF centeredButtonRectInCellFrame(const QRectF& frame);
    // 1 when the point (in the frame's coordinates) is on the check box, else 0.
    int hitTest(const QPointF& point, const QRectF& frame, QWidget* view) const override;

private:
    QColor m_background;
};

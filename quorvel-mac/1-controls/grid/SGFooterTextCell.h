#pragma once

#include "SGTableGridCell.h"

// A text cell of the footer row (and, through SGGroupSummaryCell, of group summary rows): the
// text centred vertically, a line on the right edge only.
class SGFooterTextCell : public SGTableGridCell
{
public:
    explicit SGFooterTextCell(const QString& text = {}) : SGTableGridCell(text) {}

    // The text drawn: the value as text (empty for none).
    virtual QString attributedTitle() const { return stringValue(); }

    using SGTableGridCell::drawWithFrame;
    void drawWithFrame(QPainter* painter, const QRectF& frame, QWidget* view) override;
    void drawInteriorWithFrame(QPainter* painter, const QRectF& frame, QWidget* view) override;
    // Where the title goes inside an interior frame, for a title `titleHeight` high.
    static QRectF titleRect(const QRectF& interior, double titleHeight);
};

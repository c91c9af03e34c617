#pragma once

#include "SGFooterTextCell.h"

// The cell of a group summary row: a bottom line always, a right line only after the last
// column drawn, so the row reads as one band.
class SGGroupSummaryCell : public SGFooterTextCell
{
public:
    explicit SGGroupSummaryCell(const QString& text = {}) : SGFooterTextCell(text) {}

    using SGFooterTextCell::drawWithFrame;
    void drawWithFrame(QPainter* painter, const QRectF& frame, QWidget* view) override;
};

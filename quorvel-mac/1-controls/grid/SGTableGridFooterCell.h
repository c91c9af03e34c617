#pragma once

#include "SGPopupButtonCell.h"

// A footer cell drawn as a pick-list cell with a softly shadowed title, light edge strips and an
// optional bottom line.
class SGTableGridFooterCell : public SGPopupButtonCell
{
public:
    SGTableGridFooterCell() = default;

    bool drawBottomLine() const { return m_drawBottomLine; }
    void setDrawBottomLine(bool on) { m_drawBottomLine = on; }
    // 1 draws the selected tint.
    int state() const { return m_state; }
    void setState(int state) { m_state = state; }

    using SGPopupButtonCell::drawWithFrame;
    void drawWithFrame(QPainter* painter, const QRectF& frame, QWidget* view) override;
    void drawMyInteriorWithFrame(QPainter* painter, const QRectF& frame, QWidget* view);

private:
    bool m_drawBottomLine = false;
    int m_state = 0;
};

/*
 * Draws a check box through the widget style, its mark taken from the object value read as a
 * boolean. The overload with a background colour stores the colour and goes on to the base class;
 * the other paints the box and the lines. Drawing and hit testing both start from
 * centeredButtonRectInCellFrame, so a change there moves the box and its clickable area together.
 */
#include "SGButtonCell.h"

#include "SGTableGridGeometry.h"
#include "SGTableGridResources.h"

#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionButton>
#include <QtWidgets/QWidget>

QRectF SGButtonCell::centeredButtonRectInCellFrame(const QRectF& frame)
{
    // A frame 40 wide and 20 high puts the square 12 in and 2 down. In a frame narrower than 16
    // the offset is negative and the square sticks out equally on both sides.
    return QRectF(frame.left() + (frame.width() - 16.0) / 2.0,
                  frame.top() + (frame.height() - 16.0) / 2.0, 16.0, 16.0);
}

void SGButtonCell::drawWithFrame(QPainter* painter, const QRectF& frame, QWidget* view,
                                 const QColor& background)
{
    m_background = background;
    SGTableGridCell::drawWithFrame(painter, frame, view, background);
}

void SGButtonCell::drawWithFrame(QPainter* painter, const QRectF& frame, QWidget* view)
{
    QStyleOptionButton option;
    if (view)
        option.initFrom(view);
    // The style option takes whole pixels, so the square is rounded outwards: edges at 12.5 and
    // 28.5 become 12 and 29.
    option.rect = centeredButtonRectInCellFrame(frame).toAlignedRect();
    // initFrom copies the state of the whole view. Left in, its focus and hover would show on
    // every check box drawn in it.
    option.state &= ~(QStyle::State_HasFocus | QStyle::State_MouseOver);
    option.state |= QStyle::State_Enabled;
    option.state |= objectValue().toBool() ? QStyle::State_On : QStyle::State_Off;
    // Styles outline the box in a shade darker than the window, which vanishes on a dark
    // cell: outline it from the text colour there instead.
    if (SGTableGridResources::isDarkPalette(option.palette))
        option.palette.setColor(QPalette::Window, option.palette.color(QPalette::Text));
    QStyle* style = view ? view->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, painter, view);
    drawRightLine(painter, frame, view);
    drawBottomLine(painter, frame, view);
}

int SGButtonCell::hitTest(const QPointF& point, const QRectF& frame, QWidget*) const
{
    return SGTableGridGeometry::rectContainsPoint(centeredButtonRectInCellFrame(frame), point) ? 1
                                                                                       : 0;
}

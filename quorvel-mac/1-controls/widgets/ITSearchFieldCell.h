#pragma once

#include <QtGui/QPainterPath>
#include <QtWidgets/QLineEdit>

class QPainter;

// A search field without a magnifier: a white field with square left corners and right
// corners rounded by 10 points, a soft inner shadow along its top and a thin grey outline. It
// keeps its clear button, and is white with dark text in light and dark palettes alike.
class ITSearchFieldCell : public QLineEdit
{
    Q_OBJECT
public:
    explicit ITSearchFieldCell(QWidget* parent = nullptr);

    // The field's outline in `bounds`: inset 1 point sideways and 0.5 point vertically.
    static QPainterPath backgroundPath(const QRectF& bounds);
    // Fill, inner shadow and outline, in that order.
    static void drawBackgroundInRect(QPainter& painter, const QRectF& bounds);
    static constexpr double kOutlineWidth = 0.5;

    // The platform's search action clears the field.
    void search() { clear(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

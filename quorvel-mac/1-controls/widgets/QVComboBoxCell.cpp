/*
 * Works out the rectangles of a combo box from its frame, paints the fill, border and baseline
 * guide, and sets the look of the popup's rows. The fill, text and focus rectangles leave a strip
 * on the right free, where the native control drawn beforehand by QVComboBox stays visible. The
 * cell holds drawing values but no widget, so its owner sets them and asks for the repaint.
 */
#include "widgets/QVComboBoxCell.h"

#include "widgets/LayoutDrawingProperties.h"
#include "widgets/QVTextEditFieldCell.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QStyledItemDelegate>

#include <cmath>

namespace {

class RowDelegateComboBoxCell : public QStyledItemDelegate
{
public:
    RowDelegateComboBoxCell(QObject* parent, const QFont& font, bool fixedHeight)
        : QStyledItemDelegate(parent), m_font(font), m_fixedHeight(fixedHeight)
    {}

    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        // The base call applies a font the model may supply, so the row font is set after it, with
        // metrics to match.
        QStyledItemDelegate::initStyleOption(option, index);
        option->font = m_font;
        option->fontMetrics = QFontMetrics(m_font);
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        // itemHeight is given a point size, so the font should be set in points: pointSizeF() is
        // -1 for one set in pixels.
        if (m_fixedHeight)
            size.setHeight(int(std::ceil(QVComboBoxCell::itemHeight(m_font.pointSizeF()))));
        return size;
    }

private:
    QFont m_font;
    bool m_fixedHeight;
};

} // namespace

QRectF QVComboBoxCell::controlRect(const QRectF& frame)
{
    return QRectF(frame.x(), frame.y(), frame.width(), kControlHeight);
}

QRectF QVComboBoxCell::fillRect(const QRectF& frame)
{
    // A 120 by 26 frame gives a fill from x 1 to 99 and y 2.5 to 25.5.
    return QRectF(frame.x() + 1, frame.y() + 2.5, frame.width() - 22, frame.height() - 3);
}

QPainterPath QVComboBoxCell::borderPath(const QRectF& fill, double radius)
{
    // Only the left corners are rounded. With radius 4 the path starts 4 below the top left
    // corner, arcs to 4 right of it, runs round the square right side and arcs back up; a negative
    // radius counts as 0.
    const double r = std::max(0.0, radius);
    const double d = 2 * r;
    QPainterPath path;
    path.moveTo(fill.left(), fill.top() + r);
    path.arcTo(QRectF(fill.left(), fill.top(), d, d), 180, -90);
    path.lineTo(fill.right(), fill.top());
    path.lineTo(fill.right(), fill.bottom());
    path.lineTo(fill.left() + r, fill.bottom());
    path.arcTo(QRectF(fill.left(), fill.bottom() - d, d, d), 270, -90);
    path.closeSubpath();
    return path;
}

QRectF QVComboBoxCell::textRect(const QRectF& frame)
{
    return QRectF(frame.x() + 2, frame.y() + 4, frame.width() - 24, frame.height());
}

QRectF QVComboBoxCell::focusBandRect(const QRectF& bounds)
{
    // Lies half a unit inside fillRect on each side.
    return QRectF(bounds.x() + 1.5, bounds.y() + 3, bounds.width() - 23, bounds.height() - 4);
}

void QVComboBoxCell::drawWithFrame(QPainter& painter, const QRectF& frame,
                                   const QColor& background) const
{
    const QRectF fill = fillRect(frame);
    // Read before the pen is reset below, which loses the caller's colour; the border falls back
    // on it.
    const QColor currentStroke = painter.pen().color();
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(isDrawingFill && theFillColour.isValid() ? theFillColour : background);
    painter.drawRoundedRect(fill, cornerRadius, cornerRadius);
    if (isDrawingStroke) {
        QPen pen = painter.pen();
        pen.setStyle(Qt::SolidLine);
        pen.setColor(borderColour.isValid() ? borderColour : currentStroke);
        pen.setWidthF(theStrokeWidth);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(borderPath(fill, cornerRadius));
    }
    painter.restore();
    if (isDrawingBaseline)
        LayoutDrawingProperties::drawBaselineGuide(painter, frame.width(), baseline);
}

double QVComboBoxCell::computedBaseline(const QFont& font)
{
    // 0 means not set yet. A font whose cell is taller than the control raises the height used.
    if (baseline == 0) {
        const double height =
            std::max(kControlHeight, QVTextEditFieldCell::cellHeightForFont(font));
        baseline = LayoutDrawingProperties::baselineFor(height, -QFontMetricsF(font).descent());
    }
    return baseline;
}

void QVComboBoxCell::installRowLook(QComboBox* comboBox, const QFont& font, bool fixedHeight)
{
    QAbstractItemView* view = comboBox->view();
    view->setFont(font);
    // The view does not own its delegate; being its parent, it still deletes it. A view given to
    // the combo box later would need this call again.
    view->setItemDelegate(new RowDelegateComboBoxCell(view, font, fixedHeight));
}

#pragma once

#include <QtCore/QRectF>
#include <QtWidgets/QStyledItemDelegate>

// An item delegate that shows a colour (the item's display value) as a framed square swatch.
class ColorCell : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit ColorCell(QObject* parent = nullptr);

    // The square of the swatch: the cell inset by 3, as large as fits, centred.
    static QRectF swatchRect(const QRectF& cellFrame);
    // Draws the framed swatch; without a colour the square is black inside its outline.
    static void drawSwatch(QPainter* painter, const QRectF& cellFrame, const QColor& colour);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

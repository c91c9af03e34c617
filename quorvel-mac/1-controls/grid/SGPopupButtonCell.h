#pragma once

#include "SGTableGridCell.h"

#include <QtCore/QStringList>

// A pick-list cell: the value as text with a small up-and-down arrow at the right edge. The
// data source fills `items` with the pick-list values; the content view opens them as a menu.
class SGPopupButtonCell : public SGTableGridCell
{
public:
    explicit SGPopupButtonCell(const QString& text = {});

    // Null: the bundle's "popup-indicator".
    const QImage& arrowImage() const { return m_arrowImage; }
    void setArrowImage(const QImage& image) { m_arrowImage = image; }
    const QStringList& items() const { return m_items; }
    void setItems(const QStringList& items) { m_items = items; }
    // The index of the item whose text equals `title`, or -1.
    qsizetype indexOfItemWithTitle(const QString& title) const { return m_items.indexOf(title); }

    using SGTableGridCell::drawWithFrame;
    void drawWithFrame(QPainter* painter, const QRectF& frame, QWidget* view) override;
    static QRectF arrowRect(const QRectF& frame);
    static QRectF interiorRect(const QRectF& frame);

private:
    QImage m_arrowImage;
    QStringList m_items;
};

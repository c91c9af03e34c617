#pragma once

#include "SGTableGridCell.h"

#include <QtCore/QList>

// A footer pop-up: the column's calculation chosen from a menu. Each item has a title (shown and
// matched against the footer value) and a represented object (written back when chosen). The
// object value is the index of the chosen item, -1 for none.
class SGFooterPopupButtonCell : public SGTableGridCell
{
public:
    struct Item
    {
        QString title;
        QVariant representedObject;
    };

    SGFooterPopupButtonCell() = default;

    const QList<Item>& items() const { return m_items; }
    void setItems(const QList<Item>& items) { m_items = items; }
    void addItem(const QString& title, const QVariant& representedObject)
    {
        m_items.append({title, representedObject});
    }
    // The last item titled `title` (a menu selects the last of equal titles), or -1.
    qsizetype indexOfItemWithTitle(const QString& title) const;
    qsizetype indexOfSelectedItem() const;
    QString titleOfSelectedItem() const;
    bool drawBottomLine() const { return m_drawBottomLine; }
    void setDrawBottomLine(bool on) { m_drawBottomLine = on; }
    // The menu's font; invalid: the view's.
    QFont menuFont() const { return m_menuFont; }
    void setMenuFont(const QFont& font) { m_menuFont = font; }

    QString attributedTitle() const { return titleOfSelectedItem(); }
    using SGTableGridCell::drawWithFrame;
    // Fills all but the bottom line with the background, then draws the pop-up 4 points
    // narrower than the frame.
    void drawWithFrame(QPainter* painter, const QRectF& frame, QWidget* view,
                       const QColor& background) override;
    void drawWithFrame(QPainter* painter, const QRectF& frame, QWidget* view) override;
    // The title, 6 points in from the left, 12 points kept free at the right.
    void drawInteriorWithFrame(QPainter* painter, const QRectF& frame, QWidget* view) override;

private:
    QList<Item> m_items;
    bool m_drawBottomLine = false;
    QFont m_menuFont;
};

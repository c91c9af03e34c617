#pragma once

#include "SGTableGridCell.h"

#include <QtCore/QList>

#include <functional>
#include <utility>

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

    const QList<Item>& items() const
    {
        takePendingItems();
        return m_items;
    }
    void setItems(const QList<Item>& items)
    {
        m_items = items;
        m_pendingItems = nullptr;
    }
    // The whole list of items, when titling them costs a count of the column's records: made
    // only when the items are asked for (a menu opens, or a title is looked for that the items
    // so far lack), not for every paint; it replaces the items so far.
    void setPendingItems(std::function<QList<Item>()> all) { m_pendingItems = std::move(all); }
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
    // The title, 6 points in from the left, ending clear of the pop-up arrow.
    void drawInteriorWithFrame(QPainter* painter, const QRectF& frame, QWidget* view) override;
    // Where the title goes in a pop-up drawn in `frame`: left of the arrow.
    static QRectF titleRect(const QRectF& frame, double titleHeight);
    // The title as it fits in `width`: whole; else its value alone when it reads
    // "Label: value" ("Total: 4977" becomes "4977"); else cut short with an ellipsis.
    static QString fittedTitle(const QString& title, const QFont& font, double width);
    // What a pop-up drawn in a footer of `columnFrame` shows of `title`.
    QString shownTitle(const QString& title, const QRectF& columnFrame) const;

private:
    void takePendingItems() const
    {
        if (const auto all = std::exchange(m_pendingItems, nullptr))
            m_items = all();
    }
    mutable QList<Item> m_items;
    mutable std::function<QList<Item>()> m_pendingItems;
    bool m_drawBottomLine = false;
    QFont m_menuFont;
};

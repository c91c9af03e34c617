#pragma once

#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QImage>
#include <QtCore/QRectF>
#include <QtCore/QString>

class QPainter;
class QWidget;

// Draws one column or row title of the grid's headers. A header view configures the one cell it
// owns (title, state, sort indicator, tag) before each item it draws.
class SGTableGridHeaderCell
{
public:
    SGTableGridHeaderCell() = default;

    Qt::Orientation orientation() const { return m_orientation; }
    void setOrientation(Qt::Orientation o) { m_orientation = o; }
    QString stringValue() const { return m_string; }
    void setStringValue(const QString& s) { m_string = s; }
    // 1 for a selected item, 0 otherwise.
    int state() const { return m_state; }
    void setState(int state) { m_state = state; }
    // Null: no indicator.
    const QImage& sortIndicatorImage() const { return m_sortIndicator; }
    void setSortIndicatorImage(const QImage& image) { m_sortIndicator = image; }
    // Invalid: no tag.
    QColor rowTagColor() const { return m_rowTag; }
    void setRowTagColor(const QColor& colour) { m_rowTag = colour; }
    bool isGroupRow() const { return m_isGroupRow; }
    void setIsGroupRow(bool on) { m_isGroupRow = on; }
    bool isGroupSummaryRow() const { return m_isGroupSummaryRow; }
    void setIsGroupSummaryRow(bool on) { m_isGroupSummaryRow = on; }
    bool hasDefaultCellFont() const { return m_hasDefaultFont; }
    QFont defaultCellFont() const { return m_defaultFont; }
    void setDefaultCellFont(const QFont& font);

    // The title's font: the row header's small system font, the column header's bold font.
    QFont font() const;
    // Background, lines, tag, selection tint, sort indicator, then the title.
    void drawWithFrame(QPainter* painter, const QRectF& frame, QWidget* view);
    void drawInteriorWithFrame(QPainter* painter, const QRectF& frame, QWidget* view);
    // 1 when the point lies in the 16 x 16 sort button at the frame's right end, else 0.
    int hitTest(const QPointF& point, const QRectF& frame) const;
    static QRectF sortButtonRect(const QRectF& frame);
    // Where the sort indicator goes: 6 points in from the right end (the left end in
    // right-to-left layouts), at most 16 points wide.
    static QRectF sortIndicatorRect(const QRectF& frame, const QSizeF& imageSize,
                                    Qt::LayoutDirection direction);

private:
    Qt::Orientation m_orientation = Qt::Horizontal;
    QString m_string;
    int m_state = 0;
    QImage m_sortIndicator;
    QColor m_rowTag;
    bool m_isGroupRow = false;
    bool m_isGroupSummaryRow = false;
    QFont m_defaultFont;
    bool m_hasDefaultFont = false;
};

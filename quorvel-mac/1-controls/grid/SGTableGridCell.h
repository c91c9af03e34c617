#pragma once

#include <QtCore/QRectF>
#include <QtCore/QVariant>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QImage>

#include <memory>

class QPainter;
class QWidget;
class SGTableGridFormatter;

// Draws and hit-tests one kind of grid cell: text and numbers, and the base of the other cells.
//
// A painter helper, not a widget: the data source makes one cell per kind of column and the
// content view configures it (value, formatter, font, colours, accessory image) before each cell
// it draws, so nothing carries over from one cell to the next. Every data cell draws its own
// grid lines along its right and bottom edges, so neighbours share single lines.
class SGTableGridCell
{
public:
    explicit SGTableGridCell(const QString& text = {});
    virtual ~SGTableGridCell();

    const QVariant& objectValue() const { return m_value; }
    void setObjectValue(const QVariant& value) { m_value = value; }
    // The value as text, through the formatter when there is one.
    QString stringValue() const;

    const std::shared_ptr<SGTableGridFormatter>& formatter() const { return m_formatter; }
    void setFormatter(std::shared_ptr<SGTableGridFormatter> formatter);

    bool hasFont() const { return m_hasFont; }
    QFont font() const { return m_font; }
    void setFont(const QFont& font);
    QColor textColour() const { return m_textColour; }
    void setTextColour(const QColor& colour) { m_textColour = colour; }
    Qt::Alignment alignment() const { return m_alignment; }
    void setAlignment(Qt::Alignment alignment) { m_alignment = alignment; }
    // Invalid: the named colour "grid-line" of the view's palette.
    QColor borderColour() const { return m_borderColour; }
    void setBorderColour(const QColor& colour) { m_borderColour = colour; }
    const QImage& accessoryButtonImage() const { return m_accessoryImage; }
    void setAccessoryButtonImage(const QImage& image) { m_accessoryImage = image; }
    bool isGroupRow() const { return m_isGroupRow; }
    void setIsGroupRow(bool on) { m_isGroupRow = on; }
    bool isLastColumn() const { return m_isLastColumn; }
    void setIsLastColumn(bool on) { m_isLastColumn = on; }

    // Fills the frame with the background, sets the text colour, then draws.
    virtual void drawWithFrame(QPainter* painter, const QRectF& frame, QWidget* view,
                               const QColor& background, const QColor& textColour);
    // Fills the frame with the background, then draws (image, rating and check-box cells).
    virtual void drawWithFrame(QPainter* painter, const QRectF& frame, QWidget* view,
                               const QColor& background);
    // Grid lines, accessory image and text.
    virtual void drawWithFrame(QPainter* painter, const QRectF& frame, QWidget* view);
    // The text alone, in the given frame.
    virtual void drawInteriorWithFrame(QPainter* painter, const QRectF& frame, QWidget* view);

    // 1 when the point (in the frame's coordinates) is on the accessory button, else 0.
    virtual int hitTest(const QPointF& point, const QRectF& frame, QWidget* view) const;
    // The 16 x 16 accessory button of a cell frame.
    static QRectF accessoryRect(const QRectF& frame);
    // The frame the text is drawn in.
    QRectF textFrame(const QRectF& frame) const;

protected:
    QColor effectiveBorderColour(QWidget* view) const;
    void drawRightLine(QPainter* painter, const QRectF& frame, QWidget* view) const;
    void drawBottomLine(QPainter* painter, const QRectF& frame, QWidget* view) const;
    void drawAccessoryImage(QPainter* painter, const QRectF& rect) const;
    QFont effectiveFont() const;
    // Text on one line, cut at the tail with an ellipsis when it does not fit.
    void drawText(QPainter* painter, const QRectF& rect, const QString& text) const;

private:
    QVariant m_value;
    std::shared_ptr<SGTableGridFormatter> m_formatter;
    QFont m_font;
    bool m_hasFont = false;
    QColor m_textColour;
    Qt::Alignment m_alignment = Qt::AlignLeft;
    QColor m_borderColour;
    QImage m_accessoryImage;
    bool m_isGroupRow = false;
    bool m_isLastColumn = false;
};

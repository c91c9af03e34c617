/*
 * Paints one grid cell and tells whether a point hits its accessory button. The drawing overloads
 * that take colours fill the background, then pass on to the plain one, which paints the grid
 * lines, the accessory image and last the text. Value, formatter, font, colours and image are
 * state on the cell, so they must be set before drawing. Drawing and hit testing share
 * accessoryRect, which keeps the clickable area on the painted image.
 */
#include "SGTableGridCell.h"

#include "SGTableGridFormatter.h"
#include "SGTableGridGeometry.h"
#include "SGTableGridResources.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

SGTableGridCell::SGTableGridCell(const QString& text)
{
    // Empty text leaves the value invalid, so a formatter gets "no value" instead of an empty
    // string.
    if (!text.isEmpty())
        m_value = text;
}

SGTableGridCell::~SGTableGridCell() = default;

QString SGTableGridCell::stringValue() const
{
    // The formatter comes before the null check: it also receives invalid values and decides what
    // an empty cell shows.
    if (m_formatter)
        return m_formatter->stringForObjectValue(m_value);
    if (!m_value.isValid() || m_value.isNull())
        return {};
    return m_value.toString();
}

void SGTableGridCell::setFormatter(std::shared_ptr<SGTableGridFormatter> formatter)
{
    m_formatter = std::move(formatter);
}

void SGTableGridCell::setFont(const QFont& font)
{
    m_font = font;
    m_hasFont = true;
}

QFont SGTableGridCell::effectiveFont() const
{
    // Looked up on each call, so a cell without its own font follows a change of the application
    // font.
    return m_hasFont ? m_font : QApplication::font();
}

void SGTableGridCell::drawWithFrame(QPainter* painter, const QRectF& frame, QWidget* view,
                                    const QColor& background, const QColor& textColour)
{
    painter->fillRect(frame, background);
    // Stays set after this draw; the overloads without a text colour reuse it.
    m_textColour = textColour;
    drawWithFrame(painter, frame, view);
}

void SGTableGridCell::drawWithFrame(QPainter* painter, const QRectF& frame, QWidget* view,
                                    const QColor& background)
{
    painter->fillRect(frame, background);
    drawWithFrame(painter, frame, view);
}

void SGTableGridCell::drawWithFrame(QPainter* painter, const QRectF& frame, QWidget* view)
{
    drawRightLine(painter, frame, view);
    drawBottomLine(painter, frame, view);
    if (!m_accessoryImage.isNull())
        drawAccessoryImage(painter, accessoryRect(frame));
    drawInteriorWithFrame(painter, textFrame(frame), view);
}

QRectF SGTableGridCell::textFrame(const QRectF& frame) const
{
    QRectF text = frame;
    // Keeps text clear of the image: in a frame from 0 to 100 the text spans 4 to 78 and the image
    // 80 to 96.
    if (!m_accessoryImage.isNull())
        text.setWidth(text.width() - 18.0);
    text.adjust(4.0, 0.0, -4.0, 0.0);
    text.translate(0.0, m_isGroupRow ? -1.0 : 1.0);
    return text;
}

void SGTableGridCell::drawInteriorWithFrame(QPainter* painter, const QRectF& frame, QWidget*)
{
    drawText(painter, frame, stringValue());
}

void SGTableGridCell::drawText(QPainter* painter, const QRectF& rect, const QString& text) const
{
    if (text.isEmpty() || rect.width() <= 0)
        return;
    const QFont font = effectiveFont();
    const QFontMetricsF metrics(font);
    // Measuring lays the whole text out: of a value of megabytes only the start that could
    // fill the cell is measured (no character shown is narrower than a pixel; twice that
    // leaves room for marks that take no width of their own).
    const qsizetype room = qsizetype(rect.width()) * 2 + 16;
    // At width 74.5, room is 74 * 2 + 16 = 164, so 165 units are cut to 164, or to 163 where the
    // last one kept would split a surrogate pair.
    const bool cut = text.size() > room;
    QString line = cut ? text.left(text.at(room - 1).isHighSurrogate() ? room - 1 : room) : text;
    // One line: line ends and tabs would otherwise stretch the row.
    for (QChar& ch : line)
        if (ch == QLatin1Char('\n') || ch == QLatin1Char('\r') || ch == QLatin1Char('\t') ||
            ch == QChar::LineSeparator || ch == QChar::ParagraphSeparator)
            ch = QLatin1Char(' ');
    // elidedText returns a line that fits unchanged, so the ellipsis is added here to show that
    // text was dropped.
    if (cut)
        line += QChar(0x2026);
    const QString shown = !cut && metrics.horizontalAdvance(line) <= rect.width()
                              ? line
                              : metrics.elidedText(line, Qt::ElideRight, rect.width());
    painter->setFont(font);
    painter->setPen(m_textColour.isValid() ? m_textColour : QColor(Qt::black));
    painter->drawText(rect, int(m_alignment | Qt::AlignVCenter) | Qt::TextSingleLine, shown);
}

int SGTableGridCell::hitTest(const QPointF& point, const QRectF& frame, QWidget*) const
{
    // Depends on position alone; an image need not be set for the result to be 1.
    return SGTableGridGeometry::rectContainsPoint(accessoryRect(frame), point) ? 1 : 0;
}

QRectF SGTableGridCell::accessoryRect(const QRectF& frame)
{
    return QRectF(frame.right() - 20.0, frame.top() + 1.0, 16.0, 16.0);
}

QColor SGTableGridCell::effectiveBorderColour(QWidget* view) const
{
    if (m_borderColour.isValid())
        return m_borderColour;
    // Without a view the application palette supplies the line colour.
    return SGTableGridResources::gridLineColour(view ? view->palette() : QApplication::palette());
}

void SGTableGridCell::drawRightLine(QPainter* painter, const QRectF& frame, QWidget* view) const
{
    // Lies inside the frame: one ending at 150 gets its line from 149 to 150, leaving the
    // neighbour's area untouched.
    painter->fillRect(QRectF(frame.right() - 1.0, frame.top(), 1.0, frame.height()),
                      effectiveBorderColour(view));
}

void SGTableGridCell::drawBottomLine(QPainter* painter, const QRectF& frame, QWidget* view) const
{
    painter->fillRect(QRectF(frame.left(), frame.bottom() - 1.0, frame.width(), 1.0),
                      effectiveBorderColour(view));
}

void SGTableGridCell::drawAccessoryImage(QPainter* painter, const QRectF& rect) const
{
    // The text is drawn next with the same painter, so these settings must not outlast the image.
    painter->save();
    painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter->setOpacity(1.0);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(rect, m_accessoryImage);
    painter->restore();
}

#include "recordeditor/LinesView.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>

#include <cmath>

LinesView::LinesView(QWidget* parent)
    : QWidget(parent)
{
}

void LinesView::setLinesViewFont(const std::optional<QFont>& font)
{
    m_linesViewFont = font;
    update();
}

qreal LinesView::lineHeightForFont(const QFont& font)
{
    const QFontMetricsF metrics(font);
    const qreal ascent = std::floor(metrics.ascent() + 0.5);
    const qreal descent = std::floor(metrics.descent() + 0.5);
    const qreal leading = std::floor(std::max<qreal>(metrics.leading(), 0) + 0.5);
    const qreal height = ascent + descent + leading;
    if (leading > 0)
        return height;
    return height + std::floor(0.2 * height + 0.5);
}

qreal LinesView::lineHeight() const
{
    const qreal height = m_linesViewFont ? lineHeightForFont(*m_linesViewFont) : 16;
    return height > 0 ? height : 16;
}

QList<qreal> LinesView::linePositions(qreal height, qreal spacing)
{
    // Drawn as if y grew upwards from the bottom edge (the view's own coordinates on the
    // desktop it was drawn for): from the top edge down while above the bottom, then one just
    // below the top edge. Returned top-down.
    QList<qreal> ys;
    if (spacing <= 0)
        spacing = 16;
    for (qreal y = height; y > 0; y -= spacing)
        ys.append(height - y);
    ys.append(1);
    return ys;
}

void LinesView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, false);
    QPen pen(palette().color(QPalette::WindowText));
    pen.setWidth(1);
    painter.setPen(pen);
    for (const qreal y : linePositions(height(), lineHeight()))
        painter.drawLine(QPointF(0, y), QPointF(width(), y));
}

/*
 * Paints a ruler strip by turning page points into widget pixels with one formula, points * zoom -
 * offset, used for ticks and markers alike. The setters just store state and ask for a repaint;
 * paintEvent works everything out afresh from it.
 */
#include "layout/LayoutRuler.h"

#include <QtGui/QPainter>

#include <cmath>

namespace {
constexpr int kThickness = 18;
}

LayoutRuler::LayoutRuler(Qt::Orientation orientation, QWidget* parent)
    : QWidget(parent), m_orientation(orientation)
{
    setObjectName(orientation == Qt::Horizontal ? QStringLiteral("horizontalRuler")
                                                : QStringLiteral("verticalRuler"));
    if (orientation == Qt::Horizontal)
        setFixedHeight(kThickness);
    else
        setFixedWidth(kThickness);
}

QSize LayoutRuler::sizeHint() const
{
    return m_orientation == Qt::Horizontal ? QSize(200, kThickness) : QSize(kThickness, 200);
}

// Zero, negative and NaN zooms become 1. paintEvent divides by the zoom and relies on it to move
// each tick forward, so a zoom of 0 would keep its loop from ending.
void LayoutRuler::setZoom(double zoom)
{
    m_zoom = zoom > 0 ? zoom : 1;
    update();
}

void LayoutRuler::setOffset(int offset)
{
    if (m_offset == offset)
        return;
    m_offset = offset;
    update();
}

void LayoutRuler::moveRulerline(double from, double to)
{
    if (from >= 0) {
        // Matches by exact value and removes one occurrence, so two edges at the same place keep
        // separate markers: with 10, 50, 10, moving 10 to 12 leaves 50, 10, 12. If `from` is not
        // found, `to` is still added.
        const qsizetype at = m_markers.indexOf(from);
        if (at >= 0)
            m_markers.removeAt(at);
    }
    if (to >= 0)
        m_markers.append(to);
    update();
}

void LayoutRuler::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QPalette& pal = palette();
    painter.fillRect(rect(), pal.color(QPalette::Window));
    const bool horizontal = m_orientation == Qt::Horizontal;
    const int length = horizontal ? width() : height();
    painter.setPen(pal.color(QPalette::Mid));
    if (horizontal)
        painter.drawLine(0, height() - 1, width(), height() - 1);
    else
        painter.drawLine(width() - 1, 0, width() - 1, height());

    QFont font = painter.font();
    font.setPointSizeF(7);
    painter.setFont(font);
    // Ticks every 9 points (an eighth of an inch), labels every 72 (an inch).
    const double step = 9;
    // The last tick at or before the visible start. At zoom 2 and offset 100 ticks are 18 pixels
    // apart, so this is 5, drawn at -10.
    const int first = int(std::floor(m_offset / (step * m_zoom)));
    for (int i = first;; ++i) {
        const double pixel = i * step * m_zoom - m_offset;
        if (pixel > length)
            break;
        // Lengths for whole inches (16 pixels), half inches (8) and the eighths between (4).
        const int tick = i % 8 == 0 ? kThickness - 2 : (i % 4 == 0 ? 8 : 4);
        painter.setPen(pal.color(QPalette::WindowText));
        if (horizontal)
            painter.drawLine(QPointF(pixel, height() - tick), QPointF(pixel, height() - 1));
        else
            painter.drawLine(QPointF(width() - tick, pixel), QPointF(width() - 1, pixel));
        // Ticks left of or above the page's origin, which a negative offset brings into view, get
        // no number.
        if (i % 8 == 0 && i >= 0) {
            const QString label = QString::number(i / 8);
            if (horizontal)
                painter.drawText(QPointF(pixel + 2, 9), label);
            else
                painter.drawText(QPointF(2, pixel + 10), label);
        }
    }
    // Markers come last so that they lie over the ticks. One at 72 points, with zoom 2 and offset
    // 44, lands on pixel 100.
    painter.setPen(QPen(pal.color(QPalette::Highlight), 1));
    for (double marker : m_markers) {
        const double pixel = marker * m_zoom - m_offset;
        if (horizontal)
            painter.drawLine(QPointF(pixel, 0), QPointF(pixel, height()));
        else
            painter.drawLine(QPointF(0, pixel), QPointF(width(), pixel));
    }
}

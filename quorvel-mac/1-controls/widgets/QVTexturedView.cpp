/*
 * Fills a widget with a background colour and, when one is set, tiles a pattern over it.
 */
#include "widgets/QVTexturedView.h"

#include <QtGui/QPaintEvent>
#include <QtGui/QPainter>

QVTexturedView::QVTexturedView(QWidget* parent)
    : QWidget(parent), m_customBackgroundColour(QColor::fromRgbF(0.8f, 0.8f, 0.8f))
{
    // Qt does not erase the background of such a widget, so paintEvent has to fill the exposed
    // area itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void QVTexturedView::setCustomBackgroundColour(const QColor& colour)
{
    m_customBackgroundColour = colour;
    update();
}

void QVTexturedView::setPattern(const QPixmap& pattern)
{
    m_pattern = pattern;
    update();
}

void QVTexturedView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), m_customBackgroundColour);
    if (!m_pattern.isNull())
        painter.drawTiledPixmap(rect(), m_pattern, QPoint(0, 0));
}

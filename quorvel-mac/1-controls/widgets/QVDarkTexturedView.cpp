/*
 * Fills the widget with one settable colour, dark grey at first.
 */
#include "widgets/QVDarkTexturedView.h"

#include <QtGui/QPaintEvent>
#include <QtGui/QPainter>

QVDarkTexturedView::QVDarkTexturedView(QWidget* parent)
    : QWidget(parent), m_customBackgroundColour(QColor::fromRgbF(0.3f, 0.3f, 0.3f))
{
    // Qt no longer erases the background before painting, so paintEvent has to fill the whole
    // exposed area.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void QVDarkTexturedView::setCustomBackgroundColour(const QColor& colour)
{
    m_customBackgroundColour = colour;
    update();
}

void QVDarkTexturedView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), m_customBackgroundColour);
}

/*
 * Draws a one-point horizontal line whose colour depends on the theme flag.
 */
#include "widgets/QVDividerLine.h"

#include <QtGui/QPainter>

QVDividerLine::QVDividerLine(QWidget* parent) : QWidget(parent)
{
    // Fixed height holds the widget to the 1 point of sizeHint, while its width stretches with the
    // layout.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void QVDividerLine::setIsDarkTheme(bool dark)
{
    m_isDarkTheme = dark;
    update();
}

QColor QVDividerLine::lineColour() const
{
    return m_isDarkTheme ? QColor::fromRgbF(0.902f, 0.902f, 0.902f) : QColor(Qt::gray);
}

void QVDividerLine::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(QRectF(0, 0, width(), 1), lineColour());
}

/*
 * Paints the background under a layout's items and announces presses that land on it. The setters
 * only store a value and schedule a repaint, so a change shows at the next paintEvent, which draws
 * the fill first, then the outline, then the oval. A press is posted with the stored controller as
 * its sender, and that controller is held weakly.
 */
#include "layout/QVBorderView.h"

#include "layoutitems/LayoutNotifications.h"

#include "foundation/NotificationCenter.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

QVBorderView::QVBorderView(QWidget* parent)
    : QWidget(parent), m_backgroundColour(QColor::fromRgbF(0.98f, 0.98f, 0.98f, 1.0f))
{
    setObjectName(QStringLiteral("borderView"));
    // Qt no longer erases the widget before painting, so paintEvent must cover the exposed area
    // itself; its fillRect does that first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void QVBorderView::setBackgroundColour(const QColor& colour)
{
    m_backgroundColour = colour;
    update();
}

void QVBorderView::setViewShape(const QString& shape)
{
    m_viewShape = shape;
    update();
}

void QVBorderView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QRectF bounds = rect();
    // The fill's brush starts at the page's top-left, so a patterned fill stays put while the
    // page scrolls.
    QBrush fill(m_backgroundColour);
    fill.setTransform(QTransform::fromTranslate(bounds.left(), bounds.top()));
    painter.fillRect(event->rect(), fill);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(QColor::fromRgbF(0.5f, 0.5f, 0.5f, 0.5f), 2.0));
    painter.setBrush(Qt::NoBrush);
    // The pen is centred on the edge, so one of its 2 points falls outside the widget and is
    // clipped.
    painter.drawRect(bounds);
    if (m_viewShape == u"ellipse") {
        painter.setPen(QPen(QColor::fromRgbF(0.25f, 0.25f, 0.25f, 1.0f), 1.0));
        // Inset by 1 on each side to keep the stroke inside: a 200 by 100 page gets a 198 by 98
        // oval.
        painter.drawEllipse(bounds.adjusted(1, 1, -1, -1));
    }
}

void QVBorderView::mousePressEvent(QMouseEvent* event)
{
    QWidget::mousePressEvent(event);
    // Only this window's canvas listens: a window without a controller tells no one.
    if (m_windowController)
        qv::NotificationCenter::defaultCenter().post(QVLayoutNotifications::clickedOutsideLayoutArea,
                                                     m_windowController.data());
}

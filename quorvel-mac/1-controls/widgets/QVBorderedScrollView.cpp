#include "widgets/QVBorderedScrollView.h"

#include "widgets/QVWidgetNotifications.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QApplication>

QVBorderedScrollView::QVBorderedScrollView(QWidget* parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    // Fill, border and ring are drawn on the scroll view itself, around and behind a
    // see-through viewport, so the document view never covers the ring.
    setViewportMargins(2, 2, 2, 2);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    // Controls on layouts announce focus through the notification; ordinary widgets through
    // Qt. Either way the ring is decided from where focus is now, against the current
    // document view, so a view set after the first paint is followed too.
    qv::NotificationCenter::defaultCenter().addObserver(
        this, QVWidgetNotifications::myControlDidBecomeFirstResponder, nullptr,
        [this](const qv::Notification&) { focusMoved(); });
    connect(qApp, &QApplication::focusChanged, this, [this] { focusMoved(); });
}

QVBorderedScrollView::~QVBorderedScrollView()
{
    qv::NotificationCenter::defaultCenter().removeObserver(this);
}

bool QVBorderedScrollView::textViewHasFocus() const
{
    QWidget* document = widget();
    QWidget* focus = QApplication::focusWidget();
    return document && focus && (focus == document || document->isAncestorOf(focus));
}

void QVBorderedScrollView::focusMoved()
{
    const bool shown = textViewHasFocus();
    if (shown == m_ringShown)
        return;
    m_ringShown = shown;
    update();
}

void QVBorderedScrollView::setBorderColour(const QColor& colour)
{
    m_borderColour = colour;
    update();
}

void QVBorderedScrollView::setFillColour(const QColor& colour)
{
    m_fillColour = colour;
    update();
}

void QVBorderedScrollView::setIsDrawingStroke(bool drawing)
{
    m_isDrawingStroke = drawing;
    update();
}

void QVBorderedScrollView::setIsDrawingFill(bool drawing)
{
    m_isDrawingFill = drawing;
    update();
}

void QVBorderedScrollView::setShowBorders(bool show)
{
    m_showBorders = show;
    update();
}

void QVBorderedScrollView::setStrokeWidth(double width)
{
    m_strokeWidth = width;
    update();
}

void QVBorderedScrollView::setCornerRadius(double radius)
{
    m_cornerRadius = radius;
    update();
}

void QVBorderedScrollView::paintEvent(QPaintEvent*)
{
    // The viewport draws nothing of its own.
}

bool QVBorderedScrollView::event(QEvent* event)
{
    if (event->type() != QEvent::Paint)
        return QScrollArea::event(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    if (m_isDrawingFill)
        painter.fillRect(bounds, m_fillColour.isValid() ? m_fillColour : QColor(Qt::white));
    if (m_showBorders && m_isDrawingStroke) {
        painter.setPen(QPen(m_borderColour.isValid() ? m_borderColour : QColor(Qt::gray),
                            m_strokeWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(bounds.adjusted(1, 1, -1, -1), m_cornerRadius, m_cornerRadius);
    }
    if (textViewHasFocus()) {
        QPainterPath band;
        band.setFillRule(Qt::OddEvenFill);
        band.addRect(bounds);
        band.addRect(bounds.adjusted(2, 2, -2, -2));
        painter.fillPath(band, palette().color(QPalette::Highlight));
    }
    return true;
}

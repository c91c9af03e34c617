/*
 * Sets up the frameless window and moves it by left-button drags: a press either hands the move to
 * the window system or records an offset, which later mouse moves apply until the release clears
 * it.
 */
#include "base/QVUtilityWindow.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QWindow>

QVUtilityWindow::QVUtilityWindow(const QRect& contentRect, Qt::WindowFlags, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    setFocusPolicy(Qt::StrongFocus);
    // The default rectangle is invalid and leaves the geometry to Qt.
    if (contentRect.isValid())
        setGeometry(contentRect);
}

QVUtilityWindow::~QVUtilityWindow() = default;

void QVUtilityWindow::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_dragOffset.reset();
    // The window system moves the window where it can (Wayland allows nothing else); elsewhere
    // the window follows the mouse itself.
    if (!windowHandle() || !windowHandle()->startSystemMove())
        m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
    event->accept();
}

void QVUtilityWindow::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragOffset && (event->buttons() & Qt::LeftButton)) {
        // Pressing at (130, 70) with the corner at (100, 50) stores (30, 20); a move to (200, 90)
        // then puts the corner at (170, 70).
        move(event->globalPosition().toPoint() - *m_dragOffset);
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void QVUtilityWindow::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_dragOffset.reset();
    QWidget::mouseReleaseEvent(event);
}

/*
 * Draws one photo centred in its widget and runs a hover box of tools over it. The box gets an
 * opacity effect and one animation; entering and leaving the view send that animation towards 1 or
 * 0, and a resize places the box again. Painting asks imageRect where the picture goes. Space is
 * passed to the delegate as a Quick Look request with no sender, and without a delegate it does
 * nothing.
 */
#include "media/QVPhotoCellImageView.h"

#include <QtCore/QPropertyAnimation>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QGraphicsOpacityEffect>

QVPhotoCellImageView::QVPhotoCellImageView(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("photoCellImageView"));
    setFocusPolicy(Qt::ClickFocus);
    setAcceptDrops(false);
    setMouseTracking(true);
}

void QVPhotoCellImageView::setImage(const QImage& image)
{
    m_image = image;
    update();
}

void QVPhotoCellImageView::setToolsBox(QWidget* tools)
{
    m_tools = tools;
    // The old animation goes before a new effect is made, since it drives the earlier one. With
    // null tools the view is left without an animation, and fadeTools then only records its
    // target.
    delete m_toolsFade;
    m_toolsFade = nullptr;
    m_toolsOpacity = nullptr;
    if (!tools)
        return;
    // Inside the view, so moving onto a tool does not count as leaving the photo.
    tools->setParent(this);
    m_toolsOpacity = new QGraphicsOpacityEffect(tools);
    m_toolsOpacity->setOpacity(0.0);
    tools->setGraphicsEffect(m_toolsOpacity);
    m_toolsFade = new QPropertyAnimation(m_toolsOpacity, "opacity", this);
    m_toolsFade->setDuration(150);
    m_toolsTarget = 0.0;
    tools->show();
    placeTools();
}

void QVPhotoCellImageView::placeTools()
{
    if (!m_tools)
        return;
    // Never larger than the view. A hint of 120 by 30 in a view of 200 by 150 lands at x 40, y
    // 116, which leaves 4 below it.
    const QSize size = m_tools->sizeHint().boundedTo(this->size());
    m_tools->setGeometry((width() - size.width()) / 2, height() - size.height() - 4, size.width(), size.height());
    m_tools->raise();
}

void QVPhotoCellImageView::fadeTools(double opacity)
{
    m_toolsTarget = opacity;
    if (!m_toolsFade)
        return;
    m_toolsFade->stop();
    // Starts from the opacity reached so far: leaving while a fade in stands at 0.4 runs from 0.4
    // to 0, without a jump.
    m_toolsFade->setStartValue(m_toolsOpacity->opacity());
    m_toolsFade->setEndValue(opacity);
    m_toolsFade->start();
}

void QVPhotoCellImageView::didTapQuickLook(QWidget* sender)
{
    if (m_delegate)
        m_delegate->didTapQuickLook(sender);
}

QRect QVPhotoCellImageView::imageRect() const
{
    if (m_image.isNull())
        return {};
    const QSize available = rect().size();
    // Measured in logical pixels: 400 by 400 at a ratio of 2 counts as 200 by 200. In a view of
    // 100 by 60 that shrinks to 60 by 60, drawn at x 20, y 0.
    QSize shown = m_image.size() / m_image.devicePixelRatio();
    if (shown.width() > available.width() || shown.height() > available.height())
        shown = shown.scaled(available, Qt::KeepAspectRatio);
    return QRect(QPoint((available.width() - shown.width()) / 2, (available.height() - shown.height()) / 2), shown);
}

void QVPhotoCellImageView::paintEvent(QPaintEvent*)
{
    if (m_image.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(imageRect(), m_image);
}

void QVPhotoCellImageView::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    fadeTools(1.0);
}

void QVPhotoCellImageView::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    fadeTools(0.0);
}

void QVPhotoCellImageView::mousePressEvent(QMouseEvent* event)
{
    QWidget::mousePressEvent(event);
    setFocus(Qt::MouseFocusReason);
}

void QVPhotoCellImageView::keyPressEvent(QKeyEvent* event)
{
    if (event->text() == QStringLiteral(" ")) {
        didTapQuickLook(nullptr);
        return;
    }
    QWidget::keyPressEvent(event);
}

void QVPhotoCellImageView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeTools();
}

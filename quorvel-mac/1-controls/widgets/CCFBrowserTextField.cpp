/*
 * Puts an image button inside the right end of a line edit and keeps it there. Static geometry
 * functions work out the place from the field's rectangle and the image size, and the field
 * applies the result when it is built and on each resize. A click runs the handler stored in the
 * button, which the field passes on from its owner.
 */
#include "widgets/CCFBrowserTextField.h"

#include "foundation/Bundle.h"

#include <QtCore/QChildEvent>
#include <QtCore/QDebug>
#include <QtGui/QPainter>

#include <cmath>

QRectF CCFBrowserTextFieldCell::rectForBrowserFrame(const QRectF& frame, const QSizeF& imageSize)
{
    // A 16 by 16 image in a 100 by 21 frame at the origin lands at x = 100 - 16 - 2 = 82 and y =
    // floor(2.5) + 1 = 3; the floor drops the half point an odd height difference leaves.
    return {frame.x() + frame.width() - imageSize.width() - 2,
            frame.y() + std::floor((frame.height() - imageSize.height()) * 0.5) + 1,
            imageSize.width(), imageSize.height()};
}

QRectF CCFBrowserTextFieldCell::titleRectForBounds(const QRectF& bounds, const QSizeF& imageSize)
{
    return bounds.adjusted(0, 0, -imageSize.width(), 0);
}

CCFBrowserTextFieldButton::CCFBrowserTextFieldButton(QWidget* parent) : QToolButton(parent)
{
    setAutoRaise(true);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setFocusPolicy(Qt::NoFocus);
    // Without its own cursor the button would show the text cursor inherited from the line edit.
    setCursor(Qt::ArrowCursor);
    const QSizeF size = browserImageSize();
    setIcon(QIcon(QPixmap::fromImage(browserImage())));
    setIconSize(size.toSize());
    setStyleSheet(
        QStringLiteral("QToolButton { border: none; padding: 0; background: transparent; }"));
    connect(this, &QToolButton::clicked, this, &CCFBrowserTextFieldButton::handleAction);
}

const QImage& CCFBrowserTextFieldButton::browserImage()
{
    // The lambda runs on the first call only; the static keeps the image alive, so the returned
    // reference stays valid.
    static const QImage image = [] {
        QImage bundled = qv::Bundle::imageNamed(QStringLiteral("HappyFace"));
        if (!bundled.isNull())
            return bundled;
        // A round button with three dots: "choose…".
        QImage drawn(32, 32, QImage::Format_ARGB32_Premultiplied);
        // 32 pixels at ratio 2 make 16 by 16 points, the units of all drawing below: the disc
        // spans 1 to 15 and the dots sit at x = 4.5, 8 and 11.5.
        drawn.setDevicePixelRatio(2);
        drawn.fill(Qt::transparent);
        QPainter painter(&drawn);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(128, 128, 128));
        painter.drawEllipse(QRectF(1, 1, 14, 14));
        painter.setBrush(Qt::white);
        for (int i = 0; i < 3; ++i)
            painter.drawEllipse(QPointF(4.5 + i * 3.5, 8), 1.1, 1.1);
        return drawn;
    }();
    return image;
}

QSizeF CCFBrowserTextFieldButton::browserImageSize()
{
    return browserImage().deviceIndependentSize();
}

void CCFBrowserTextFieldButton::setFrame(const QRect& frame, ActionHandler handler)
{
    setGeometry(frame);
    m_handler = std::move(handler);
}

void CCFBrowserTextFieldButton::handleAction()
{
    // Calling an empty std::function would throw, so a button without a handler ignores the click.
    if (m_handler)
        m_handler();
}

CCFBrowserTextField::CCFBrowserTextField(QWidget* parent) : QLineEdit(parent)
{
    setUp();
}

void CCFBrowserTextField::setUp()
{
    if (m_button)
        return;
    m_button = new CCFBrowserTextFieldButton(this);
    const QSizeF image = CCFBrowserTextFieldButton::browserImageSize();
    // Keeps typed text out of the image's width on the right; rounding up covers a fractional
    // width.
    setTextMargins(0, 0, int(std::ceil(image.width())), 0);
    // This handler only logs, and stands until setActionBlock replaces it.
    m_button->setFrame(CCFBrowserTextFieldCell::rectForBrowserFrame(QRectF(rect()), image).toRect(),
                       [] { qInfo().noquote() << QStringLiteral("pushed"); });
    m_button->setEnabled(isEditable());
    m_button->show();
}

void CCFBrowserTextField::setActionBlock(CCFBrowserTextFieldButton::ActionHandler block)
{
    m_button->setActionHandler(std::move(block));
}

void CCFBrowserTextField::setEditable(bool editable)
{
    // The read-only flag and the button's state have to change together, which is why editability
    // goes through here.
    setReadOnly(!editable);
    m_button->setEnabled(editable);
}

void CCFBrowserTextField::placeButton()
{
    m_button->setGeometry(CCFBrowserTextFieldCell::rectForBrowserFrame(
                              QRectF(rect()), CCFBrowserTextFieldButton::browserImageSize())
                              .toRect());
}

void CCFBrowserTextField::resizeEvent(QResizeEvent* event)
{
    QLineEdit::resizeEvent(event);
    placeButton();
}

void CCFBrowserTextField::childEvent(QChildEvent* event)
{
    QLineEdit::childEvent(event);
    // The button stays the frontmost child: raised when a child is added, and again when the
    // child is polished, by which time it is fully made.
    const bool added =
        event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildPolished;
    // m_button is still null while the button itself is being constructed, because its own
    // ChildAdded event arrives before the assignment in setUp.
    if (added && m_button && event->child() != m_button)
        m_button->raise();
}

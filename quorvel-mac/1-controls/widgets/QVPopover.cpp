/*
 * Shows a popup frame beside an anchor and tracks which popovers are open. showRelativeToRect()
 * turns the anchor rectangle into global coordinates, lets placement() choose the position, lists
 * the popover as open and shows it. Every way of closing ends in hideEvent(), which takes it off
 * the list and emits closed() once per showing. Set the content and its size before showing,
 * because the placement uses the size the popover has at that moment.
 */
#include "widgets/QVPopover.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace {

// Shared by all popovers, in the order they were shown. The guarded pointers do not own them.
QList<QPointer<QVPopover>>& openPopoversList()
{
    static QList<QPointer<QVPopover>> popovers;
    return popovers;
}

constexpr int kPopoverGap = 2;

} // namespace

QVPopover::QVPopover(QWidget* parent) : QFrame(parent, Qt::Popup)
{
    setFrameShape(QFrame::StyledPanel);
    // Closing only hides the popover, so the same one can be shown again.
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
}

QVPopover::~QVPopover()
{
    openPopoversList().removeAll(QPointer<QVPopover>(this));
}

void QVPopover::setContentWidget(QWidget* content)
{
    if (m_content == content)
        return;
    // Deletion waits for the event loop, so the old content may itself be what triggered the
    // change.
    if (m_content)
        m_content->deleteLater();
    m_content = content;
    if (content) {
        content->setParent(this);
        layout()->addWidget(content);
    }
}

void QVPopover::setContentSize(const QSize& size)
{
    const QMargins m = layout()->contentsMargins();
    // The frame is drawn on both sides: content 200 wide with margins of 8 and a frame of 1 gives
    // 200 + 16 + 2 = 218.
    const int frame = 2 * frameWidth();
    resize(size.width() + m.left() + m.right() + frame, size.height() + m.top() + m.bottom() + frame);
}

QPoint QVPopover::placement(const QRect& anchorRect, const QSize& size, Qt::Edge edge,
                            Qt::LayoutDirection direction, const QRect& available)
{
    if (direction == Qt::RightToLeft) {
        if (edge == Qt::RightEdge)
            edge = Qt::LeftEdge;
        else if (edge == Qt::LeftEdge)
            edge = Qt::RightEdge;
    }
    // With an anchor spanning x 100 to 149 and a popover 80 wide, the right edge gives x 152 and
    // the left edge x 18.
    QPoint at;
    switch (edge) {
    case Qt::RightEdge:
        at = {anchorRect.right() + 1 + kPopoverGap, anchorRect.top()};
        break;
    case Qt::LeftEdge:
        at = {anchorRect.left() - kPopoverGap - size.width(), anchorRect.top()};
        break;
    case Qt::TopEdge:
        at = {anchorRect.left(), anchorRect.top() - kPopoverGap - size.height()};
        break;
    case Qt::BottomEdge:
        at = {anchorRect.left(), anchorRect.bottom() + 1 + kPopoverGap};
        break;
    }
    // Without an anchor the screen area is invalid and the position stays as computed.
    if (available.isValid()) {
        // No room on the asked side: the other side, then clamped onto the screen.
        if (edge == Qt::RightEdge && at.x() + size.width() > available.right())
            at.setX(anchorRect.left() - kPopoverGap - size.width());
        else if (edge == Qt::LeftEdge && at.x() < available.left())
            at.setX(anchorRect.right() + 1 + kPopoverGap);
        // std::clamp needs its upper bound to be no less than the lower one. The max ensures that
        // for a popover larger than the screen, which then starts at the screen's left or top.
        at.setX(std::clamp(at.x(), available.left(),
                           std::max(available.left(), available.right() - size.width() + 1)));
        at.setY(std::clamp(at.y(), available.top(),
                           std::max(available.top(), available.bottom() - size.height() + 1)));
    }
    return at;
}

void QVPopover::showRelativeToRect(const QRect& rect, QWidget* anchor, Qt::Edge edge)
{
    m_anchor = anchor;
    m_closedSent = false;
    QRect local = rect.isValid() && !rect.isEmpty() ? rect : (anchor ? anchor->rect() : QRect());
    QRect global = local;
    Qt::LayoutDirection direction = QApplication::layoutDirection();
    QRect available;
    if (anchor) {
        global.moveTopLeft(anchor->mapToGlobal(local.topLeft()));
        direction = anchor->layoutDirection();
        if (QScreen* screen = anchor->screen())
            available = screen->availableGeometry();
    }
    m_anchorRect = global;
    m_placedEdge = direction == Qt::RightToLeft && edge == Qt::RightEdge  ? Qt::LeftEdge
                   : direction == Qt::RightToLeft && edge == Qt::LeftEdge ? Qt::RightEdge
                                                                          : edge;
    if (anchor)
        setLayoutDirection(direction);
    // Takes the edge as asked, not m_placedEdge: placement() mirrors it itself, and a second
    // mirroring would undo the first.
    move(placement(global, size(), edge, direction, available));
    openPopoversList().removeAll(QPointer<QVPopover>());
    openPopoversList().append(this);
    show();
    if (m_content)
        m_content->setFocus(Qt::PopupFocusReason);
}

QVPopover* QVPopover::openPopoverFor(const QWidget* anchor)
{
    // Searched from the end, so the latest one shown wins.
    for (auto it = openPopoversList().crbegin(); it != openPopoversList().crend(); ++it)
        if (*it && (*it)->isVisible() && (*it)->m_anchor == anchor)
            return *it;
    return nullptr;
}

void QVPopover::mousePressEvent(QMouseEvent* event)
{
    // A press outside closes the popover; on its anchor the press must not reach the anchor
    // too, or the anchor would open the popover again at once.
    if (!rect().contains(event->position().toPoint()) && m_anchor) {
        const QPoint global = event->globalPosition().toPoint();
        const QRect anchorArea(m_anchor->mapToGlobal(QPoint(0, 0)), m_anchor->size());
        // Tells Qt not to replay this press to the widget below once the popup has closed. It has
        // to be set before the base class handles the press, since that is what closes the popup.
        if (anchorArea.contains(global) || m_anchorRect.contains(global))
            setAttribute(Qt::WA_NoMouseReplay);
    }
    QFrame::mousePressEvent(event);
}

void QVPopover::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QFrame::keyPressEvent(event);
}

void QVPopover::hideEvent(QHideEvent* event)
{
    QFrame::hideEvent(event);
    openPopoversList().removeAll(QPointer<QVPopover>(this));
    // showRelativeToRect() clears the flag. The signal goes out last, when the popover is already
    // off the open list.
    if (!m_closedSent) {
        m_closedSent = true;
        emit closed();
    }
}

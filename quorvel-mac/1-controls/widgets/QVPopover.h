#pragma once

#include <QtCore/QPointer>
#include <QtCore/QRect>
#include <QtWidgets/QFrame>

// A transient panel shown beside a control: it floats above the window, closes when the user
// clicks anywhere else or presses Escape, and says so with `closed`. It is placed beside a
// rectangle of its anchor on the edge asked for; in a right-to-left layout the left and right
// edges swap. A second press on its anchor closes it rather than opening it again.
class QVPopover : public QFrame
{
    Q_OBJECT
public:
    explicit QVPopover(QWidget* parent = nullptr);
    ~QVPopover() override;

    // The content, laid to fill the popover; the popover takes it over.
    void setContentWidget(QWidget* content);
    QWidget* contentWidget() const { return m_content; }
    void setContentSize(const QSize& size);

    // Shows the popover beside `rect` (in `anchor`'s coordinates; empty means the anchor's
    // bounds) on `edge`, kept on the anchor's screen.
    void showRelativeToRect(const QRect& rect, QWidget* anchor, Qt::Edge edge);
    QWidget* anchor() const { return m_anchor; }
    // The edge it was placed on once mirrored for the layout direction.
    Qt::Edge placedEdge() const { return m_placedEdge; }
    // Where the popover goes for a rectangle in global coordinates (widget-free).
    static QPoint placement(const QRect& anchorRect, const QSize& size, Qt::Edge edge,
                            Qt::LayoutDirection direction, const QRect& available);

    // The popover most recently shown for `anchor` that is still open, if any.
    static QVPopover* openPopoverFor(const QWidget* anchor);

signals:
    void closed();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPointer<QWidget> m_content;
    QPointer<QWidget> m_anchor;
    QRect m_anchorRect;
    Qt::Edge m_placedEdge = Qt::RightEdge;
    bool m_closedSent = false;
};

#pragma once

#include <QtCore/QPointF>
#include <QtWidgets/QWidget>

#include <optional>

// A borderless, see-through window that stays above normal and floating windows (palettes and
// overlays): it still takes keyboard focus, and dragging anywhere in it moves it.
class QVUtilityWindow : public QWidget
{
    Q_OBJECT
public:
    // Whatever window `style` is asked for, the window has no frame or title bar.
    explicit QVUtilityWindow(const QRect& contentRect = {}, Qt::WindowFlags style = {},
                             QWidget* parent = nullptr);
    ~QVUtilityWindow() override;

    // A borderless window can still be the one that takes keyboard input.
    bool canBecomeKeyWindow() const { return true; }
    bool isMovableByWindowBackground() const { return true; }

    // A point kept for the window's owner; the window does not read it itself.
    QPointF initialLocation() const { return m_initialLocation; }
    void setInitialLocation(const QPointF& location) { m_initialLocation = location; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPointF m_initialLocation;
    // Where a drag grabbed the window, relative to its top-left corner, when the window system
    // cannot move it for us; unset otherwise.
    std::optional<QPoint> m_dragOffset;
};

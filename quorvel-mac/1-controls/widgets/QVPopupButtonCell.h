#pragma once

#include <QtCore/QPointF>
#include <QtCore/QRectF>

class QVPopupButtonDelegate;

// The pop-up of a list row, drawn by the row's delegate. It asks the same question as
// QVPopupButton, but a row that says no still opens from the arrow at its right end.
class QVPopupButtonCell
{
public:
    static constexpr double arrowAreaWidth = 30;

    QVPopupButtonDelegate* delegate() const { return m_delegate; }
    void setDelegate(QVPopupButtonDelegate* delegate) { m_delegate = delegate; }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }

    // Whether a press at `point` (in the frame's coordinates) opens the pop-up of a cell
    // drawn in `cellFrame`. `sender` is handed to the delegate.
    bool hitTest(QPointF point, const QRectF& cellFrame, void* sender = nullptr) const;
    // Where the cell draws: one point higher than its frame.
    static QRectF drawingFrame(const QRectF& cellFrame) { return cellFrame.translated(0, -1); }

private:
    QVPopupButtonDelegate* m_delegate = nullptr;
    bool m_enabled = true;
};

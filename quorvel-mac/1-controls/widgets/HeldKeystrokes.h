#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <memory>
#include <vector>

class QKeyEvent;
class QWidget;

// Keys typed into a window while the field they are meant for is not focused yet (a view
// that focuses its first field once it has settled). From its making until `release`, the
// typed keys (those without Control, Alt or Meta, which stay commands) sent to any widget of
// the window are held, in order; `release` hands them to the widget that has the focus then,
// as if typed now, so none is dropped or lands in a field the user did not mean. Held keys
// are released by themselves after `longest` milliseconds, should nobody release them, and at
// once when the user clicks in the window or moves the focus as a user does (a click, Tab).
class HeldKeystrokes : public QObject
{
    Q_OBJECT
public:
    // Holds the keys of `window`'s top-level window; the holder lives as long as that window
    // at most, and deletes itself once released.
    static QPointer<HeldKeystrokes> hold(QWidget* window, int longest = 3000);
    ~HeldKeystrokes() override;

    // Replays the held keys to the focused widget of the window (the window itself when none
    // is focused), stops holding and deletes the holder later.
    void release();

    qsizetype heldCount() const { return qsizetype(m_held.size()); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit HeldKeystrokes(QWidget* window);

    QPointer<QWidget> m_window;
    std::vector<std::unique_ptr<QKeyEvent>> m_held;
    bool m_released = false;
};

#pragma once

#include <QtWidgets/QWidget>

#include <functional>

// The note editor's window: titled, closable, minimisable and resizable, not opaque (its
// background is the window colour a little see-through; the text area is solid). It may become
// the key and the main window. Whether a close goes ahead is asked first; the one that does is
// announced before the window goes.
class NoteWindow : public QWidget
{
    Q_OBJECT
public:
    // A top-level window that stays above `opener`'s window (null: a free window).
    explicit NoteWindow(QWidget* opener = nullptr);

    // Asked before each close; false keeps the window open. None: it closes.
    void setShouldClose(std::function<bool()> shouldClose) { m_shouldClose = std::move(shouldClose); }
    // Told once a close was let through, before the window hides.
    void setWillClose(std::function<void()> willClose) { m_willClose = std::move(willClose); }

protected:
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<bool()> m_shouldClose;
    std::function<void()> m_willClose;
};

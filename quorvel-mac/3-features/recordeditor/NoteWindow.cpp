/*
 * Asks one callback whether the window may close, tells another once it may, and paints a partly
 * see-through background.
 */
#include "recordeditor/NoteWindow.h"

#include <QtGui/QCloseEvent>
#include <QtGui/QPainter>

NoteWindow::NoteWindow(QWidget* opener)
    : QWidget(opener ? opener->window() : nullptr,
              Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                  Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                  Qt::WindowCloseButtonHint)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setObjectName(QStringLiteral("NoteWindow"));
}

void NoteWindow::closeEvent(QCloseEvent* event)
{
    if (m_shouldClose && !m_shouldClose()) {
        event->ignore();
        return;
    }
    if (m_willClose) {
        // Emptied before the call, so a second close, even one made inside the callback, does not
        // announce again.
        const auto willClose = std::move(m_willClose);
        m_willClose = nullptr;
        willClose();
    }
    event->accept();
}

void NoteWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QColor background = palette().color(QPalette::Window);
    // 235 of 255 is about 92% opaque; what lies behind shows through only with
    // WA_TranslucentBackground set.
    background.setAlpha(235);
    painter.fillRect(rect(), background);
}

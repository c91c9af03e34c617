#include "base/QVWindowController.h"

#include "base/QVWindowControllerRegistry.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>

QVWindowController::QVWindowController(QObject* parent) : QObject(parent) {}

QVWindowController::~QVWindowController()
{
    QVWindowControllerRegistry::unregisterController(this);
    if (m_window)
        m_window->setWindowResponder(nullptr);
}

QVWindow* QVWindowController::window()
{
    if (!m_window) {
        m_window.reset(makeWindow());
        m_window->setWindowResponder(this);
        QVWindowControllerRegistry::registerController(this, m_window.get());
        connect(m_window.get(), &QVWindow::windowWillClose, this,
                [this] { windowWillClose(); });
        connect(m_window.get(), &QVWindow::windowDidBecomeKey, this,
                [this] { windowDidBecomeKey(); });
        windowDidLoad();
    }
    return m_window.get();
}

QVWindow* QVWindowController::makeWindow()
{
    return new QVWindow;
}

void QVWindowController::showWindow()
{
    QVWindow* w = window();
    const bool wasVisible = w->isVisible();
    w->show();
    // Each child shown posts its first repaint for later. Delivered after the window's first
    // paint, they would paint the whole window a second time; delivered now, they only mark
    // what the first paint covers anyway.
    if (!wasVisible)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateLater);
    w->raise();
    w->activateWindow();
}

void QVWindowController::close()
{
    if (m_window)
        m_window->close();
}

bool QVWindowController::validateCommand(const QString& id, CommandState& state)
{
    if (id == QVCommands::performClose) {
        state.enabled = m_window && m_window->isVisible();
        return true;
    }
    return false;
}

bool QVWindowController::performCommand(const QString& id)
{
    if (id == QVCommands::performClose) {
        close();
        return true;
    }
    return false;
}

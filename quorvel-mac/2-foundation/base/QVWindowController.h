#pragma once

#include "base/QVResponder.h"
#include "base/QVWindow.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <memory>

// Owns one top-level QVWindow and stands after its widgets in the responder chain. The
// window is made on first use by makeWindow(), then windowDidLoad() runs once.
class QVWindowController : public QObject, public QVResponder
{
    Q_OBJECT
public:
    explicit QVWindowController(QObject* parent = nullptr);
    ~QVWindowController() override;

    QVWindow* window();
    bool isWindowLoaded() const { return bool(m_window); }
    void showWindow();
    // Closes the window as the user would (windowWillClose runs).
    void close();

    bool validateCommand(const QString& id, CommandState& state) override;
    bool performCommand(const QString& id) override;

protected:
    virtual QVWindow* makeWindow();
    virtual void windowDidLoad() {}
    virtual void windowWillClose() {}
    virtual void windowDidBecomeKey() {}

private:
    std::unique_ptr<QVWindow> m_window;
};

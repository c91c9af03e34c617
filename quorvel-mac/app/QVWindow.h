#pragma once

#include "app/QVResponder.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtWidgets/QMainWindow>

class QAction;
class QMenu;

// The base of the program's top-level windows. Builds its menu bar from the command registry;
// every command goes through the window's responder chain, which is validated before a menu
// opens and before a shortcut fires, so a command is never performed while disabled.
class QVWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit QVWindow(QWidget* parent = nullptr);
    ~QVWindow() override;

    // The window controller that continues the chain after the window's widgets.
    void setWindowResponder(QVResponder* responder) { m_windowResponder = responder; }
    QVResponder* windowResponder() const { return m_windowResponder; }

    QList<QVResponder*> responderChain() const;
    // Brings every command's action up to date with the chain.
    void validateCommands();
    // Validates and performs `id` as its menu item would.
    bool performCommand(const QString& id);
    QAction* actionForCommand(const QString& id) const { return m_actions.value(id); }

signals:
    void windowDidBecomeKey();
    // The user or the program closes the window; emitted once, before it hides.
    void windowWillClose();

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMenus();
    void addRecentDocumentsMenu(QMenu* parent);
    void validateAction(const QString& id, QAction* action, const QList<QVResponder*>& chain);

    QVResponder* m_windowResponder = nullptr;
    QHash<QString, QAction*> m_actions;
    QHash<QString, QString> m_registeredTitles;
    bool m_closing = false;
};

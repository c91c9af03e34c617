#pragma once

#include "base/QVResponder.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtWidgets/QMainWindow>

class QAction;
class QKeyEvent;
class QMenu;

// The base of the program's top-level windows. Builds its menu bar from the command registry;
// every command goes through the window's responder chain, which is validated before a menu
// opens and, for the commands a key may be the shortcut of, before the key reaches the focus,
// so a command is never performed while disabled.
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
    // Validates and performs `id` as its menu item of that tag would.
    bool performCommand(const QString& id, int tag = 0);
    // The top-level menu of a registry menu title (without its mnemonic); null when none.
    QMenu* menuNamed(const QString& title) const;
    QAction* actionForCommand(const QString& id, int tag = 0) const
    {
        return m_actions.value(actionKey(id, tag));
    }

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
    void validateAction(const QString& key, QAction* action, const QList<QVResponder*>& chain);
    // Before a key reaches the focus: the commands the key may be the shortcut of.
    void validateCommandsForKey(const QKeyEvent& key);
    // Items of one command with different tags each have their own action.
    static QString actionKey(const QString& id, int tag)
    {
        return tag ? id + u'#' + QString::number(tag) : id;
    }

    QVResponder* m_windowResponder = nullptr;
    struct ActionCommand
    {
        QString id;
        int tag = 0;
        QString title;
    };
    QHash<QString, QMenu*> m_topMenus;         // by registry menu title
    QHash<QString, QAction*> m_actions;        // by actionKey
    QHash<QString, ActionCommand> m_commands;  // by actionKey
    bool m_closing = false;
};

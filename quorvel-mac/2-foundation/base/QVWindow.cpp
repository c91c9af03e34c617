#include "base/QVWindow.h"

#include "base/CommandRegistry.h"
#include "base/QVDocumentController.h"
#include "base/WindowsMenu.h"
#include "foundation/Localization.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <QtGui/QAction>
#include <QtGui/QCloseEvent>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>

QVWindow::QVWindow(QWidget* parent) : QMainWindow(parent)
{
    setAttribute(Qt::WA_DeleteOnClose, false);
    buildMenus();
    WindowsMenu::addWindow(this);
    // Shortcuts are matched before the focus widget sees the key: validate on the override
    // query Qt sends first, so the action's enabled state is current when the match happens.
    qApp->installEventFilter(this);
}

QVWindow::~QVWindow() = default;

void QVWindow::buildMenus()
{
    auto& registry = CommandRegistry::shared();
    const QStringList menuTitles = registry.menus();
    const QStringList shownTitles = CommandRegistry::titlesWithMnemonics(menuTitles);
    for (qsizetype index = 0; index < menuTitles.size(); ++index) {
        const QString& menuTitle = menuTitles.at(index);
        QMenu* top = menuBar()->addMenu(shownTitles.at(index));
        m_topMenus.insert(menuTitle, top);
        QHash<QString, QMenu*> submenus;
        for (const CommandInfo& info : registry.commandsInMenu(menuTitle)) {
            QMenu* menu = top;
            if (!info.submenu.isEmpty()) {
                menu = submenus.value(info.submenu);
                if (!menu) {
                    if (info.separatorBefore && !top->isEmpty())
                        top->addSeparator();
                    menu = top->addMenu(info.submenu);
                    submenus.insert(info.submenu, menu);
                    connect(menu, &QMenu::aboutToShow, this, &QVWindow::validateCommands);
                }
            } else if (info.separatorBefore && !menu->isEmpty()) {
                menu->addSeparator();
            }
            QAction* action = menu->addAction(info.title);
            action->setShortcut(info.shortcut);
            action->setShortcutContext(Qt::WindowShortcut);
            const QString key = actionKey(info.id, info.tag);
            action->setObjectName(key);
            addAction(action); // shortcuts work while the menu bar is hidden too
            m_actions.insert(key, action);
            m_commands.insert(key, {info.id, info.tag, info.title});
            const QString id = info.id;
            const int tag = info.tag;
            connect(action, &QAction::triggered, this, [this, id, tag] { performCommand(id, tag); });
            if (id == QVCommands::openDocument)
                addRecentDocumentsMenu(menu);
        }
        connect(top, &QMenu::aboutToShow, this, &QVWindow::validateCommands);
        if (menuTitle == qv::localized("Window")) {
            top->setObjectName(QStringLiteral("windowMenu"));
            connect(top, &QMenu::aboutToShow, top, [top] { WindowsMenu::fill(top); });
        }
    }
    // F10 opens the first menu, as on other Linux desktops; Alt and its letters work through
    // the titles' mnemonics.
    auto* openMenuBar = new QAction(this);
    openMenuBar->setObjectName(QStringLiteral("openMenuBar"));
    openMenuBar->setShortcut(QKeySequence(Qt::Key_F10));
    openMenuBar->setShortcutContext(Qt::WindowShortcut);
    connect(openMenuBar, &QAction::triggered, this, [this] {
        for (QAction* item : menuBar()->actions()) {
            if (item->isVisible() && item->isEnabled() && item->menu()) {
                menuBar()->setActiveAction(item);
                return;
            }
        }
    });
    addAction(openMenuBar);
}

QMenu* QVWindow::menuNamed(const QString& title) const
{
    return m_topMenus.value(title);
}

void QVWindow::addRecentDocumentsMenu(QMenu* parent)
{
    QMenu* recent = parent->addMenu(qv::localized("Open Recent"));
    recent->setObjectName(QStringLiteral("openRecentMenu"));
    // Filled each time it opens, so packages moved or deleted meanwhile never show.
    connect(recent, &QMenu::aboutToShow, recent, [recent] {
        recent->clear();
        const QList<QUrl> urls = QVDocumentController::shared().recentDocumentURLs();
        for (const QUrl& url : urls) {
            QAction* item = recent->addAction(QFileInfo(url.toLocalFile()).completeBaseName());
            item->setToolTip(QDir::toNativeSeparators(url.toLocalFile()));
            connect(item, &QAction::triggered, recent, [url] {
                QVDocumentController::shared().openDocumentWithContentsOfURL(
                    url, true, [](std::shared_ptr<QVDatabaseDocument>, bool, const QVError&) {});
            });
        }
        recent->addSeparator();
        QAction* clear = recent->addAction(qv::localized("Clear Menu"));
        clear->setEnabled(!urls.isEmpty());
        connect(clear, &QAction::triggered, recent, [] { QVDocumentController::shared().clearRecentDocuments(); });
    });
}

QList<QVResponder*> QVWindow::responderChain() const
{
    QWidget* focus = focusWidget();
    if (!focus)
        focus = const_cast<QVWindow*>(this);
    return ResponderChain::chainFor(focus, m_windowResponder);
}

void QVWindow::validateAction(const QString& key, QAction* action, const QList<QVResponder*>& chain)
{
    const ActionCommand command = m_commands.value(key);
    const CommandState state = ResponderChain::validate(chain, command.id, command.tag);
    action->setEnabled(state.enabled);
    action->setVisible(!state.hidden);
    action->setCheckable(state.checkable || state.checked);
    action->setChecked(state.checked);
    action->setText(state.title.isEmpty() ? command.title : state.title);
    action->setStatusTip(state.enabled ? QString() : state.reason);
    action->setToolTip(!state.enabled && !state.reason.isEmpty() ? state.reason : action->text());
}

void QVWindow::validateCommands()
{
    const auto chain = responderChain();
    for (auto it = m_actions.cbegin(); it != m_actions.cend(); ++it)
        validateAction(it.key(), it.value(), chain);
}

bool QVWindow::performCommand(const QString& id, int tag)
{
    return ResponderChain::perform(responderChain(), id, tag);
}

bool QVWindow::event(QEvent* event)
{
    if (event->type() == QEvent::WindowActivate)
        emit windowDidBecomeKey();
    return QMainWindow::event(event);
}

void QVWindow::validateCommandsForKey(const QKeyEvent& key)
{
    // Every key typed comes here before it reaches its field. Validating every command each
    // time asked the clipboard (a round trip to the display server) and the settings at each
    // letter typed; only the commands whose shortcut could be this key need to be current now.
    // Shift is left out of the comparison: Qt matches shifted symbols in more than one form.
    switch (key.key()) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
    case Qt::Key_unknown:
        return; // a modifier alone is no shortcut
    default:
        break;
    }
    constexpr auto held = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    const Qt::KeyboardModifiers modifiers = key.modifiers() & held;
    const auto chain = responderChain();
    bool matched = false;
    for (auto it = m_actions.cbegin(); it != m_actions.cend(); ++it) {
        const QKeySequence shortcut = it.value()->shortcut();
        if (shortcut.isEmpty() || (shortcut[0].keyboardModifiers() & held) != modifiers)
            continue;
        if (shortcut[0].key() == key.key()) {
            validateAction(it.key(), it.value(), chain);
            matched = true;
        }
    }
    // A key with Ctrl, Alt or Meta that no shortcut names as it came may still match one in
    // another form (Ctrl+Shift+1 arrives as Ctrl+Shift+!): every command is brought up to date.
    if (!matched && modifiers)
        validateCommands();
}

bool QVWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == this)
        validateCommandsForKey(*static_cast<QKeyEvent*>(event));
    return QMainWindow::eventFilter(watched, event);
}

void QVWindow::closeEvent(QCloseEvent* event)
{
    if (!m_closing) {
        m_closing = true;
        emit windowWillClose();
    }
    QMainWindow::closeEvent(event);
}

void QVWindow::showEvent(QShowEvent* event)
{
    m_closing = false;
    QMainWindow::showEvent(event);
}

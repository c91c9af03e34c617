#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtGui/QKeySequence>

#include <optional>
#include <utility>

// What a responder says about a command before a menu shows it or a shortcut fires it.
struct CommandState
{
    bool enabled = false;
    bool hidden = false;
    bool checked = false;
    bool checkable = false;
    QString title; // empty keeps the registered title
    // Why a disabled command is not available (shown as the item's tip); empty otherwise.
    QString reason;
};

// One command of the program: registered once under its action name ("newDatabaseDocument:"),
// with the menu it belongs to, its title and its shortcut (Ctrl stands where the other
// platform has Command).
struct CommandInfo
{
    CommandInfo() = default;
    CommandInfo(QString id, QString menu, QString title, QKeySequence shortcut = {},
                bool separatorBefore = false, int tag = 0, QString submenu = {})
        : id(std::move(id)), menu(std::move(menu)), title(std::move(title)),
          shortcut(std::move(shortcut)), separatorBefore(separatorBefore), tag(tag),
          submenu(std::move(submenu))
    {}

    QString id;
    QString menu; // "File", "Edit", "Window" ...
    QString title;
    QKeySequence shortcut;
    bool separatorBefore = false;
    // Items of one command that differ only by their tag ("freeze 1, 2, 3 … columns") are
    // registered once per tag; responders read the tag of the item that asks.
    int tag = 0;
    // Non-empty: the item sits in a submenu of that title inside `menu`.
    QString submenu;
};

// The commands of the whole program in registration order. Menus, toolbars and shortcuts are
// built from it; nothing else creates commands. Main thread only.
class CommandRegistry
{
public:
    static CommandRegistry& shared();

    // False (and nothing changes) when `info.id` is empty or already registered with the same
    // tag.
    bool registerCommand(const CommandInfo& info);
    std::optional<CommandInfo> command(const QString& id) const;
    QList<CommandInfo> commands() const { return m_commands; }
    // The menus in the order set by setMenuOrder, then the others in the order their first
    // command was registered.
    QStringList menus() const;
    // The titles as the menu bar shows them, each with its own keyboard mnemonic (Alt+letter):
    // its first letter where no earlier title took it, else its next free letter or digit. A
    // literal "&" is kept as text.
    static QStringList titlesWithMnemonics(const QStringList& titles);
    void setMenuOrder(const QStringList& menus) { m_menuOrder = menus; }
    QList<CommandInfo> commandsInMenu(const QString& menu) const;

    // The commands of the application shell; safe to call more than once.
    static void registerStandardCommands();

private:
    QList<CommandInfo> m_commands;
    QStringList m_menuOrder;
};

namespace QVCommands {
inline const QString newDatabaseDocument = QStringLiteral("newDatabaseDocument:");
inline const QString openDocument = QStringLiteral("openDocument:");
inline const QString performClose = QStringLiteral("performClose:");
inline const QString terminate = QStringLiteral("terminate:");
inline const QString newFolder = QStringLiteral("createFolder:");
inline const QString duplicateDocument = QStringLiteral("duplicateDocument:");
inline const QString migrateFromBackup = QStringLiteral("migrateFromBackup:");
inline const QString deleteItem = QStringLiteral("delete:");
inline const QString showInFinder = QStringLiteral("showInFinder:");
inline const QString showDocumentInfo = QStringLiteral("showDocumentInfo:");
inline const QString showDocumentBrowser = QStringLiteral("showDocumentBrowser:");
inline const QString undo = QStringLiteral("undo:");
inline const QString redo = QStringLiteral("redo:");
inline const QString cut = QStringLiteral("cut:");
inline const QString copy = QStringLiteral("copy:");
inline const QString paste = QStringLiteral("paste:");
inline const QString selectAll = QStringLiteral("selectAll:");
inline const QString fillDown = QStringLiteral("fillDown:");
inline const QString fillUp = QStringLiteral("fillUp:");
inline const QString showAboutWindow = QStringLiteral("showAboutWindow:");
inline const QString showOnlineManual = QStringLiteral("showOnlineManual:");
inline const QString showSupportForumPage = QStringLiteral("showSupportForumPage:");
inline const QString seeHowToVideos = QStringLiteral("seeHowToVideos:");
inline const QString emailSupport = QStringLiteral("emailSupport:");
} // namespace QVCommands

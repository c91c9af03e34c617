/*
 * Keeps the program's commands in one list, in registration order, and answers the questions a
 * menu builder has about it. registerStandardCommands() fills the shared registry; menus() and
 * commandsInMenu() then group the list by menu name, and titlesWithMnemonics() prepares those
 * names for the menu bar. Menus are not stored on their own: one exists as long as some command
 * names it. No lock guards the list.
 */
#include "base/CommandRegistry.h"

#include "foundation/Localization.h"

#include <QtCore/QSet>

CommandRegistry& CommandRegistry::shared()
{
    static CommandRegistry registry;
    return registry;
}

// The identity is the pair of id and tag: one id with tags 1 and 2 makes two entries, while a
// repeated pair is refused and the first registration keeps its title and shortcut.
bool CommandRegistry::registerCommand(const CommandInfo& info)
{
    if (info.id.isEmpty())
        return false;
    for (const CommandInfo& known : m_commands)
        if (known.id == info.id && known.tag == info.tag)
            return false;
    m_commands.append(info);
    return true;
}

// Ignores the tag, so for an id registered under several tags this gives the one registered first.
std::optional<CommandInfo> CommandRegistry::command(const QString& id) const
{
    for (const CommandInfo& info : m_commands)
        if (info.id == id)
            return info;
    return std::nullopt;
}

// Names from the menu order come first, without repeats and without menus that have no command.
// With the order Edit, Tools and commands registered for File and then Edit, the result is Edit,
// File.
QStringList CommandRegistry::menus() const
{
    QStringList menus;
    for (const QString& menu : m_menuOrder)
        if (!menus.contains(menu) && !commandsInMenu(menu).isEmpty())
            menus.append(menu);
    for (const CommandInfo& info : m_commands)
        if (!menus.contains(info.menu))
            menus.append(info.menu);
    return menus;
}

// Letters are handed out from left to right, so earlier titles have first choice. "File" and
// "Format" become "&File" and "F&ormat", since f is taken by then.
QStringList CommandRegistry::titlesWithMnemonics(const QStringList& titles)
{
    QStringList result;
    QSet<QChar> used;
    for (const QString& title : titles) {
        QString shown = title;
        // Doubled before a mnemonic is put in, otherwise the marker itself would be doubled too.
        // "R&D" becomes "R&&D" and then "&R&&D".
        shown.replace(u'&', QStringLiteral("&&"));
        for (qsizetype i = 0; i < shown.size(); ++i) {
            if (shown.at(i) == u'&') {
                ++i; // the doubled "&" of a literal one
                continue;
            }
            // Compared in lower case because Alt+F and Alt+f are the same key. Spaces and
            // punctuation are passed over.
            const QChar key = shown.at(i).toLower();
            if (!key.isLetterOrNumber() || used.contains(key))
                continue;
            used.insert(key);
            // The insertion shifts the rest of the string, so the scan has to stop here; going on
            // would also give the title a second mnemonic.
            shown.insert(i, u'&');
            break;
        }
        // A title whose letters and digits are all taken is still added, without a mnemonic, so
        // the result lines up index by index with the input.
        result.append(shown);
    }
    return result;
}

// Compares the exact text of the menu name. The standard commands are filed under localized names,
// so a caller has to pass the localized name as well.
QList<CommandInfo> CommandRegistry::commandsInMenu(const QString& menu) const
{
    QList<CommandInfo> result;
    for (const CommandInfo& info : m_commands)
        if (info.menu == menu)
            result.append(info);
    return result;
}

// The order of the calls is the order inside each menu, so moving a line moves its item. On a
// second call every registration is refused as a duplicate, and the titles stay in the language of
// the first call.
void CommandRegistry::registerStandardCommands()
{
    using namespace QVCommands;
    auto& r = shared();
    const QString file = qv::localized("File");
    const QString edit = qv::localized("Edit");
    const QString window = qv::localized("Window");
    r.registerCommand({newDatabaseDocument, file, qv::localized("New Document…"),
                       QKeySequence(QStringLiteral("Ctrl+N"))});
    r.registerCommand({openDocument, file, qv::localized("Open…"),
                       QKeySequence(QStringLiteral("Ctrl+O"))});
    r.registerCommand({newFolder, file, qv::localized("New Folder"),
                       QKeySequence(QStringLiteral("Ctrl+Shift+N"))});
    // The closing true asks for a separator above the item, which begins a new group in the menu.
    r.registerCommand({duplicateDocument, file, qv::localized("Duplicate Document"),
                       QKeySequence(QStringLiteral("Ctrl+D")), true});
    r.registerCommand({migrateFromBackup, file, qv::localized("Migrate from Backup…")});
    r.registerCommand({showInFinder, file, qv::localized("Show in File Manager"),
                       QKeySequence(QStringLiteral("Ctrl+Shift+R"))});
    r.registerCommand({showDocumentInfo, file, qv::localized("Document Info"),
                       QKeySequence(QStringLiteral("Ctrl+I"))});
    r.registerCommand({performClose, file, qv::localized("Close"),
                       QKeySequence(QStringLiteral("Ctrl+W")), true});
    r.registerCommand({terminate, file, qv::localized("Quit Quorvel"),
                       QKeySequence(QStringLiteral("Ctrl+Q")), true});
    // The QKeySequence standard keys follow the platform's own binding, unlike the shortcuts
    // spelled out as text.
    r.registerCommand({undo, edit, qv::localized("Undo"), QKeySequence(QKeySequence::Undo)});
    r.registerCommand({redo, edit, qv::localized("Redo"), QKeySequence(QKeySequence::Redo)});
    r.registerCommand({cut, edit, qv::localized("Cut"), QKeySequence(QKeySequence::Cut), true});
    r.registerCommand({copy, edit, qv::localized("Copy"), QKeySequence(QKeySequence::Copy)});
    r.registerCommand({paste, edit, qv::localized("Paste"), QKeySequence(QKeySequence::Paste)});
    r.registerCommand({deleteItem, edit, qv::localized("Delete"),
                       QKeySequence(QStringLiteral("Ctrl+Backspace"))});
    r.registerCommand({selectAll, edit, qv::localized("Select All"),
                       QKeySequence(QKeySequence::SelectAll)});
    // Ctrl+D already duplicates a document: the fills have no shortcut.
    r.registerCommand({fillDown, edit, qv::localized("Fill Down"), {}, true});
    r.registerCommand({fillUp, edit, qv::localized("Fill Up"), {}});
    r.registerCommand({showDocumentBrowser, window, qv::localized("Document Browser"),
                       QKeySequence(QStringLiteral("Ctrl+Shift+B"))});
    const QString help = qv::localized("Help");
    r.registerCommand({showOnlineManual, help, qv::localized("Quorvel Help"),
                       QKeySequence(QKeySequence::HelpContents)});
    r.registerCommand({seeHowToVideos, help, qv::localized("How-To Videos"), {}});
    r.registerCommand({showSupportForumPage, help, qv::localized("Support Forum"), {}});
    // The maker's pages on two social networks (the application delegate opens them).
    r.registerCommand({QStringLiteral("showMastodonPage:"), help, qv::localized("Quorvel on Mastodon"), {}, true});
    r.registerCommand({QStringLiteral("showLinkedInPage:"), help, qv::localized("Quorvel on LinkedIn"), {}});
    r.registerCommand({emailSupport, help, qv::localized("Email Support…"), {}});
    r.registerCommand({showAboutWindow, help, qv::localized("About Quorvel"), {}, true});
}

#include "base/UnavailableCommands.h"

#include "foundation/Localization.h"

#include <QtCore/QSet>

namespace {

// Every command that waits for a receiver, with its reason. Keep this the only list.
const QMap<QString, QString>& pendingCommands()
{
    // By action name: the window's commands are named in mainwindow/MainWindowCommands.h.
    static const QMap<QString, QString> table{
        {QStringLiteral("printRecord:"), qv::localized("Printing is not available yet.")},
        {QStringLiteral("exportRecords:"), qv::localized("Exporting records is not available yet.")},
        {QStringLiteral("restoreFromBackup:"),
         qv::localized("Restoring from a backup is not available yet.")},
        {QStringLiteral("editCategories:"), qv::localized("Editing categories is not available yet.")},
        {QStringLiteral("editPickLists:"), qv::localized("Editing pick lists is not available yet.")},
        // Installed with the document's sync hooks (QVDatabaseDocument::Hooks::startSync).
        {QStringLiteral("syncNow:"), qv::localized("Sync is not available yet.")},
        // Installed with the form designer's inspector and the record editor.
        {QStringLiteral("editForm:"), qv::localized("Editing a form is not available yet.")},
        {QStringLiteral("saveEditRecord:"), qv::localized("The record editor is not available yet.")},
    };
    return table;
}

QSet<QString>& installed()
{
    static QSet<QString> ids;
    return ids;
}

} // namespace

QMap<QString, QString> UnavailableCommands::table()
{
    QMap<QString, QString> waiting;
    for (auto it = pendingCommands().cbegin(); it != pendingCommands().cend(); ++it)
        if (!installed().contains(it.key()))
            waiting.insert(it.key(), it.value());
    return waiting;
}

QString UnavailableCommands::reason(const QString& id)
{
    return installed().contains(id) ? QString() : pendingCommands().value(id);
}

void UnavailableCommands::installReceiver(const QString& id)
{
    installed().insert(id);
}

void UnavailableCommands::removeReceiver(const QString& id)
{
    installed().remove(id);
}

/*
 * Reads the sync settings that decide how rows are deleted, and closes a deletion's savepoint by
 * undoing it or by keeping it and queueing the files for removal.
 */
#include "legacystore/store/RowDeletion.h"

#include "legacystore/store/AsyncFileDeleter.h"

#include "foundation/ApplicationDefaults.h"
#include "utilities/SQLiteDatabase.h"

namespace legacy {

RowDeletionSettings RowDeletionSettings::current()
{
    auto& defaults = qv::ApplicationDefaults::standardUserDefaults();
    const bool cloud = defaults.boolForKey(QStringLiteral("icloud-enabled"));
    const bool keepFiles =
        cloud && defaults.stringForKey(QStringLiteral("cloud-service")) == u"dropbox";
    return {cloud, keepFiles};
}

void rollBackDeletionSavepoint(qv::SQLiteDatabase& database, const QString& savepoint)
{
    database.executeUpdate(QStringLiteral("ROLLBACK TO SAVEPOINT %1;").arg(savepoint));
    // ROLLBACK TO undoes the changes but leaves the savepoint open, so it still has to be
    // released.
    database.executeUpdate(QStringLiteral("RELEASE SAVEPOINT %1;").arg(savepoint));
}

void releaseDeletionSavepoint(qv::SQLiteDatabase& database, const QString& savepoint,
                              const QStringList& files)
{
    // Releasing comes first, so no file is queued while the savepoint is still open.
    database.executeUpdate(QStringLiteral("RELEASE SAVEPOINT %1;").arg(savepoint));
    for (const QString& file : files)
        AsyncFileDeleter::shared().deleteFileAtPath(file);
}

} // namespace legacy

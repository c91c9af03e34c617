#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

namespace qv {
class SQLiteDatabase;
}

namespace legacy {

// What deleting rows of the store does under the user's sync settings: with cloud sync on
// ("icloud-enabled") rows are only marked deleted, so the other devices learn of it; with the
// "dropbox" cloud service the files the rows name stay as well, for the service keeps them.
struct RowDeletionSettings
{
    bool cloud = false;
    bool keepFiles = false;

    static RowDeletionSettings current();
};

// The two endings of a deletion made inside `savepoint`. After a failure everything since the
// savepoint is undone and the savepoint released. After success it is released, and only then
// are the files the deleted rows named removed (in the background): a failure never leaves
// rows naming files already gone.
void rollBackDeletionSavepoint(qv::SQLiteDatabase& database, const QString& savepoint);
void releaseDeletionSavepoint(qv::SQLiteDatabase& database, const QString& savepoint,
                              const QStringList& files);

} // namespace legacy

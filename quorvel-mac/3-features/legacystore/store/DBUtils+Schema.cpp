/*
 * Brings the store's schema up to the version named in the app's Info.plist, and loads language
 * data from bundled SQL files. migrateDatabase() compares user_version with that target, runs the
 * numbered scripts between them, records the new version and then sees that the search table has
 * its columns. The script runner is shared with the language update, which picks its files by a
 * row in the language list.
 */
#include "legacystore/store/DBUtils.h"

#include "foundation/Bundle.h"
#include "foundation/PropertyList.h"
#include "utilities/DataAccessManager.h"

#include <QtCore/QDebug>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMutex>
#include <QtCore/QSet>
#include <QtCore/QRegularExpression>

namespace legacy {

namespace {

// Errors that mean the script's change is already in the store.
bool schemaErrorMeansAlreadyDone(const QString& message)
{
    // Scripts can run again after an upgrade that stopped part way, so repeating a create, an
    // added column or a dropped index must not count as failure.
    return message.contains(QLatin1String("already exists"), Qt::CaseInsensitive) ||
           message.contains(QLatin1String("duplicate column name"), Qt::CaseInsensitive) ||
           message.contains(QLatin1String("no such index"), Qt::CaseInsensitive);
}

} // namespace

int DBUtils::targetDatabaseVersion()
{
    const QString path =
        qv::Bundle::pathForResource(QStringLiteral("Info"), QStringLiteral("plist"));
    // Without the plist or its entry the target is 0, so a store at version 0 or above needs no
    // migration.
    if (path.isEmpty())
        return 0;
    const QVariant info = qv::PropertyList::readFile(path);
    return int(info.toMap().value(QStringLiteral("QVDatabaseVersion")).toLongLong());
}

int DBUtils::userVersion(qv::SQLiteDatabase& database)
{
    return int(database.intForQuery(QStringLiteral("pragma user_version;")).value_or(0));
}

// A store newer than the app, say 7 against a target of 5, needs none.
bool DBUtils::databaseNeedsMigration(qv::SQLiteDatabase& database)
{
    return userVersion(database) < targetDatabaseVersion();
}

bool DBUtils::executeSqlFileAtPath(const QString& path, qv::SQLiteDatabase& database)
{
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return true;
    const QString text = QString::fromUtf8(file.readAll());
    if (text.trimmed().isEmpty())
        return true;
    // A piece ends at a semicolon followed directly by a line break, so statements on one line
    // stay together. A trigger body must not contain such a break, or it would be cut in two.
    static const QRegularExpression pieceEnd(QStringLiteral(";\\r?\\n"));
    bool ok = true;
    for (const QString& piece : text.split(pieceEnd)) {
        // The split drops the semicolon, which is why one is added again below. Pieces after a
        // failed one still run, but ok stays false.
        if (piece.trimmed().isEmpty())
            continue;
        qInfo().noquote() << "migration SQL:" << piece.trimmed();
        // Every statement of the piece runs; one that fails for another reason fails the script.
        if (!database.executeStatements(piece + u';', schemaErrorMeansAlreadyDone))
            ok = false;
    }
    return ok;
}

bool DBUtils::migrateDatabase(qv::SQLiteDatabase& database)
{
    const int from = userVersion(database);
    const int target = targetDatabaseVersion();
    // The search table gets its columns while no statement is running on the connection.
    if (from >= target)
        return ensureSearchTableColumns(database);
    // A store at 3 with a target of 5 runs migration.4 and then migration.5. The numbers must have
    // no gaps, because a missing script ends the upgrade.
    for (int n = from + 1; n <= target; ++n) {
        const QString path = qv::Bundle::pathForResource(QStringLiteral("migration.%1").arg(n),
                                                         QStringLiteral("sql"));
        if (path.isEmpty()) {
            qWarning().noquote() << "migration script" << n << "is missing";
            return false;
        }
        // A script changes the store all or nothing: one that fails is rolled back. Scripts
        // before it stay (they are safe to run again), but the version only rises once every
        // script has passed, so a half-upgraded store never claims the new version.
        const QString savepoint = QStringLiteral("legacy_upgrade_%1").arg(n);
        if (!database.executeUpdate(QStringLiteral("SAVEPOINT %1;").arg(savepoint)))
            return false;
        if (!executeSqlFileAtPath(path, database)) {
            // ROLLBACK TO undoes the changes but leaves the savepoint open, so it still has to be
            // released.
            database.executeUpdate(QStringLiteral("ROLLBACK TO SAVEPOINT %1;").arg(savepoint));
            database.executeUpdate(QStringLiteral("RELEASE SAVEPOINT %1;").arg(savepoint));
            return false;
        }
        if (!database.executeUpdate(QStringLiteral("RELEASE SAVEPOINT %1;").arg(savepoint)))
            return false;
    }
    if (!database.executeUpdate(QStringLiteral("pragma user_version = %1;").arg(target)))
        return false;
    return ensureSearchTableColumns(database);
}

bool DBUtils::ensureSearchTableColumns(qv::SQLiteDatabase& database)
{
    static QMutex mutex;
    static QSet<QString> checked;
    // Address and path together stand for a connection, which is checked only until it has passed
    // once. A failure is not recorded, so the next call tries again. The set is shared by all
    // callers, hence the mutex, which is not held during the database work.
    const QString connection = QStringLiteral("%1|%2").arg(quintptr(&database)).arg(database.databasePath());
    {
        QMutexLocker lock(&mutex);
        if (checked.contains(connection))
            return true;
    }
    QStringList columns;
    // A table that doesn't exist yields no rows: columns stays empty, all the wanted names count
    // as missing, and the table is created with nothing to copy.
    database.executeQuery(QStringLiteral("PRAGMA table_info(field_value_fts3);"), {},
                          [&](const qv::SQLiteRow& row) {
                              columns.append(row.stringForColumn(QStringLiteral("name")));
                              return true;
                          });
    static const QStringList wanted = {
        QStringLiteral("id"),          QStringLiteral("field_id"),      QStringLiteral("form_id"),
        QStringLiteral("form_entry_id"), QStringLiteral("text_value"),  QStringLiteral("number_value"),
        QStringLiteral("location_value"), QStringLiteral("boolean_value"),
        QStringLiteral("link_from_form_entry_id"), QStringLiteral("link_from_field_id")};
    QStringList missing;
    for (const QString& column : wanted) {
        if (!columns.contains(column))
            missing.append(column);
    }
    bool ok = true;
    if (!missing.isEmpty()) {
        // A full-text table takes no new columns: a new one is made with every old column plus
        // the missing ones, the rows are copied over, and it takes the old one's place, all or
        // nothing.
        const auto quoted = [](const QStringList& names) {
            QStringList out;
            for (const QString& name : names)
                out.append(u'"' + QString(name).replace(u'"', QStringLiteral("\"\"")) + u'"');
            return out.join(QStringLiteral(", "));
        };
        // Old columns come first, in their own order. A table with only the first eight wanted
        // columns gets ten; the INSERT below names just the old eight, so the two new ones are
        // null in the copied rows.
        const QStringList all = columns + missing;
        QStringList statements;
        statements << QStringLiteral("SAVEPOINT legacy_search_columns;")
                   << QStringLiteral("DROP TABLE IF EXISTS field_value_fts3_rebuilt;")
                   << QStringLiteral("CREATE VIRTUAL TABLE field_value_fts3_rebuilt USING fts3(%1);").arg(quoted(all));
        if (!columns.isEmpty())
            statements << QStringLiteral("INSERT INTO field_value_fts3_rebuilt (%1) SELECT %1 FROM field_value_fts3;")
                              .arg(quoted(columns))
                       << QStringLiteral("DROP TABLE field_value_fts3;");
        statements << QStringLiteral("ALTER TABLE field_value_fts3_rebuilt RENAME TO field_value_fts3;");
        for (const QString& statement : std::as_const(statements)) {
            if (!database.executeUpdate(statement)) {
                ok = false;
                break;
            }
        }
        if (!ok) {
            qWarning().noquote() << "the search table could not be given its columns:"
                                 << database.lastErrorMessage();
            database.executeUpdate(QStringLiteral("ROLLBACK TO SAVEPOINT legacy_search_columns;"));
        }
        // Runs on both paths: it keeps the changes after success and closes the savepoint after a
        // rollback.
        database.executeUpdate(QStringLiteral("RELEASE SAVEPOINT legacy_search_columns;"));
    }
    if (ok) {
        QMutexLocker lock(&mutex);
        checked.insert(connection);
    }
    return ok;
}

// The order is part of the contract, because updateDatabaseLanguageForRow() takes an index into
// this list: row 0 is ar and row 14 is pt_BR. Moving or inserting an entry changes what later row
// numbers mean.
const QStringList& DBUtils::orderedSupportedLanguages()
{
    static const QStringList languages = {
        QStringLiteral("ar"),    QStringLiteral("en"),    QStringLiteral("da"),
        QStringLiteral("nl"),    QStringLiteral("fi"),    QStringLiteral("fr"),
        QStringLiteral("de"),    QStringLiteral("el"),    QStringLiteral("he"),
        QStringLiteral("it"),    QStringLiteral("ja"),    QStringLiteral("ko"),
        QStringLiteral("nb"),    QStringLiteral("pl"),    QStringLiteral("pt_BR"),
        QStringLiteral("ru"),    QStringLiteral("es"),    QStringLiteral("sv"),
        QStringLiteral("zh_CN"), QStringLiteral("zh_TW"), QStringLiteral("tr")};
    return languages;
}

// Row 6 is de, so category_de.sql runs first, then form_de.sql and the rest in the order listed. A
// row outside the list does nothing, and a table without a file for the language is skipped. No
// transaction is opened here.
void DBUtils::updateDatabaseLanguageForRow(int row, qv::SQLiteDatabase& database)
{
    if (row < 0 || row >= orderedSupportedLanguages().size())
        return;
    const QString language = orderedSupportedLanguages().at(row);
    for (const char* table : {"category", "form", "field", "pick_list", "pick_list_value"}) {
        const QString path = qv::Bundle::pathForResource(
            QStringLiteral("%1_%2").arg(QLatin1String(table), language), QStringLiteral("sql"));
        if (!path.isEmpty())
            executeSqlFileAtPath(path, database);
    }
}

// Runs the scripts of all five tables inside one inTransaction() call on the shared queue, and
// does nothing when there is no queue.
void DBUtils::updateDatabaseLanguageForRow(int row)
{
    const auto queue = DataAccessManager::sharedManager().databaseQueue();
    if (!queue)
        return;
    queue->inTransaction(
        [row](qv::SQLiteDatabase& db, bool*) { updateDatabaseLanguageForRow(row, db); });
}

} // namespace legacy

/*
 * Builds a store file in a temporary folder, migrates it, and then installs its queue in the
 * process-wide DataAccessManager and marks the shared forms controller as initialized. The row
 * helpers go through exec(), which like count() goes through inDatabase(), so all SQL here runs on
 * that one queue. Because the manager and controller are shared, two instances alive at once would
 * replace each other's queue, and closing either would clear it for both.
 */
#include "support/LegacyModelStore.h"

#include "legacystore/model/FormsController.h"
#include "legacystore/store/DBUtils.h"
#include "legacystore/store/QVObjectStore.h"
#include "utilities/DataAccessManager.h"
#include "utilities/SQLiteDatabaseQueue.h"

namespace legacytest {

LegacyModelStore::LegacyModelStore(bool sampleRows)
{
    LegacyBackupBuilder builder(m_dir.path());
    // Version 2 has every table but not the indexes that start at version 3. With sampleRows
    // false, the && stops before addSampleRows() and the tables stay as created.
    if (!builder.createStore(2) || (sampleRows && !builder.addSampleRows()))
        return;
    m_queue = std::make_shared<qv::SQLiteDatabaseQueue>(builder.storePath(), false);
    bool migrated = false;
    m_queue->inDatabase(
        [&](qv::SQLiteDatabase& db) { migrated = legacy::DBUtils::migrateDatabase(db); });
    // After a failed migration m_queue stays set while m_open is false, so close() still closes
    // the queue but skips the controller resets.
    if (!migrated)
        return;
    DataAccessManager::sharedManager().setDatabaseQueue(m_queue);
    legacy::FormsController::sharedFormsController().setDatabaseInitialized(true);
    m_open = true;
}

LegacyModelStore::~LegacyModelStore()
{
    close();
}

void LegacyModelStore::close()
{
    // Makes a second call do nothing, as when a test calls close() and the destructor follows.
    if (!m_queue)
        return;
    auto& controller = legacy::FormsController::sharedFormsController();
    // The model is emptied while the shared queue is still installed; the queue is detached and
    // closed only afterwards.
    if (m_open) {
        controller.resetAll();
        controller.setAllForms(std::nullopt);
        controller.resetCategories();
        legacy::QVObjectStore::sharedQVObjectStore().flushCache();
    }
    DataAccessManager::sharedManager().setDatabaseQueue(nullptr);
    controller.setDatabaseInitialized(false);
    m_queue->close();
    m_queue.reset();
    m_open = false;
}

void LegacyModelStore::inDatabase(const std::function<void(qv::SQLiteDatabase&)>& work)
{
    // Without a queue the work is silently skipped, so callers must preset a result that means
    // failure.
    if (m_queue)
        m_queue->inDatabase(work);
}

bool LegacyModelStore::exec(const QString& sql, const QVariantList& arguments)
{
    bool ok = false;
    inDatabase([&](qv::SQLiteDatabase& db) { ok = db.executeUpdate(sql, arguments); });
    return ok;
}

qint64 LegacyModelStore::count(const QString& sql, const QVariantList& arguments)
{
    // Stays -1 when there is no queue or the query yields no value, which keeps both apart from a
    // real count of 0.
    qint64 n = -1;
    inDatabase([&](qv::SQLiteDatabase& db) { n = db.intForQuery(sql, arguments).value_or(-1); });
    return n;
}

bool LegacyModelStore::addForm(const QString& key, const QString& name, const QString& categoryId,
                               int recordCount)
{
    // An empty categoryId is passed as an invalid QVariant, not as an empty string.
    return exec(QStringLiteral("INSERT INTO form (id, name, category_id, record_count) VALUES "
                               "(?, ?, ?, ?)"),
                {key, name, categoryId.isEmpty() ? QVariant() : QVariant(categoryId),
                 recordCount});
}

bool LegacyModelStore::addField(const QString& key, const QString& formKey, const QString& name,
                                const QString& type, int sortOrder)
{
    return exec(QStringLiteral("INSERT INTO field (id, form_id, name, type, sort_order) VALUES "
                               "(?, ?, ?, ?, ?)"),
                {key, formKey, name, type, sortOrder});
}

bool LegacyModelStore::addCategory(const QString& key, const QString& name, int sortOrder)
{
    return exec(QStringLiteral("INSERT INTO category (id, name, sort_order) VALUES (?, ?, ?)"),
                {key, name, sortOrder});
}

bool LegacyModelStore::addPickList(const QString& key, const QString& name)
{
    return exec(QStringLiteral("INSERT INTO pick_list (id, name) VALUES (?, ?)"), {key, name});
}

bool LegacyModelStore::addPickListValue(const QString& key, const QString& listKey,
                                        const QString& value, int sortOrder, const QString& colour)
{
    return exec(QStringLiteral("INSERT INTO pick_list_value (id, pick_list_id, value, sort_order, "
                               "value_colour) VALUES (?, ?, ?, ?, ?)"),
                {key, listKey, value, sortOrder, colour.isEmpty() ? QVariant() : QVariant(colour)});
}

} // namespace legacytest

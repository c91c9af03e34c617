#pragma once

#include "support/LegacyBackupBuilder.h"

#include "TestSupport.h"

#include <QtCore/QString>
#include <QtCore/QVariantList>

#include <functional>
#include <memory>

namespace qv {
class SQLiteDatabase;
class SQLiteDatabaseQueue;
} // namespace qv

namespace legacytest {

// A previous-version store made by LegacyBackupBuilder (with its sample rows unless told
// otherwise), brought to the current schema and opened as the shared store of the legacy
// model: DataAccessManager's queue, and the forms controller initialized. The destructor runs
// the end of a migration run: the controller is reset and emptied, the identity cache flushed
// and the store closed, so the next store starts from nothing.
class LegacyModelStore
{
public:
    explicit LegacyModelStore(bool sampleRows = true);
    ~LegacyModelStore();
    LegacyModelStore(const LegacyModelStore&) = delete;
    LegacyModelStore& operator=(const LegacyModelStore&) = delete;

    bool isOpen() const { return m_open; }
    const std::shared_ptr<qv::SQLiteDatabaseQueue>& queue() const { return m_queue; }
    // Runs `work` on the store's queue (outside a transaction).
    void inDatabase(const std::function<void(qv::SQLiteDatabase&)>& work);
    // Runs statements; false when any failed.
    bool exec(const QString& sql, const QVariantList& arguments = {});
    qint64 count(const QString& sql, const QVariantList& arguments = {});

    // Rows for tests, each with its key.
    bool addForm(const QString& key, const QString& name, const QString& categoryId = {},
                 int recordCount = 0);
    bool addField(const QString& key, const QString& formKey, const QString& name,
                  const QString& type, int sortOrder);
    bool addCategory(const QString& key, const QString& name, int sortOrder);
    bool addPickList(const QString& key, const QString& name);
    bool addPickListValue(const QString& key, const QString& listKey, const QString& value,
                          int sortOrder, const QString& colour = {});

    // The end of a run, as the migration ends one (also done by the destructor).
    void close();

private:
    qvtest::TempDir m_dir;
    std::shared_ptr<qv::SQLiteDatabaseQueue> m_queue;
    bool m_open = false;
};

} // namespace legacytest

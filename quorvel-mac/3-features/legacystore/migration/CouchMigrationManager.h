#pragma once

#include "legacystore/migration/MigrationReport.h"

#include "foundation/QVError.h"

#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <memory>

class QVBaseModel;
class QVDatabaseDocument;
class QVForm;

namespace docstore {
class Database;
class ModelClass;
} // namespace docstore

namespace legacy {
class Form;
class QVLayout;
} // namespace legacy

namespace legacy {
class FormEntry;
}

namespace qv {
class SQLiteDatabase;
}

namespace qv {
class Progress;
class SQLiteDatabase;
class SQLiteDatabaseQueue;
} // namespace qv

// One migration of a previous-version store into a new, empty document: it checks the key,
// opens the unpacked store, copies pick lists, categories, forms (with their fields, saved
// searches and layouts), records and links, and tears the store access down again on every
// ending. One manager per attempt; `migrateToCouchWithEncryptionKey` runs once, on the thread
// that owns `database` (the document's docstoreQueue()).
class CouchMigrationManager
{
public:
    // What ended a run.
    enum class Ending {
        Succeeded,
        KeyRefused,     // the store would not open with the key (or is no store at all)
        NoStore,        // no store file in the working folder
        UpgradeFailed,  // the store's schema could not be brought up to date
        StepFailed,     // a copying step failed; see failedStep and error
    };

    struct Result {
        Ending ending = Ending::KeyRefused;
        QString failedStep;  // the step's progress description when ending == StepFailed
        QVError error;
        MigrationReport report;
        bool succeeded() const { return ending == Ending::Succeeded; }
        // One sentence for the user saying what ended the run.
        QString endingDescription() const;
    };

    CouchMigrationManager();
    ~CouchMigrationManager();
    CouchMigrationManager(const CouchMigrationManager&) = delete;
    CouchMigrationManager& operator=(const CouchMigrationManager&) = delete;

    // The new document, kept alive for the run.
    void setDocument(QVDatabaseDocument* document) { m_document = document; }
    QVDatabaseDocument* document() const { return m_document; }

    // The progress the panel shows; indeterminate until the forms step sets totals. Created
    // with the manager on the main thread; the run changes it only through main-thread hops.
    qv::Progress* mainProgress() const { return m_mainProgress.get(); }

    // The whole run; returns its ending with the report. `database` is the background
    // connection of the document, used only on the calling thread.
    Result migrateToCouchWithEncryptionKey(const QString& key,
                                           const std::shared_ptr<docstore::Database>& database);

    // The steps, in the order the run calls them. Each returns false on failure and then
    // fills m_result's error; they share the mappers below.
    bool migratePickLists();
    bool migrateCategories();
    bool migrateForms();
    bool migrateRecords();
    bool migrateLinkRecords();

    // Previous-version keys ("pik-", "cat-", "frm-", "fld-" + old primary key) to new objects.
    QHash<QString, std::shared_ptr<QVBaseModel>>& keyMapper() { return m_keyMapper; }
    // Previous-version record keys to new record identifiers ("rec-…").
    QHash<QString, QString>& recordKeyMapper() { return m_recordKeyMapper; }
    // "field,form,from,to" of every link record already made.
    QSet<QString>& linkDuplicateFinder() { return m_linkDuplicateFinder; }
    MigrationReport& report() { return m_result.report; }

    // `value` without the numbers no document can hold (infinities and NaN): such a member of a
    // map is left out, so its reader's default applies; such an item of a list becomes null,
    // keeping the positions of the others; such a number on its own gives an invalid value
    // (the property's default). `dropped` is set when anything was taken out.
    static QVariant withoutNonFiniteNumbers(const QVariant& value, bool& dropped);

    // The pseudo forms of the previous version's sidebar ("-alerts-", "-favourites-"); they
    // hold nothing to migrate.
    static bool isPseudoForm(const QString& key)
    {
        return key == u"-alerts-" || key == u"-favourites-";
    }

private:
    // Progress changes, each a synchronous hop to the main thread.
    void setProgressDescription(const QString& description);
    void setProgressTotal(qint64 total);
    void setProgressCompleted(qint64 completed);

    // The old store's queue the records and links steps read through; null, with the step's
    // error set, while the old store or the new database is not open.
    std::shared_ptr<qv::SQLiteDatabaseQueue> openStoreQueue();

    // The end of every run: the store's lists and caches emptied, the store closed and its key
    // forgotten, the forms controller back to uninitialized, the migrating default off.
    void tearDownStoreAccess();

    // A new object of `modelClass` in `database` with its type and previous-version key; null
    // (with the step's error set) when the database refuses the identifier.
    std::shared_ptr<QVBaseModel> makeModel(const docstore::ModelClass& modelClass,
                                           const QString& oldPK);
    template <class T>
    std::shared_ptr<T> makeModel(const QString& oldPK);
    // Sets a stored property of `model` to a previous-version value. Values the old row does not
    // hold leave the new object's default; a value under a key the present model does not
    // store is left out and reported.
    void copyValue(QVBaseModel& model, const QString& key, const QVariant& value);
    // Saves every changed model of `database`, once more after a revision conflict. A failure
    // is logged as "Error saving <what>: …"; the run's first failure stays the step's error and
    // fails the step however later saves go.
    bool saveAllModels(const QString& what);
    // Takes out of every unsaved model the numbers that are not finite (withoutNonFiniteNumbers),
    // each logged and reported, so that one such value does not refuse the whole save.
    void dropNonFiniteNumbers();
    // The object the mapper holds under `prefix` + `key`. Missing, it is made as a placeholder
    // only for a form or field this run will still migrate (a forward reference, completed in
    // its own turn); any other key names nothing the store still holds, so the reference is
    // left unset and reported with `context`.
    std::shared_ptr<QVBaseModel> referencedModel(const QString& prefix, const QString& key,
                                                 const QString& context);

    // Parts of the forms step (CouchMigrationManager+Forms.cpp,
    // CouchMigrationManager+SearchesAndLayouts.cpp); false when a new object could not be made.
    bool migrateForm(legacy::Form& form, qv::SQLiteDatabase& connection);
    bool migrateFields(legacy::Form& form, const std::shared_ptr<QVForm>& newForm,
                       qv::SQLiteDatabase& connection);
    bool migrateFormSearches(legacy::Form& form, const std::shared_ptr<QVForm>& newForm,
                             qv::SQLiteDatabase& connection);
    bool migrateLayouts(legacy::Form& form, const std::shared_ptr<QVForm>& newForm,
                        qv::SQLiteDatabase& connection);
    bool migrateLayoutItems(legacy::QVLayout& layout, const QString& formName,
                            const std::shared_ptr<QVBaseModel>& newLayout,
                            qv::SQLiteDatabase& connection);

    QVDatabaseDocument* m_document = nullptr;
    std::shared_ptr<docstore::Database> m_database;
    std::unique_ptr<qv::Progress> m_mainProgress;
    QHash<QString, std::shared_ptr<QVBaseModel>> m_keyMapper;
    QHash<QString, QString> m_recordKeyMapper;
    QSet<QString> m_linkDuplicateFinder;
    // Keys of the forms and fields the forms step will migrate, read before it starts, so a
    // reference to anything else is known to be unresolvable.
    QSet<QString> m_liveFormKeys;
    QSet<QString> m_liveFieldKeys;
    // The pick list each field's row names; loading a field forgets a key that names no live
    // list, and such a reference is still to be reported.
    QHash<QString, QString> m_storedPickListKeys;
    bool m_upgradeFailed = false;
    Result m_result;

    // --- Records and links (CouchMigrationManager+Records.cpp, CouchMigrationManager+Links.cpp) ---
public:
    // The new document's database the steps write into (the run sets it; so may a caller
    // that runs single steps on a document it opened itself).
    void setDatabase(const std::shared_ptr<docstore::Database>& database) { m_database = database; }
    const std::shared_ptr<docstore::Database>& database() const { return m_database; }
    // What failed the last step that failed (unset while none has).
    const QVError& stepError() const { return m_result.error; }

    // Converts one previous-version record handed over by the record query of
    // migrateRecords: `userInfo` carries the query's 1-based "count" of the row within its
    // form; `database` is the store connection the query runs on.
    void didFetchObject(const std::shared_ptr<legacy::FormEntry>& entry, QVariantMap& userInfo,
                        qv::SQLiteDatabase& database);

    // Makes the link record for one link ("form_entry_id", "link_from_field_id",
    // "link_from_form_entry_id") unless this run already made it. With
    // `mayReserveLinkedRecord` (the caller knows the linked record is live in the store) a
    // linked record not migrated yet gets its identifier now, and its own form's turn fills
    // it. A link whose field, starting record or linked record is not in the new document
    // makes nothing and goes into the report. True when a link record was made.
    bool createLinkedRecord(const std::shared_ptr<docstore::Database>& database,
                            const QVariantMap& linkData, bool mayReserveLinkedRecord = false);

    // Records converted between two saves, so that one big form's models are not all held.
    static constexpr int kRecordsPerSave = 1000;

private:
    struct RecordStep;
    void setRecordProgress(const QString& description, qint64 total);
    void addRecordProgress(qint64 units);

    std::shared_ptr<RecordStep> m_recordStep; // while migrateRecords runs
};

template <class T>
std::shared_ptr<T> CouchMigrationManager::makeModel(const QString& oldPK)
{
    return std::dynamic_pointer_cast<T>(makeModel(T::staticModelClass(), oldPK));
}

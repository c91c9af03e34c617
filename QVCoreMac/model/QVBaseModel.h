#pragma once

#include "docstore/model/Model.h"

#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <functional>
#include <memory>

class QVEntityKeyMapper;
class QVError;
class QVUserDefaults;

namespace docstore {
class Database;
class ModelFactory;
} // namespace docstore

// The base of every model object of a database document (forms, fields, records, link
// records, saved searches, pick lists, categories, layouts, layout items, scripts).
//
// A model object never saves itself: automatic saving is off, changes stay in memory, and the
// caller commits them all with saveAllModelsInDatabase(). Every write stamps "dbID" (the
// database's name, the document identifier "db-…") and "deviceName" (this computer's name).
// The pseudo categories of the sidebar ("-uncategorized-" …) are never stored: saving one
// succeeds without writing.
class QVBaseModel : public docstore::Model
{
    Q_OBJECT
public:
    static const docstore::ModelClass& staticModelClass();
    const docstore::ModelClass& modelClass() const override { return staticModelClass(); }

    // The stored keys every model document may carry.
    QString type() const;
    void setType(const QString& type);
    QString dbID() const;
    QString deviceName() const;
    QString username() const;
    QString oldPK() const;
    void setOldPK(const QString& oldPK);

    // The settings store of the database document, held weakly; whoever loads or creates the
    // model sets it.
    std::shared_ptr<QVUserDefaults> documentDefaults() const { return m_documentDefaults.lock(); }
    void setDocumentDefaults(const std::shared_ptr<QVUserDefaults>& defaults)
    {
        m_documentDefaults = defaults;
    }

    // Deletes the stored document; subclasses extend it with their cascades.
    virtual bool deleteFromDatabase(QVError* error = nullptr);

    // Saves every model of `database` with unsaved changes, in one transaction. On a revision
    // conflict (409) it fails with that error and schedules one more save of all changed models
    // of the same database on the main queue, after this call has returned; should that retry
    // fail too, QVModelSaveFailedNotification is posted so a screen can tell the user instead
    // of the edit being dropped silently.
    //
    // A save the store refused (anything but a conflict, while the database is open and no
    // transaction of the caller's is) puts every stored model of the database that had unsaved
    // changes back to what the store holds, and its own save() does so for the one model: a
    // refused change left pending would go with every later save and fail it too, and a screen
    // would show what was never stored. New models keep their changes (the store holds nothing
    // of them to go back to), and so does a model saved inside a transaction, whose rollback
    // puts it back itself.
    static bool saveAllModelsInDatabase(const std::shared_ptr<docstore::Database>& database,
                                        QVError* error = nullptr);
    bool save(QVError* error = nullptr) override;

    // The identifiers of the sidebar's pseudo categories, which are never stored.
    static bool isPseudoIdentifier(const QString& documentID);

    // This computer's name as stamped into "deviceName": the system's name for it, or "Mac"
    // when the system gives none.
    static QString currentDeviceName();
    // Replaces where the computer's name comes from (tests); an empty function restores the
    // system's.
    static void setComputerNameSource(std::function<QString()> source);

    // --- Entity dictionary (QVBaseModel+Entity.cpp) ---
    // The portable dictionary of the object, made of property-list values only (text,
    // numbers, booleans, dates, data, lists and dictionaries): "primaryKey", then every stored
    // key the class declares, a relation as its target's identifier under its dictionary key
    // ("form" as "formId", "sortField1" as "sortField1Id" …), a field's "tableFields" as the
    // sub-fields' own dictionaries.
    QVariantMap serializedBaseEntity();
    // The class's whole dictionary (a form's carries its fields, searches, layouts, scripts
    // and the forms its links lead to; a record's wraps its form's). The base dictionary here.
    virtual QVariantMap serializedEntity();
    // Fills the object from a dictionary written by serializedEntity, making or finding the
    // objects it nests; nothing is saved (the caller saves all models). Nothing here.
    virtual void deserializeEntityFromDictionary(const QVariantMap& entity);
    // Sets relation `key` to `target` (absent for null) and tells the import's mapper, so
    // that the reference is cleared should the target turn out to be made only by references.
    void setEntityReference(const QString& key, const std::shared_ptr<QVBaseModel>& target,
                            QVEntityKeyMapper* mapper);

protected:
    // How the key-by-key step of reading a dictionary treats its keys.
    struct EntityKeyRules
    {
        QSet<QString> skipped;
        bool keepArrays = false;
        // Cut a key before its first "Id" ("sortField1Id" sets sortField1).
        bool cutAtId = true;
    };
    // Returns true when it took the key itself.
    using EntityKeyHandler = std::function<bool(const QString& key, const QVariant& value)>;
    // For each key: skip the rule's keys, absent values and (unless kept) lists; let `special`
    // take it; cut it; set a stored property of that name to the value. "type" is never set
    // here: whoever makes the object gives it its type. A value that does not fit its
    // property is dropped.
    void deserializeKeys(const QVariantMap& entity, const EntityKeyRules& rules,
                         const EntityKeyHandler& special = {});

    // Sets "type" of a new model that has none (the class name; records override it) and
    // turns automatic saving off.
    void didInitialize() override;
    // The "type" of a new document of this class; empty when its creator must choose it.
    virtual QString typeForNewDocument() const;
    void willSave() override;
    bool savesToDatabase() const override;
    // After the unsaved changes of a refused save were dropped: a subclass drops here what it
    // derived from them.
    virtual void didDiscardRefusedChanges() {}

    // Typed reading and writing of declared properties for the accessors of subclasses.
    QString textValue(const QString& key) const;
    bool boolValue(const QString& key) const;
    double doubleValue(const QString& key) const;
    qint64 integerValue(const QString& key) const;
    void setValue(const QString& key, const QVariant& value);

private:
    // Whether `error`, which a save of `database` just returned, refused the changes (see
    // saveAllModelsInDatabase).
    static bool isRefusal(const std::shared_ptr<docstore::Database>& database, const QVError& error);
    // Drops the unsaved changes of this stored model after a refused save.
    void discardRefusedChanges();

    std::weak_ptr<QVUserDefaults> m_documentDefaults;
};

using QVBaseModelPtr = std::shared_ptr<QVBaseModel>;

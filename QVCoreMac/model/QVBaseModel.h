#pragma once

#include "docstore/model/Model.h"

#include <QtCore/QString>

#include <functional>
#include <memory>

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
    static bool saveAllModelsInDatabase(const std::shared_ptr<docstore::Database>& database,
                                        QVError* error = nullptr);

    // The identifiers of the sidebar's pseudo categories, which are never stored.
    static bool isPseudoIdentifier(const QString& documentID);

    // This computer's name as stamped into "deviceName": the system's name for it, or "Mac"
    // when the system gives none.
    static QString currentDeviceName();
    // Replaces where the computer's name comes from (tests); an empty function restores the
    // system's.
    static void setComputerNameSource(std::function<QString()> source);

protected:
    // Sets "type" of a new model that has none (the class name; records override it) and
    // turns automatic saving off.
    void didInitialize() override;
    // The "type" of a new document of this class; empty when its creator must choose it.
    virtual QString typeForNewDocument() const;
    void willSave() override;
    bool savesToDatabase() const override;

    // Typed reading and writing of declared properties for the accessors of subclasses.
    QString textValue(const QString& key) const;
    bool boolValue(const QString& key) const;
    double doubleValue(const QString& key) const;
    qint64 integerValue(const QString& key) const;
    void setValue(const QString& key, const QVariant& value);

private:
    std::weak_ptr<QVUserDefaults> m_documentDefaults;
};

using QVBaseModelPtr = std::shared_ptr<QVBaseModel>;

#pragma once

#include "docstore/model/ModelClass.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <memory>
#include <optional>
#include <utility>

class QVError;

namespace docstore {

class AttachmentSpool;
class Database;
class Document;
class ModelFactory;
class Revision;

// A model object: the in-memory face of one stored document. Its stored properties are the
// document's user properties, changed in memory and written together by save(); transient
// properties live in memory only. The factory of its database hands out one model per
// document identifier (ModelFactory.h) and keeps models with unsaved changes alive until they
// are saved or discarded.
//
// When the document gets a new revision from anywhere (another connection, a direct document
// write, a replicator), the model takes the new values of the keys it has not changed and keeps
// its unsaved changes on top. Every change of a property's value, stored, transient or computed,
// emits propertyChanged(key) once, followed by the keys declared to depend on it.
//
// A model made from a list of query rows may start without its properties (a fault): the
// first question that needs them (a value, the revision, whether it is deleted, a save, its
// attachments) reads its body, together with those of its neighbours in the list that are
// still faults, in one pass over the store. Until then it holds its identifier only.
//
// Used on its database's thread only.
class Model : public QObject, public std::enable_shared_from_this<Model>
{
    Q_OBJECT
public:
    Model();
    ~Model() override;

    // Declares "type", the key the factory maps to a class.
    static const ModelClass& staticModelClass();
    virtual const ModelClass& modelClass() const { return staticModelClass(); }

    const QString& documentID() const { return m_documentID; }
    std::shared_ptr<Document> document() const;
    std::shared_ptr<Database> database() const;
    const std::shared_ptr<ModelFactory>& factory() const { return m_factory; }

    // The revision the stored properties come from; empty while new.
    QString revisionID() const;
    // True until the first save.
    bool isNew() const;
    // New, or with changed properties or attachments not yet written.
    bool needsSave() const;
    // Deleted through this model or elsewhere.
    bool isDocumentDeleted() const;
    // Made from a list without its properties, which have not been asked for yet.
    bool isFault() const { return m_fault || !m_pendingBody.isNull(); }
    // With autosave on, a change is saved from the event loop shortly after it is made. On by
    // default.
    bool autosaves() const { return m_autosaves; }
    void setAutosaves(bool autosaves);

    // --- Properties by name ---
    // The value of a declared property: stored ones coerced to their kind (a date reads as
    // QDateTime, data as QByteArray, a to-one relation as ModelPtr, a to-many as ModelList),
    // the default when absent. An undeclared key gives an invalid value and a 400 error.
    QVariant valueForKey(const QString& key, QVError* error = nullptr) const;
    // Coerces `value` to the property's kind; nothing (an invalid or null value) stores the
    // default, or removes the key when there is none. Fails with 400 for an undeclared key or a
    // value that does not fit, 403 for a computed or inverse property.
    bool setValueForKey(const QString& key, const QVariant& value, QVError* error = nullptr);
    // Sets several stored properties at once, all or none: observers hear of each changed key
    // and its dependants once, after all are set, so a key that depends on several of them is
    // never seen half-changed. Fails as setValueForKey does, and with 403 for a transient key.
    bool setStoredValuesForKeys(const QList<std::pair<QString, QVariant>>& values,
                                QVError* error = nullptr);
    // The same from a map, ending as setValueForKey of each would. A map holding anything but
    // plain stored properties is set key by key, each with its own rules.
    bool setValuesForKeys(const QVariantMap& values, QVError* error = nullptr);
    // The stored properties with the unsaved changes applied.
    QVariantMap storedProperties() const;
    // One of them as stored (a relation as its identifier), without copying the rest;
    // invalid when absent.
    QVariant storedValue(const QString& key) const;
    // Several stored properties at once, each as valueForKey gives it, found in one walk of the
    // stored values and changes: for a caller that reads a dozen keys of a model together,
    // where a lookup apiece costs more than the walk. `properties` are declared properties of
    // this model's class sorted by key as QString sorts (relations, transient and computed
    // ones are read by valueForKey); `values` receives one value for each.
    void valuesOfSortedProperties(const QList<const PropertySpec*>& properties,
                                  QVariant* values) const;
    QStringList changedKeys() const;

    // --- Relations ---
    std::shared_ptr<Model> toOne(const QString& key, QVError* error = nullptr) const;
    bool setToOne(const QString& key, const std::shared_ptr<Model>& target,
                  QVError* error = nullptr);
    // In stored order without an inverse; with one, the models whose inverse property names
    // this one (unsaved changes included), in identifier order.
    QList<std::shared_ptr<Model>> toMany(const QString& key, QVError* error = nullptr) const;
    bool setToMany(const QString& key, const QList<std::shared_ptr<Model>>& targets,
                   QVError* error = nullptr);

    // --- Persistence ---
    // Runs willSave() and writes the changes over the current revision. Succeeds without
    // writing when nothing changed. Inside a transaction that is later rolled back, the model
    // gets its former revision and unsaved changes back. Subclasses that extend it call this
    // one; saving through the factory (saveAllModels) writes without calling it.
    virtual bool save(QVError* error = nullptr);
    // Deletes the stored document (a new model is only forgotten).
    bool deleteDocument(QVError* error = nullptr);
    // Drops the unsaved property and attachment changes.
    void discardChanges();

    // --- Attachments (changes are written at the next save) ---
    QStringList attachmentNames() const;
    bool hasAttachment(const QString& name) const;
    QString attachmentContentType(const QString& name) const;
    qlonglong attachmentLength(const QString& name) const;
    // "sha1-<base64>"; empty when there is no such attachment.
    QString attachmentDigest(const QString& name) const;
    // Empty with a 404 error when absent or its content is not local.
    QByteArray attachmentContent(const QString& name, QVError* error = nullptr) const;
    void setAttachment(const QString& name, const QString& contentType, const QByteArray& data);
    // Content taken from a file in a spool (see AttachmentSpool), stored in pieces at save.
    void setAttachmentSpool(const QString& name, const QString& contentType,
                            std::shared_ptr<const AttachmentSpool> spool);
    bool setAttachmentFromFile(const QString& name, const QString& contentType,
                               const QString& filePath, QVError* error = nullptr);
    void removeAttachment(const QString& name);
    // Takes back a removal not yet written: the stored attachment stays. New content set for
    // the name is left as it is.
    void keepStoredAttachment(const QString& name);

signals:
    void propertyChanged(const QString& key);
    // Once per change, after propertyChanged was emitted for each of `keys` (the changed keys
    // and their dependants, each once): an observer that only asks whether something it
    // follows changed hears of a move of the bounds once instead of once per part.
    void propertiesChanged(const QStringList& keys);

protected:
    // After the model is bound to its document, new or loaded.
    virtual void didInitialize() {}
    // Before every write of save(); may set properties, which are written with the rest.
    virtual void willSave() {}
    // The identifier of a new document: the class prefix and 32 lower-case hex digits.
    virtual QString identifierForNewDocument() const;
    // The value of a computed property.
    virtual QVariant computedValue(const QString& key) const;
    // False for a model that stands for no stored document (an in-memory placeholder): its
    // saves succeed without writing and the factory does not hold it as unsaved.
    virtual bool savesToDatabase() const { return true; }
    // True for a model saved again and again with a few numbers changed (a layout item as it
    // is moved): it keeps the body its last save wrote, to write the next such save in place.
    // Off by default, since every model kept alive after a bulk write would hold its values
    // twice.
    virtual bool keepsWrittenBody() const { return false; }
    // Signals a change of `key` (a computed or subclass-held property) and its dependants.
    void notifyChanged(const QString& key);
    // Takes what the database did since (a save rolled back with its transaction puts the
    // model's former state back): every read does this first, and so must a subclass that
    // answers from what it kept.
    void settle() const;
    // Called for each changed key just before propertyChanged is emitted for it: a subclass
    // reacts to its own changes here, before any observer, without a connection of its own.
    virtual void propertyWillSignalChange(const QString& /*key*/) {}
    // After the body of a model made as a fault was read (outside any store statement).
    virtual void didFireFault() {}

private:
    friend class ModelFactory;

    struct PendingAttachment
    {
        QString contentType;
        QByteArray data;
        std::shared_ptr<const AttachmentSpool> spool; // large content, in place of `data`
    };
    // nullopt: removed.
    using PendingAttachments = QMap<QString, std::optional<PendingAttachment>>;
    struct Extras
    {
        QVariantMap transient;
        PendingAttachments attachments;
    };
    // What a save changes, kept to put back when its transaction rolls back.
    struct SavedState
    {
        QString revisionID;
        QVariantMap stored;
        // When set, the stored properties as their revision's body holds them (and `stored` is
        // empty): a save that changed a few numbers keeps the body it wrote over rather than a
        // copy of every value, and a rollback decodes it.
        QByteArray storedBody;
        QVariantMap changes;
        PendingAttachments attachments;
        bool isNew = false;
        bool deleted = false;
        bool hasAttachments = false;
    };

    // Models made from one list of query rows whose bodies are read on first use.
    struct FaultBatch;

    void bind(std::shared_ptr<ModelFactory> factory, QString documentID);
    void loadRevision(const Revision& revision);
    void loadStored(const QString& revisionID, const QVariantMap& userProperties,
                    bool hasAttachments);
    // Saves without settling or transaction book-keeping; `before` receives the state to
    // restore should the write be undone.
    bool saveNow(QVError* error, SavedState* before);
    bool writeRevision(QVError* error, SavedState* before);
    // The save of changes that are all numbers replacing numbers, written into the body the
    // model's last save wrote; nullopt when the save is not of that kind.
    std::optional<bool> writeChangedNumbers(Document& doc, QVError* error, SavedState* before);
    void restore(SavedState state);
    // Takes `revision` as the new stored state, keeping unsaved changes on top.
    void adoptRevision(const Revision& revision);
    void adoptDeletion(const QString& revisionID);
    void replaceState(QVariantMap stored, QVariantMap changes);
    QVariant effectiveValue(const QString& key) const;
    // Takes `stored` (already coerced) as the unsaved value of `key`; false when it is the
    // value the model has already. Signals nothing.
    bool changeStored(const QString& key, const QVariant& stored);
    void emitChanged(const QStringList& keys);
    bool hasUnsavedChanges() const;
    SavedState currentState() const;
    void dirtyStateMayHaveChanged();
    void scheduleAutosave();
    std::shared_ptr<Revision> storedRevision() const;
    const PendingAttachment* pendingAttachment(const QString& name, bool* removed) const;
    Extras& extras();
    // The stored properties, read first when the model is still a fault.
    const QVariantMap& stored() const
    {
        if (isFault())
            fireFault();
        return m_stored;
    }
    void fireFault() const;
    void clearFault()
    {
        m_fault.reset();
        m_pendingBody = QByteArray();
    }
    // Known to be deleted, without reading a fault's body.
    bool knownDeleted() const { return m_deleted; }

    std::shared_ptr<ModelFactory> m_factory;
    QString m_documentID;
    QString m_revisionID;
    QVariantMap m_stored;
    QVariantMap m_changes; // an invalid value marks a removed key
    // The body of revision m_bodyRevisionID as this model wrote it, which is m_stored encoded
    // while that is still m_revisionID: the next save of a few numbers edits it in place.
    QString m_bodyRevisionID;
    QByteArray m_body;
    // The document's handle, kept by models that keep their written body (see document()).
    mutable std::shared_ptr<Document> m_document;
    std::unique_ptr<Extras> m_extras;
    // Set while the body is not read yet; its index in the batch.
    std::shared_ptr<FaultBatch> m_fault;
    quint32 m_faultIndex = 0;
    // Or the body, read but not decoded yet (its revision is m_revisionID).
    QByteArray m_pendingBody;
    bool m_isNew = false;
    bool m_deleted = false;
    bool m_autosaves = true;
    bool m_autosaveScheduled = false;
    bool m_saving = false;
    bool m_heldAsDirty = false;
    bool m_storedHasAttachments = false;
};

using ModelPtr = std::shared_ptr<Model>;
using ModelList = QList<std::shared_ptr<Model>>;

} // namespace docstore

Q_DECLARE_METATYPE(docstore::ModelPtr)
Q_DECLARE_METATYPE(docstore::ModelList)

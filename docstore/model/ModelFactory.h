#pragma once

#include "docstore/DatabaseChange.h"
#include "docstore/model/Model.h"

#include <QtCore/QHash>
#include <QtCore/QObject>

#include <memory>
#include <optional>

class QVError;

namespace docstore {

class Database;
class Document;
class View;
struct QueryRow;

// The model objects of one database connection: which class serves which document "type",
// and the identity map that hands out one live model per document identifier. Clean models
// are held weakly (dropping the last reference frees them); models with unsaved changes are
// held until they are saved or their changes discarded.
//
// The factory follows the connection's change notifications and brings live models up to
// date. Used on the connection's thread only.
class ModelFactory : public QObject, public std::enable_shared_from_this<ModelFactory>
{
    Q_OBJECT
public:
    // The factory of `database`, made at the first call; it lives as long as the connection
    // (and as long as any of its models).
    static std::shared_ptr<ModelFactory> forDatabase(const std::shared_ptr<Database>& database);
    ~ModelFactory() override;

    std::shared_ptr<Database> database() const { return m_database.lock(); }

    // Documents whose "type" is `type` are loaded as instances of `modelClass`.
    void registerClass(const QString& type, const ModelClass& modelClass);
    const ModelClass* classForType(const QString& type) const;
    // A registered class, else any class constructed under that name.
    const ModelClass* classNamed(const QString& name) const;

    // The live model of `documentID`, without loading one.
    std::shared_ptr<Model> existingModel(const QString& documentID) const;
    // The stored properties of the live model of `documentID` when they are those of revision
    // `revisionID` (read or written by it, and not waiting to be read); otherwise nothing. A
    // caller that knows a document's current revision can test it without reading its body.
    // With `model`, the live model they were found in is given too (null without an answer), so
    // the caller need not look it up again. Given `readKeys`, the caller reads only those
    // properties of the answer: they are plain values, and the others may be left as the model
    // holds them (encoded), so that a test of a few keys over thousands of models does not walk
    // every property of each.
    std::optional<QVariantMap> storedPropertiesAt(const QString& documentID,
                                                  const QString& revisionID,
                                                  std::shared_ptr<Model>* model = nullptr,
                                                  const QStringList* readKeys = nullptr) const;
    // The model of a stored document: the live one, else loaded as `asClass` when given, else
    // as the class registered for its "type", else as a plain Model. Null when the document is
    // not stored or deleted (or the identifier is invalid).
    std::shared_ptr<Model> modelForDocumentID(const QString& documentID,
                                              const ModelClass* asClass = nullptr);
    std::shared_ptr<Model> modelForDocument(const std::shared_ptr<Document>& document,
                                            const ModelClass* asClass = nullptr);
    // The models of the documents of query rows, in row order; null where a row has none (a
    // reduced row, a deleted document, one that is not `asClass` by identifier prefix when
    // `onlyPrefixed`). Live models are taken as they are; the others are made from the
    // revision each row was read from, its prefetched properties or its stored body, when that
    // revision is still current (else as modelForDocumentID does), in one pass over the store
    // rather than one document lookup each.
    QList<std::shared_ptr<Model>> modelsForQueryRows(const QList<QueryRow>& rows,
                                                     const ModelClass* asClass = nullptr,
                                                     bool onlyPrefixed = false);
    // The same, taking the rows' prefetched properties into the models instead of copying
    // them; `rows` keep everything else.
    QList<std::shared_ptr<Model>> modelsForQueryRows(QList<QueryRow>&& rows,
                                                     const ModelClass* asClass = nullptr,
                                                     bool onlyPrefixed = false);
    // The same as models of `asClass` that read their bodies on first use (faults, Model.h):
    // making them reads nothing, so a long list costs an identifier per row until its records
    // are asked. Rows with prefetched properties are made as modelsForQueryRows makes them;
    // rows with an undecoded body (Query::setDecodesPrefetch) keep it for their first use.
    QList<std::shared_ptr<Model>> faultsForQueryRows(const QList<QueryRow>& rows,
                                                     const ModelClass& asClass,
                                                     bool onlyPrefixed = false);
    // Asking a class directly (records, scripts and link records are resolved this way).
    template <class T>
    std::shared_ptr<T> modelForDocumentID(const QString& documentID)
    {
        return std::dynamic_pointer_cast<T>(modelForDocumentID(documentID, &T::staticModelClass()));
    }

    // The target of a relation: the live model, else loaded as the class registered for the
    // document's "type", else as `declaredClass`, else as a plain Model.
    std::shared_ptr<Model> modelForRelation(const QString& documentID,
                                            const ModelClass* declaredClass);
    // The models whose property `key` names `documentID`, in identifier order, unsaved
    // changes of live models included. Stored documents are found through the view
    // inverseView(key); empty with *error set when it cannot be read.
    QList<std::shared_ptr<Model>> modelsNaming(const QString& documentID, const QString& key,
                                               const ModelClass* declaredClass,
                                               QVError* error = nullptr);
    // The view "inverse/<key>" of this connection, keyed by the text value of property `key`
    // of every document that has one (its map function is set on first use in a session).
    std::shared_ptr<View> inverseView(const QString& key, QVError* error = nullptr);

    // A new model of `modelClass` with an identifier from its class; nothing is written until
    // it is saved. Null with 409 when the identifier is taken, 400 when it is invalid.
    std::shared_ptr<Model> newModel(const ModelClass& modelClass, QVError* error = nullptr);
    template <class T>
    std::shared_ptr<T> newModel(QVError* error = nullptr)
    {
        return std::dynamic_pointer_cast<T>(newModel(T::staticModelClass(), error));
    }
    // `count` new models of `modelClass`, as newModel makes them, their identifiers checked
    // against the store in one query rather than one each (an identifier found taken is drawn
    // again). Empty with *error set when the database is closed.
    QList<std::shared_ptr<Model>> newModels(const ModelClass& modelClass, qsizetype count,
                                            QVError* error = nullptr);
    template <class T>
    QList<std::shared_ptr<T>> newModels(qsizetype count, QVError* error = nullptr)
    {
        QList<std::shared_ptr<T>> models;
        models.reserve(count);
        for (auto& model : newModels(T::staticModelClass(), count, error))
            models.append(std::dynamic_pointer_cast<T>(std::move(model)));
        return models;
    }

    // The model of `documentID` loaded as `modelClass` (as modelForDocumentID), else, when no
    // live document has that identifier, a new model of `modelClass` under it, written at its
    // first save. Null with 400 for an invalid identifier.
    std::shared_ptr<Model> modelForDocumentIDCreatingIfAbsent(const QString& documentID,
                                                              const ModelClass& modelClass,
                                                              QVError* error = nullptr);
    template <class T>
    std::shared_ptr<T> modelForDocumentIDCreatingIfAbsent(const QString& documentID,
                                                          QVError* error = nullptr)
    {
        return std::dynamic_pointer_cast<T>(
            modelForDocumentIDCreatingIfAbsent(documentID, T::staticModelClass(), error));
    }

    // Models that are new or have unsaved changes.
    QList<std::shared_ptr<Model>> unsavedModels() const;
    // Saves every model that needs it in one transaction (nested in the caller's when one is
    // open). On failure nothing of it is written, every model keeps its unsaved changes, and
    // the error of the failing save comes back (409 for a revision conflict).
    bool saveAllModels(QVError* error = nullptr);
    static bool saveAllModelsInDatabase(const std::shared_ptr<Database>& database,
                                        QVError* error = nullptr);

    // Deletes the stored documents of `models` (new ones are only forgotten) in one transaction,
    // nested in the caller's when one is open: each gets its own deletion revision, as
    // Model::deleteDocument writes it, so the changes feed, replication and history see every
    // deletion; views catch up with all of them at their next read, in one pass each. All or
    // nothing: on failure no document is deleted, every model is as it was, and the error of
    // the failing deletion comes back.
    bool deleteModels(const QList<std::shared_ptr<Model>>& models, QVError* error = nullptr);

    // Live models (diagnostics, tests and benchmarks).
    qsizetype liveModelCount() const;

private:
    friend class Model;

    // modelsForQueryRows; with `owner` (the rows themselves) prefetched properties are moved.
    QList<std::shared_ptr<Model>> modelsForRows(const QList<QueryRow>& rows, QList<QueryRow>* owner,
                                                const ModelClass* asClass, bool onlyPrefixed);
    // Reads the body of `model`, a fault, with those of the faults after it in its batch.
    void fireFault(Model& model);
    // A fault that its list cannot answer for takes the document's current revision.
    void loadFaultFromDocument(Database& db, Model& model);

    struct Unsettled
    {
        std::shared_ptr<Model> model;
        Model::SavedState before;
        QString writtenRevision;
        QList<quint64> transactions; // open when written, outermost first
        quint64 undoneWritesCount = 0; // the database's count just after the write
    };

    explicit ModelFactory(const std::shared_ptr<Database>& database);
    std::shared_ptr<Model> instantiate(const ModelClass& modelClass, const QString& documentID);
    // A model of a stored revision read elsewhere (a query row's body); `userProperties`
    // without the "_" keys.
    std::shared_ptr<Model> modelForStoredBody(const QString& documentID, const QString& revisionID,
                                              const QVariantMap& userProperties,
                                              bool hasAttachments, const ModelClass* asClass);
    std::shared_ptr<Model> makeNewModel(std::shared_ptr<Model> model, const QString& documentID,
                                        QVError* error);
    // Binds a new model to an identifier known to be free and announces it.
    void adoptNewModel(const std::shared_ptr<Model>& model, const QString& documentID);
    void remember(const std::shared_ptr<Model>& model);
    void databaseChanged(const QList<DatabaseChange>& changes, bool external);
    void setHeldAsDirty(Model& model, bool dirty);
    void forget(const QString& documentID);
    void modelDied(const QString& documentID);
    // Puts back models whose saves were undone by a rolled-back transaction, and forgets the
    // records of committed ones.
    bool hasUnsettled() const { return !m_unsettled.isEmpty(); }
    void settle();
    void settleModel(Model& model);
    void recordUndoable(const std::shared_ptr<Model>& model, Model::SavedState before);
    bool revisionIsStored(const QString& documentID, const QString& revisionID) const;
    bool isStillStored(const Unsettled& u) const;
    void detach();

    std::weak_ptr<Database> m_database;
    QHash<QString, const ModelClass*> m_types;
    QHash<QString, std::weak_ptr<Model>> m_models;
    qsizetype m_modelsSweepAt = 1024;
    QHash<QString, std::shared_ptr<Model>> m_dirty;
    QList<Unsettled> m_unsettled;
    // The transactions open and the database's count of undone writes at the last settle():
    // while both stay the same, no write recorded since can have been undone or committed
    // into an outer transaction, so settling again would find nothing to do.
    QList<quint64> m_settledWithTransactions;
    quint64 m_settledWithUndoneWrites = 0;
    bool m_settledOnce = false;
};

} // namespace docstore

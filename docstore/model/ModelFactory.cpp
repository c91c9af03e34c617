#include "docstore/model/ModelFactory.h"

#include "docstore/EncodedValue.h"

#include "docstore/CanonicalJSON.h"
#include "docstore/Database.h"
#include "docstore/DocstoreError.h"
#include "docstore/Document.h"
#include "docstore/EncodedValue.h"
#include "docstore/Query.h"
#include "docstore/Revision.h"
#include "docstore/RevisionStore.h"
#include "docstore/Statement.h"
#include "docstore/View.h"
#include "foundation/QVError.h"

#include <algorithm>
#include <numeric>
#include <utility>
#include <vector>

#include <QtCore/QMutex>
#include <QtCore/QSet>

namespace docstore {

namespace {

// Factories by connection. A factory is erased when its connection object is destroyed; the
// entry is looked up under the mutex because connections live on different threads.
struct FactoryRegistry
{
    QMutex mutex;
    QHash<const Database*, std::shared_ptr<ModelFactory>> factories;
};

FactoryRegistry& factoryRegistry()
{
    static FactoryRegistry registry;
    return registry;
}

} // namespace

std::shared_ptr<ModelFactory> ModelFactory::forDatabase(const std::shared_ptr<Database>& database)
{
    if (!database)
        return nullptr;
    FactoryRegistry& registry = factoryRegistry();
    {
        QMutexLocker lock(&registry.mutex);
        if (auto found = registry.factories.value(database.get()))
            return found;
    }
    std::shared_ptr<ModelFactory> factory(new ModelFactory(database));
    {
        QMutexLocker lock(&registry.mutex);
        registry.factories.insert(database.get(), factory);
    }
    const Database* key = database.get();
    connect(database.get(), &QObject::destroyed, [key] {
        std::shared_ptr<ModelFactory> gone;
        {
            FactoryRegistry& registry = factoryRegistry();
            QMutexLocker lock(&registry.mutex);
            gone = registry.factories.take(key);
        }
        if (gone)
            gone->detach();
    });
    return factory;
}

ModelFactory::ModelFactory(const std::shared_ptr<Database>& database) : m_database(database)
{
    connect(database.get(), &Database::changed, this, &ModelFactory::databaseChanged);
}

ModelFactory::~ModelFactory() = default;

void ModelFactory::detach()
{
    // Dirty models hold the factory and the factory holds them: break the cycle with the
    // connection gone, their changes can no longer be written.
    const auto dirty = std::exchange(m_dirty, {});
    for (const auto& model : dirty)
        model->m_heldAsDirty = false;
    m_unsettled.clear();
}

void ModelFactory::registerClass(const QString& type, const ModelClass& modelClass)
{
    m_types.insert(type, &modelClass);
}

const ModelClass* ModelFactory::classForType(const QString& type) const
{
    return m_types.value(type);
}

const ModelClass* ModelFactory::classNamed(const QString& name) const
{
    for (const ModelClass* c : m_types)
        if (c->name() == name)
            return c;
    return ModelClass::named(name);
}

std::shared_ptr<Model> ModelFactory::existingModel(const QString& documentID) const
{
    // Locked in place: a copy of the weak reference would add and drop a count of its own.
    const auto it = m_models.constFind(documentID);
    return it == m_models.cend() ? nullptr : it->lock();
}

std::optional<QVariantMap> ModelFactory::storedPropertiesAt(const QString& documentID,
                                                            const QString& revisionID,
                                                            std::shared_ptr<Model>* found,
                                                            const QStringList* readKeys) const
{
    if (found)
        found->reset();
    auto model = existingModel(documentID);
    if (!model || model->isFault() || model->knownDeleted() || revisionID.isEmpty() ||
        model->m_revisionID != revisionID)
        return std::nullopt;
    const auto readsHeld = [&] {
        const auto end = model->m_stored.constEnd();
        return std::any_of(readKeys->cbegin(), readKeys->cend(), [&](const QString& key) {
            const auto it = model->m_stored.constFind(key);
            return it != end && heldEncodedValue(it.value());
        });
    };
    std::optional<QVariantMap> properties(readKeys && !readsHeld() ? model->m_stored
                                                                   : plainStoredProperties(model->m_stored));
    if (found)
        *found = std::move(model);
    return properties;
}

std::shared_ptr<Model> ModelFactory::modelForDocumentID(const QString& documentID,
                                                        const ModelClass* asClass)
{
    settle();
    if (auto live = existingModel(documentID))
        return live->isDocumentDeleted() ? nullptr : live;
    const auto db = database();
    if (!db || !db->isOpen())
        return nullptr;
    const auto doc = db->document(documentID);
    return doc ? modelForDocument(doc, asClass) : nullptr;
}

std::shared_ptr<Model> ModelFactory::modelForDocument(const std::shared_ptr<Document>& document,
                                                      const ModelClass* asClass)
{
    if (!document)
        return nullptr;
    if (auto live = existingModel(document->documentID()))
        return live->isDocumentDeleted() ? nullptr : live;
    const auto revision = document->currentRevision();
    if (!revision || revision->isDeletion())
        return nullptr;
    const ModelClass* modelClass = asClass;
    if (!modelClass)
        modelClass =
            classForType(revision->userProperties().value(QStringLiteral("type")).toString());
    if (!modelClass)
        modelClass = &Model::staticModelClass();
    auto model = instantiate(*modelClass, document->documentID());
    model->loadRevision(*revision);
    remember(model);
    model->didInitialize();
    return model;
}

std::shared_ptr<Model> ModelFactory::modelForStoredBody(const QString& documentID,
                                                        const QString& revisionID,
                                                        const QVariantMap& userProperties,
                                                        bool hasAttachments,
                                                        const ModelClass* asClass)
{
    const ModelClass* modelClass = asClass;
    if (!modelClass)
        modelClass = classForType(userProperties.value(QStringLiteral("type")).toString());
    if (!modelClass)
        modelClass = &Model::staticModelClass();
    auto model = instantiate(*modelClass, documentID);
    model->loadStored(revisionID, userProperties, hasAttachments);
    remember(model);
    model->didInitialize();
    return model;
}

QList<std::shared_ptr<Model>> ModelFactory::modelsForQueryRows(const QList<QueryRow>& rows,
                                                               const ModelClass* asClass,
                                                               bool onlyPrefixed)
{
    return modelsForRows(rows, nullptr, asClass, onlyPrefixed);
}

QList<std::shared_ptr<Model>> ModelFactory::modelsForQueryRows(QList<QueryRow>&& rows,
                                                               const ModelClass* asClass,
                                                               bool onlyPrefixed)
{
    return modelsForRows(rows, &rows, asClass, onlyPrefixed);
}

QList<std::shared_ptr<Model>> ModelFactory::modelsForWrittenRevisions(QList<QueryRow>&& rows,
                                                                      const ModelClass* asClass)
{
    settle();
    QList<std::shared_ptr<Model>> models(rows.size());
    const auto db = database();
    if (!db || !db->isOpen())
        return models;
    // The rows the caller cannot vouch for go the way of query rows, together.
    QList<QueryRow> others;
    QList<qsizetype> otherAt;
    m_models.reserve(m_models.size() + rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        QueryRow& row = rows[i];
        if (row.documentID.isEmpty() || row.documentRevisionID.isEmpty() || !row.hasDocumentProperties ||
            existingModel(row.documentID)) {
            others.append(row);
            otherAt.append(i);
            continue;
        }
        Q_ASSERT(!row.documentProperties.contains(QStringLiteral("_id")) &&
                 !row.documentProperties.contains(QStringLiteral("_rev")));
        models[i] = modelForStoredBody(row.documentID, row.documentRevisionID,
                                       std::exchange(row.documentProperties, {}),
                                       row.documentHasAttachments, asClass);
    }
    if (!others.isEmpty()) {
        const QList<std::shared_ptr<Model>> made = modelsForRows(others, &others, asClass, false);
        for (qsizetype k = 0; k < made.size(); ++k)
            models[otherAt[k]] = made[k];
    }
    return models;
}

namespace {

// Revisions asked for at once when models are made from query rows: the current ones among
// kSequencesPerRead sequences (unused places hold 0, which no revision has). The last
// parameter says whether the body is wanted (rows without prefetched properties).
constexpr int kSequencesPerRead = 64;

// `forFaults` gives the same text under another address: the statements are cached by address,
// and a fault may fire while a list of models is still being read.
const char* currentRevisionsSQL(bool forFaults = false)
{
    static const QByteArray sql = [] {
        QByteArray text = "SELECT r.sequence, r.revid, r.deleted, r.has_attachments, "
                          "CASE WHEN ?" +
                          QByteArray::number(kSequencesPerRead + 1) +
                          " THEN r.json END, r.json IS NULL FROM revs r WHERE r.sequence IN (";
        for (int i = 1; i <= kSequencesPerRead; ++i)
            text += (i > 1 ? ",?" : "?") + QByteArray::number(i);
        text += ") AND EXISTS (SELECT 1 FROM leaves l WHERE l.doc_id=r.doc_id AND "
                "l.sequence=r.sequence) ORDER BY r.sequence";
        return text;
    }();
    static const QByteArray faultSQL = sql + " ";
    return forFaults ? faultSQL.constData() : sql.constData();
}

} // namespace

QList<std::shared_ptr<Model>> ModelFactory::modelsForRows(const QList<QueryRow>& rows,
                                                          QList<QueryRow>* owner,
                                                          const ModelClass* asClass,
                                                          bool onlyPrefixed)
{
    settle();
    QList<std::shared_ptr<Model>> models(rows.size());
    const auto db = database();
    if (!db || !db->isOpen())
        return models;
    // Rows whose model is made here, by the sequence of the revision they were read from.
    std::vector<std::pair<qlonglong, qsizetype>> bySequence;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QueryRow& row = rows[i];
        if (row.documentID.isEmpty() ||
            (onlyPrefixed && asClass && !row.documentID.startsWith(asClass->idPrefix())))
            continue;
        if (auto live = existingModel(row.documentID)) {
            if (!live->knownDeleted())
                models[i] = std::move(live);
            continue;
        }
        if (row.sequence > 0)
            bySequence.emplace_back(row.sequence, i);
        else
            models[i] = modelForDocumentID(row.documentID, asClass);
    }
    if (bySequence.empty())
        return models;
    // In sequence order the reads walk the revisions table forwards, a batch of sequences per
    // statement. Only a revision that is still a leaf is taken: rows held past a newer write
    // or a deletion go the document's own way. A prefetched body is not read again.
    std::sort(bySequence.begin(), bySequence.end());
    Statement s = db->sql().prepare(currentRevisionsSQL());
    m_models.reserve(m_models.size() + qsizetype(bySequence.size()));
    std::vector<bool> made(bySequence.size(), false);
    for (size_t first = 0; first < bySequence.size(); first += kSequencesPerRead) {
        const size_t last = std::min(bySequence.size(), first + kSequencesPerRead);
        bool needBodies = false;
        if (s.isValid()) {
            for (size_t k = first; k < first + kSequencesPerRead; ++k) {
                s.bind(int(k - first + 1), k < last ? bySequence[k].first : qlonglong(0));
                if (k < last && !rows[bySequence[k].second].hasDocumentProperties)
                    needBodies = true;
            }
            s.bind(kSequencesPerRead + 1, qlonglong(needBodies ? 1 : 0));
        }
        // Results come in sequence order, a subset of the batch's.
        size_t k = first;
        while (s.isValid() && s.step()) {
            const qlonglong sequence = s.int64(0);
            while (k < last && bySequence[k].first < sequence)
                ++k;
            if (s.int64(2) != 0 || s.int64(5) != 0)
                continue; // a deletion, or a body compacted away: the lookup below decides
            const QString revisionID = s.text(1);
            const bool hasAttachments = s.int64(3) != 0;
            for (; k < last && bySequence[k].first == sequence; ++k) {
                const qsizetype i = bySequence[k].second;
                const QueryRow& row = rows[i];
                // Another row of the same document may have made its model already.
                if (auto live = existingModel(row.documentID)) {
                    if (!live->knownDeleted())
                        models[i] = std::move(live);
                    made[k] = true;
                    continue;
                }
                bool ok = row.hasDocumentProperties;
                QVariantMap properties;
                if (ok) {
                    properties = owner ? std::move((*owner)[i].documentProperties)
                                       : row.documentProperties;
                    // Removing from a map shared with the caller copies it whole, even for a
                    // key it does not hold: a body handed over without the store's keys is
                    // taken as it is.
                    for (const QString& key : {QStringLiteral("_id"), QStringLiteral("_rev")})
                        if (properties.contains(key))
                            properties.remove(key);
                } else {
                    properties = CanonicalJSON::decodeMap(s.blob(4), &ok);
                }
                if (ok) {
                    models[i] = modelForStoredBody(row.documentID, revisionID, properties,
                                                   hasAttachments, asClass);
                    made[k] = true;
                }
            }
        }
        if (s.isValid())
            s.reset();
    }
    // A body compacted away or unreadable, or a row no longer current: the document's own
    // lookup decides.
    for (size_t k = 0; k < bySequence.size(); ++k)
        if (!made[k])
            models[bySequence[k].second] = modelForDocumentID(rows[bySequence[k].second].documentID,
                                                              asClass);
    return models;
}

struct Model::FaultBatch
{
    // The sequence each model's row was read from, and the model, in row order.
    std::vector<qlonglong> sequences;
    std::vector<std::weak_ptr<Model>> models;
};

QList<std::shared_ptr<Model>> ModelFactory::faultsForQueryRows(const QList<QueryRow>& rows,
                                                               const ModelClass& asClass,
                                                               bool onlyPrefixed)
{
    if (!rows.isEmpty() && rows.first().hasDocumentProperties)
        return modelsForRows(rows, nullptr, &asClass, onlyPrefixed);
    settle();
    QList<std::shared_ptr<Model>> models(rows.size());
    const auto db = database();
    if (!db || !db->isOpen())
        return models;
    const auto batch = std::make_shared<Model::FaultBatch>();
    batch->sequences.reserve(size_t(rows.size()));
    batch->models.reserve(size_t(rows.size()));
    // The sweep of dead entries remember() does now and then, done once for the whole list.
    if (m_models.size() + rows.size() > m_modelsSweepAt) {
        m_models.removeIf([](const auto& it) { return it.value().expired(); });
        m_modelsSweepAt = std::max<qsizetype>(1024, (m_models.size() + rows.size()) * 2);
    }
    m_models.reserve(m_models.size() + rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QueryRow& row = rows[i];
        if (row.documentID.isEmpty() ||
            (onlyPrefixed && !row.documentID.startsWith(asClass.idPrefix())))
            continue;
        // One lookup finds the live model or the place of the new one.
        std::weak_ptr<Model>& slot = m_models[row.documentID];
        if (auto live = slot.lock()) {
            if (!live->knownDeleted())
                models[i] = std::move(live);
            continue;
        }
        if (!row.documentBody.isNull()) {
            // Read with the row: kept as it is until asked.
            auto model = instantiate(asClass, row.documentID);
            slot = model;
            model->m_revisionID = row.documentRevisionID;
            model->m_pendingBody = row.documentBody;
            model->m_storedHasAttachments = row.documentHasAttachments;
            model->didInitialize();
            models[i] = std::move(model);
            continue;
        }
        if (row.sequence <= 0) {
            m_models.remove(row.documentID);
            models[i] = modelForDocumentID(row.documentID, &asClass);
            continue;
        }
        auto model = instantiate(asClass, row.documentID);
        slot = model;
        model->m_fault = batch;
        model->m_faultIndex = quint32(batch->models.size());
        batch->sequences.push_back(row.sequence);
        batch->models.push_back(model);
        model->didInitialize();
        models[i] = std::move(model);
    }
    return models;
}

void ModelFactory::loadFaultFromDocument(Database& db, Model& model)
{
    model.clearFault();
    const auto doc = db.document(model.m_documentID);
    const auto revision = doc ? doc->currentRevision() : nullptr;
    if (!revision) {
        model.m_deleted = true;
    } else if (revision->isDeletion()) {
        model.m_revisionID = revision->revisionID();
        model.m_deleted = true;
    } else {
        model.loadRevision(*revision);
    }
}

void ModelFactory::fireFault(Model& model)
{
    if (!model.m_pendingBody.isNull()) {
        bool ok = false;
        QVariantMap properties =
            CanonicalJSON::decodeMap(std::exchange(model.m_pendingBody, QByteArray()), &ok);
        if (ok) {
            model.m_stored = std::move(properties);
            model.didFireFault();
            return;
        }
    }
    const std::shared_ptr<Model::FaultBatch> batch = model.m_fault;
    const auto db = database();
    if (!db || !db->isOpen())
        return;
    if (!batch) {
        // A body that would not decode: the document's current revision decides.
        loadFaultFromDocument(*db, model);
        model.didFireFault();
        return;
    }
    // The model and the faults after it in its list, one statement's worth, in sequence order;
    // when those are read already, the faults before it (a list walked backwards).
    std::vector<std::pair<qlonglong, std::shared_ptr<Model>>> members;
    members.emplace_back(batch->sequences[model.m_faultIndex], model.shared_from_this());
    const auto take = [&](size_t i) {
        if (auto other = batch->models[i].lock(); other && other->m_fault == batch)
            members.emplace_back(batch->sequences[i], std::move(other));
    };
    for (size_t i = size_t(model.m_faultIndex) + 1;
         i < batch->models.size() && members.size() < size_t(kSequencesPerRead); ++i)
        take(i);
    for (size_t i = model.m_faultIndex; i-- > 0 && members.size() < size_t(kSequencesPerRead);)
        take(i);
    std::sort(members.begin(), members.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Model*> loaded;
    loaded.reserve(members.size());
    Statement s = db->sql().prepare(currentRevisionsSQL(true));
    if (s.isValid()) {
        for (size_t k = 0; k < size_t(kSequencesPerRead); ++k)
            s.bind(int(k + 1), k < members.size() ? members[k].first : qlonglong(0));
        s.bind(kSequencesPerRead + 1, qlonglong(1));
        size_t k = 0;
        while (s.step()) {
            const qlonglong sequence = s.int64(0);
            while (k < members.size() && members[k].first < sequence)
                ++k;
            if (k == members.size() || members[k].first != sequence)
                continue;
            if (s.int64(2) != 0 || s.int64(5) != 0)
                continue; // a deletion, or a body compacted away: the document decides
            bool ok = false;
            QVariantMap properties = CanonicalJSON::decodeMap(s.blob(4), &ok);
            if (!ok)
                continue;
            Model& member = *members[k].second;
            member.m_fault.reset();
            member.m_revisionID = s.text(1);
            member.m_stored = std::move(properties);
            member.m_storedHasAttachments = s.int64(3) != 0;
            member.m_deleted = false;
            loaded.push_back(&member);
        }
        s.reset();
    }
    if (model.m_fault) {
        // Changed or deleted since the list was read: the document's current revision.
        loadFaultFromDocument(*db, model);
        loaded.push_back(&model);
    }
    // The statement is done: what the models do now may read the store again.
    for (Model* member : loaded)
        member->didFireFault();
}

std::shared_ptr<Model> ModelFactory::modelForRelation(const QString& documentID,
                                                      const ModelClass* declaredClass)
{
    if (documentID.isEmpty())
        return nullptr;
    if (auto live = existingModel(documentID))
        return live->isDocumentDeleted() ? nullptr : live;
    const auto db = database();
    const auto doc = db && db->isOpen() ? db->document(documentID) : nullptr;
    const auto revision = doc ? doc->currentRevision() : nullptr;
    if (!revision || revision->isDeletion())
        return nullptr;
    const ModelClass* modelClass =
        classForType(revision->userProperties().value(QStringLiteral("type")).toString());
    return modelForDocument(doc, modelClass ? modelClass : declaredClass);
}

std::shared_ptr<View> ModelFactory::inverseView(const QString& key, QVError* error)
{
    const auto db = database();
    if (!db || !db->isOpen()) {
        setError(error, kForbidden, QStringLiteral("The database is closed"));
        return nullptr;
    }
    auto view = db->view(QStringLiteral("inverse/") + key, error);
    if (!view)
        return nullptr;
    // The definition lives in memory only; the index it built in an earlier session is kept
    // because the version text never changes.
    if (!view->hasMapFunction())
        view->setMap(
            [key](const QVariantMap& document, const EmitFunction& emitRow) {
                const QVariant target = document.value(key);
                if (target.typeId() == QMetaType::QString)
                    emitRow(target, QVariant());
            },
            QStringLiteral("1"));
    return view;
}

QList<std::shared_ptr<Model>> ModelFactory::modelsNaming(const QString& documentID,
                                                         const QString& key,
                                                         const ModelClass* declaredClass,
                                                         QVError* error)
{
    QList<std::shared_ptr<Model>> models;
    const auto view = inverseView(key, error);
    if (!view)
        return models;
    const auto query = view->createQuery();
    query->setKeys({documentID});
    const auto rows = query->run(error);
    if (!rows)
        return models;
    QSet<QString> ids;
    // Live models with unsaved changes answer for themselves: their stored revision may name
    // the document while the change no longer does, or the other way round.
    for (const QueryRow& row : *rows)
        if (!m_dirty.contains(row.documentID))
            ids.insert(row.documentID);
    for (const auto& model : std::as_const(m_dirty))
        if (!model->isDocumentDeleted() && model->effectiveValue(key).toString() == documentID)
            ids.insert(model->documentID());
    QStringList sorted(ids.begin(), ids.end());
    sorted.sort();
    for (const QString& id : std::as_const(sorted))
        if (auto model = modelForRelation(id, declaredClass))
            models.append(model);
    return models;
}

std::shared_ptr<Model> ModelFactory::newModel(const ModelClass& modelClass, QVError* error)
{
    auto model = modelClass.createInstance();
    const QString documentID = model->identifierForNewDocument();
    return makeNewModel(std::move(model), documentID, error);
}

std::shared_ptr<Model>
ModelFactory::modelForDocumentIDCreatingIfAbsent(const QString& documentID,
                                                 const ModelClass& modelClass, QVError* error)
{
    if (auto existing = modelForDocumentID(documentID, &modelClass))
        return existing;
    return makeNewModel(modelClass.createInstance(), documentID, error);
}

std::shared_ptr<Model> ModelFactory::makeNewModel(std::shared_ptr<Model> model,
                                                  const QString& documentID, QVError* error)
{
    const auto db = database();
    if (!db || !db->isOpen()) {
        setError(error, kForbidden, QStringLiteral("The database is closed"));
        return nullptr;
    }
    const auto doc = db->document(documentID);
    if (!doc) {
        setError(error, kBadRequest,
                 QStringLiteral("Invalid document identifier %1").arg(documentID));
        return nullptr;
    }
    if (existingModel(documentID) || doc->exists()) {
        setError(error, kConflict, QStringLiteral("Document %1 exists already").arg(documentID));
        return nullptr;
    }
    adoptNewModel(model, documentID);
    return model;
}

void ModelFactory::adoptNewModel(const std::shared_ptr<Model>& model, const QString& documentID)
{
    model->bind(shared_from_this(), documentID);
    model->m_isNew = true;
    remember(model);
    model->didInitialize();
    model->dirtyStateMayHaveChanged();
}

QList<std::shared_ptr<Model>> ModelFactory::newModels(const ModelClass& modelClass, qsizetype count,
                                                      QVError* error)
{
    QList<std::shared_ptr<Model>> models;
    if (count <= 0)
        return models;
    const auto db = database();
    if (!db || !db->isOpen()) {
        setError(error, kForbidden, QStringLiteral("The database is closed"));
        return models;
    }
    models.reserve(count);
    QStringList ids;
    ids.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        models.append(modelClass.createInstance());
        ids.append(models.last()->identifierForNewDocument());
    }
    // Identifiers are drawn at random, so a taken one is all but impossible; the few found
    // taken (by a stored document, a live model or an earlier one of this batch) are drawn
    // again and checked again.
    QList<qsizetype> unchecked(count);
    std::iota(unchecked.begin(), unchecked.end(), qsizetype(0));
    QSet<QString> accepted;
    accepted.reserve(count);
    while (!unchecked.isEmpty()) {
        QStringList asked;
        asked.reserve(unchecked.size());
        for (qsizetype i : unchecked)
            asked.append(ids[i]);
        const QStringList storedIDs = db->storedDocumentIDs(asked);
        const QSet<QString> taken(storedIDs.cbegin(), storedIDs.cend());
        QList<qsizetype> again;
        for (qsizetype i : unchecked) {
            const QString& id = ids[i];
            if (!RevisionStore::isValidDocumentID(id)) {
                setError(error, kBadRequest, QStringLiteral("Invalid document identifier %1").arg(id));
                return {};
            }
            if (taken.contains(id) || existingModel(id) || accepted.contains(id)) {
                const QString redrawn = models[i]->identifierForNewDocument();
                if (redrawn == id) {
                    // A class that always names its documents alike gets one only once.
                    setError(error, kConflict, QStringLiteral("Document %1 exists already").arg(id));
                    return {};
                }
                ids[i] = redrawn;
                again.append(i);
            } else {
                accepted.insert(id);
            }
        }
        unchecked = std::move(again);
    }
    for (qsizetype i = 0; i < count; ++i)
        adoptNewModel(models[i], ids[i]);
    return models;
}

std::shared_ptr<Model> ModelFactory::instantiate(const ModelClass& modelClass,
                                                 const QString& documentID)
{
    auto model = modelClass.createInstance();
    model->bind(shared_from_this(), documentID);
    return model;
}

void ModelFactory::remember(const std::shared_ptr<Model>& model)
{
    if (m_models.size() > m_modelsSweepAt) {
        // Sweeping only when the map has doubled keeps the cost per model constant.
        m_models.removeIf([](const auto& it) { return it.value().expired(); });
        m_modelsSweepAt = std::max<qsizetype>(1024, m_models.size() * 2);
    }
    m_models.insert(model->documentID(), model);
}

void ModelFactory::forget(const QString& documentID)
{
    m_models.remove(documentID);
    if (auto model = m_dirty.take(documentID))
        model->m_heldAsDirty = false;
}

void ModelFactory::modelDied(const QString& documentID)
{
    auto it = m_models.find(documentID);
    if (it != m_models.end() && it.value().expired())
        m_models.erase(it);
}

void ModelFactory::setHeldAsDirty(Model& model, bool dirty)
{
    if (dirty == model.m_heldAsDirty)
        return;
    // Once the database is gone (detach()) nothing can write the change: holding the model
    // would only make a cycle with this factory that nothing breaks.
    if (dirty && m_database.expired())
        return;
    model.m_heldAsDirty = dirty;
    if (dirty)
        m_dirty.insert(model.documentID(), model.shared_from_this());
    else
        m_dirty.remove(model.documentID());
}

QList<std::shared_ptr<Model>> ModelFactory::unsavedModels() const
{
    return m_dirty.values();
}

qsizetype ModelFactory::liveModelCount() const
{
    qsizetype count = 0;
    for (const auto& weak : m_models)
        count += weak.expired() ? 0 : 1;
    return count;
}

bool ModelFactory::saveAllModelsInDatabase(const std::shared_ptr<Database>& database,
                                           QVError* error)
{
    const auto factory = forDatabase(database);
    if (!factory)
        return setError(error, kForbidden, QStringLiteral("No database"));
    return factory->saveAllModels(error);
}

bool ModelFactory::saveAllModels(QVError* error)
{
    settle();
    const auto db = database();
    if (!db || !db->isOpen())
        return setError(error, kForbidden, QStringLiteral("The database is closed"));
    if (m_dirty.isEmpty())
        return true;

    // Saved in identifier order so that runs are repeatable.
    QList<std::shared_ptr<Model>> models = m_dirty.values();
    std::sort(models.begin(), models.end(),
              [](const auto& a, const auto& b) { return a->documentID() < b->documentID(); });
    QList<std::pair<std::shared_ptr<Model>, Model::SavedState>> saved;
    saved.reserve(models.size());
    QVError saveError;
    const bool nested = db->isInTransaction();
    const bool ok = db->inTransaction(
        [&] {
            for (const auto& model : models) {
                Model::SavedState before;
                if (!model->saveNow(&saveError, &before))
                    return false;
                saved.append({model, std::move(before)});
            }
            return true;
        },
        &saveError);
    if (!ok) {
        // The transaction undid every write: give each model back what it had, newest first.
        for (auto it = saved.rbegin(); it != saved.rend(); ++it)
            it->first->restore(std::move(it->second));
        return QVError::set(error, saveError);
    }
    if (nested)
        for (auto& [model, before] : saved)
            recordUndoable(model, std::move(before));
    return true;
}

bool ModelFactory::deleteModels(const QList<std::shared_ptr<Model>>& models, QVError* error)
{
    settle();
    const auto db = database();
    if (!db || !db->isOpen())
        return setError(error, kForbidden, QStringLiteral("The database is closed"));
    if (models.isEmpty())
        return true;
    QVError deleteError;
    // Each deletion is recorded as undoable inside this transaction: a rollback (of it or of
    // an enclosing one) gives every model its document back at the next settle.
    const bool ok = db->inTransaction(
        [&] {
            for (const auto& model : models)
                if (model && !model->deleteDocument(&deleteError))
                    return false;
            return true;
        },
        &deleteError);
    if (!ok) {
        settle();
        return QVError::set(error, deleteError);
    }
    return true;
}

void ModelFactory::recordUndoable(const std::shared_ptr<Model>& model, Model::SavedState before)
{
    const auto db = database();
    if (!db || !db->isInTransaction())
        return;
    m_unsettled.append({model, std::move(before), model->m_revisionID, db->openTransactions(),
                        db->undoneWritesCount()});
}

bool ModelFactory::revisionIsStored(const QString& documentID, const QString& revisionID) const
{
    const auto db = database();
    const auto doc = db ? db->document(documentID) : nullptr;
    if (!doc)
        return false;
    return doc->currentRevisionID() == revisionID || doc->revisionWithID(revisionID);
}

bool ModelFactory::isStillStored(const Unsettled& u) const
{
    // Nothing since the write could have taken it back: no need to look in the store, which
    // after a bulk edit would be one read per saved model.
    const auto db = database();
    if (db && db->isOpen() && db->undoneWritesCount() == u.undoneWritesCount)
        return true;
    return revisionIsStored(u.model->documentID(), u.writtenRevision);
}

void ModelFactory::settle()
{
    if (m_unsettled.isEmpty())
        return;
    const auto db = database();
    const QList<quint64> open = db && db->isOpen() ? db->openTransactions() : QList<quint64>();
    const quint64 undoneWrites = db ? db->undoneWritesCount() : 0;
    // Writes recorded since the last settle were made inside the transactions still open then
    // (or inside ones that ended since, which changes the open list or the undone count):
    // nothing has changed for any of them. A bulk write that settles before each of its models
    // would otherwise go over the whole list each time.
    if (m_settledOnce && open == m_settledWithTransactions &&
        undoneWrites == m_settledWithUndoneWrites && !open.isEmpty())
        return;
    m_settledOnce = true;
    m_settledWithTransactions = open;
    m_settledWithUndoneWrites = undoneWrites;
    // Decide first, restore afterwards: a restore emits change signals whose slots may read
    // models, which settles again.
    QList<Unsettled> pending = std::exchange(m_unsettled, {});
    QList<Unsettled> undone;
    for (qsizetype i = pending.size() - 1; i >= 0; --i) {
        Unsettled& u = pending[i];
        if (open.size() >= u.transactions.size() &&
            std::equal(u.transactions.begin(), u.transactions.end(), open.begin()))
            continue; // its transaction is still open
        if (isStillStored(u)) {
            // Committed into the enclosing transactions that are still open: they may yet roll
            // it back.
            const auto [inOpen, inWritten] = std::mismatch(
                open.begin(), open.end(), u.transactions.begin(), u.transactions.end());
            if (inOpen != open.begin()) {
                u.transactions.erase(inWritten, u.transactions.end());
                continue;
            }
        } else {
            undone.append(std::move(u)); // newest first, so the oldest state is put back last
        }
        pending.removeAt(i);
    }
    m_unsettled = pending + m_unsettled;
    for (Unsettled& u : undone)
        u.model->restore(std::move(u.before));
}

void ModelFactory::settleModel(Model& model)
{
    // A save of `model` undone by an inner rollback is noticed here even while the enclosing
    // transaction stays open at the same depth.
    QList<Unsettled> undone;
    for (qsizetype i = m_unsettled.size() - 1; i >= 0; --i) {
        if (m_unsettled[i].model.get() != &model || isStillStored(m_unsettled[i]))
            continue;
        undone.append(m_unsettled.takeAt(i));
    }
    for (Unsettled& u : undone)
        u.model->restore(std::move(u.before));
}

void ModelFactory::databaseChanged(const QList<DatabaseChange>& changes, bool)
{
    settle();
    const auto db = database();
    if (!db)
        return;
    for (const DatabaseChange& change : changes) {
        const auto model = existingModel(change.documentID);
        // A fault reads the revision that is current when it is first asked.
        if (!model || model->m_saving || model->m_fault)
            continue;
        if (!change.winningRevisionID.isEmpty() && change.winningRevisionID == model->m_revisionID)
            continue;
        const auto doc = db->document(change.documentID);
        // The handle that made the write may still cache the revision it replaced: the
        // notification comes before the write returns to it.
        if (doc)
            doc->forgetCurrentRevision();
        const auto current = doc ? doc->currentRevision() : nullptr;
        if (current && current->revisionID() == model->m_revisionID)
            continue;
        if (current && !current->isDeletion())
            model->adoptRevision(*current);
        else if (!doc || !doc->exists())
            model->adoptDeletion(current ? current->revisionID() : change.winningRevisionID);
    }
}

} // namespace docstore

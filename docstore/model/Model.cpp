#include "docstore/model/Model.h"

#include "docstore/Attachment.h"
#include "docstore/CanonicalJSON.h"
#include "docstore/Database.h"
#include "docstore/DocstoreError.h"
#include "docstore/Document.h"
#include "docstore/EncodedValue.h"
#include "docstore/Revision.h"
#include "docstore/model/ModelFactory.h"
#include "foundation/QVError.h"

#include <QtCore/QSet>
#include <QtCore/QTimer>
#include <QtCore/QUuid>

namespace docstore {

namespace {

// The longest body a model keeps to edit its numbers in place at the next save (a text item
// with its styled text fits).
constexpr qsizetype kMostBodyAModelKeeps = 64 * 1024;

} // namespace

Model::Model() = default;

Model::~Model()
{
    // The identity map's entry would otherwise linger until the next sweep.
    if (m_factory)
        m_factory->modelDied(m_documentID);
}

const ModelClass& Model::staticModelClass()
{
    static const ModelClass modelClass(QStringLiteral("Model"), QString(), nullptr,
                                       ModelClass::creator<Model>(),
                                       {PropertySpec::text(QStringLiteral("type"))});
    return modelClass;
}

void Model::bind(std::shared_ptr<ModelFactory> factory, QString documentID)
{
    m_factory = std::move(factory);
    m_documentID = std::move(documentID);
}

void Model::loadRevision(const Revision& revision)
{
    clearFault();
    m_revisionID = revision.revisionID();
    m_stored = revision.userProperties();
    m_storedHasAttachments = revision.row().hasAttachments;
    m_deleted = revision.isDeletion();
}

void Model::loadStored(const QString& revisionID, const QVariantMap& userProperties,
                       bool hasAttachments)
{
    clearFault();
    m_revisionID = revisionID;
    m_stored = userProperties;
    m_storedHasAttachments = hasAttachments;
    m_deleted = false;
}

void Model::fireFault() const
{
    auto* self = const_cast<Model*>(this);
    if (m_factory)
        m_factory->fireFault(*self);
    // Without a connection there is nothing to read: the model stays empty.
    self->clearFault();
}

std::shared_ptr<Database> Model::database() const
{
    return m_factory ? m_factory->database() : nullptr;
}

std::shared_ptr<Document> Model::document() const
{
    const auto db = database();
    if (!db || !db->isOpen())
        return nullptr;
    if (m_document && m_document->database() == db)
        return m_document;
    auto doc = db->document(m_documentID);
    // A model saved again and again keeps its handle: the handle knows the revision the last
    // save wrote, so the next save's parent is checked against it instead of being looked up
    // by identifier, and no handle is made and looked up per save.
    if (keepsWrittenBody())
        m_document = doc;
    return doc;
}

void Model::settle() const
{
    if (m_factory && m_factory->hasUnsettled())
        m_factory->settle();
}

QString Model::revisionID() const
{
    settle();
    stored();
    return m_revisionID;
}

bool Model::isNew() const
{
    settle();
    return m_isNew;
}

bool Model::hasUnsavedChanges() const
{
    return !m_deleted &&
           (m_isNew || !m_changes.isEmpty() || (m_extras && !m_extras->attachments.isEmpty()));
}

bool Model::isDocumentDeleted() const
{
    settle();
    stored();
    return m_deleted;
}

bool Model::needsSave() const
{
    settle();
    return hasUnsavedChanges();
}

void Model::setAutosaves(bool autosaves)
{
    m_autosaves = autosaves;
    if (autosaves && hasUnsavedChanges())
        scheduleAutosave();
}

QString Model::identifierForNewDocument() const
{
    return modelClass().idPrefix() + QUuid::createUuid().toString(QUuid::Id128);
}

QVariant Model::computedValue(const QString&) const
{
    return {};
}

Model::Extras& Model::extras()
{
    if (!m_extras)
        m_extras = std::make_unique<Extras>();
    return *m_extras;
}

void Model::dirtyStateMayHaveChanged()
{
    const bool dirty = hasUnsavedChanges() && savesToDatabase();
    if (m_factory)
        m_factory->setHeldAsDirty(*this, dirty);
    if (dirty && m_autosaves)
        scheduleAutosave();
}

void Model::scheduleAutosave()
{
    if (m_autosaveScheduled)
        return;
    m_autosaveScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_autosaveScheduled = false;
        if (!m_autosaves || !needsSave())
            return;
        const auto self = shared_from_this();
        QVError error;
        if (!save(&error))
            qWarning("Autosave of %s failed: %s", qPrintable(m_documentID),
                     qPrintable(error.description()));
    });
}

QVariant Model::effectiveValue(const QString& key) const
{
    auto it = m_changes.constFind(key);
    if (it != m_changes.constEnd())
        return it.value();
    return stored().value(key);
}

QVariant Model::storedValue(const QString& key) const
{
    settle();
    return plainStoredValue(effectiveValue(key));
}

namespace {

// The stored properties with `changes` applied, values held compactly left as they are.
QVariantMap modelMergedProperties(QVariantMap merged, const QVariantMap& changes)
{
    for (auto it = changes.constBegin(); it != changes.constEnd(); ++it) {
        if (it.value().isValid())
            merged.insert(it.key(), it.value());
        else
            merged.remove(it.key());
    }
    return merged;
}

} // namespace

QVariantMap Model::storedProperties() const
{
    settle();
    return plainStoredProperties(modelMergedProperties(stored(), m_changes));
}

QStringList Model::changedKeys() const
{
    settle();
    return m_changes.keys();
}

void Model::notifyChanged(const QString& key)
{
    emitChanged({key});
}

void Model::emitChanged(const QStringList& keys)
{
    const ModelClass& modelClass = this->modelClass();
    // The common case, one key that nothing depends on, needs no de-duplication: every set
    // of a property comes here, and the set below costs an allocation per call.
    if (keys.size() == 1 && modelClass.keysAffectedBy(keys.first()).isEmpty()) {
        propertyWillSignalChange(keys.first());
        emit propertyChanged(keys.first());
        emit propertiesChanged(keys);
        return;
    }
    // Each key once, its dependants after it, even when several changed keys share one. The
    // list is short (a few keys and what they feed), so looking through it beats hashing.
    QStringList ordered;
    const auto addOnce = [&ordered](const QString& key) {
        if (!ordered.contains(key))
            ordered.append(key);
    };
    for (const QString& key : keys) {
        addOnce(key);
        for (const QString& dependant : modelClass.keysAffectedBy(key))
            addOnce(dependant);
    }
    for (const QString& key : std::as_const(ordered)) {
        propertyWillSignalChange(key);
        emit propertyChanged(key);
    }
    if (!ordered.isEmpty())
        emit propertiesChanged(ordered);
}

void Model::replaceState(QVariantMap stored, QVariantMap changes)
{
    this->stored();
    const QVariantMap oldStored = std::exchange(m_stored, std::move(stored));
    const QVariantMap oldChanges = std::exchange(m_changes, std::move(changes));
    QSet<QString> keys;
    for (const QVariantMap* map :
         std::initializer_list<const QVariantMap*>{&oldStored, &oldChanges, &m_stored, &m_changes})
        for (auto it = map->constBegin(); it != map->constEnd(); ++it)
            keys.insert(it.key());
    QStringList changed;
    for (const QString& key : std::as_const(keys)) {
        const QVariant before =
            oldChanges.contains(key) ? oldChanges.value(key) : oldStored.value(key);
        const QVariant after = effectiveValue(key);
        if (!sameStoredValue(before, after))
            changed.append(key);
    }
    changed.sort();
    dirtyStateMayHaveChanged();
    emitChanged(changed);
}

void Model::adoptRevision(const Revision& revision)
{
    if (revision.isDeletion()) {
        adoptDeletion(revision.revisionID());
        return;
    }
    if (isFault() && !hasUnsavedChanges()) {
        // Nothing was read from it: it simply starts from the new revision.
        loadRevision(revision);
        m_isNew = false;
        return;
    }
    m_revisionID = revision.revisionID();
    m_storedHasAttachments = revision.row().hasAttachments;
    m_deleted = false;
    m_isNew = false;
    QVariantMap stored = revision.userProperties();
    QVariantMap changes = m_changes;
    // A change the new revision already carries is no longer a change.
    changes.removeIf([&](const auto& it) {
        auto found = stored.constFind(it.key());
        if (found == stored.constEnd())
            return !it.value().isValid();
        return sameStoredValue(found.value(), it.value());
    });
    replaceState(std::move(stored), std::move(changes));
}

void Model::adoptDeletion(const QString& revisionID)
{
    // Deleted elsewhere: unsaved changes cannot be written over a deletion.
    clearFault();
    m_revisionID = revisionID;
    m_deleted = true;
    m_changes.clear();
    if (m_extras)
        m_extras->attachments.clear();
    dirtyStateMayHaveChanged();
}

Model::SavedState Model::currentState() const
{
    SavedState state;
    state.stored = stored();
    state.revisionID = m_revisionID;
    state.changes = m_changes;
    if (m_extras)
        state.attachments = m_extras->attachments;
    state.isNew = m_isNew;
    state.deleted = m_deleted;
    state.hasAttachments = m_storedHasAttachments;
    return state;
}

void Model::restore(SavedState state)
{
    if (!state.storedBody.isNull()) {
        state.stored = CanonicalJSON::decodeMap(state.storedBody);
        m_bodyRevisionID = state.revisionID;
        m_body = state.storedBody;
    }
    m_revisionID = std::move(state.revisionID);
    m_isNew = state.isNew;
    m_deleted = state.deleted;
    m_storedHasAttachments = state.hasAttachments;
    if (m_extras || !state.attachments.isEmpty())
        extras().attachments = std::move(state.attachments);
    if (m_factory && !m_factory->existingModel(m_documentID))
        m_factory->remember(shared_from_this());
    replaceState(std::move(state.stored), std::move(state.changes));
}

bool Model::save(QVError* error)
{
    settle();
    if (isFault() && !hasUnsavedChanges())
        return true; // never read, so nothing changed

    if (m_factory)
        m_factory->settleModel(*this);
    const auto db = database();
    if (!db || !db->isOpen())
        return setError(error, kForbidden, QStringLiteral("The database is closed"));
    if (db->isInTransaction()) {
        // A model read, not deleted and unchanged writes nothing and takes no new revision, so
        // there is nothing for a rollback to put back either: a caller saving every item of a
        // layout after a few of them changed pays no copy of each unchanged one's state.
        if (!isFault() && !m_deleted && !hasUnsavedChanges())
            return true;
        SavedState before;
        if (!saveNow(error, &before))
            return false;
        // A save that took no new revision has nothing of its own for a rollback to put back
        // (an earlier write in the transaction keeps its own record, which is put back last).
        // Keeping its state anyway costs every later save in the transaction a longer search:
        // saving all of a layout's items would grow quadratic in their number.
        if (before.revisionID != m_revisionID)
            m_factory->recordUndoable(shared_from_this(), std::move(before));
        return true;
    }
    // In a transaction of its own, so that revisions other connections wrote are seen (under
    // the write lock) before the model checks which revision it writes over.
    const auto self = shared_from_this();
    SavedState before;
    QVError saveError;
    bool wrote = false;
    const bool ok =
        db->inTransaction([&] { return wrote = saveNow(&saveError, &before); }, &saveError);
    if (!ok) {
        if (wrote) // the commit failed after the write
            restore(std::move(before));
        return QVError::set(error, saveError);
    }
    return true;
}

bool Model::saveNow(QVError* error, SavedState* before)
{
    if (!savesToDatabase()) {
        *before = currentState();
        return true;
    }
    stored(); // a fault learns here whether its document still stands
    if (m_deleted)
        return setError(error, kNotFound,
                        QStringLiteral("Document %1 is deleted").arg(m_documentID));
    if (!hasUnsavedChanges()) {
        *before = currentState();
        return true;
    }
    willSave();
    // Written over the revision the model knows; only when the store refuses that (another
    // writer got there first) is the current revision read and merged under the changes.
    QVError firstError;
    if (writeRevision(&firstError, before))
        return true;
    if (firstError.code() != kConflict)
        return QVError::set(error, firstError);
    const auto doc = document();
    if (!doc)
        return QVError::set(error, firstError);
    doc->forgetCurrentRevision();
    const auto current = doc->currentRevision();
    if (m_isNew) {
        if (current && !current->isDeletion())
            return setError(error, kConflict,
                            QStringLiteral("Document %1 exists already").arg(m_documentID));
    } else if (!current) {
        return setError(error, kNotFound, QStringLiteral("Document %1 is gone").arg(m_documentID));
    } else if (current->isDeletion()) {
        return setError(error, kConflict,
                        QStringLiteral("Document %1 was deleted").arg(m_documentID));
    } else if (current->revisionID() == m_revisionID) {
        return QVError::set(error, firstError);
    } else {
        adoptRevision(*current);
        if (!hasUnsavedChanges()) {
            *before = currentState();
            return true;
        }
    }
    return writeRevision(error, before);
}

bool Model::writeRevision(QVError* error, SavedState* before)
{
    const auto doc = document();
    if (!doc)
        return setError(error, kForbidden, QStringLiteral("The database is closed"));
    if (const std::optional<bool> wrote = writeChangedNumbers(*doc, error, before))
        return *wrote;
    SavedState state = currentState();
    // Values held compactly stay so: the writer asks them for their JSON.
    settle();
    const QVariantMap merged = modelMergedProperties(stored(), m_changes);
    // Written straight from the merged map: an unsaved revision would first decode the
    // parent's body only to have it replaced.
    QList<AttachmentInfo> attachments;
    if (m_storedHasAttachments)
        if (const auto stored = storedRevision())
            for (const Attachment& attachment : stored->attachments())
                attachments.append(attachment.info());
    if (m_extras)
        for (auto it = m_extras->attachments.constBegin(); it != m_extras->attachments.constEnd();
             ++it) {
            attachments.removeIf([&](const AttachmentInfo& a) { return a.name == it.key(); });
            if (!it.value())
                continue;
            AttachmentInfo added;
            added.name = it.key();
            added.contentType = it.value()->contentType;
            added.data = it.value()->data;
            added.spool = it.value()->spool;
            added.hasData = true;
            attachments.append(added);
        }
    m_saving = true;
    const auto revision = doc->putRevision(m_isNew ? RevisionID() : RevisionID::parse(m_revisionID),
                                           false, merged, attachments, false, error);
    m_saving = false;
    if (!revision)
        return false;
    *before = std::move(state);
    m_revisionID = revision->revisionID();
    m_stored = merged;
    // Kept only while not large: a long body costs memory for as long as the model lives, and
    // its numbers are a small part of what a save of it costs anyway.
    if (keepsWrittenBody() && revision->row().json.size() <= kMostBodyAModelKeeps) {
        m_bodyRevisionID = m_revisionID;
        m_body = revision->row().json;
    }
    m_storedHasAttachments = !attachments.isEmpty();
    m_changes.clear();
    if (m_extras)
        m_extras->attachments.clear();
    m_isNew = false;
    dirtyStateMayHaveChanged();
    return true;
}

std::optional<bool> Model::writeChangedNumbers(Document& doc, QVError* error, SavedState* before)
{
    // A moved or resized item changes four numbers of a few dozen values: copying the map and
    // encoding it all again would cost most of its save. The body the last save wrote is that
    // map encoded, so the new numbers' texts are put in place of the old ones: the same bytes,
    // the same revision.
    if (m_isNew || m_deleted || m_changes.isEmpty() || m_storedHasAttachments ||
        (m_extras && !m_extras->attachments.isEmpty()))
        return std::nullopt;
    QByteArray json;
    if (m_bodyRevisionID != m_revisionID ||
        !CanonicalJSON::replaceMemberNumbers(m_body, m_changes, json))
        return std::nullopt;
    m_saving = true;
    const auto revision = doc.putEncodedBody(RevisionID::parse(m_revisionID), json, error);
    m_saving = false;
    if (!revision)
        return false;
    SavedState state;
    state.revisionID = std::exchange(m_revisionID, revision->revisionID());
    // The body written over stands for the old values should a rollback need them.
    state.storedBody = std::exchange(m_body, json.size() <= kMostBodyAModelKeeps ? json : QByteArray());
    m_bodyRevisionID = m_revisionID;
    for (auto it = m_changes.constBegin(); it != m_changes.constEnd(); ++it)
        m_stored.insert(it.key(), it.value());
    state.changes = std::exchange(m_changes, {});
    *before = std::move(state);
    dirtyStateMayHaveChanged();
    return true;
}

bool Model::deleteDocument(QVError* error)
{
    settle();
    stored();
    if (m_deleted)
        return setError(error, kNotFound,
                        QStringLiteral("Document %1 is deleted").arg(m_documentID));
    if (m_isNew) {
        // Never written: forgetting it is all there is to do.
        m_deleted = true;
        if (m_factory)
            m_factory->forget(m_documentID);
        return true;
    }
    const auto doc = document();
    if (!doc)
        return setError(error, kForbidden, QStringLiteral("The database is closed"));
    const auto current = doc->currentRevision();
    if (!current || current->isDeletion())
        return setError(error, kNotFound,
                        QStringLiteral("No document %1 to delete").arg(m_documentID));
    SavedState before = currentState();
    m_saving = true;
    const auto revision = doc->putProperties(
        {{QStringLiteral("_rev"), current->revisionID()}, {QStringLiteral("_deleted"), true}},
        error);
    m_saving = false;
    if (!revision)
        return false;
    m_revisionID = revision->revisionID();
    m_deleted = true;
    m_changes.clear();
    if (m_extras)
        m_extras->attachments.clear();
    dirtyStateMayHaveChanged();
    const auto db = database();
    if (db && db->isInTransaction())
        m_factory->recordUndoable(shared_from_this(), std::move(before));
    return true;
}

void Model::discardChanges()
{
    settle();
    if (m_extras)
        m_extras->attachments.clear();
    if (m_isNew) {
        // A new model with its changes dropped has nothing left to write.
        m_deleted = true;
        if (m_factory)
            m_factory->forget(m_documentID);
    }
    if (isFault() && m_changes.isEmpty())
        return;
    replaceState(stored(), {});
}

} // namespace docstore

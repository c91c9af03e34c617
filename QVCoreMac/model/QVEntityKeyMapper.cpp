/*
 * Maps the old identifiers met during an import to model objects and, once the outermost read
 * ends, removes those that only a reference asked for. `resolve` finds or makes an object, records
 * it in `m_objects` and lists the ones it made in `m_created`, while `noteRead` and
 * `noteReference` fill the other two books as entries are read. `finishRead` then takes the
 * created objects that were not read, clears references still naming them and discards them. Both
 * kinds of note must therefore be made before the outermost `finishRead`.
 */
#include "model/QVEntityKeyMapper.h"

#include "model/QVBaseModel.h"

#include "docstore/Database.h"
#include "docstore/Document.h"
#include "docstore/model/ModelFactory.h"

#include <QtCore/QRegularExpression>

namespace {

// Gives null alike for a missing model, one of another class and one whose document is deleted, so
// `resolve` needs a single null check before it falls back to a new identifier.
std::shared_ptr<QVBaseModel> asKindOf(const docstore::ModelPtr& model,
                                      const docstore::ModelClass& modelClass)
{
    if (!model || !model->modelClass().isKindOf(modelClass) || model->isDocumentDeleted())
        return nullptr;
    return std::dynamic_pointer_cast<QVBaseModel>(model);
}

} // namespace

QVEntityKeyMapper::ModelPtr
QVEntityKeyMapper::objectForKey(const QString& oldID, const docstore::ModelClass* modelClass) const
{
    const auto found = m_objects.constFind(oldID);
    if (found == m_objects.cend() || found->isEmpty())
        return nullptr;
    if (!modelClass)
        return found->first();
    // The list keeps the order of recording, so a subclass object recorded first is returned even
    // when an object of exactly the requested class follows it.
    for (const ModelPtr& object : *found)
        if (object->modelClass().isKindOf(*modelClass))
            return object;
    return nullptr;
}

void QVEntityKeyMapper::setObjectForKey(const ModelPtr& object, const QString& oldID)
{
    // An empty identifier is not recorded: unrelated entries without one would otherwise share a
    // key and replace each other.
    if (!object || oldID.isEmpty())
        return;
    QList<ModelPtr>& objects = m_objects[oldID];
    // Classes are compared by address, not with `isKindOf`, so an object of a class and one of its
    // subclass can both stand under one identifier. A replacement keeps its place in the list.
    for (ModelPtr& existing : objects) {
        if (&existing->modelClass() == &object->modelClass()) {
            existing = object;
            return;
        }
    }
    objects.append(object);
}

QList<QVEntityKeyMapper::ModelPtr> QVEntityKeyMapper::allObjects() const
{
    // One object may be recorded under several old identifiers, hence the check by pointer. The
    // order between identifiers is that of the hash and must not be relied on.
    QList<ModelPtr> all;
    QSet<const QVBaseModel*> seen;
    for (const QList<ModelPtr>& objects : m_objects)
        for (const ModelPtr& object : objects)
            if (!seen.contains(object.get())) {
                seen.insert(object.get());
                all.append(object);
            }
    return all;
}

bool QVEntityKeyMapper::isWellFormedIdentifier(const QString& identifier, const QString& prefix)
{
    static const QRegularExpression rest(QStringLiteral("^[0-9A-Za-z_-]{1,64}$"));
    // With the prefix "x-", "x-17" passes, while "17" lacks the prefix and "x-" has nothing after
    // it. A class with an empty prefix never keeps an old identifier.
    return !prefix.isEmpty() && identifier.startsWith(prefix) &&
           rest.match(QStringView(identifier).mid(prefix.size())).hasMatch();
}

// 1. A recorded object of the class is the result, as it stands.
// 2. Otherwise the identifier is kept when it is a well-formed one of the class, else replaced.
// 3. A kept identifier whose document is stored (the source document itself, an earlier
//    import) gives that document's model, which the import then changes; a document of another
//    type (or a live model of another class) is never taken over: a new identifier instead.
// 4. The object gets the class's type and is recorded under the old identifier.
QVEntityKeyMapper::ModelPtr QVEntityKeyMapper::resolve(
    QVEntityKeyMapper* mapper, const std::shared_ptr<docstore::ModelFactory>& factory,
    const docstore::ModelClass& modelClass, const QString& oldID, bool* recorded)
{
    if (recorded)
        *recorded = false;
    if (!factory)
        return nullptr;
    // Comes before the database check, so a recorded object is still returned when the database is
    // closed.
    if (mapper && !oldID.isEmpty())
        if (ModelPtr known = mapper->objectForKey(oldID, &modelClass)) {
            if (recorded)
                *recorded = true;
            return known;
        }
    const auto db = factory->database();
    if (!db || !db->isOpen())
        return nullptr;

    ModelPtr model;
    // Stays false for live and stored documents, which keeps them out of `m_created` and so out of
    // reach of `finishRead`.
    bool created = false;
    if (isWellFormedIdentifier(oldID, modelClass.idPrefix())) {
        if (const docstore::ModelPtr live = factory->existingModel(oldID)) {
            model = asKindOf(live, modelClass);
        } else if (const auto document = db->existingDocument(oldID)) {
            const QString storedType =
                document->userProperties().value(QStringLiteral("type")).toString();
            if (storedType.isEmpty() || storedType == modelClass.name())
                model = asKindOf(factory->modelForDocumentID(oldID, &modelClass), modelClass);
        } else {
            model = asKindOf(factory->modelForDocumentIDCreatingIfAbsent(oldID, modelClass),
                             modelClass);
            created = model != nullptr;
        }
    }
    if (!model) {
        model = asKindOf(factory->newModel(modelClass), modelClass);
        created = model != nullptr;
    }
    if (!model)
        return nullptr;
    model->setType(modelClass.name());
    if (mapper) {
        mapper->setObjectForKey(model, oldID);
        // The identifier noted is the object's present one, which differs from `oldID` when a new
        // one was given.
        if (created)
            mapper->m_created.insert(model->documentID());
    }
    return model;
}

void QVEntityKeyMapper::noteRead(const ModelPtr& object)
{
    if (object)
        m_read.insert(object->documentID());
}

void QVEntityKeyMapper::noteReference(const std::shared_ptr<docstore::Model>& holder,
                                      const QString& key, const ModelPtr& target)
{
    if (holder && target)
        m_references.append({holder, key, target->documentID()});
}

void QVEntityKeyMapper::finishRead()
{
    // For a form nested in another the depth goes 1, 2, 1, 0, and only the last step goes on to
    // the clean-up.
    if (m_depth > 0)
        --m_depth;
    if (m_depth > 0)
        return;
    QSet<QString> phantoms;
    for (const QString& documentID : std::as_const(m_created))
        if (!m_read.contains(documentID))
            phantoms.insert(documentID);
    if (phantoms.isEmpty())
        return;

    for (const Reference& reference : std::as_const(m_references)) {
        if (!phantoms.contains(reference.targetID))
            continue;
        const auto holder = reference.holder.lock();
        if (!holder)
            continue;
        // Only while the reference still names the phantom: a later entry may have set it to
        // something real.
        const auto current = holder->valueForKey(reference.key).value<docstore::ModelPtr>();
        if (current && current->documentID() == reference.targetID)
            holder->setValueForKey(reference.key, QVariant());
    }
    for (auto it = m_objects.begin(); it != m_objects.end();) {
        QList<ModelPtr>& objects = it.value();
        // Runs backwards so that `removeAt` does not shift the entries still to be visited.
        for (qsizetype i = objects.size() - 1; i >= 0; --i) {
            // A copy, not a reference: the object is still used after its list entry is removed.
            const ModelPtr object = objects.at(i);
            if (!phantoms.contains(object->documentID()))
                continue;
            objects.removeAt(i);
            // An object saved in the meantime leaves the mapping but keeps its document, and is
            // not counted as dropped.
            if (object->isNew() && !object->isDocumentDeleted()) {
                object->discardChanges();
                ++m_dropped;
            }
        }
        it = objects.isEmpty() ? m_objects.erase(it) : std::next(it);
    }
    m_created -= phantoms;
    m_references.removeIf(
        [&](const Reference& reference) { return phantoms.contains(reference.targetID); });
}

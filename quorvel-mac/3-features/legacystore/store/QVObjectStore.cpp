/*
 * Looks up shared entity objects by entity name and primary key through one hash per entity in a
 * bounded QCache; lookups, insertions and flushes all hold the same mutex.
 */
#include "legacystore/store/QVObjectStore.h"

#include "legacystore/store/BaseEntity.h"

namespace legacy {

QVObjectStore& QVObjectStore::sharedQVObjectStore()
{
    static QVObjectStore store;
    return store;
}

std::shared_ptr<BaseEntity> QVObjectStore::objectForEntityNamed(const QString& entityName,
                                                                const QString& primaryKey) const
{
    QMutexLocker lock(&m_mutex);
    const EntityMap* map = m_objectStore.object(entityName);
    return map ? map->value(primaryKey) : nullptr;
}

void QVObjectStore::addObject(const std::shared_ptr<BaseEntity>& object)
{
    if (!object || object->primaryKey().isEmpty())
        return;
    QMutexLocker lock(&m_mutex);
    EntityMap* map = m_objectStore.object(object->entityName());
    if (!map) {
        map = new EntityMap;
        // The cache owns the map from here on and deletes it itself when it refuses it, so the
        // pointer must not be used after a failed insert.
        if (!m_objectStore.insert(object->entityName(), map))
            return;
    }
    map->insert(object->primaryKey(), object);
}

void QVObjectStore::flushCache()
{
    QMutexLocker lock(&m_mutex);
    m_objectStore.clear();
}

void QVObjectStore::flushCacheForEntityNamed(const QString& entityName)
{
    QMutexLocker lock(&m_mutex);
    m_objectStore.remove(entityName);
}

} // namespace legacy

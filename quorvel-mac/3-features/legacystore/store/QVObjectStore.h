#pragma once

#include <QtCore/QCache>
#include <QtCore/QHash>
#include <QtCore/QMutex>
#include <QtCore/QString>

#include <memory>

namespace legacy {

class BaseEntity;

// The identity cache of the previous version's objects: per entity name, the objects by
// primary key. Evictable (a QCache of per-entity maps) and emptied at the end of a migration.
// Guarded by a lock, so the run's thread and the main thread may both use it.
class QVObjectStore
{
public:
    static QVObjectStore& sharedQVObjectStore();

    std::shared_ptr<BaseEntity> objectForEntityNamed(const QString& entityName,
                                                     const QString& primaryKey) const;
    // Keeps the object under its entity name and key; nothing for nothing or a keyless object.
    void addObject(const std::shared_ptr<BaseEntity>& object);
    // Keeps nothing to remove: objects leave with their entity's map or the whole cache.
    void removeObjectForKey(const QString&) {}
    void flushCache();
    void flushCacheForEntityNamed(const QString& entityName);

private:
    using EntityMap = QHash<QString, std::shared_ptr<BaseEntity>>;
    mutable QMutex m_mutex;
    QCache<QString, EntityMap> m_objectStore{64};
};

} // namespace legacy

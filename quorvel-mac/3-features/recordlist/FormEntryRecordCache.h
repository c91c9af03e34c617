#pragma once

#include <QtCore/QHash>
#include <QtCore/QString>

#include <list>
#include <memory>

class QVFormEntry;

namespace docstore {
class ModelFactory;
}

// The record models a list holds for the rows it draws or acts on, loaded through the model
// factory and kept most recently used first, at most `capacity` of them. A record with unsaved
// changes (a failed save keeps an edit in memory for the next one) is never let go, so the
// edit is not lost when it scrolls out of view; it may hold the cache above its bound until it
// is saved. Main thread only.
class FormEntryRecordCache
{
public:
    static constexpr qsizetype kDefaultCapacity = 400;

    explicit FormEntryRecordCache(qsizetype capacity = kDefaultCapacity);

    void setFactory(const std::weak_ptr<docstore::ModelFactory>& factory);
    qsizetype capacity() const { return m_capacity; }
    qsizetype size() const { return qsizetype(m_order.size()); }

    // The record stored under `id`; null when it is not stored (or deleted).
    std::shared_ptr<QVFormEntry> recordForID(const QString& id);
    // Keeps a record that is already loaded (a record just added) without a lookup.
    void insert(const std::shared_ptr<QVFormEntry>& record);
    void remove(const QString& id);
    void clear();

private:
    void trim();

    qsizetype m_capacity;
    std::weak_ptr<docstore::ModelFactory> m_factory;
    std::list<std::shared_ptr<QVFormEntry>> m_order; // most recent first
    QHash<QString, std::list<std::shared_ptr<QVFormEntry>>::iterator> m_byID;
};

/*
 * Keeps loaded records in a list ordered by last use, with a hash from document identifier to list
 * position, so a hit needs no walk. The two must change together: what enters or leaves the list
 * does the same in the hash. Lookups and inserts move a record to the front, and trimming drops
 * records from the back.
 */
#include "recordlist/FormEntryRecordCache.h"

#include "model/QVFormEntry.h"

#include "docstore/model/ModelFactory.h"

FormEntryRecordCache::FormEntryRecordCache(qsizetype capacity) : m_capacity(std::max<qsizetype>(1, capacity)) {}

void FormEntryRecordCache::setFactory(const std::weak_ptr<docstore::ModelFactory>& factory)
{
    m_factory = factory;
    clear();
}

std::shared_ptr<QVFormEntry> FormEntryRecordCache::recordForID(const QString& id)
{
    if (id.isEmpty())
        return nullptr;
    const auto found = m_byID.find(id);
    if (found != m_byID.end()) {
        // Splicing relinks the node without invalidating its iterator, so the hash entry stays
        // right as it is.
        m_order.splice(m_order.begin(), m_order, found.value());
        return m_order.front();
    }
    const auto factory = m_factory.lock();
    if (!factory)
        return nullptr;
    auto record = QVFormEntry::recordForDocumentID(*factory, id);
    if (record)
        insert(record);
    return record;
}

void FormEntryRecordCache::insert(const std::shared_ptr<QVFormEntry>& record)
{
    if (!record)
        return;
    const QString id = record->documentID();
    const auto found = m_byID.find(id);
    if (found != m_byID.end()) {
        m_order.splice(m_order.begin(), m_order, found.value());
        *m_order.begin() = record;
        return;
    }
    m_order.push_front(record);
    m_byID.insert(id, m_order.begin());
    trim();
}

void FormEntryRecordCache::remove(const QString& id)
{
    const auto found = m_byID.find(id);
    if (found == m_byID.end())
        return;
    m_order.erase(found.value());
    m_byID.erase(found);
}

void FormEntryRecordCache::clear()
{
    // Records holding unsaved edits stay: dropping them would drop the edits.
    for (auto it = m_order.begin(); it != m_order.end();) {
        if ((*it)->needsSave()) {
            ++it;
            continue;
        }
        m_byID.remove((*it)->documentID());
        it = m_order.erase(it);
    }
}

void FormEntryRecordCache::trim()
{
    auto it = m_order.end();
    // Erasing returns the position after the dropped record, already visited, so the next step
    // goes on towards the front. With a capacity of 2 and A, B, C where C is unsaved, B goes.
    while (qsizetype(m_order.size()) > m_capacity && it != m_order.begin()) {
        --it;
        if ((*it)->needsSave())
            continue;
        m_byID.remove((*it)->documentID());
        it = m_order.erase(it);
    }
}

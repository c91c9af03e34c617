#pragma once

#include "queries/QVSortDescriptor.h"

#include "docstore/Query.h"

#include <QtCore/QList>
#include <QtCore/QVariantList>

#include <memory>
#include <vector>

class QVFormEntry;

// Orders records by a list of sort descriptors: by the first descriptor, ties by the next,
// remaining ties by the record's identifier, so the result never depends on the order the
// records came in. Each value is read and prepared once (collation keys), not per comparison.
//
// Key paths are read from a record object with QVFormEntry::valueForKeyPath, from a record
// dictionary with QVRecordKeys::valueAtKeyPath over its properties, and from a row with
// docstore::QueryRow::valueForKeyPath ("key[1]"). Runs on the records' thread.
class QVRecordSorter
{
public:
    QVRecordSorter() = delete;

    using RecordList = QList<std::shared_ptr<QVFormEntry>>;

    static void sortRecords(RecordList& records, const QList<QVSortDescriptor>& descriptors);
    // Entries are record models (docstore::ModelPtr holding a QVFormEntry) or record
    // dictionaries ("id" or "_id" naming the record); anything else sorts as a record without
    // values.
    static void sortRecords(QVariantList& records, const QList<QVSortDescriptor>& descriptors);
    static void sortRows(QList<docstore::QueryRow>& rows,
                         const QList<QVSortDescriptor>& descriptors);

    // One entry's values read and prepared for ordering, one per descriptor, and its
    // identifier: placing a single entry into a sorted list in the order the sorts give.
    struct Prepared
    {
        std::vector<QVSortValue> values;
        QString id;
    };
    static Prepared prepareRow(const docstore::QueryRow& row,
                               const QList<QVSortDescriptor>& descriptors,
                               const QVSortContext& context);
    static Prepared prepareRecord(const QVariant& record,
                                  const QList<QVSortDescriptor>& descriptors,
                                  const QVSortContext& context);
    // Whether `a` comes before `b` in the order of sortRows and sortRecords.
    static bool precedes(const Prepared& a, const Prepared& b,
                         const QList<QVSortDescriptor>& descriptors, const QVSortContext& context);

    // The value a key path names in one list entry, as sortRecords reads it.
    static QVariant valueForKeyPath(const QVariant& record, const QString& keyPath);
    static QString identifier(const QVariant& record);
};

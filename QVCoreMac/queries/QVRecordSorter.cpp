/*
 * Sorts record objects, mixed record lists and query rows by one scheme: prepare each value once,
 * sort positions rather than entries, then move the entries into that order. The sort functions
 * differ only in the callbacks that read a value and an identifier for sortedPositions. prepareRow
 * and prepareRecord build the same kind of values for a single entry, and precedes compares two of
 * them with the same compareValues and identifier tie-break, so a search for an insertion point
 * can follow a sort's order if descriptors and context match.
 */
#include "queries/QVRecordSorter.h"

#include "model/QVFormEntry.h"
#include "model/QVRecordKeys.h"

#include "docstore/model/Model.h"

#include <QtCore/QHash>

#include <algorithm>
#include <numeric>
#include <vector>

namespace {

// The order of two entries' prepared values (one per descriptor): the first descriptor that
// tells them apart decides; 0 when every one ties.
int compareValues(const QVSortValue* x, const QVSortValue* y,
                  const QList<QVSortDescriptor>& descriptors, const QVSortContext& context)
{
    for (qsizetype d = 0; d < descriptors.size(); ++d) {
        // Both arrays must hold one value per descriptor, in descriptor order, as there is no
        // bounds check.
        const int c = QVSortValue::compare(x[d], y[d], context);
        if (c == 0)
            continue;
        // Empty values stay last whichever the direction.
        if (descriptors[d].ascending || x[d].rank == QVSortValue::Empty ||
            y[d].rank == QVSortValue::Empty)
            return c;
        // Descending flips the sign: a compare result of -1 becomes 1, which puts y first.
        return -c;
    }
    return 0;
}

// Sorts the positions 0..count-1 and returns them in their new order. `value(i, path)` reads
// entry i; `id(i)` gives its identifier.
template <class ValueFn, class IdFn>
std::vector<qsizetype> sortedPositions(qsizetype count, const QList<QVSortDescriptor>& descriptors,
                                       ValueFn value, IdFn id)
{
    const qsizetype width = descriptors.size();
    // One context serves both preparing and comparing, so all values in a run are ordered by the
    // same settings.
    const QVSortContext context = QVSortContext::current();
    // A flat table, entry after entry: with a width of 2, entry 2 has its values at indexes 4 and
    // 5.
    std::vector<QVSortValue> prepared(size_t(count * width));
    std::vector<QString> ids(static_cast<size_t>(count));
    for (qsizetype i = 0; i < count; ++i) {
        for (qsizetype d = 0; d < width; ++d)
            prepared[size_t(i * width + d)] =
                QVSortValue::make(value(i, descriptors[d].keyPath), descriptors[d].comparison,
                                  context);
        ids[size_t(i)] = id(i);
    }
    std::vector<qsizetype> order(static_cast<size_t>(count));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        // data(), not [0]: with no descriptors there is no element to index.
        const int c = compareValues(prepared.data() + a * width, prepared.data() + b * width,
                                    descriptors, context);
        // Entries with equal values and equal identifiers give false both ways, the strict order
        // the sort requires, and so keep their incoming order.
        return c != 0 ? c < 0 : ids[size_t(a)] < ids[size_t(b)];
    });
    return order;
}

// Order {2, 0, 1} turns [a, b, c] into [c, a, b]. Each position must occur exactly once, because
// an entry is moved out when it is read.
template <class List>
void permute(List& list, const std::vector<qsizetype>& order)
{
    List sorted;
    sorted.reserve(list.size());
    for (const qsizetype i : order)
        sorted.append(std::move(list[i]));
    list = std::move(sorted);
}

// Null both for an entry that holds no model and for a model of another class.
std::shared_ptr<QVFormEntry> recordOf(const QVariant& entry)
{
    if (entry.canConvert<docstore::ModelPtr>())
        return std::dynamic_pointer_cast<QVFormEntry>(entry.value<docstore::ModelPtr>());
    return nullptr;
}

} // namespace

QVariant QVRecordSorter::valueForKeyPath(const QVariant& record, const QString& keyPath)
{
    if (record.typeId() == QMetaType::QVariantMap)
        return QVRecordKeys::valueAtKeyPath(record, keyPath);
    if (const auto model = recordOf(record))
        return model->valueForKeyPath(keyPath);
    return {};
}

// A non-empty "id" wins over "_id". Entries of any other kind share the empty identifier, so among
// themselves they tie.
QString QVRecordSorter::identifier(const QVariant& record)
{
    if (record.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = record.toMap();
        const QString id = map.value(QStringLiteral("id")).toString();
        return id.isEmpty() ? map.value(QStringLiteral("_id")).toString() : id;
    }
    if (const auto model = recordOf(record))
        return model->documentID();
    return {};
}

void QVRecordSorter::sortRecords(RecordList& records, const QList<QVSortDescriptor>& descriptors)
{
    const auto order = sortedPositions(
        records.size(), descriptors,
        [&](qsizetype i, const QString& path) {
            // A null pointer stays in the list and sorts as a record with no value and an empty
            // identifier.
            return records[i] ? records[i]->valueForKeyPath(path) : QVariant();
        },
        [&](qsizetype i) { return records[i] ? records[i]->documentID() : QString(); });
    permute(records, order);
}

void QVRecordSorter::sortRecords(QVariantList& records, const QList<QVSortDescriptor>& descriptors)
{
    // Dictionaries are read by paths split once, not per record.
    QHash<QString, QStringList> steps;
    // Empty steps are dropped, so "a..b" reads as a, then b. Two descriptors with the same path
    // share one entry.
    for (const QVSortDescriptor& d : descriptors)
        steps.insert(d.keyPath, d.keyPath.split(u'.', Qt::SkipEmptyParts));
    const auto order = sortedPositions(
        records.size(), descriptors,
        [&](qsizetype i, const QString& path) {
            const QVariant& record = records.at(i);
            if (record.typeId() == QMetaType::QVariantMap)
                return QVRecordKeys::valueAtKeyPath(record, steps.value(path));
            // Models take the whole path, so the split steps serve dictionaries only.
            return valueForKeyPath(record, path);
        },
        [&](qsizetype i) { return identifier(records[i]); });
    permute(records, order);
}

void QVRecordSorter::sortRows(QList<docstore::QueryRow>& rows,
                              const QList<QVSortDescriptor>& descriptors)
{
    const auto order = sortedPositions(
        rows.size(), descriptors,
        [&](qsizetype i, const QString& path) { return rows[i].valueForKeyPath(path); },
        [&](qsizetype i) { return rows[i].documentID; });
    // Reordering waits until sortedPositions has returned, since its callbacks read the rows by
    // their original positions.
    permute(rows, order);
}

// Use the context later given to precedes. Without descriptors, only the identifier is filled.
QVRecordSorter::Prepared QVRecordSorter::prepareRow(const docstore::QueryRow& row,
                                                    const QList<QVSortDescriptor>& descriptors,
                                                    const QVSortContext& context)
{
    Prepared prepared;
    prepared.id = row.documentID;
    prepared.values.reserve(size_t(descriptors.size()));
    for (const QVSortDescriptor& d : descriptors)
        prepared.values.push_back(
            QVSortValue::make(row.valueForKeyPath(d.keyPath), d.comparison, context));
    return prepared;
}

QVRecordSorter::Prepared QVRecordSorter::prepareRecord(const QVariant& record,
                                                       const QList<QVSortDescriptor>& descriptors,
                                                       const QVSortContext& context)
{
    Prepared prepared;
    prepared.id = identifier(record);
    prepared.values.reserve(size_t(descriptors.size()));
    for (const QVSortDescriptor& d : descriptors)
        prepared.values.push_back(
            QVSortValue::make(valueForKeyPath(record, d.keyPath), d.comparison, context));
    return prepared;
}

bool QVRecordSorter::precedes(const Prepared& a, const Prepared& b,
                              const QList<QVSortDescriptor>& descriptors,
                              const QVSortContext& context)
{
    // With no descriptors the loop reads nothing from either array, and the identifiers alone
    // decide.
    const int c = compareValues(a.values.data(), b.values.data(), descriptors, context);
    return c != 0 ? c < 0 : a.id < b.id;
}

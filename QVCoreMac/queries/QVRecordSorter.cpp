#include "queries/QVRecordSorter.h"

#include "model/QVFormEntry.h"
#include "model/QVRecordKeys.h"

#include "docstore/model/Model.h"

#include <QtCore/QHash>

#include <algorithm>
#include <numeric>
#include <vector>

namespace {

// Sorts the positions 0..count-1 and returns them in their new order. `value(i, path)` reads
// entry i; `id(i)` gives its identifier.
template <class ValueFn, class IdFn>
std::vector<qsizetype> sortedPositions(qsizetype count, const QList<QVSortDescriptor>& descriptors,
                                       ValueFn value, IdFn id)
{
    const qsizetype width = descriptors.size();
    const QVSortContext context = QVSortContext::current();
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
        for (qsizetype d = 0; d < width; ++d) {
            const QVSortValue& x = prepared[size_t(a * width + d)];
            const QVSortValue& y = prepared[size_t(b * width + d)];
            const int c = QVSortValue::compare(x, y, context);
            if (c == 0)
                continue;
            // Empty values stay last whichever the direction.
            if (descriptors[d].ascending || x.rank == QVSortValue::Empty ||
                y.rank == QVSortValue::Empty)
                return c < 0;
            return c > 0;
        }
        return ids[size_t(a)] < ids[size_t(b)];
    });
    return order;
}

template <class List>
void permute(List& list, const std::vector<qsizetype>& order)
{
    List sorted;
    sorted.reserve(list.size());
    for (const qsizetype i : order)
        sorted.append(std::move(list[i]));
    list = std::move(sorted);
}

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
            return records[i] ? records[i]->valueForKeyPath(path) : QVariant();
        },
        [&](qsizetype i) { return records[i] ? records[i]->documentID() : QString(); });
    permute(records, order);
}

void QVRecordSorter::sortRecords(QVariantList& records, const QList<QVSortDescriptor>& descriptors)
{
    // Dictionaries are read by paths split once, not per record.
    QHash<QString, QStringList> steps;
    for (const QVSortDescriptor& d : descriptors)
        steps.insert(d.keyPath, d.keyPath.split(u'.', Qt::SkipEmptyParts));
    const auto order = sortedPositions(
        records.size(), descriptors,
        [&](qsizetype i, const QString& path) {
            const QVariant& record = records.at(i);
            if (record.typeId() == QMetaType::QVariantMap)
                return QVRecordKeys::valueAtKeyPath(record, steps.value(path));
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
    permute(rows, order);
}

// The sorted sub-records of a table field: QVField's table operations that need the record
// sort order, defined here beside it (the model library does not depend on the queries).

#include "model/QVField.h"
#include "model/QVFormEntry.h"
#include "queries/QVFormQueries.h"
#include "queries/QVRecordSorter.h"

namespace {

std::shared_ptr<QVField> relatedField(const QVField& field, const char* key)
{
    return std::dynamic_pointer_cast<QVField>(field.toOne(QString::fromLatin1(key)));
}

} // namespace

QList<QVSortDescriptor> QVField::sortDescriptorsWithKeyFormat(
    int keyFormat, const std::shared_ptr<QVField>& sortField1,
    const std::shared_ptr<QVField>& sortField2, const std::shared_ptr<QVField>& sortField3,
    const QString& sortField1Direction, const QString& sortField2Direction,
    const QString& sortField3Direction)
{
    const auto subFields = sortedTableFields();
    const auto inTable = [&subFields](const std::shared_ptr<QVField>& field) {
        if (!field)
            return false;
        for (const auto& candidate : *subFields)
            if (candidate && candidate->documentID() == field->documentID())
                return true;
        return false;
    };
    const std::pair<std::shared_ptr<QVField>, QString> ordered[] = {
        {sortField1, sortField1Direction},
        {sortField2, sortField2Direction},
        {sortField3, sortField3Direction}};
    QList<QVSortDescriptor> result;
    // A sort field outside the table is left out; the others keep their order.
    for (const auto& [field, direction] : ordered)
        if (inTable(field))
            result.append(QVFormQueries::descriptorForField(
                *field, keyFormat, result.size(), QVFormQueries::isAscendingDirection(direction)));
    return result;
}

QList<QVSortDescriptor> QVField::tableSortDescriptors(int keyFormat)
{
    const auto direction = [this](const char* key) {
        return valueForKey(QString::fromLatin1(key)).toString();
    };
    return sortDescriptorsWithKeyFormat(
        keyFormat, relatedField(*this, "sortField1"), relatedField(*this, "sortField2"),
        relatedField(*this, "sortField3"), direction("sortField1Direction"),
        direction("sortField2Direction"), direction("sortField3Direction"));
}

QVField::RecordList QVField::recordsForRecord(const std::shared_ptr<QVFormEntry>& record)
{
    RecordList records = unsortedRecordsForRecord(record);
    const auto descriptors = tableSortDescriptors(QVFormQueries::RecordKeyFormat);
    // The sorter breaks remaining ties by identifier; without descriptors the rows keep the
    // order they were made in.
    if (!descriptors.isEmpty())
        QVRecordSorter::sortRecords(records, descriptors);
    return records;
}

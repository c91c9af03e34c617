/*
 * Keeps the sub-fields of a table field and finds the records that fill its rows. The stored
 * relationship is the source of truth: edits read it through tableFields(), change a copy and hand
 * the whole list to tableFieldsDidChange(), which stores it and drops the cached sorted list.
 * Printing and e-mailing choose from the sorted list, the other selections from the stored order.
 * Sub-records are reached through a database view keyed by table field and parent record, which
 * recordsQuery() sets up and both reading and value deletion narrow by key. Copied records carry
 * the same two links, so that the view can find them.
 */
#include "model/QVField.h"

#include "model/QVForm.h"
#include "model/QVFormEntry.h"

#include "utilities/MyArrayExtensions.h"
#include "utilities/QVConstants.h"

#include "docstore/Database.h"
#include "docstore/Document.h"
#include "docstore/Query.h"
#include "docstore/View.h"
#include "docstore/model/ModelFactory.h"

#include <algorithm>

namespace {

const QString kTableFieldsTableFields = QStringLiteral("tableFields");
// Serves both as the to-one relationship from a sub-field back to its table and as the document
// member that the view uses for the first part of its key.
const QString kTableField = QStringLiteral("tableField");
const QString kParentRecord = QStringLiteral("parentRecord");
const QString kSortedTableFields = QStringLiteral("sortedTableFields");

// Ascending positions without repeats.
QVField::IndexList normalized(QVField::IndexList indexes)
{
    // Sorting comes first because std::unique drops only neighbouring repeats: {3, 1, 3} becomes
    // {1, 3, 3}, then {1, 3}.
    std::sort(indexes.begin(), indexes.end());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    return indexes;
}

// A flag that a field never had counts as yes.
bool flagOrAbsent(const QVField& field, const QString& key)
{
    const QVariant value = field.valueForKey(key);
    return !value.isValid() || value.toBool();
}

// Keeps the order of the input and skips null entries before the predicate runs, so predicates can
// take a reference.
template <class Pred>
QVField::FieldList filtered(const QVField::FieldList& fields, Pred pred)
{
    QVField::FieldList result;
    for (const auto& field : fields)
        if (field && pred(*field))
            result.append(field);
    return result;
}

} // namespace

// Builds a new list on each call, without models that are not fields. Positions taken by the
// insert and remove methods count in this list, which holds no null.
QVField::FieldList QVField::tableFields() const
{
    FieldList result;
    for (const auto& model : toMany(kTableFieldsTableFields))
        if (auto field = std::dynamic_pointer_cast<QVField>(model))
            result.append(field);
    return result;
}

void QVField::tableFieldsDidChange(const FieldList& fields)
{
    setToMany(kTableFieldsTableFields, QList<std::shared_ptr<docstore::Model>>(fields.begin(), fields.end()));
    // The cache goes before the notification, so an observer that asks for the sorted fields at
    // once gets a list built from the new relationship.
    m_sortedTableFields.reset();
    notifyChanged(kSortedTableFields);
}

void QVField::insertObjectInTableFieldsAtIndex(const std::shared_ptr<QVField>& field,
                                               qsizetype index)
{
    if (!field)
        return;
    FieldList fields = tableFields();
    // An index out of range is pulled to the nearest end: with four fields, -1 inserts at the
    // front and 9 appends.
    fields.insert(std::clamp<qsizetype>(index, 0, fields.size()), field);
    tableFieldsDidChange(fields);
}

void QVField::insertTableFields(const FieldList& fields, const IndexList& indexes)
{
    if (!storedProperties().contains(kTableFieldsTableFields))
        return;
    FieldList result = tableFields();
    const IndexList positions = normalized(indexes);
    const qsizetype count = std::min(positions.size(), fields.size());
    // Positions refer to the list as it grows, which is why they must ascend. Inserting X and Y at
    // {0, 2} into A, B, C gives X, A, B, C and then X, A, Y, B, C. Fields pair with the sorted
    // positions, not with the order in which the indexes were passed.
    for (qsizetype i = 0; i < count; ++i)
        if (fields[i])
            result.insert(std::clamp<qsizetype>(positions[i], 0, result.size()), fields[i]);
    tableFieldsDidChange(result);
}

void QVField::removeObjectFromTableFieldsAtIndex(qsizetype index)
{
    removeTableFieldsAtIndexes({index});
}

void QVField::removeTableFieldsAtIndexes(const IndexList& indexes)
{
    FieldList result = tableFields();
    const IndexList positions = normalized(indexes);
    // Goes from the highest position down, so that a removal does not shift those still to come:
    // {1, 3} on A, B, C, D takes D, then B, and leaves A, C. Positions out of range are skipped.
    for (auto it = positions.crbegin(); it != positions.crend(); ++it)
        if (*it >= 0 && *it < result.size())
            result.removeAt(*it);
    tableFieldsDidChange(result);
}

// The cache is a weak pointer: a list is shared only while some caller holds it, and is built
// again once the last holder lets go.
std::shared_ptr<const QVField::FieldList> QVField::sortedTableFields()
{
    if (auto held = m_sortedTableFields.lock())
        return held;
    FieldList fields = tableFields();
    // Stable, so fields with equal sort orders stay in their stored order.
    std::stable_sort(fields.begin(), fields.end(),
                     [](const auto& a, const auto& b) { return a->sortOrder() < b->sortOrder(); });
    const auto self = std::dynamic_pointer_cast<QVField>(shared_from_this());
    // Fills in a missing link back to this table, which makes this method a writer as well as a
    // reader. Links already set are left alone.
    for (const auto& field : fields)
        if (!field->tableField())
            field->setToOne(kTableField, self);
    auto list = std::make_shared<const FieldList>(std::move(fields));
    m_sortedTableFields = list;
    return list;
}

void QVField::setSortedTableFields(const std::shared_ptr<const FieldList>& fields)
{
    // Ownership stays with the caller, and the stored relationship is not touched.
    m_sortedTableFields = fields;
    notifyChanged(kSortedTableFields);
}

QVField::FieldList QVField::printableFields()
{
    const auto sorted = sortedTableFields();
    return filtered(
        *sorted, [](const QVField& f) { return flagOrAbsent(f, QStringLiteral("shouldPrint")); });
}

QVField::FieldList QVField::emailableFields()
{
    const auto sorted = sortedTableFields();
    return filtered(
        *sorted, [](const QVField& f) { return flagOrAbsent(f, QStringLiteral("shouldEmail")); });
}

QVField::FieldList QVField::fieldsWithAggregateCalculation() const
{
    const QStringList& aggregates = QVConstants::aggregateFunctions();
    return filtered(tableFields(),
                    [&](const QVField& f) { return aggregates.contains(f.calcType()); });
}

QVField::FieldList QVField::fieldsForContactFieldType(const QString& contactFieldType) const
{
    return filtered(tableFields(), [&](const QVField& f) {
        return f.valueForKey(QStringLiteral("contactFieldType")).toString() == contactFieldType;
    });
}

std::unique_ptr<docstore::Query> QVField::recordsQuery()
{
    const auto db = database();
    const auto view = db ? db->view(QStringLiteral("field-records")) : nullptr;
    if (!view)
        return nullptr;
    // A view that already has a map function keeps it while the version matches, so a change to
    // the function below needs a new version here.
    const QString version = QStringLiteral("1.2");
    if (view->version() != version || !view->hasMapFunction()) {
        // The view sees every changed document: only the two members it reads are decoded.
        view->setDecodedKeyPaths({kTableField, kParentRecord});
        view->setMapReduce(
            [](const QVariantMap& document, const docstore::EmitFunction& emitRow) {
                const QString tableField = document.value(kTableField).toString();
                const QString parent = document.value(kParentRecord).toString();
                // Documents lacking either link give empty text and emit no row. The others get
                // the key [table field, parent record].
                if (!tableField.isEmpty() && parent.startsWith(u"rec-"))
                    emitRow(QVariantList{tableField, parent}, {});
            },
            docstore::View::countReduce(), version);
    }
    auto query = view->createQuery();
    // The view also has a counting reduce; the callers need the single rows.
    if (query)
        query->setMapOnly(true);
    return query;
}

QVField::RecordList QVField::unsortedRecordsForRecord(const std::shared_ptr<QVFormEntry>& record)
{
    RecordList records;
    auto query = record ? recordsQuery() : nullptr;
    if (!query || !factory())
        return records;
    QVariantList keys;
    // The wrapping QVariant keeps the pair together as one compound key; appending the bare list
    // would add its two identifiers as separate keys.
    keys.append(QVariant(QVariantList{documentID(), record->documentID()}));
    query->setKeys(keys);
    query->setPrefetch(true);
    // A failed run counts as no rows.
    const auto rows = query->run().value_or(QList<docstore::QueryRow>());
    QList<std::pair<QString, std::shared_ptr<QVFormEntry>>> made;
    for (const auto& row : rows) {
        auto subRecord = QVFormEntry::recordForDocumentID(*factory(), row.documentID);
        if (!subRecord)
            continue;
        if (subRecord->type() != documentID())
            subRecord->setType(documentID());
        // A live model may hold a working copy from before the last change of its document.
        subRecord->setMutableValues(std::nullopt);
        // The date comes from the prefetched row. A missing one is empty text and sorts first.
        made.append({row.documentProperties.value(QStringLiteral("dateCreated")).toString(),
                     subRecord});
    }
    // Stored dates are fixed-width texts in time order; identifiers break ties.
    std::stable_sort(made.begin(), made.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first)
            return a.first < b.first;
        return a.second->documentID() < b.second->documentID();
    });
    for (auto& entry : made)
        records.append(std::move(entry.second));
    return records;
}

void QVField::deleteFieldValuesForFields(const FieldList& fields)
{
    QStringList keys;
    for (const auto& field : fields) {
        const QString type = field ? field->fieldType() : QString();
        if (field && type != u"date_created" && type != u"date_modified")
            keys.append(field->documentID());
    }
    auto query = keys.isEmpty() ? nullptr : recordsQuery();
    if (!query)
        return;
    // Covers the keys of this table field for all parents: [id] sorts before [id, parent], and the
    // map in the end key sorts after any text.
    query->setStartKey(QVariantList{documentID()});
    query->setEndKey(QVariantList{documentID(), QVariantMap()});
    query->setPrefetch(true);
    const auto rows = query->run().value_or(QList<docstore::QueryRow>());
    deleteValuesOfFieldsInRows(rows, fields);
}

void QVField::copyRecords(const RecordList& records,
                          const std::shared_ptr<QVFormEntry>& parentRecord)
{
    // Fields are matched by name across the two forms. Of sub-fields sharing a name, the last one
    // is kept.
    QMap<QString, std::shared_ptr<QVField>> subFieldsByName;
    for (const auto& field : tableFields())
        if (!field->name().isEmpty())
            subFieldsByName.insert(field->name(), field);
    const auto sourceForm =
        std::dynamic_pointer_cast<QVForm>(toOne(QStringLiteral("selectRecordsFromForm")));
    FieldList sourceFields;
    if (sourceForm)
        for (const auto& field : sourceForm->fields())
            if (field && subFieldsByName.contains(field->name()))
                sourceFields.append(field);
    // Records with no value to copy would be empty rows of the table.
    const auto db = database();
    if (sourceFields.isEmpty() || !db || !factory())
        return;
    const auto self = std::dynamic_pointer_cast<QVField>(shared_from_this());
    for (const auto& record : records) {
        if (!record)
            continue;
        const auto subRecord = factory()->newModel<QVFormEntry>();
        if (!subRecord)
            continue;
        for (const auto& field : sourceFields)
            subRecord->setValue(record->valueForField(field), subFieldsByName.value(field->name()));
        subRecord->setForm(form());
        // The type matches what unsortedRecordsForRecord() expects, and the two links after it
        // supply the view's key.
        subRecord->setType(documentID());
        subRecord->setTableField(self);
        subRecord->setParentRecord(parentRecord);
    }
    QVBaseModel::saveAllModelsInDatabase(db);
}

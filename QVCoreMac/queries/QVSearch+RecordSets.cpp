// The record sets of a saved search: QVSearch's record-list operations, defined here beside the
// grouping walk, sorting and summaries they share with the form's lists (the model library
// does not depend on the queries).

#include "model/QVSearch.h"

#include "model/QVDocumentViews.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVRecordKeys.h"
#include "queries/QVFormQueries.h"
#include "queries/QVRecordList.h"
#include "queries/QVRecordSorter.h"
#include "utilities/DateUtilities.h"
#include "utilities/IcuSupport.h"
#include "utilities/QVUserDefaults.h"

#include "docstore/Collation.h"
#include "docstore/Database.h"
#include "docstore/Document.h"
#include "docstore/Query.h"
#include "docstore/View.h"
#include "docstore/model/Model.h"
#include "docstore/model/ModelFactory.h"
#include "foundation/QVError.h"

#include <unicode/calendar.h>

#include <algorithm>

namespace {

const QString kRecords = QStringLiteral("records");
const QString kRecordsWithoutSections = QStringLiteral("recordsWithoutSections");
const QString kRecordSectionTitles = QStringLiteral("recordSectionTitles");
const QString kSideIndexes = QStringLiteral("recordSectionSideIndexes");
const QString kSideIndexSectionNumbers = QStringLiteral("recordSectionSideIndexSectionNumbers");

std::shared_ptr<QVField> fieldOf(const QVSearch& search, const char* key)
{
    return std::dynamic_pointer_cast<QVField>(search.toOne(QString::fromLatin1(key)));
}

QString textOf(const QVSearch& search, const char* key)
{
    return search.storedProperties().value(QString::fromLatin1(key)).toString();
}

QList<QVSortDescriptor> sortDescriptors(QVSearch& search, QVForm& form, int keyFormat)
{
    return QVFormQueries::sortDescriptorsWithKeyFormat(
        form, keyFormat, fieldOf(search, "sortField1"), fieldOf(search, "sortField2"),
        fieldOf(search, "sortField3"), fieldOf(search, "groupField"),
        textOf(search, "groupFieldDirection"), textOf(search, "sortField1Direction"),
        textOf(search, "sortField2Direction"), textOf(search, "sortField3Direction"));
}

QVRecordList::Options listOptions(QVSearch& search)
{
    QVRecordList::Options options;
    options.grouped = search.groupRecordsIntoSections();
    options.hideSections = search.hidesSections();
    options.showSummaries = search.showsGroupSummaries();
    options.fields =
        QVRecordList::Options::Fields{fieldOf(search, "sortField1"), fieldOf(search, "groupField"),
                                      fieldOf(search, "calcField"), textOf(search, "calcType")};
    return options;
}

std::shared_ptr<QVFormEntry> recordModel(const QVariant& entry)
{
    if (entry.canConvert<docstore::ModelPtr>())
        return std::dynamic_pointer_cast<QVFormEntry>(entry.value<docstore::ModelPtr>());
    return nullptr;
}

void publish(QVSearch& search, const QVariantMap& result)
{
    const QVariantList all = result.value(kRecordsWithoutSections).toList();
    QHash<QString, docstore::ModelPtr> lookup;
    for (const QVariant& entry : all)
        if (const auto record = recordModel(entry))
            lookup.insert(record->documentID(), record);
    search.setRecords(result.value(kRecords).toList());
    search.setRecordsWithoutSections(all);
    search.setRecordSectionTitles(result.value(kRecordSectionTitles).toStringList());
    search.setRecordSectionSideIndexes(result.value(kSideIndexes).toStringList());
    search.setRecordSectionSideIndexSectionNumbers(result.value(kSideIndexSectionNumbers).toList());
    search.setFoundRecordsByIDLookup(lookup);
    search.setRecordCount(all.size());
}

} // namespace

bool QVSearch::hidesSections() const
{
    const auto defaults = documentDefaults();
    return defaults && defaults->boolForKey(QStringLiteral("hide-sections-") + documentID());
}

bool QVSearch::showsGroupSummaries() const
{
    const auto defaults = documentDefaults();
    return defaults && defaults->boolForKey(QStringLiteral("show-group-summaries-") + documentID());
}

std::optional<QVariantList> QVSearch::recordsGroupedBySection(std::optional<qint64> /*limit*/,
                                                              std::optional<qint64> /*offset*/,
                                                              QVError* error)
{
    if (m_records)
        return m_records;
    const auto owner = form();
    if (!owner) {
        QVError::set(error, QStringLiteral("QVSearch"), 404,
                     QStringLiteral("The saved search has no form."));
        return std::nullopt;
    }
    const auto rules = searchPredicate();
    if (!rules && !QVRecordKeys::isBlank(searchTerm()))
        return recordsForSearchTerm(searchTerm(), error);

    auto query = createRecordsViewForSearch(error);
    if (!query)
        return std::nullopt;
    const QVSearchFieldDescriptors fields = fieldDescriptors();
    const auto periodFilter = extractDynamicDatesFromPredicate(rules, fields, IcuSupport::now());
    // A rule on the current day that every listed record passes narrows the rows read to its
    // period (the index orders rows by that date); dates the order cannot place are read too.
    const auto dayRule = requiredDayRule(rules, fields);
    auto dayCondition =
        dayRule && periodFilter ? periodFilter->conditionFor(*dayRule) : std::nullopt;
    const auto orderOf = [](const QString& bound) { return dayOrderKey(bound); };
    const bool placed = [&] {
        for (const QString& bound : {dayCondition ? dayCondition->lowerBound : QString(),
                                     dayCondition ? dayCondition->upperBound : QString()})
            if (!bound.isEmpty() && orderOf(bound).value(0).isNull())
                return false;
        return true;
    }();
    if (!placed)
        dayCondition.reset(); // a bound of another shape: read every row
    std::unique_ptr<docstore::Query> unplaced;
    if (dayCondition) {
        if (!dayCondition->lowerBound.isEmpty()) {
            query->setStartKey(orderOf(dayCondition->lowerBound));
            unplaced = std::make_unique<docstore::Query>(query->view());
            unplaced->setMapOnly(true);
            unplaced->setKeys(QVariantList{QVariant(dayOrderKey(QVariant()))});
        }
        if (!dayCondition->upperBound.isEmpty())
            query->setEndKey(orderOf(dayCondition->upperBound));
    }
    auto rows = query->run(error);
    if (!rows)
        return std::nullopt;
    if (unplaced) {
        auto more = unplaced->run(error);
        if (!more)
            return std::nullopt;
        rows->append(std::move(*more));
    }
    // Rules on the current day are decided now, with the rest of the tree, from the inputs
    // the rows recorded; the rows left are then sorted.
    if (periodFilter)
        rows->removeIf([&periodFilter](const docstore::QueryRow& row) {
            const QVariant inputs = row.value.toMap().value(QStringLiteral("p"));
            return inputs.isValid() && !periodFilter->matchesInputs(inputs.toMap());
        });
    const auto rowDescriptors = sortDescriptors(*this, *owner, QVFormQueries::RowKeyFormat);
    if (!rowDescriptors.isEmpty()) {
        QVRecordSorter::sortRows(*rows, rowDescriptors);
    } else if (dayCondition) {
        // Back to the order of the keys, as an index not ordered by the day reads them.
        std::stable_sort(rows->begin(), rows->end(),
                         [](const docstore::QueryRow& a, const docstore::QueryRow& b) {
                             const int c = docstore::Collation::compare(a.key, b.key);
                             return c != 0 ? c < 0 : a.documentID < b.documentID;
                         });
    }

    QVRecordList list(*owner, listOptions(*this));
    for (const docstore::QueryRow& row : *rows) {
        const QVariant record = QVRecordList::recordForRow(*owner, row, false, false);
        const QVariantMap entry = row.value.toMap();
        // Titles come from the row, made by the search's own fields: a title a record caches
        // for its form's list is neither used nor replaced.
        const QString title = entry.value(QStringLiteral("st")).toString();
        list.append(record, title.isEmpty() ? QStringLiteral("#") : title,
                    entry.value(QStringLiteral("iv")).toString());
    }
    publish(*this, list.result(sortDescriptors(*this, *owner, QVFormQueries::RecordKeyFormat)));
    return m_records;
}

std::optional<QVariantList> QVSearch::recordsForSearchTerm(const QString& term, QVError* error)
{
    const auto owner = form();
    const auto db = database();
    if (!owner || !db) {
        QVError::set(error, QStringLiteral("QVSearch"), 404,
                     QStringLiteral("The saved search has no form."));
        return std::nullopt;
    }
    auto query = QVDocumentViews::fullTextQuery(db, term, error);
    if (!query)
        return std::nullopt;
    query->setPrefetch(true);
    const auto rows = query->run(error);
    if (!rows)
        return std::nullopt;

    // Each hit once, a table sub-record's hit as its parent record.
    const QString formID = owner->documentID();
    const RecordsViewSettings settings = recordsViewSettings();
    QSet<QString> seen;
    QList<QPair<QVariant, QString>> hits; // record, section title
    const auto factory = owner->factory();
    for (const docstore::QueryRow& row : *rows) {
        if (!row.hasDocumentProperties || row.value.toString() != formID || !factory)
            continue;
        QString id = row.documentID;
        QVariantMap properties = row.documentProperties;
        if (properties.value(QStringLiteral("type")).toString() != formID) {
            id = properties.value(QStringLiteral("parentRecord")).toString();
            const auto parent = id.isEmpty() ? nullptr : db->existingDocument(id);
            if (!parent)
                continue;
            properties = parent->properties();
            if (properties.value(QStringLiteral("type")).toString() != formID)
                continue;
        }
        if (seen.contains(id))
            continue;
        seen.insert(id);
        docstore::QueryRow recordRow = row;
        recordRow.documentID = id;
        const QVariant record = QVRecordList::recordForRow(*owner, recordRow, false, false);
        if (!record.isValid())
            continue;
        // The title by the search's own fields, from the stored values (as for the view's rows).
        RecordsViewSettings titleOnly = settings;
        titleOnly.rules.reset();
        const auto viewRow = recordsViewRow(titleOnly, properties);
        hits.append(
            {record, viewRow ? viewRow->second.value(QStringLiteral("st")).toString() : QString()});
    }

    QVariantList records;
    for (const auto& hit : hits)
        records.append(hit.first);
    const auto descriptors = sortDescriptors(*this, *owner, QVFormQueries::RecordKeyFormat);
    QVariantList sorted = records;
    if (!descriptors.isEmpty())
        QVRecordSorter::sortRecords(sorted, descriptors);
    QHash<QString, QString> titles;
    for (const auto& hit : hits)
        if (const auto model = recordModel(hit.first))
            titles.insert(model->documentID(), hit.second);

    QVRecordList::Options options = listOptions(*this);
    options.grouped = false; // term results come in the flat shape
    options.buildSideIndex = false;
    QVRecordList list(*owner, options);
    for (const QVariant& record : sorted) {
        const auto model = recordModel(record);
        const QString title = model ? titles.value(model->documentID()) : QString();
        list.append(record, title.isEmpty() ? QStringLiteral("#") : title);
    }
    publish(*this, list.result({}));
    return m_records;
}

std::optional<QMap<QDateTime, QVariantList>>
QVSearch::recordsGroupedByDayForDateRange(const QDateTime& start, const QDateTime& end,
                                          QVError* error)
{
    if (!recordsGroupedBySection(std::nullopt, std::nullopt, error))
        return std::nullopt;
    QMap<QDateTime, QVariantList> days;
    const auto owner = form();
    const auto dateField = owner ? owner->arrangeByDateField() : nullptr;
    if (!dateField)
        return days;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(
        IcuSupport::currentTimeZone().release(), IcuSupport::currentLocale(), status));
    if (U_FAILURE(status) || !calendar) {
        QVError::set(error, QStringLiteral("QVSearch"), 500,
                     QStringLiteral("No calendar for the user's locale."));
        return std::nullopt;
    }
    // The search's own records, read by the calendar's date field and ordered by date.
    QList<QPair<QDateTime, QVariant>> dated;
    for (const QVariant& entry : m_recordsWithoutSections) {
        const auto record = recordModel(entry);
        if (!record)
            continue;
        const QVariantMap stored = record->storedProperties();
        const QVariant key = QVRecordKeys::keyValue(
            dateField->fieldType(),
            stored.value(QStringLiteral("values")).toMap().value(dateField->documentID()),
            stored.value(QStringLiteral("dateCreated")),
            stored.value(QStringLiteral("dateModified")));
        const QDateTime date = QDateTime::fromString(key.toString(), Qt::ISODateWithMs);
        if (!date.isValid())
            continue;
        if (start.isValid() && end.isValid() && (date < start || date > end))
            continue;
        dated.append({date, entry});
    }
    std::stable_sort(dated.begin(), dated.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [date, entry] : dated)
        days[DateUtilities::noonOfDate(date, *calendar)].append(entry);
    return days;
}

std::optional<QVariantList> QVSearch::recordsForArea(double minX, double minY, double maxX,
                                                     double maxY, QVError* error)
{
    const auto owner = form();
    const auto locationField = owner ? owner->arrangeByLocationField() : nullptr;
    if (!locationField)
        return std::nullopt;
    if (!recordsGroupedBySection(std::nullopt, std::nullopt, error))
        return std::nullopt;
    QVariantList inside;
    for (const QVariant& entry : m_recordsWithoutSections) {
        const auto record = recordModel(entry);
        if (!record)
            continue;
        const QVariantMap location = record->storedProperties()
                                         .value(QStringLiteral("values"))
                                         .toMap()
                                         .value(locationField->documentID())
                                         .toMap();
        bool latOK = false;
        bool lonOK = false;
        const double lat = location.value(QStringLiteral("lat")).toDouble(&latOK);
        const double lon = location.value(QStringLiteral("lon")).toDouble(&lonOK);
        if (latOK && lonOK && lon >= minX && lon <= maxX && lat >= minY && lat <= maxY)
            inside.append(entry);
    }
    return inside;
}

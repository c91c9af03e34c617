// The grouped record list of a form: QVForm's record-list operations, defined here beside the
// sorting and summaries they use (the model library does not depend on the queries).

#include "queries/QVRecordList.h"

#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "queries/QVFormQueries.h"
#include "queries/QVRecordSorter.h"
#include "utilities/IcuSupport.h"
#include "utilities/QVUserDefaults.h"

#include "docstore/CanonicalJSON.h"
#include "docstore/Query.h"
#include "docstore/model/Model.h"
#include "docstore/model/ModelFactory.h"
#include "foundation/QVError.h"

#include <limits>
#include <utility>

namespace {

const QString kRecords = QStringLiteral("records");
const QString kRecordsWithoutSections = QStringLiteral("recordsWithoutSections");
const QString kRecordSectionTitles = QStringLiteral("recordSectionTitles");
const QString kSideIndexes = QStringLiteral("recordSectionSideIndexes");
const QString kSideIndexSectionNumbers = QStringLiteral("recordSectionSideIndexSectionNumbers");
const QString kSectionNumber = QStringLiteral("sectionNumber");
const QString kRowNumber = QStringLiteral("rowNumber");
const QString kSectionTitle = QStringLiteral("st");
const QString kSideIndex = QStringLiteral("iv");

std::shared_ptr<QVFormEntry> recordModel(const QVariant& entry)
{
    if (entry.canConvert<docstore::ModelPtr>())
        return std::dynamic_pointer_cast<QVFormEntry>(entry.value<docstore::ModelPtr>());
    return nullptr;
}

QVariantList toVariantList(const QStringList& texts)
{
    QVariantList list;
    list.reserve(texts.size());
    for (const QString& text : texts)
        list.append(text);
    return list;
}

// Rows of the form's records view in list order, `limit` from `offset` (all without them).
// With `titlesOnly` the row entries hold their section title and side index only (what the
// grouping reads when the records are models).
std::optional<QList<docstore::QueryRow>> recordsViewPage(QVForm& form, std::optional<qint64> limit,
                                                         std::optional<qint64> offset,
                                                         QVError* error, bool titlesOnly = false)
{
    auto query = form.recordsQuery(error);
    if (!query)
        return std::nullopt;
    query->setMapOnly(true);
    query->setReadsKeys(false); // the grouping reads the row entries only
    if (titlesOnly) {
        static const docstore::CanonicalJSON::KeySelection titles({kSectionTitle, kSideIndex});
        query->setValueMembers(titles);
    }
    if (limit && *limit > 0)
        query->setLimit(int(std::min<qint64>(*limit, std::numeric_limits<int>::max())));
    if (offset && *offset > 0)
        query->setSkip(int(std::min<qint64>(*offset, std::numeric_limits<int>::max())));
    return query->run(error);
}

// Appends `record` under the section title ("st") and side-index entry ("iv") that `keys`, a
// records view's row entry, carries; a record without them gets no title and no entry.
void appendWithSectionKeys(QVRecordList& list, const QVariant& record, const QVariant& keys)
{
    std::optional<QString> title;
    QString index;
    if (keys.typeId() == QMetaType::QVariantMap) {
        const QVariantMap entry = keys.toMap();
        const QVariant st = entry.value(kSectionTitle);
        if (st.typeId() == QMetaType::QString)
            title = st.toString();
        index = entry.value(kSideIndex).toString();
    }
    list.append(record, title, index);
}

} // namespace

// --- The grouping walk ---

QVRecordList::QVRecordList(QVForm& form, Options options)
    : m_form(form)
    , m_options(std::move(options))
    , m_locale(IcuSupport::currentLocale())
    , m_titlePattern(QVSectionTitles::titleDatePattern(m_locale))
    , m_sortField1(m_options.fields ? m_options.fields->sortField1 : form.sortField1())
    , m_groupField(m_options.fields ? m_options.fields->groupField : form.groupField())
{
}

QVRecordList::Options QVRecordList::optionsOfForm(QVForm& form)
{
    Options options;
    options.grouped = form.groupRecordsIntoSections();
    options.hideSections = form.hidesSections();
    options.showSummaries = form.showsGroupSummaries();
    return options;
}

void QVRecordList::append(const QVariant& record, const std::optional<QString>& title,
                          const QString& index)
{
    if (!record.isValid() || record.isNull())
        return;
    if (m_options.hideSections) {
        // One run of records, without titles or side index.
        if (m_sections.isEmpty())
            m_sections.append(Section{});
        m_sections.last().records.append(record);
        return;
    }
    QString sectionTitle;
    if (title) {
        sectionTitle = *title;
    } else if (const auto model = recordModel(record)) {
        if (!m_titleRule)
            m_titleRule.emplace(m_sortField1, m_groupField, m_titlePattern, m_locale);
        // A cached title is computed afresh while the record's form rebuilds its view.
        bool rebuilding = false;
        if (model->storedValue(QStringLiteral("form")).toString() == m_form.documentID()) {
            rebuilding = m_form.rebuildingRecordsView();
        } else {
            const auto form = model->form();
            rebuilding = form && form->rebuildingRecordsView();
        }
        sectionTitle = QVFormEntryQueries::sectionTitle(*model, *m_titleRule, rebuilding);
    }
    // A record with no title to tell falls under "#", as a record without a usable value does.
    if (sectionTitle.isEmpty())
        sectionTitle = QStringLiteral("#");
    // Records come in list order: most continue the last section, whose title and side index
    // are known already.
    if (m_sections.isEmpty() || !m_sections.last().title ||
        *m_sections.last().title != sectionTitle) {
        m_sections.append(Section{sectionTitle, {}});
        if (!m_titleSet.contains(sectionTitle)) {
            m_titleSet.insert(sectionTitle);
            m_titles.append(sectionTitle);
        }
    }
    if (m_options.grouped && m_options.buildSideIndex && !index.isEmpty() &&
        (m_sideIndexes.isEmpty() || m_sideIndexes.last() != index) &&
        !m_sideIndexSet.contains(index)) {
        m_sideIndexSet.insert(index);
        m_sideIndexes.append(index);
        m_sideIndexSectionNumbers.append(qlonglong(m_sections.size() - 1));
    }
    m_sections.last().records.append(record);
}

QVariantMap QVRecordList::result(const QList<QVSortDescriptor>& sortDescriptors)
{
    // Sort each section first, then number: a record's row number is its position.
    if (m_options.grouped && !sortDescriptors.isEmpty())
        for (Section& section : m_sections)
            QVRecordSorter::sortRecords(section.records, sortDescriptors);
    QVariantList all;
    for (qsizetype s = 0; s < m_sections.size(); ++s) {
        QVariantList& records = m_sections[s].records;
        for (qsizetype r = 0; r < records.size(); ++r) {
            QVariant& record = records[r];
            if (const auto model = recordModel(record)) {
                model->setSectionNumber(s);
                model->setRowNumber(r);
            } else if (record.typeId() == QMetaType::QVariantMap) {
                // In place: the list holds the only copy of a row's entry.
                auto* map = static_cast<QVariantMap*>(record.data());
                map->insert(kSectionNumber, qlonglong(s));
                map->insert(kRowNumber, qlonglong(r));
            }
        }
        all.append(records);
    }

    QVariantList records;
    if (m_options.grouped) {
        for (const Section& section : m_sections)
            records.append(QVariant(section.records));
    } else {
        const bool summaries = m_options.showSummaries && !m_options.hideSections;
        const auto calcField = m_options.fields ? m_options.fields->calcField : m_form.calcField();
        const QString calcType = m_options.fields ? m_options.fields->calcType : m_form.calcType();
        for (const Section& section : m_sections) {
            if (section.title)
                records.append(*section.title);
            records.append(section.records);
            if (summaries && section.title)
                records.append(m_form.calculateSubTotals(section.records, calcField, calcType));
        }
    }
    QVariantMap result{{kRecords, records},
                       {kRecordsWithoutSections, all},
                       {kRecordSectionTitles, toVariantList(m_titles)}};
    if (m_options.grouped) {
        result.insert(kSideIndexes, toVariantList(m_sideIndexes));
        result.insert(kSideIndexSectionNumbers, m_sideIndexSectionNumbers);
    }
    return result;
}

void QVRecordList::publish(QVForm& form, const QVariantMap& result)
{
    // Setting `records` drops the cached full load (that is how the document's refresh
    // clears it); publishing a page must not.
    const auto cache = form.recordListCache();
    form.setRecords(result.value(kRecords).toList());
    form.setRecordListCache(cache);
    form.setRecordsWithoutSections(result.value(kRecordsWithoutSections).toList());
    form.setRecordSectionTitles(result.value(kRecordSectionTitles).toStringList());
    form.setRecordSectionSideIndexes(result.value(kSideIndexes).toStringList());
    form.setRecordSectionSideIndexSectionNumbers(result.value(kSideIndexSectionNumbers).toList());
    form.setRecordCount(result.value(kRecordsWithoutSections).toList().size());
}

QVariant QVRecordList::recordForRow(QVForm& form, const docstore::QueryRow& row,
                                    bool recordFromValue, bool recordsAreDictionaries)
{
    if (recordsAreDictionaries) {
        if (row.value.typeId() != QMetaType::QVariantMap)
            return {};
        QVariantMap entry = row.value.toMap();
        entry.insert(QStringLiteral("id"), row.documentID);
        return entry;
    }
    const auto& factory = form.factory();
    const QString id = recordFromValue ? row.value.toString() : row.documentID;
    return recordForModel(form, factory && !id.isEmpty()
                                    ? QVFormEntry::recordForDocumentID(*factory, id)
                                    : nullptr);
}

QVariant QVRecordList::recordForModel(QVForm& form, const std::shared_ptr<QVFormEntry>& record)
{
    if (!record)
        return {};
    record->nameListingForm(std::dynamic_pointer_cast<QVForm>(form.shared_from_this()));
    record->setMutableValues(std::nullopt);
    record->setDocumentDefaults(form.documentDefaults());
    return QVariant::fromValue(docstore::ModelPtr(record));
}

// --- QVForm's operations ---

bool QVForm::hidesSections() const
{
    const auto defaults = documentDefaults();
    return defaults && defaults->boolForKey(QStringLiteral("hide-sections-") + documentID());
}

bool QVForm::showsGroupSummaries() const
{
    const auto defaults = documentDefaults();
    return defaults &&
           defaults->boolForKey(QStringLiteral("show-group-summaries-") + documentID());
}

QVariantMap QVForm::recordsGroupedBySectionForRows(const QList<docstore::QueryRow>& rows,
                                                   bool recordFromValue,
                                                   bool recordsAreDictionaries,
                                                   const QList<QVSortDescriptor>& sortDescriptors)
{
    QVRecordList list(*this, QVRecordList::optionsOfForm(*this));
    // The records of the rows' own documents are made together, from the bodies the rows
    // were indexed from, rather than one document read each.
    QList<docstore::ModelPtr> models;
    if (!recordFromValue && !recordsAreDictionaries && factory())
        models = factory()->faultsForQueryRows(rows, QVFormEntry::staticModelClass(), true);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const docstore::QueryRow& row = rows[i];
        const QVariant record =
            models.isEmpty()
                ? QVRecordList::recordForRow(*this, row, recordFromValue, recordsAreDictionaries)
                : QVRecordList::recordForModel(*this,
                                               std::dynamic_pointer_cast<QVFormEntry>(models[i]));
        appendWithSectionKeys(list, record, row.value);
    }
    return list.result(sortDescriptors);
}

QVariantMap QVForm::recordsGroupedBySectionForObjects(const QVariantList& records,
                                                      const QList<QVSortDescriptor>& sortDescriptors)
{
    QVRecordList list(*this, QVRecordList::optionsOfForm(*this));
    for (const QVariant& record : records) {
        appendWithSectionKeys(list, record, record);
    }
    return list.result(sortDescriptors);
}

QVariantMap QVForm::calculateSubTotals(const QVariantList& records,
                                       const std::shared_ptr<QVField>& calcField,
                                       const QString& calcType)
{
    QVariantMap summary;
    if (calcField && !calcType.isEmpty() && !records.isEmpty())
        if (const auto text =
                QVFormQueries::calculationDisplay(*this, calcField, calcType, false, false, records))
            summary.insert(QStringLiteral("calc"), *text);
    for (const auto& field : fieldsWithAggregateCalculation()) {
        if (field->calcType().isEmpty())
            continue;
        if (const auto text = QVFormQueries::calculationDisplay(*this, field, field->calcType(),
                                                                false, false, records))
            summary.insert(field->documentID(), *text);
    }
    return summary;
}

std::optional<QVariantList> QVForm::recordsGroupedBySection(std::optional<qint64> limit,
                                                            std::optional<qint64> offset,
                                                            QVError* error)
{
    const QVRecordList::Options options = QVRecordList::optionsOfForm(*this);
    const bool fullLoad = (!limit || *limit <= 0) && (!offset || *offset <= 0);
    if (fullLoad) {
        const auto cache = recordListCache();
        if (cache && cache->grouped == options.grouped &&
            cache->hideSections == options.hideSections &&
            cache->showSummaries == options.showSummaries) {
            // A page may have been published since: the lists describe the full load again.
            QVRecordList::publish(*this, cache->result);
            return cache->result.value(kRecords).toList();
        }
    }

    // The index holds the rows in list order (the records view's order keys): the store reads
    // just the page, and record models are made for its rows only.
    const auto page = recordsViewPage(*this, limit, offset, error, true);
    if (!page)
        return std::nullopt;

    const QVariantMap result = recordsGroupedBySectionForRows(*page, false, false, {});
    QVRecordList::publish(*this, result);
    setRebuildingRecordsView(false);
    if (fullLoad)
        setRecordListCache(RecordListCache{options.grouped, options.hideSections,
                                           options.showSummaries, result});
    return result.value(kRecords).toList();
}

std::optional<QVariantMap> QVForm::recordEntriesGroupedBySection(std::optional<qint64> limit,
                                                                 std::optional<qint64> offset,
                                                                 QVError* error)
{
    auto page = recordsViewPage(*this, limit, offset, error);
    if (!page)
        return std::nullopt;
    // As recordsGroupedBySectionForRows with dictionaries, each entry taken from its row
    // rather than copied, so that naming and numbering it changes the only copy.
    QVRecordList list(*this, QVRecordList::optionsOfForm(*this));
    const QString idKey = QStringLiteral("id");
    for (docstore::QueryRow& row : *page) {
        if (row.value.typeId() != QMetaType::QVariantMap)
            continue;
        QVariant record = std::exchange(row.value, QVariant());
        auto* entry = static_cast<QVariantMap*>(record.data());
        std::optional<QString> title;
        const auto st = entry->constFind(kSectionTitle);
        if (st != entry->constEnd() && st->typeId() == QMetaType::QString)
            title = st->toString();
        const QString index = entry->value(kSideIndex).toString();
        entry->insert(idKey, row.documentID);
        list.append(record, title, index);
    }
    return list.result({});
}

void QVForm::rebuildRecordsView()
{
    setRebuildingRecordsView(true);
    // Only the cache goes: should the reload fail, the lists on show stay.
    setRecordListCache(std::nullopt);
    recordsGroupedBySection(std::nullopt, std::nullopt);
}

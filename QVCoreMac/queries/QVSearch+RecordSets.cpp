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
#include "docstore/DatabaseChange.h"
#include "docstore/Document.h"
#include "docstore/Query.h"
#include "docstore/View.h"
#include "docstore/model/Model.h"
#include "docstore/model/ModelFactory.h"
#include "foundation/QVError.h"

#include <unicode/calendar.h>

#include <algorithm>
#include <tuple>

namespace {

const QString kRecordsRecordSets = QStringLiteral("records");
const QString kRecordsWithoutSectionsRecordSets = QStringLiteral("recordsWithoutSections");
const QString kRecordSectionTitlesRecordSets = QStringLiteral("recordSectionTitles");
const QString kSideIndexesRecordSets = QStringLiteral("recordSectionSideIndexes");
const QString kSideIndexSectionNumbersRecordSets = QStringLiteral("recordSectionSideIndexSectionNumbers");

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

std::shared_ptr<QVFormEntry> recordModelRecordSets(const QVariant& entry)
{
    if (entry.canConvert<docstore::ModelPtr>())
        return std::dynamic_pointer_cast<QVFormEntry>(entry.value<docstore::ModelPtr>());
    return nullptr;
}

void publish(QVSearch& search, const QVariantMap& result)
{
    const QVariantList all = result.value(kRecordsWithoutSectionsRecordSets).toList();
    QHash<QString, docstore::ModelPtr> lookup;
    for (const QVariant& entry : all)
        if (const auto record = recordModelRecordSets(entry))
            lookup.insert(record->documentID(), record);
    search.setRecords(result.value(kRecordsRecordSets).toList());
    search.setRecordsWithoutSections(all);
    search.setRecordSectionTitles(result.value(kRecordSectionTitlesRecordSets).toStringList());
    search.setRecordSectionSideIndexes(result.value(kSideIndexesRecordSets).toStringList());
    search.setRecordSectionSideIndexSectionNumbers(result.value(kSideIndexSectionNumbersRecordSets).toList());
    search.setFoundRecordsByIDLookup(lookup);
    search.setRecordCount(all.size());
}

// More changes in one notification than this drop the list (it is built again when next
// asked for) rather than apply them one by one.
constexpr qsizetype kMaxChangesApplied = 512;

} // namespace

// One listed record: what the list shows of it and the values that place it.
struct QVSearchLiveEntry
{
    QString id;
    QVariant record;              // the record model, as the lists hold it
    QVFormEntry* model = nullptr; // the same, kept alive by `record`
    QString title;                // "#" when the record has none
    QString index;
    QVariantList key;                  // the records-view row's key
    QVRecordSorter::Prepared rowOrder; // by the row descriptors (list order)
    // Grouped: by the record descriptors (the order within a section); prepared when needed.
    std::optional<QVRecordSorter::Prepared> recordOrder;
};
using QVSearchLiveEntryPtr = std::shared_ptr<QVSearchLiveEntry>;

struct QVSearch::LiveRecordSet
{
    // A run of entries the list walk put under one title (or the one run of hidden sections),
    // in the order its section shows them.
    struct Run
    {
        std::optional<QString> title;
        QList<QVSearchLiveEntryPtr> members;
    };

    ~LiveRecordSet() { QObject::disconnect(connection); }

    QMetaObject::Connection connection;
    bool termList = false; // a term's hits: dropped on change rather than kept

    // What the build used; every change is placed by the same.
    RecordsViewSettings settings;
    std::optional<QVSearchPeriodFilter> periodFilter;
    QList<QVSortDescriptor> rowDescriptors;
    QList<QVSortDescriptor> recordDescriptors;
    QVRecordList::Options options;

    QList<QVSearchLiveEntryPtr> entries; // list order
    QHash<QString, QVSearchLiveEntryPtr> byID;
    QList<Run> runs;
    // The published lists this set last wrote: lists set from elsewhere are not touched.
    const QVariant* recordsData = nullptr;
    const QVariant* allData = nullptr;

    bool before(const QVSearchLiveEntry& a, const QVSearchLiveEntry& b,
                const QVSortContext& context) const
    {
        if (!rowDescriptors.isEmpty())
            return QVRecordSorter::precedes(a.rowOrder, b.rowOrder, rowDescriptors, context);
        // No sort field: the index order, by key, then identifier.
        const int c = docstore::Collation::compare(a.key, b.key);
        return c != 0 ? c < 0 : a.id < b.id;
    }
    bool sortsRuns() const { return options.grouped && !recordDescriptors.isEmpty(); }
    bool buildsSideIndex() const
    {
        return options.grouped && options.buildSideIndex && !options.hideSections;
    }
    bool summarizes() const { return !options.grouped && options.showSummaries; }

    // The run holding list position `position`, and where the run starts.
    std::pair<qsizetype, qsizetype> runAt(qsizetype position) const
    {
        qsizetype start = 0;
        for (qsizetype r = 0; r < runs.size(); ++r) {
            const qsizetype size = runs[r].members.size();
            if (position < start + size)
                return {r, start};
            start += size;
        }
        return {-1, start};
    }
    // The entry of a records-view row (the period filter already applied); null when the row
    // names no record. `made`, when given, is the row's record, made with the rest of the
    // list's; else the record is read now.
    QVSearchLiveEntryPtr entryForRow(QVForm& owner, const docstore::QueryRow& row,
                                     const QVSortContext& context,
                                     const docstore::ModelPtr* made = nullptr) const;
    // The entry of a changed document as a build now would list it; null when it is not
    // listed (deleted, of another form, left out by the rules or the period).
    QVSearchLiveEntryPtr entryForChange(QVForm& owner, docstore::Database& db,
                                        const docstore::DatabaseChange& change,
                                        const QVSortContext& context) const;
    // Publishes the lists from the entries (the list walk over them) and cuts the runs.
    void publishAll(QVSearch& search, QVForm& owner);
    // Takes one entry out of the published lists, or puts one in, in place; false, with
    // nothing changed, when that would add, remove or split a section or move the side index:
    // the caller then publishes everything again.
    bool removeInPlace(QVSearch& search, QVForm& owner, qsizetype position);
    bool insertInPlace(QVSearch& search, QVForm& owner, const QVSearchLiveEntryPtr& entry,
                       const QVSortContext& context);
    // Makes this the search's live set, applying the database's changes from now on.
    void follow(QVSearch& search, const std::shared_ptr<LiveRecordSet>& self);
    void remember(const QVSearch& search)
    {
        recordsData = search.m_records ? search.m_records->constData() : nullptr;
        allData = search.m_recordsWithoutSections.constData();
    }
    bool stillPublished(const QVSearch& search) const
    {
        return search.m_records && search.m_records->constData() == recordsData &&
               search.m_recordsWithoutSections.constData() == allData &&
               (termList || search.m_recordsWithoutSections.size() == entries.size());
    }

private:
    // Where run `r` starts in the flat `records` list.
    qsizetype flatOffset(qsizetype r) const;
    void renumber(const Run& run, qsizetype from) const;
    void summarize(QVSearch& search, QVForm& owner, qsizetype r) const;
    const QVRecordSorter::Prepared& recordOrder(const QVSearchLiveEntryPtr& entry,
                                                const QVSortContext& context) const;

public:
    // The first list position whose entry does not come before `entry`.
    qsizetype lowerBound(const QVSearchLiveEntryPtr& entry, const QVSortContext& context) const
    {
        return std::lower_bound(entries.cbegin(), entries.cend(), entry,
                                [&](const QVSearchLiveEntryPtr& a, const QVSearchLiveEntryPtr& b) {
                                    return before(*a, *b, context);
                                }) -
               entries.cbegin();
    }
    qsizetype positionOf(const QVSearchLiveEntryPtr& entry, const QVSortContext& context) const
    {
        const qsizetype found = lowerBound(entry, context);
        if (found < entries.size() && entries[found] == entry)
            return found;
        return entries.indexOf(entry);
    }
};

// --- The live record set ---

QVSearchLiveEntryPtr QVSearch::LiveRecordSet::entryForRow(QVForm& owner,
                                                          const docstore::QueryRow& row,
                                                          const QVSortContext& context,
                                                          const docstore::ModelPtr* made) const
{
    const QVariant record =
        made ? QVRecordList::recordForModel(owner, std::dynamic_pointer_cast<QVFormEntry>(*made))
             : QVRecordList::recordForRow(owner, row, false, false);
    const auto model = recordModelRecordSets(record);
    if (!model)
        return nullptr;
    auto entry = std::make_shared<QVSearchLiveEntry>();
    entry->id = row.documentID;
    entry->record = record;
    entry->model = model.get();
    const QVariantMap value = row.value.toMap();
    // Titles come from the row, made by the search's own fields: a title a record caches
    // for its form's list is neither used nor replaced.
    entry->title = value.value(QStringLiteral("st")).toString();
    if (entry->title.isEmpty())
        entry->title = QStringLiteral("#");
    entry->index = value.value(QStringLiteral("iv")).toString();
    entry->key = row.key.toList();
    if (rowDescriptors.isEmpty())
        entry->rowOrder.id = row.documentID;
    else
        entry->rowOrder = QVRecordSorter::prepareRow(row, rowDescriptors, context);
    return entry;
}

QVSearchLiveEntryPtr QVSearch::LiveRecordSet::entryForChange(QVForm& owner, docstore::Database& db,
                                                             const docstore::DatabaseChange& change,
                                                             const QVSortContext& context) const
{
    const auto document = db.document(change.documentID);
    if (!document)
        return nullptr;
    // The handle that made the write may still hold the revision it replaced.
    if (!change.winningRevisionID.isEmpty() &&
        document->currentRevisionID() != change.winningRevisionID)
        document->forgetCurrentRevision();
    if (!document->exists())
        return nullptr;
    const QVariantMap properties = document->properties();
    if (properties.value(QStringLiteral("type")).toString() != settings.formID)
        return nullptr;
    // The records view's own test and row, then the period as the build resolved it.
    auto viewRow = recordsViewRow(settings, properties);
    if (!viewRow)
        return nullptr;
    if (periodFilter) {
        const QVariant inputs = viewRow->second.value(QStringLiteral("p"));
        if (inputs.isValid() && !periodFilter->matchesInputs(inputs.toMap()))
            return nullptr;
    }
    docstore::QueryRow row;
    row.documentID = change.documentID;
    row.key = std::move(viewRow->first);
    row.value = std::move(viewRow->second);
    return entryForRow(owner, row, context);
}

void QVSearch::LiveRecordSet::publishAll(QVSearch& search, QVForm& owner)
{
    QVRecordList list(owner, options);
    for (const QVSearchLiveEntryPtr& entry : std::as_const(entries))
        list.append(entry->record, entry->title, entry->index);
    publish(search, list.result(recordDescriptors));

    // The runs as the walk cut them: a new one at each change of title.
    runs.clear();
    for (const QVSearchLiveEntryPtr& entry : std::as_const(entries)) {
        if (options.hideSections) {
            if (runs.isEmpty())
                runs.append(Run{});
        } else if (runs.isEmpty() || runs.last().title != entry->title) {
            runs.append(Run{entry->title, {}});
        }
        runs.last().members.append(entry);
    }
    // Grouped sections are sorted by the records' own values: take their order as published.
    if (sortsRuns() && search.m_records && search.m_records->size() == runs.size()) {
        for (qsizetype r = 0; r < runs.size(); ++r) {
            const QVariantList section = search.m_records->at(r).toList();
            QList<QVSearchLiveEntryPtr> members;
            members.reserve(section.size());
            for (const QVariant& record : section)
                members.append(byID.value(QVRecordSorter::identifier(record)));
            runs[r].members = std::move(members);
        }
    }
    remember(search);
}

qsizetype QVSearch::LiveRecordSet::flatOffset(qsizetype r) const
{
    const bool summaries = summarizes() && !options.hideSections;
    qsizetype offset = 0;
    for (qsizetype i = 0; i < r; ++i) {
        const bool titled = bool(runs[i].title);
        offset += runs[i].members.size() + (titled ? 1 : 0) + (titled && summaries ? 1 : 0);
    }
    return offset;
}

void QVSearch::LiveRecordSet::renumber(const Run& run, qsizetype from) const
{
    for (qsizetype i = from; i < run.members.size(); ++i)
        run.members[i]->model->setRowNumber(i);
}

void QVSearch::LiveRecordSet::summarize(QVSearch& search, QVForm& owner, qsizetype r) const
{
    const Run& run = runs[r];
    if (!summarizes() || options.hideSections || !run.title)
        return;
    QVariantList records;
    records.reserve(run.members.size());
    for (const QVSearchLiveEntryPtr& member : run.members)
        records.append(member->record);
    const qsizetype at = flatOffset(r) + 1 + run.members.size();
    const auto fields = options.fields.value_or(QVRecordList::Options::Fields{});
    (*search.m_records)[at] = owner.calculateSubTotals(records, fields.calcField, fields.calcType);
}

const QVRecordSorter::Prepared&
QVSearch::LiveRecordSet::recordOrder(const QVSearchLiveEntryPtr& entry,
                                     const QVSortContext& context) const
{
    if (!entry->recordOrder)
        entry->recordOrder =
            QVRecordSorter::prepareRecord(entry->record, recordDescriptors, context);
    return *entry->recordOrder;
}

bool QVSearch::LiveRecordSet::removeInPlace(QVSearch& search, QVForm& owner, qsizetype position)
{
    const auto [r, start] = runAt(position);
    if (r < 0 || runs[r].members.size() < 2)
        return false;
    Run& run = runs[r];
    const QVSearchLiveEntryPtr entry = entries[position];
    const qsizetype end = start + run.members.size();
    // The side index names the section where each index first shows: another record of the
    // same section with the same index keeps that.
    if (buildsSideIndex() && !entry->index.isEmpty() &&
        !(position > start && entries[position - 1]->index == entry->index) &&
        !(position + 1 < end && entries[position + 1]->index == entry->index))
        return false;
    const qsizetype m = sortsRuns() ? run.members.indexOf(entry) : position - start;
    if (m < 0)
        return false;

    entries.removeAt(position);
    run.members.removeAt(m);
    search.m_recordsWithoutSections.removeAt(start + m);
    if (options.grouped)
        static_cast<QVariantList*>((*search.m_records)[r].data())->removeAt(m);
    else
        search.m_records->removeAt(flatOffset(r) + (run.title ? 1 : 0) + m);
    renumber(run, m);
    summarize(search, owner, r);
    search.m_foundRecordsByIDLookup.remove(entry->id);
    search.m_recordCount = entries.size();
    return true;
}

bool QVSearch::LiveRecordSet::insertInPlace(QVSearch& search, QVForm& owner,
                                            const QVSearchLiveEntryPtr& entry,
                                            const QVSortContext& context)
{
    const qsizetype position = lowerBound(entry, context);
    qsizetype r = -1;
    qsizetype start = 0;
    if (options.hideSections) {
        if (runs.isEmpty())
            return false;
        r = 0;
    } else {
        // It joins the section of a neighbour with its title; else it would open a section.
        const QVSearchLiveEntry* previous = position > 0 ? entries[position - 1].get() : nullptr;
        const QVSearchLiveEntry* next =
            position < entries.size() ? entries[position].get() : nullptr;
        const auto previousRun =
            previous ? runAt(position - 1) : std::pair<qsizetype, qsizetype>{-1, 0};
        const auto nextRun = next ? runAt(position) : std::pair<qsizetype, qsizetype>{-1, 0};
        if (previous && previous->title == entry->title)
            std::tie(r, start) = previousRun;
        else if (next && next->title == entry->title)
            std::tie(r, start) = nextRun;
        if (r < 0)
            return false;
        if (buildsSideIndex() && !entry->index.isEmpty() &&
            !(previous && previousRun.first == r && previous->index == entry->index) &&
            !(next && nextRun.first == r && next->index == entry->index))
            return false;
    }
    Run& run = runs[r];
    qsizetype m = position - start;
    if (sortsRuns()) {
        const auto& order = recordOrder(entry, context);
        m = std::lower_bound(run.members.cbegin(), run.members.cend(), entry,
                             [&](const QVSearchLiveEntryPtr& a, const QVSearchLiveEntryPtr&) {
                                 return QVRecordSorter::precedes(recordOrder(a, context), order,
                                                                 recordDescriptors, context);
                             }) -
            run.members.cbegin();
    }

    entries.insert(position, entry);
    run.members.insert(m, entry);
    search.m_recordsWithoutSections.insert(start + m, entry->record);
    if (options.grouped)
        static_cast<QVariantList*>((*search.m_records)[r].data())->insert(m, entry->record);
    else
        search.m_records->insert(flatOffset(r) + (run.title ? 1 : 0) + m, entry->record);
    entry->model->setSectionNumber(r);
    renumber(run, m);
    summarize(search, owner, r);
    search.m_foundRecordsByIDLookup.insert(entry->id, recordModelRecordSets(entry->record));
    search.m_recordCount = entries.size();
    return true;
}

void QVSearch::LiveRecordSet::follow(QVSearch& search, const std::shared_ptr<LiveRecordSet>& self)
{
    remember(search);
    if (const auto db = search.database()) {
        QVSearch* target = &search;
        connection = QObject::connect(db.get(), &docstore::Database::changed, &search,
                                      [target](const QList<docstore::DatabaseChange>& changes,
                                               bool) { target->applyRecordChanges(changes); });
    }
    search.m_liveRecordSet = self;
}

void QVSearch::applyRecordChanges(const QList<docstore::DatabaseChange>& changes)
{
    const std::shared_ptr<LiveRecordSet> live = m_liveRecordSet;
    if (!live)
        return;
    // Lists set from elsewhere since (or none) are not this set's to change.
    if (!live->stillPublished(*this)) {
        m_liveRecordSet.reset();
        return;
    }
    const auto owner = form();
    const auto db = database();
    const bool onlySelf = std::all_of(changes.cbegin(), changes.cend(), [&](const auto& change) {
        return change.documentID == documentID();
    });
    if (onlySelf)
        return;
    if (live->termList || changes.size() > kMaxChangesApplied || !owner || !db ||
        owner->documentID() != live->settings.formID) {
        m_records.reset();
        m_liveRecordSet.reset();
        return;
    }

    const QVSortContext context = QVSortContext::current();
    bool republish = false;
    QSet<QString> seen;
    // The last change of a document names its current revision.
    for (qsizetype i = changes.size() - 1; i >= 0; --i) {
        const docstore::DatabaseChange& change = changes[i];
        if (seen.contains(change.documentID))
            continue;
        seen.insert(change.documentID);
        const QVSearchLiveEntryPtr old = live->byID.value(change.documentID);
        QVSearchLiveEntryPtr fresh = live->entryForChange(*owner, *db, change, context);
        if (!old && !fresh)
            continue;
        if (old) {
            const qsizetype position = live->positionOf(old, context);
            if (position < 0 || republish || !live->removeInPlace(*this, *owner, position)) {
                if (position >= 0)
                    live->entries.removeAt(position);
                republish = true;
            }
            live->byID.remove(change.documentID);
        }
        if (fresh) {
            live->byID.insert(fresh->id, fresh);
            if (republish || !live->insertInPlace(*this, *owner, fresh, context)) {
                live->entries.insert(live->lowerBound(fresh, context), fresh);
                republish = true;
            }
        }
    }
    if (republish)
        live->publishAll(*this, *owner);
    else
        live->remember(*this);
}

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
    auto periodFilter = extractDynamicDatesFromPredicate(rules, fields, IcuSupport::now());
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
    // the rows recorded.
    if (periodFilter)
        rows->removeIf([&periodFilter](const docstore::QueryRow& row) {
            const QVariant inputs = row.value.toMap().value(QStringLiteral("p"));
            return inputs.isValid() && !periodFilter->matchesInputs(inputs.toMap());
        });

    auto live = std::make_shared<LiveRecordSet>();
    live->settings = recordsViewSettings();
    live->periodFilter = std::move(periodFilter);
    live->rowDescriptors = sortDescriptors(*this, *owner, QVFormQueries::RowKeyFormat);
    live->recordDescriptors = sortDescriptors(*this, *owner, QVFormQueries::RecordKeyFormat);
    live->options = listOptions(*this);
    const QVSortContext context = QVSortContext::current();
    live->entries.reserve(rows->size());
    // The records are made together, each read on first use (in batches with its neighbours),
    // not one document read per row: listing needs nothing from them but their identity.
    const auto factory = owner->factory();
    const QList<docstore::ModelPtr> models =
        factory ? factory->faultsForQueryRows(*rows, QVFormEntry::staticModelClass(), true)
                : QList<docstore::ModelPtr>();
    for (qsizetype i = 0; i < rows->size(); ++i) {
        const docstore::QueryRow& row = rows->at(i);
        auto entry = live->entryForRow(*owner, row, context, factory ? &models[i] : nullptr);
        if (!entry)
            continue;
        live->byID.insert(entry->id, entry);
        live->entries.append(std::move(entry));
    }
    // The search's order (each value prepared once); without sort fields, the index order of
    // the keys (which a list narrowed to the period's rows does not read them in).
    std::stable_sort(live->entries.begin(), live->entries.end(),
                     [&](const QVSearchLiveEntryPtr& a, const QVSearchLiveEntryPtr& b) {
                         return live->before(*a, *b, context);
                     });
    live->publishAll(*this, *owner);
    live->follow(*this, live);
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
        if (const auto model = recordModelRecordSets(hit.first))
            titles.insert(model->documentID(), hit.second);

    QVRecordList::Options options = listOptions(*this);
    options.grouped = false; // term results come in the flat shape
    options.buildSideIndex = false;
    QVRecordList list(*owner, options);
    for (const QVariant& record : sorted) {
        const auto model = recordModelRecordSets(record);
        const QString title = model ? titles.value(model->documentID()) : QString();
        list.append(record, title.isEmpty() ? QStringLiteral("#") : title);
    }
    publish(*this, list.result({}));
    auto live = std::make_shared<LiveRecordSet>();
    live->termList = true;
    live->follow(*this, live);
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
        const auto record = recordModelRecordSets(entry);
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
        const auto record = recordModelRecordSets(entry);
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

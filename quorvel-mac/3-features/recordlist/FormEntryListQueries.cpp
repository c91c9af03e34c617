#include "recordlist/FormEntryListQueries.h"

#include "foundation/TextFolding.h"
#include "base/QVDatabaseDocument.h"
#include "model/QVDocumentViews.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVRecordKeys.h"
#include "model/QVSearch.h"
#include "queries/QVFormQueries.h"
#include "queries/QVRecordSorter.h"
#include "utilities/IcuSupport.h"
#include "utilities/StringExtensions.h"

#include "docstore/Database.h"
#include "docstore/Query.h"
#include "docstore/model/Model.h"
#include "foundation/QVError.h"

#include <QtCore/QDebug>
#include <QtCore/QElapsedTimer>
#include <QtCore/QHash>

#include <algorithm>
#include <limits>
#include <optional>

#include <unicode/locid.h>

namespace {

std::shared_ptr<FormEntryListQueries>& sharedQueries()
{
    static std::shared_ptr<FormEntryListQueries> queries = std::make_shared<FormEntryListQueries>();
    return queries;
}

// One read snapshot over all the statements of a search (the views looked up, whether their
// indexes are current, the hits): each statement would otherwise take and give back the file's
// locks on its own, which costs more than finding a single hit. The database stays alive while
// the snapshot does; a write begun meanwhile (an index brought up to date) ends it first.
class FormEntryListSearchSnapshot
{
public:
    explicit FormEntryListSearchSnapshot(std::shared_ptr<docstore::Database> db)
        : m_db(std::move(db))
    {
        if (m_db && m_db->isOpen())
            m_pass.emplace(m_db->sql());
    }

private:
    std::shared_ptr<docstore::Database> m_db; // declared first: outlives the pass
    std::optional<docstore::SQLiteConnection::ReadPass> m_pass;
};

// Whether the form's rows have section titles: a group field or sort field 1 takes part.
bool hasSectionTitles(QVForm& form)
{
    const auto keyFields = QVRecordKeys::keyFields(form);
    return QVRecordKeys::keyPosition(keyFields, form.groupField()) >= 0 ||
           QVRecordKeys::keyPosition(keyFields, form.sortField1()) >= 0;
}

// The rows of the form's records view, which the store reads in list order; their row entries
// only when `entries` (the keys never: the order is all they are for).
std::optional<QList<docstore::QueryRow>> orderedRows(QVForm& form, bool prefetch, bool entries,
                                                     int limit = 0)
{
    QVError error;
    auto query = form.recordsQuery(&error);
    std::optional<QList<docstore::QueryRow>> rows;
    if (query) {
        query->setMapOnly(true);
        query->setPrefetch(prefetch);
        query->setReadsKeys(false);
        query->setReadsValues(entries);
        query->setLimit(limit);
        rows = query->run(&error);
    }
    if (!rows)
        qWarning().noquote() << "Record list: the records of" << form.documentID()
                             << "could not be read:" << error.description();
    return rows;
}

// Sets `query` (a records view's) to read what a list's compact rows need: the rows' order and
// document identifiers, and of each row entry only its title ("st") when `titled`; no keys,
// no list column values, no documents.
void readCompactRowsOnly(docstore::Query& query, bool titled)
{
    static const docstore::CanonicalJSON::KeySelection titleOnly(QStringList{QStringLiteral("st")});
    query.setMapOnly(true);
    query.setPrefetch(false);
    query.setReadsKeys(false);
    query.setReadsValues(titled);
    if (titled)
        query.setValueMembers(titleOnly);
}

// Appends records-view rows in list order to compact rows: each record by identifier, a title
// (the row entry's "st", "#" when blank) before each run of records that share one.
class FormEntryListTitledRows
{
public:
    FormEntryListTitledRows(FormEntryListQueries::Result& result, bool titled)
        : m_result(result), m_titled(titled)
    {
    }

    void reserve(qsizetype records)
    {
        // Room for the records the user adds next, so the first of them does not copy a
        // list of a million rows.
        const qsizetype spare = 64 + records / 64;
        m_result.flat.reserve(records + spare);
        m_result.rows.reserve(records + (m_titled ? records / 8 : 0) + spare);
    }

    void append(const docstore::QueryRow& row)
    {
        const FormEntryRow entry = FormEntryRow::record(row.documentID);
        if (m_titled) {
            QString title = row.value.toMap().value(QStringLiteral("st")).toString();
            if (title.isEmpty())
                title = QStringLiteral("#");
            if (m_first || title != m_lastTitle)
                m_result.rows.append(FormEntryRow::title(title));
            m_lastTitle = std::move(title);
            m_first = false;
        }
        m_result.rows.append(entry);
        m_result.flat.append(entry);
    }

private:
    FormEntryListQueries::Result& m_result;
    const bool m_titled;
    QString m_lastTitle;
    bool m_first = true;
};

FormEntryListQueries::Result rowsWithTitles(QVForm& form, const QList<docstore::QueryRow>& rows,
                                            bool hideSections)
{
    FormEntryListQueries::Result result;
    FormEntryListTitledRows titled(result, !hideSections && hasSectionTitles(form));
    titled.reserve(rows.size());
    for (const docstore::QueryRow& row : rows)
        titled.append(row);
    return result;
}

// The compact rows of search hits (record models in list order), each run under the title
// the record-side rule gives it.
FormEntryListQueries::Result rowsOfHits(QVForm& form, const QVariantList& hits, bool hideSections)
{
    FormEntryListQueries::Result result;
    const bool titled = !hideSections && hasSectionTitles(form);
    const icu::Locale locale = IcuSupport::currentLocale();
    const QString pattern = QVFormQueries::titleDatePattern(locale);
    const auto sortField1 = form.sortField1();
    const auto groupField = form.groupField();
    QString lastTitle;
    bool first = true;
    for (const QVariant& hit : hits) {
        const auto record = hit.canConvert<docstore::ModelPtr>()
                                ? std::dynamic_pointer_cast<QVFormEntry>(
                                      hit.value<docstore::ModelPtr>())
                                : nullptr;
        if (!record)
            continue;
        if (titled) {
            QString title = QVFormEntryQueries::sectionTitleForSortField(*record, sortField1,
                                                                         groupField, pattern,
                                                                         locale);
            if (title.isEmpty())
                title = QStringLiteral("#");
            if (first || title != lastTitle)
                result.rows.append(FormEntryRow::title(title));
            lastTitle = std::move(title);
            first = false;
        }
        result.rows.append(FormEntryRow::record(record->documentID()));
        result.flat.append(FormEntryRow::record(record->documentID()));
    }
    return result;
}

// The form's hits of the full-text search for `term` read from its records view, in list
// order under the titles the view's rows hold, without opening a record: the index finds the
// hits' rows among the view's. None when a hit may be a table row (its record is then found
// by reading the row) or the views cannot be read: the hits are then listed from their
// records.
std::optional<FormEntryListQueries::Result> hitsFromRecordsView(QVForm& form, const QString& term,
                                                                bool hideSections)
{
    // The table-field and section-title answers come with the records view's settings, kept
    // while the form and its fields stay as they are.
    const auto db = form.database();
    QVError error;
    const auto textView = db ? QVDocumentViews::fullTextView(db, &error) : nullptr;
    std::shared_ptr<const QVForm::RecordsViewSettings> settings;
    auto query = textView ? form.recordsQuery(&error, &settings) : nullptr;
    if (!query || !settings || settings->hasTableField)
        return std::nullopt;
    const bool titled = !hideSections && settings->sectionTitles;
    static const docstore::CanonicalJSON::KeySelection titleOnly(QStringList{QStringLiteral("st")});
    query->setMapOnly(true);
    query->setPrefetch(false);
    query->setReadsKeys(false);
    query->setReadsValues(titled);
    if (titled)
        query->setValueMembers(titleOnly);
    query->setFullTextDocuments(textView, QVDocumentViews::fullTextQueryText(term));
    FormEntryListQueries::Result result;
    FormEntryListTitledRows rows(result, titled);
    const bool ok = query->forEachRow(
        [&](docstore::QueryRow& row) {
            rows.append(row);
            return true;
        },
        &error);
    if (!ok) {
        qWarning().noquote() << "Record list: the search of" << form.documentID()
                             << "failed:" << error.description();
        return std::nullopt;
    }
    return result;
}

// The form's records that the full-text search finds for `term`, in list order; none with a
// warning when the search fails.
QVariantList searchHits(QVForm& form, const QString& term)
{
    QVError error;
    const auto found = form.recordsForSearchTerm(term, &error);
    if (!found) {
        qWarning().noquote() << "Record list: the search of" << form.documentID()
                             << "failed:" << error.description();
        return {};
    }
    return found->value(QStringLiteral("recordsWithoutSections")).toList();
}

// The identifier of a listed record: a record model or a record dictionary with "id".
QString recordIdentifier(const QVariant& entry)
{
    if (entry.canConvert<docstore::ModelPtr>()) {
        if (const auto model = entry.value<docstore::ModelPtr>())
            return model->documentID();
        return {};
    }
    if (entry.typeId() == QMetaType::QVariantMap)
        return entry.toMap().value(QStringLiteral("id")).toString();
    return {};
}

// The rows of one of the document's own lists (favourites, alerts): form names as titles, then
// that form's records.
FormEntryListQueries::Result rowsOfDocumentList(const QVariantList& list)
{
    FormEntryListQueries::Result result;
    for (const QVariant& entry : list) {
        if (entry.typeId() == QMetaType::QString) {
            result.rows.append(FormEntryRow::title(entry.toString()));
            continue;
        }
        const QString id = recordIdentifier(entry);
        if (id.isEmpty())
            continue;
        result.rows.append(FormEntryRow::record(id));
        result.flat.append(FormEntryRow::record(id));
    }
    result.rows = FormEntryRowList::removingEmptySectionTitles(result.rows);
    return result;
}

bool sameJoinValue(const QVariant& a, const QVariant& b)
{
    if (QVRecordKeys::isBlank(a) || QVRecordKeys::isBlank(b))
        return false;
    if (StringExtensions::isNumber(a) && StringExtensions::isNumber(b))
        return StringExtensions::doubleValue(a) == StringExtensions::doubleValue(b);
    return a.toString().trimmed() == b.toString().trimmed();
}

} // namespace

FormEntryListQueries::~FormEntryListQueries() = default;

std::shared_ptr<FormEntryListQueries> FormEntryListQueries::shared()
{
    return sharedQueries();
}

std::shared_ptr<FormEntryListQueries>
FormEntryListQueries::setShared(std::shared_ptr<FormEntryListQueries> q)
{
    auto previous = sharedQueries();
    sharedQueries() = q ? std::move(q) : std::make_shared<FormEntryListQueries>();
    return previous;
}

QString FormEntryListQueries::folded(const QString& text)
{
    return qv::foldedCaseAndAccents(text, QString::NormalizationForm_KD);
}

namespace {

// Where a page of the records view starts: `skip` rows from the top, or, with `aroundID`, the
// row `before` rows ahead of that record's row (read from the record's place in the index, not
// by walking the rows ahead of the page).
struct FormEntryListPageStart
{
    qint64 skip = 0;
    QString aroundID;
    int before = 0;
};

// The rows of the form's records view from `start` on, `limit` of them (0: to the end), read
// as the index is walked: a form of a million records never has its view rows in memory all
// at once, only the compact rows kept. Only section titles need the row entries, and of each
// only its title ("st"), not the list's column values. `query` is the form's records query.
FormEntryListQueries::Result formEntryListRecordsPage(QVForm& form, docstore::Query& query,
                                             bool hideSections,
                                             const FormEntryListPageStart& start, int limit)
{
    const qint64 skip = start.aroundID.isEmpty() ? start.skip : 0;
    const bool titled = !hideSections && hasSectionTitles(form);
    readCompactRowsOnly(query, titled);
    query.setSkip(int(std::min<qint64>(skip, std::numeric_limits<int>::max())));
    query.setLimit(limit);
    FormEntryListQueries::Result result;
    FormEntryListTitledRows rows(result, titled);
    if (limit > 0)
        rows.reserve(limit);
    else if (const auto total = form.recordCountFromQuery())
        rows.reserve(*total); // the stored count: no list grows by copying itself at a million rows
    QVError error;
    const auto append = [&](docstore::QueryRow& row) {
        rows.append(row);
        return true;
    };
    const bool ok = start.aroundID.isEmpty()
                        ? query.forEachRow(append, &error)
                        : query.forEachRowAround(start.aroundID, start.before, limit, append, &error);
    if (!ok) {
        qWarning().noquote() << "Record list: the records of" << form.documentID()
                             << "could not be read:" << error.description();
        return {};
    }
    return result;
}

} // namespace

FormEntryListQueries::Result FormEntryListQueries::formRecords(QVForm& form, bool hideSections,
                                                               int limit)
{
    QVError error;
    auto query = form.recordsQuery(&error);
    if (!query) {
        qWarning().noquote() << "Record list: the records of" << form.documentID()
                             << "could not be read:" << error.description();
        return {};
    }
    return formEntryListRecordsPage(form, *query, hideSections, {}, limit);
}

FormEntryListQueries::Result FormEntryListQueries::formRecordsAround(QVForm& form, bool hideSections,
                                                                     const QString& recordID,
                                                                     int limit, qint64* recordsBefore,
                                                                     qint64 onlyFrom)
{
    *recordsBefore = -1;
    QVError error;
    auto query = form.recordsQuery(&error);
    if (!query || limit <= 0)
        return {};
    const auto position = query->rowsBefore(recordID, &error);
    if (!position || *position < onlyFrom)
        return {};
    // The record in the middle of the page, or as far down it as the top of the list allows.
    const qint64 skip = std::max<qint64>(0, *position - limit / 2);
    auto result = formEntryListRecordsPage(form, *query, hideSections,
                                           {skip, recordID, int(*position - skip)}, limit);
    if (!result.flat.isEmpty())
        *recordsBefore = skip;
    return result;
}

FormEntryListQueries::Result FormEntryListQueries::formRecordsForSearchTerm(QVForm& form,
                                                                            const QString& term,
                                                                            bool hideSections)
{
    if (term.trimmed().isEmpty())
        return formRecords(form, hideSections);
    const FormEntryListSearchSnapshot snapshot(form.database());
    if (auto hits = hitsFromRecordsView(form, term, hideSections))
        return std::move(*hits);
    return rowsOfHits(form, searchHits(form, term), hideSections);
}

namespace {

// Whether the search's list can be read from its records view in the view's order: rules of
// its own (a search by text is the full-text index's), the flat shape, and no rule on the
// current day that orders the index by date. `periodFilter` then receives the rules on the
// current day that rows still answer from what they recorded.
bool searchListsFromIndex(QVSearch& search, std::optional<QVSearchPeriodFilter>* periodFilter)
{
    const auto rules = search.searchPredicate();
    if (!rules || !search.form() || search.groupRecordsIntoSections())
        return false;
    const QVSearchFieldDescriptors fields = search.fieldDescriptors();
    if (QVSearch::requiredDayRule(rules, fields))
        return false;
    if (periodFilter)
        *periodFilter = QVSearch::extractDynamicDatesFromPredicate(rules, fields, IcuSupport::now());
    return true;
}

} // namespace

std::optional<qint64> FormEntryListQueries::searchRecordCount(QVSearch& search)
{
    std::optional<QVSearchPeriodFilter> periodFilter;
    if (!searchListsFromIndex(search, &periodFilter) || periodFilter)
        return std::nullopt;
    QVError error;
    auto query = search.createRecordsViewForSearch(&error);
    if (!query)
        return std::nullopt;
    // The view counts by a reduce the store answers from its kept row count.
    query->setMapOnly(false);
    const auto rows = query->run(&error);
    if (!rows)
        return std::nullopt;
    return rows->isEmpty() ? 0 : rows->first().value.toLongLong();
}

FormEntryListQueries::Result FormEntryListQueries::searchRecords(QVSearch& search, bool hideSections,
                                                                 int limit)
{
    std::optional<QVSearchPeriodFilter> periodFilter;
    if (searchListsFromIndex(search, &periodFilter)) {
        // Read as the index is walked, as the form's records are: only the rows' titles ("st")
        // when sections show, and what rules on the current day need ("p") when there are any.
        QVError error;
        auto query = search.createRecordsViewForSearch(&error);
        if (!query) {
            qWarning().noquote() << "Record list: the records of the saved search"
                                 << search.documentID() << "could not be read:" << error.description();
            return {};
        }
        const bool titled = !hideSections && !search.hidesSections();
        QStringList members;
        if (titled)
            members.append(QStringLiteral("st"));
        if (periodFilter)
            members.append(QStringLiteral("p"));
        query->setMapOnly(true);
        query->setPrefetch(false);
        query->setReadsKeys(false);
        query->setReadsValues(!members.isEmpty());
        if (!members.isEmpty())
            query->setValueMembers(docstore::CanonicalJSON::KeySelection(members));
        // Rows the period leaves out are only known once read: no paging in the store then.
        query->setLimit(periodFilter ? 0 : limit);
        Result result;
        FormEntryListTitledRows rows(result, titled);
        if (limit > 0)
            rows.reserve(limit);
        qsizetype listed = 0;
        const bool ok = query->forEachRow(
            [&](docstore::QueryRow& row) {
                if (periodFilter) {
                    const QVariant inputs = row.value.toMap().value(QStringLiteral("p"));
                    if (inputs.isValid() && !periodFilter->matchesInputs(inputs.toMap()))
                        return true;
                }
                rows.append(row);
                return limit <= 0 || ++listed < limit;
            },
            &error);
        if (!ok) {
            qWarning().noquote() << "Record list: the records of the saved search"
                                 << search.documentID() << "could not be read:" << error.description();
            return {};
        }
        return result;
    }

    // The search's own list: its rules applied by its records view (rules on the current day
    // decided now), in the search's order with its section titles; a search without rules
    // lists its stored term's hits.
    QVError error;
    const auto listed = search.recordsGroupedBySection(std::nullopt, std::nullopt, &error);
    if (!listed) {
        qWarning().noquote() << "Record list: the records of the saved search"
                             << search.documentID() << "could not be read:" << error.description();
        return {};
    }
    Result result;
    const QStringList titles = search.recordSectionTitles();
    const auto appendRecord = [&result](const QVariant& entry) {
        const QString id = recordIdentifier(entry);
        if (id.isEmpty())
            return;
        result.rows.append(FormEntryRow::record(id));
        result.flat.append(FormEntryRow::record(id));
    };
    qsizetype section = 0;
    for (const QVariant& entry : *listed) {
        if (entry.typeId() == QMetaType::QVariantList) {
            // The grouped shape: one list per section, titled by the section titles.
            const QVariantList records = entry.toList();
            if (!hideSections && !records.isEmpty())
                result.rows.append(FormEntryRow::title(titles.value(section, QStringLiteral("#"))));
            ++section;
            for (const QVariant& record : records)
                appendRecord(record);
        } else if (entry.typeId() == QMetaType::QString) {
            if (!hideSections)
                result.rows.append(FormEntryRow::title(entry.toString()));
        } else {
            // Records; the summaries of the flat shape are the list's own to add.
            appendRecord(entry);
        }
    }
    result.rows = FormEntryRowList::removingEmptySectionTitles(result.rows);
    return result;
}

FormEntryListQueries::Result FormEntryListQueries::formRecordsMatching(QVForm& form,
                                                                       const QVPredicate& rules,
                                                                       bool hideSections)
{
    QVSearchFieldDescriptors fields;
    for (const auto& field : form.fields())
        if (field)
            fields.append(QVSearchFieldDescriptor::fromField(*field));
    const QVSearchPeriodFilter filter(rules, fields, IcuSupport::now());
    const auto rows = orderedRows(form, true, !hideSections && hasSectionTitles(form));
    if (!rows)
        return {};
    QList<docstore::QueryRow> matching;
    for (const docstore::QueryRow& row : *rows)
        if (filter.matches(row.documentProperties))
            matching.append(row);
    return rowsWithTitles(form, matching, hideSections);
}

FormEntryRows FormEntryListQueries::joinRecords(QVForm& form,
                                                const std::shared_ptr<QVField>& joinField,
                                                const QVariant& value)
{
    FormEntryRows result;
    if (!joinField)
        return result;
    const auto rows = orderedRows(form, true, false);
    if (!rows)
        return result;
    const QString key = joinField->documentID();
    for (const docstore::QueryRow& row : *rows) {
        const QVariant candidate =
            row.documentProperties.value(QStringLiteral("values")).toMap().value(key);
        if (sameJoinValue(candidate, value))
            result.append(FormEntryRow::record(row.documentID));
    }
    return result;
}

FormEntryListQueries::Result FormEntryListQueries::linkedRecords(
    const std::shared_ptr<QVFormEntry>& parent, const std::shared_ptr<QVField>& field)
{
    Result result;
    if (!parent || !field)
        return result;
    parent->removeLinkedRecordsForFieldID(field->documentID());
    const auto linked = parent->linkedRecordsForField(field);
    if (!linked)
        return result;
    const auto target = field->linkToForm();
    QVRecordSorter::RecordList records = *linked;
    if (target)
        QVRecordSorter::sortRecords(
            records, QVFormQueries::sortDescriptorsForForm(*target, QVFormQueries::RecordKeyFormat));
    QString lastTitle;
    bool first = true;
    const bool titled = target && (target->groupField() || target->sortField1());
    const icu::Locale locale = icu::Locale::getDefault();
    const QString pattern = QVFormQueries::titleDatePattern(locale);
    for (const auto& record : records) {
        if (titled) {
            const QString title = QVFormEntryQueries::sectionTitleForSortField(
                *record, target->sortField1(), target->groupField(), pattern, locale);
            if (first || title != lastTitle)
                result.rows.append(FormEntryRow::title(title));
            lastTitle = title;
            first = false;
        }
        result.rows.append(FormEntryRow::record(record->documentID()));
        result.flat.append(FormEntryRow::record(record->documentID()));
    }
    return result;
}

FormEntryListQueries::Result
FormEntryListQueries::allFormsRecordsForSearchTerm(QVDatabaseDocument& document, const QString& term)
{
    Result result;
    if (term.trimmed().isEmpty())
        return result;
    const FormEntryListSearchSnapshot snapshot(document.currentDatabase());
    // Each form's hits from its records view, in its list order, no record opened; any form
    // whose hits need reading lists them all from their records instead.
    const auto forms = document.loadForms();
    bool fromViews = true;
    for (const auto& form : forms) {
        if (!form || QVBaseModel::isPseudoIdentifier(form->documentID()))
            continue;
        auto hits = hitsFromRecordsView(*form, term, true);
        if (!hits) {
            fromViews = false;
            break;
        }
        if (hits->flat.isEmpty())
            continue;
        result.rows.append(FormEntryRow::title(form->name()));
        result.rows.append(hits->flat);
        result.flat.append(hits->flat);
    }
    if (fromViews)
        return result;
    result = {};
    // One search of the whole document (a hit in a table sub-record is its parent record,
    // once); its hits are then listed form by form in the forms' order, each form's in its
    // list order. A failed search (the document logs it) lists nothing.
    const QVariantList found = document.recordsForSearchTerm(term);
    QHash<QString, QVRecordSorter::RecordList> hitsByForm;
    for (const QVariant& entry : found) {
        if (!entry.canConvert<docstore::ModelPtr>())
            continue; // a section title
        if (auto record = std::dynamic_pointer_cast<QVFormEntry>(entry.value<docstore::ModelPtr>()))
            hitsByForm[record->storedValue(QStringLiteral("form")).toString()].append(record);
    }
    for (const auto& form : forms) {
        if (!form || QVBaseModel::isPseudoIdentifier(form->documentID()))
            continue;
        const auto hits = hitsByForm.find(form->documentID());
        if (hits == hitsByForm.end())
            continue;
        QVRecordSorter::sortRecords(
            *hits, QVFormQueries::sortDescriptorsForForm(*form, QVFormQueries::RecordKeyFormat));
        result.rows.append(FormEntryRow::title(form->name()));
        for (const auto& record : std::as_const(*hits)) {
            result.rows.append(FormEntryRow::record(record->documentID()));
            result.flat.append(FormEntryRow::record(record->documentID()));
        }
    }
    return result;
}

FormEntryListQueries::Result FormEntryListQueries::favouriteRecords(QVDatabaseDocument& document)
{
    return rowsOfDocumentList(document.favouriteRecords());
}

FormEntryListQueries::Result FormEntryListQueries::alertsRecords(QVDatabaseDocument& document)
{
    return rowsOfDocumentList(document.alertsRecords());
}

// --- Reading a list a slice at a time ---

struct FormEntryListReader::State
{
    std::shared_ptr<docstore::Database> database;
    MakeQuery makeQuery;
    bool titled = false;
    QString what;
    qint64 expected = 0;
    std::unique_ptr<docstore::Query> query;
    FormEntryListQueries::Result result;
    std::optional<FormEntryListTitledRows> rows;
    QString lastID;
    bool done = false;
    // The store's state at the end of the last slice; none before the first.
    std::optional<std::optional<docstore::Database::ChangeToken>> token;

    void begin()
    {
        result = {};
        rows.emplace(result, titled);
        if (expected > 0)
            rows->reserve(expected);
        lastID.clear();
        done = false;
        query.reset();
    }
};

FormEntryListReader::FormEntryListReader(std::shared_ptr<docstore::Database> database,
                                         MakeQuery makeQuery, bool titled, QString what,
                                         qint64 expected)
    : d(std::make_unique<State>())
{
    d->database = std::move(database);
    d->makeQuery = std::move(makeQuery);
    d->titled = titled;
    d->what = std::move(what);
    d->expected = expected;
    d->begin();
}

FormEntryListReader::~FormEntryListReader() = default;

const FormEntryListQueries::Result& FormEntryListReader::result() const
{
    return d->result;
}

FormEntryListQueries::Result FormEntryListReader::takeRowsSoFar()
{
    FormEntryListQueries::Result taken = std::move(d->result);
    d->result = {};
    return taken;
}

void FormEntryListReader::restart()
{
    d->begin();
    d->token.reset();
}

bool FormEntryListReader::storeChanged()
{
    if (!d->token || !d->database)
        return false;
    return *d->token != d->database->changeToken();
}

FormEntryListReader::Step FormEntryListReader::readFor(std::chrono::nanoseconds budget)
{
    if (d->done)
        return Step::Done;
    QVError error;
    const auto fail = [&] {
        qWarning().noquote() << "Record list: the records of" << d->what
                             << "could not be read:" << error.description();
        return Step::Failed;
    };
    if (!d->query) {
        d->query = d->makeQuery ? d->makeQuery(&error) : nullptr;
        if (!d->query)
            return fail();
        readCompactRowsOnly(*d->query, d->titled);
        d->query->setSkip(0);
        d->query->setLimit(0);
    }
    QElapsedTimer clock;
    clock.start();
    const qint64 budgetNs = budget.count();
    bool stopped = false;
    bool atLastRead = !d->lastID.isEmpty();
    int sinceLook = 0;
    const auto visit = [&](docstore::QueryRow& row) {
        // A slice starts at the row it stopped after.
        if (std::exchange(atLastRead, false) && row.documentID == d->lastID)
            return true;
        d->rows->append(row);
        d->lastID = row.documentID;
        if (budgetNs > 0 && ++sinceLook == 64) {
            sinceLook = 0;
            if (clock.nsecsElapsed() >= budgetNs) {
                stopped = true;
                return false;
            }
        }
        return true;
    };
    const bool ok = d->lastID.isEmpty()
                        ? d->query->forEachRow(visit, &error)
                        : d->query->forEachRowAround(d->lastID, 0, 0, visit, &error);
    d->token = d->database ? d->database->changeToken() : std::nullopt;
    if (!ok)
        return fail();
    if (stopped)
        return Step::More;
    d->done = true;
    return Step::Done;
}

std::unique_ptr<FormEntryListReader>
FormEntryListQueries::formRecordsReader(const std::shared_ptr<QVForm>& form, bool hideSections)
{
    if (!form)
        return nullptr;
    const std::weak_ptr<QVForm> weak = form;
    auto makeQuery = [weak](QVError* error) -> std::unique_ptr<docstore::Query> {
        const auto form = weak.lock();
        return form ? form->recordsQuery(error) : nullptr;
    };
    QVError error;
    return std::make_unique<FormEntryListReader>(form->database(), std::move(makeQuery),
                                                 !hideSections && hasSectionTitles(*form),
                                                 form->documentID(),
                                                 form->recordCountFromQuery(&error).value_or(0));
}

std::unique_ptr<FormEntryListReader>
FormEntryListQueries::searchRecordsReader(const std::shared_ptr<QVSearch>& search, bool hideSections)
{
    std::optional<QVSearchPeriodFilter> periodFilter;
    if (!search || !searchListsFromIndex(*search, &periodFilter) || periodFilter)
        return nullptr;
    const std::weak_ptr<QVSearch> weak = search;
    auto makeQuery = [weak](QVError* error) -> std::unique_ptr<docstore::Query> {
        const auto search = weak.lock();
        return search ? search->createRecordsViewForSearch(error) : nullptr;
    };
    return std::make_unique<FormEntryListReader>(
        search->database(), std::move(makeQuery), !hideSections && !search->hidesSections(),
        QStringLiteral("the saved search ") + search->documentID(),
        searchRecordCount(*search).value_or(0));
}

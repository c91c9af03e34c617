/*
 * Computes the rows a record list shows for a form, a search, a join, linked records or a search
 * across all forms. The form-based queries fetch a form's rows, sort them by its descriptors,
 * filter them where needed and put a title row wherever the section title changes. A Result
 * carries the records twice: in rows with titles between them, and in flat without. Titles depend
 * on the sort, because only neighbouring records are compared. Records that cannot be read lead to
 * an empty result, not to an error for the caller.
 */
#include "recordlist/FormEntryListQueries.h"

#include "app/QVDatabaseDocument.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVRecordKeys.h"
#include "model/QVSearch.h"
#include "queries/QVFormQueries.h"
#include "queries/QVRecordSorter.h"
#include "utilities/StringExtensions.h"

#include "docstore/Query.h"

#include <QtCore/QDebug>
#include <QtCore/QSet>

#include <unicode/locid.h>

namespace {

// Returned by reference so that setShared() can replace the object in place.
std::shared_ptr<FormEntryListQueries>& sharedQueries()
{
    static std::shared_ptr<FormEntryListQueries> queries = std::make_shared<FormEntryListQueries>();
    return queries;
}

// Says which position of a row's key supplies the section title and how that value is formatted.
// When hasTitles is false, keyPosition stays -1 and must not be used.
struct TitleRule
{
    bool hasTitles = false;
    qsizetype keyPosition = -1;
    QVFormQueries::TitleField sortField;
    std::optional<QVFormQueries::TitleField> groupField;
    QString datePattern;
    QString sidePattern;
};

// Titles come from the group field's key value, else from sort field 1's.
TitleRule titleRuleForForm(QVForm& form)
{
    TitleRule rule;
    const auto keyFields = QVRecordKeys::keyFields(form);
    const auto group = form.groupField();
    const auto sort1 = form.sortField1();
    const qsizetype groupPosition = QVRecordKeys::keyPosition(keyFields, group);
    const qsizetype sortPosition = QVRecordKeys::keyPosition(keyFields, sort1);
    // The fields are dereferenced only after a position of 0 or more was found. With the group
    // field at 0 and the sort field at 1, keyPosition becomes 0 and the group field decides the
    // titles.
    if (groupPosition >= 0) {
        rule.keyPosition = groupPosition;
        rule.groupField = QVFormQueries::TitleField::fromField(*group);
        // When the sort field is not part of the key, the group field stands in for it.
        rule.sortField = sortPosition >= 0 ? QVFormQueries::TitleField::fromField(*sort1)
                                           : *rule.groupField;
    } else if (sortPosition >= 0) {
        rule.keyPosition = sortPosition;
        rule.sortField = QVFormQueries::TitleField::fromField(*sort1);
    } else {
        return rule;
    }
    rule.hasTitles = true;
    const icu::Locale locale = icu::Locale::getDefault();
    // The patterns are worked out once for the list and reused for each row.
    rule.datePattern = QVFormQueries::titleDatePattern(locale);
    rule.sidePattern = QVFormQueries::sideIndexDatePattern(locale);
    return rule;
}

// Returns nullopt when there is no query or it fails, which differs from an empty list for a form
// without records. Prefetch is needed by callers that look into documentProperties; the others
// work from IDs and keys alone.
std::optional<QList<docstore::QueryRow>> sortedRows(QVForm& form, bool prefetch)
{
    auto query = form.recordsQuery();
    if (!query)
        return std::nullopt;
    query->setMapOnly(true);
    query->setPrefetch(prefetch);
    QVError error;
    auto rows = query->run(&error);
    if (!rows) {
        qWarning().noquote() << "Record list: the records of" << form.documentID()
                             << "could not be read:" << error.description();
        return std::nullopt;
    }
    // The descriptors must be made for row keys here; linkedRecords() sorts record objects and
    // asks for the other format.
    QVRecordSorter::sortRows(
        *rows, QVFormQueries::sortDescriptorsForForm(form, QVFormQueries::RowKeyFormat));
    return rows;
}

// Expects sorted rows. Records r1, r2, r3 with titles A, A, B give rows A, r1, r2, B, r3 and flat
// r1, r2, r3; unsorted input would repeat titles.
FormEntryListQueries::Result rowsWithTitles(QVForm& form, const QList<docstore::QueryRow>& rows,
                                            bool hideSections)
{
    FormEntryListQueries::Result result;
    result.flat.reserve(rows.size());
    // A default rule has no titles, so hiding the sections also skips working out the rule.
    const TitleRule rule = hideSections ? TitleRule{} : titleRuleForForm(form);
    const icu::Locale locale = icu::Locale::getDefault();
    QString lastTitle;
    bool first = true;
    for (const docstore::QueryRow& row : rows) {
        const FormEntryRow entry = FormEntryRow::record(row.documentID);
        if (rule.hasTitles) {
            const QString title = QVFormQueries::sectionTitleAndIndexForSortFieldType(
                                      rule.sortField, rule.groupField,
                                      row.keyAtIndex(rule.keyPosition), rule.datePattern,
                                      rule.sidePattern, locale)
                                      .value(QStringLiteral("st"))
                                      .toString();
            // The first flag matters when the first title is empty: it equals the initial
            // lastTitle, yet still needs its title row.
            if (first || title != lastTitle)
                result.rows.append(FormEntryRow::title(title));
            lastTitle = title;
            first = false;
        }
        result.rows.append(entry);
        result.flat.append(entry);
    }
    return result;
}

// Whether some value of the stored record properties holds the folded term.
bool valuesContain(const QVariant& value, const QString& foldedTerm)
{
    switch (value.typeId()) {
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        // Only the values are searched, not the map's keys, so a term cannot match a field's ID.
        for (auto it = map.begin(); it != map.end(); ++it)
            if (valuesContain(it.value(), foldedTerm))
                return true;
        return false;
    }
    case QMetaType::QVariantList:
        for (const QVariant& item : value.toList())
            if (valuesContain(item, foldedTerm))
                return true;
        return false;
    case QMetaType::QString:
        return FormEntryListQueries::folded(value.toString()).contains(foldedTerm);
    // Booleans never match, so searching for "true" does not find every ticked box.
    case QMetaType::Bool:
        return false;
    default:
        // Other types are compared through their text, so the term 25 finds the number 1250.
        return value.canConvert<QString>() &&
               FormEntryListQueries::folded(value.toString()).contains(foldedTerm);
    }
}

// A blank value equals nothing, not even another blank, so records with an empty join field are
// not joined to each other.
bool sameJoinValue(const QVariant& a, const QVariant& b)
{
    if (QVRecordKeys::isBlank(a) || QVRecordKeys::isBlank(b))
        return false;
    // Numbers are compared by value, so 5 and 5.0 match although their texts may differ.
    // Everything else is compared as trimmed text, with case and accents counting.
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

// Returns the earlier object so that the caller can put it back. Null installs a fresh default,
// which is why shared() never returns null.
std::shared_ptr<FormEntryListQueries>
FormEntryListQueries::setShared(std::shared_ptr<FormEntryListQueries> q)
{
    auto previous = sharedQueries();
    sharedQueries() = q ? std::move(q) : std::make_shared<FormEntryListQueries>();
    return previous;
}

// Makes text comparable without regard to accents or case: decomposition splits é into e and a
// combining mark, the mark is dropped and the rest is case-folded, so "Café" becomes "cafe". Both
// the term and the searched text must pass through here.
QString FormEntryListQueries::folded(const QString& text)
{
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing)
            out.append(c);
    return out.toCaseFolded();
}

FormEntryListQueries::Result FormEntryListQueries::formRecords(QVForm& form, bool hideSections)
{
    const auto rows = sortedRows(form, false);
    return rows ? rowsWithTitles(form, *rows, hideSections) : Result{};
}

FormEntryListQueries::Result FormEntryListQueries::formRecordsForSearchTerm(QVForm& form,
                                                                            const QString& term,
                                                                            bool hideSections)
{
    // The stored values are needed for matching, so this fetches the properties of all the form's
    // records and filters in memory.
    auto rows = sortedRows(form, true);
    if (!rows)
        return {};
    // The term is matched as one piece, inner spaces included, and not word by word. If nothing is
    // left after trimming, all records are kept.
    const QString needle = folded(term.trimmed());
    QList<docstore::QueryRow> matching;
    for (const docstore::QueryRow& row : *rows)
        if (needle.isEmpty() ||
            valuesContain(row.documentProperties.value(QStringLiteral("values")), needle))
            matching.append(row);
    return rowsWithTitles(form, matching, hideSections);
}

FormEntryListQueries::Result FormEntryListQueries::searchRecords(QVSearch& search, bool hideSections)
{
    const auto form = search.form();
    if (!form)
        return {};
    const QString term = search.searchTerm();
    // A blank term lists the whole form through the query that does not have to load the records'
    // properties.
    return term.trimmed().isEmpty() ? formRecords(*form, hideSections)
                                    : formRecordsForSearchTerm(*form, term, hideSections);
}

// Returns records only, without titles, in the form's sort order. A missing field or unreadable
// records give an empty list.
FormEntryRows FormEntryListQueries::joinRecords(QVForm& form,
                                                const std::shared_ptr<QVField>& joinField,
                                                const QVariant& value)
{
    FormEntryRows result;
    if (!joinField)
        return result;
    const auto rows = sortedRows(form, true);
    if (!rows)
        return result;
    // Stored values are keyed by the field's document ID, not by its name.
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
    // Drops the list the parent holds for this field before asking for it, so that links changed
    // since the last call are seen.
    parent->removeLinkedRecordsForFieldID(field->documentID());
    const auto linked = parent->linkedRecordsForField(field);
    if (!linked)
        return result;
    const auto target = field->linkToForm();
    // Sorting works in place, so it is done on a copy and the fetched list keeps its order.
    QVRecordSorter::RecordList records = *linked;
    // Without a target form there are no descriptors, so the records stay in the order received
    // and get no titles.
    if (target)
        QVRecordSorter::sortRecords(
            records, QVFormQueries::sortDescriptorsForForm(*target, QVFormQueries::RecordKeyFormat));
    QString lastTitle;
    bool first = true;
    // Records have no row key here, so the presence of a group or sort field decides, unlike in
    // titleRuleForForm().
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

// Lists the matches form by form, each group under the form's name. A blank term finds nothing
// here, whereas the search of a single form then lists everything.
FormEntryListQueries::Result
FormEntryListQueries::allFormsRecordsForSearchTerm(QVDatabaseDocument& document, const QString& term)
{
    Result result;
    const QString needle = folded(term.trimmed());
    if (needle.isEmpty())
        return result;
    for (const auto& form : document.loadForms()) {
        if (!form || QVBaseModel::isPseudoIdentifier(form->documentID()))
            continue;
        // Being a set, it counts a record once even when both its own values and several of its
        // table rows match.
        QSet<QString> hits;
        for (const FormEntryRow& row : formRecordsForSearchTerm(*form, term, true).flat)
            hits.insert(row.text);
        // Table sub-records count as their parent record.
        for (const auto& tableField : form->tableFields()) {
            auto query = tableField ? tableField->recordsQuery() : nullptr;
            if (!query)
                continue;
            query->setMapOnly(true);
            query->setPrefetch(true);
            QVError error;
            const auto rows = query->run(&error);
            // A table that cannot be read is passed over; the other tables and forms are still
            // searched.
            if (!rows)
                continue;
            for (const docstore::QueryRow& row : *rows)
                if (valuesContain(row.documentProperties.value(QStringLiteral("values")), needle)) {
                    const QString parent =
                        row.documentProperties.value(QStringLiteral("parentRecord")).toString();
                    if (!parent.isEmpty())
                        hits.insert(parent);
                }
        }
        if (hits.isEmpty())
            continue;
        // The set has no order, so the form's sorted list is walked again and filtered: hits r3
        // and r1 against r1, r2, r3 give r1, r3. Parent IDs that are not among the form's records
        // drop out here.
        FormEntryRows run;
        for (const FormEntryRow& row : formRecords(*form, true).flat)
            if (hits.contains(row.text))
                run.append(row);
        // This can still happen after the check above, when the hits were only parents the form
        // does not list; the form then gets no title.
        if (run.isEmpty())
            continue;
        result.rows.append(FormEntryRow::title(form->name()));
        result.rows.append(run);
        result.flat.append(run);
    }
    return result;
}

FormEntryListQueries::Result FormEntryListQueries::favouriteRecords(QVDatabaseDocument&)
{
    return {};
}

FormEntryListQueries::Result FormEntryListQueries::alertsRecords(QVDatabaseDocument&)
{
    return {};
}

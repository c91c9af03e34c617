// A previous-version form's summary figures and field sections: record counts, totals and
// their display text, fields grouped under their headings, and the pseudo-forms' counts.
#include "legacystore/model/Form.h"

#include "legacystore/model/Field.h"
#include "legacystore/store/DBUtils.h"

#include "foundation/Localization.h"
#include "utilities/DataAccessManager.h"
#include "utilities/DateUtilities.h"
#include "utilities/Field.h"
#include "utilities/NumberFormatting.h"
#include "utilities/SQLiteDatabaseQueue.h"
#include "utilities/Utilities.h"

namespace legacy {

namespace {

// The statement of the records the filter finds (the form's record statement, sorted by
// `entries`) reduced to their keys, for "… in (…)"; empty where it cannot be reduced.
QString legacyAggregateKeysStatement(Form& form, const QList<QVariantMap>& entries,
                                     const QString& searchText,
                                     const std::shared_ptr<FormEntry>& linkedFromFormEntry,
                                     const std::shared_ptr<Field>& linkedFromField,
                                     const std::optional<QVPredicate>& predicate,
                                     QVariantList& arguments)
{
    // Callers check that `entries` is not empty first, since the type of its first entry is read
    // here. The call fills `arguments` with the values to bind, and they must later go to the
    // database in that same order.
    const QString sql =
        form.sqlForFilteredFormEntries(entries, searchText, linkedFromFormEntry, linkedFromField,
                                       entries.first().value(QStringLiteral("type")).toString(),
                                       false, false, predicate, true, {}, {}, arguments);
    // All text before the first lower-case " from " is taken as the column list and swapped for
    // the key column: "select fe.name from form_entry fe where …" becomes "select fe.id as id
    // from form_entry fe where …". This needs the record table to be aliased `fe`, and a column
    // list without bound placeholders, because `arguments` is still passed on whole.
    const qsizetype from = sql.indexOf(QStringLiteral(" from "));
    if (from < 0)
        return QString();
    QString keys = sql;
    keys.replace(sql.left(from), QStringLiteral("select fe.id as id "));
    return keys;
}

} // namespace

// Counts the distinct records that the filter finds and that have at least one row in
// `field_value`; a record with three values counts once. There is no figure only when the form has
// no sort columns. A statement that cannot be reduced, or a query that gives no rows, yields 0.
std::optional<double> Form::fetchCount(const QString& searchText,
                                       const std::shared_ptr<FormEntry>& linkedFromFormEntry,
                                       const std::shared_ptr<Field>& linkedFromField,
                                       const std::optional<QVPredicate>& predicate,
                                       qv::SQLiteDatabase& database)
{
    const QList<QVariantMap> entries = sortFieldColumnNames();
    if (entries.isEmpty())
        return std::nullopt;
    QVariantList arguments;
    const QString sql = legacyAggregateKeysStatement(
        *this, entries, searchText, linkedFromFormEntry, linkedFromField, predicate, arguments);
    if (sql.isEmpty())
        return 0.0;
    // The key statement sits inside the parentheses, so it must not carry a closing semicolon of
    // its own. The outer statement has no placeholders, which leaves `arguments` matching the
    // inner ones.
    const auto rows = DBUtils::rawRowsForSQL(
        QStringLiteral("select count(distinct form_entry_id) as n from field_value fv1 where "
                       "fv1.form_entry_id in (%1);")
            .arg(sql),
        arguments, database);
    return rows && !rows->isEmpty() ? rows->first().value(QStringLiteral("n")).toDouble() : 0.0;
}

std::optional<double> Form::calculateTotal(const QString& searchText,
                                           const std::shared_ptr<Field>& calcField,
                                           const QString& calcType,
                                           const std::shared_ptr<FormEntry>& linkedFromFormEntry,
                                           const std::shared_ptr<Field>& linkedFromField,
                                           const std::optional<QVPredicate>& predicate,
                                           qv::SQLiteDatabase& database)
{
    // The kind becomes a function name in the statement: only the four summaries are let in,
    // so a damaged or hostile stored kind gives no figure rather than running as SQL.
    static const QStringList kKinds = {QStringLiteral("total"), QStringLiteral("avg"),
                                       QStringLiteral("min"), QStringLiteral("max")};
    const bool summarised = calcField && kKinds.contains(calcType);
    // The sort columns are checked before the kind, so a form without them gives no figure even
    // for an unknown kind, while a form that has them gives 0 for a missing field or unknown kind.
    const QList<QVariantMap> entries = sortFieldColumnNames();
    if (entries.isEmpty())
        return std::nullopt;
    if (!summarised)
        return 0.0;
    // The leading `::` picks the global Field class; a plain `Field` would mean the one in this
    // namespace. The formula's return type is passed too, because a calculation's results can be
    // kept in different columns.
    const QString column =
        ::Field::columnNameForType(calcField->type(), int(calcField->formulaReturnType()));
    QVariantList arguments;
    const QString sql = legacyAggregateKeysStatement(
        *this, entries, searchText, linkedFromFormEntry, linkedFromField, predicate, arguments);
    if (column.isEmpty() || sql.isEmpty())
        return 0.0;
    // Adding 0 makes SQLite treat stored text as a number: as text, the max of "9" and "10" would
    // be "9", with it 10. Nulls stay null and are skipped. With no values, total gives 0, and the
    // null from avg, min or max also reads as 0. The four texts go in with one `arg` call, so a
    // "%2" inside the record statement is not mistaken for a place marker.
    const auto rows = DBUtils::rawRowsForSQL(
        QStringLiteral("select %1(fv1.%2 + 0) as figure from field_value fv1 where fv1.field_id = %3 "
                       "and fv1.form_entry_id in (%4);")
            .arg(calcType, column, DBUtils::sqlQuoted(calcField->primaryKey()), sql),
        arguments, database);
    return rows && !rows->isEmpty() ? rows->first().value(QStringLiteral("figure")).toDouble() : 0.0;
}

std::optional<QString> Form::calculationDisplay(const QString& searchText,
                                                const std::shared_ptr<Field>& calcField,
                                                const QString& calcType, bool includeFieldName,
                                                const std::shared_ptr<FormEntry>& linkedFromFormEntry,
                                                const std::shared_ptr<Field>& linkedFromField,
                                                const std::optional<QVPredicate>& predicate,
                                                qv::SQLiteDatabase& database)
{
    if (!calcField)
        return std::nullopt;
    struct Label
    {
        const char* kind;
        const char* withName;
        const char* withoutName;
    };
    // The kinds here must stay in step with the list in calculateTotal: one known only here would
    // show a label with the figure 0.
    static const Label kLabels[] = {
        {"total", "Total (%@): %@", "Total: %@"}, {"avg", "Avg (%@): %@", "Avg: %@"},
        {"min", "Min (%@): %@", "Min: %@"},       {"max", "Max (%@): %@", "Max: %@"},
    };
    const Label* label = nullptr;
    for (const Label& candidate : kLabels)
        if (calcType == QLatin1String(candidate.kind))
            label = &candidate;
    if (!label)
        return std::nullopt;
    const std::optional<double> figure = calculateTotal(searchText, calcField, calcType, linkedFromFormEntry,
                                                        linkedFromField, predicate, database);
    // The duration formats are tried before the number style, so they win when a field has both.
    // Each needs a figure; without one the chain runs on to the last two branches.
    const QString format = calcField->numberFormatter();
    QString text;
    if (format == u"hour-min" && figure)
        text = DateUtilities::hoursMinutesFromSeconds(*figure);
    else if (format == u"hh:mm" && figure)
        text = DateUtilities::hhmmFromSeconds(*figure);
    else if (format == u"hour-min-sec" && figure)
        text = DateUtilities::hoursMinutesSecondsFromSeconds(*figure);
    else if (format == u"hh:mm:ss" && figure)
        text = DateUtilities::hhmmssFromSeconds(*figure);
    else if (format == u"yy-mm-dd" && figure)
        text = DateUtilities::yymmddFromSeconds(*figure);
    else if (calcField->numberStyle() != 0 || calcField->type() == u"rating") {
        // Without a figure, a styled or rating field shows nothing at all, whereas the plain
        // branch below still returns its label with an empty text.
        if (!figure)
            return std::nullopt;
        const bool rating = calcField->type() == u"rating";
        // A rating ignores its own style and decimals and uses style 1 with 2 decimals. For other
        // fields the decimals are clamped before narrowing to int, so a stored 250 becomes 100 and
        // -3 becomes 0, and a huge value cannot wrap.
        text = NumberFormatting::stringWithNumberStyle4(
            *figure, rating ? 1u : calcField->numberStyle(),
            rating ? 2 : int(std::clamp<qlonglong>(calcField->decimalPlaces(), 0, 100)),
            Utilities::localeForCurrencyCode(calcField->value(QStringLiteral("currencyCode")).toString()));
    } else {
        text = figure ? NumberFormatting::plainText(*figure) : QString();
    }
    // The texts are listed in the order of the template's markers, name before figure: "Avg (%@):
    // %@" with "Price" and "4.5" is meant to read "Avg (Price): 4.5".
    if (includeFieldName)
        return DateUtilities::fillTemplate(qv::localized(label->withName), {calcField->name(), text});
    return DateUtilities::fillTemplate(qv::localized(label->withoutName), {text});
}

std::optional<QString> Form::calculationDisplay(const QString& searchText,
                                                const std::shared_ptr<Field>& calcField,
                                                bool includeFieldName,
                                                const std::shared_ptr<FormEntry>& linkedFromFormEntry,
                                                const std::shared_ptr<Field>& linkedFromField,
                                                const std::optional<QVPredicate>& predicate,
                                                qv::SQLiteDatabase& database)
{
    // A given field supplies the key and its own kind; with none, the form's stored `calcFieldId`
    // is used. The form's `calcType` also fills in for a given field whose own kind is empty.
    const QString key = calcField ? calcField->primaryKey() : value(QStringLiteral("calcFieldId")).toString();
    QString kind = calcField ? calcField->calcType() : QString();
    if (kind.isEmpty())
        kind = value(QStringLiteral("calcType")).toString();
    if (key.isEmpty() || kind.isEmpty())
        return std::nullopt;
    // The field is looked up again by key even when one was passed in, so a key the form cannot
    // resolve gives no text.
    const auto field = fieldWithId(key, database);
    if (!field)
        return std::nullopt;
    return calculationDisplay(searchText, field, kind, includeFieldName, linkedFromFormEntry,
                              linkedFromField, predicate, database);
}

const QList<LegacyFieldList>& Form::fieldsGroupedBySection()
{
    // The groups are built once and then returned by reference. A later change to the fields or to
    // a heading's collapsed state shows only after `m_fieldsGroupedBySection` has been reset.
    if (m_fieldsGroupedBySection)
        return *m_fieldsGroupedBySection;
    QList<LegacyFieldList> groups;
    LegacyFieldList current;
    std::shared_ptr<Field> heading;
    const LegacyFieldList& all = fields();
    for (qsizetype i = 0; i < all.size(); ++i) {
        const auto& field = all.at(i);
        if (!field)
            continue;
        if (field->type() == u"section") {
            // A heading closes the group before it, except in first place, where nothing precedes
            // it. Fields a, S1, b, S2 give [a], [b], [], in line with the nameless, S1 and S2
            // headings of sectionTitles.
            if (i != 0) {
                groups.append(current);
                current.clear();
            }
            heading = field;
            continue;
        }
        // Fields under a collapsed heading are left out, but their group stays as an empty list,
        // so the later groups keep their positions.
        if (!heading || !heading->isCollapsed())
            current.append(field);
    }
    // The last group has no heading after it to close it. Adding it here also means there is at
    // least one group, even for a form without fields.
    groups.append(current);
    m_fieldsGroupedBySection = groups;
    return *m_fieldsGroupedBySection;
}

std::optional<LegacyFieldList> Form::sectionTitles()
{
    const LegacyFieldList& all = fields();
    LegacyFieldList headings;
    for (const auto& field : all)
        if (field && field->type() == u"section")
            headings.append(field);
    // A form without headings gives none here, though fieldsGroupedBySection still returns its
    // single group.
    if (headings.isEmpty())
        return std::nullopt;
    if (!all.isEmpty() && all.first() && all.first()->type() != u"section") {
        // The heading of the fields before the first section.
        auto nameless = std::make_shared<Field>();
        nameless->setName(QString());
        headings.prepend(nameless);
    }
    return headings;
}

namespace {

// Finds the one field with this key. A key shared by two fields gives none rather than whichever
// comes first, so the whole list has to be walked.
std::shared_ptr<Field> legacyAggregateOnlyField(const LegacyFieldList& fields, const QString& key)
{
    if (key.isEmpty())
        return nullptr;
    std::shared_ptr<Field> found;
    for (const auto& field : fields) {
        if (field && field->primaryKey() == key) {
            if (found)
                return nullptr;
            found = field;
        }
    }
    return found;
}

} // namespace

std::shared_ptr<Field> Form::calcField()
{
    return legacyAggregateOnlyField(fields(), value(QStringLiteral("calcFieldId")).toString());
}

void Form::setCalcField(const std::shared_ptr<Field>& field)
{
    // Clearing passes on a null key, and calcField treats an empty key as no field.
    setKeyValue(QStringLiteral("calcFieldId"), field ? field->primaryKey() : QString());
}

std::shared_ptr<Field> Form::recordColourField()
{
    return legacyAggregateOnlyField(fields(), value(QStringLiteral("recordColourFieldId")).toString());
}

void Form::setRecordColourField(const std::shared_ptr<Field>& field)
{
    setKeyValue(QStringLiteral("recordColourFieldId"), field ? field->primaryKey() : QString());
}

bool Form::isLeaf() const
{
    // Searches that were not set count the same as an empty list; nothing is loaded here to find
    // out.
    return !m_formSearches || m_formSearches->isEmpty();
}

QString Form::recordCountAsString() const
{
    return QString::number(recordCount());
}

namespace {

qlonglong legacyAggregateQueueCount(const QString& sql, const QVariantList& arguments)
{
    qlonglong count = 0;
    const auto queue = DataAccessManager::sharedManager().databaseQueue();
    if (!queue)
        return 0;
    // The block writes to the local `count` by reference, so the transaction must have finished by
    // the time inTransaction returns.
    queue->inTransaction([&](qv::SQLiteDatabase& database, bool*) {
        const auto rows = DBUtils::rawRowsForSQL(sql, arguments, database);
        // The count has no column alias, so the row's first entry is read instead of a named one.
        // Statements passed in should therefore select a single column.
        if (rows && !rows->isEmpty() && !rows->first().isEmpty())
            count = rows->first().cbegin().value().toLongLong();
    });
    return count;
}

} // namespace

void Form::updateFavouritesCount()
{
    // The count covers the records of all forms, as the statement names none. The null test is
    // needed because `is_deleted <> 1` is not true for null, which would drop records whose flag
    // was never set. Only the attribute is set; no save is made here.
    setValue(QStringLiteral("recordCount"),
             legacyAggregateQueueCount(QStringLiteral("select count(*) from form_entry where is_favourite "
                                                      "= ? and (is_deleted is null or is_deleted <> 1);"),
                                       {true}));
}

void Form::updateAlertsCount()
{
    // Records whose `alert_count` is null are left out, since null is not greater than 0.
    setValue(QStringLiteral("recordCount"),
             legacyAggregateQueueCount(QStringLiteral("select count(*) from form_entry where alert_count "
                                                      "> 0 and (is_deleted is null or is_deleted <> 1);"),
                                       {}));
}

} // namespace legacy

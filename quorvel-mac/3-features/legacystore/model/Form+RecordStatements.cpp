// The one statement builder of the previous version's record lists: all of a form's records,
// those linked from a record (either kind of link, from either side), those holding a search
// text, or those a saved search finds; sorted by the form's sort entries and optionally paged.
#include "legacystore/model/Form.h"

#include "legacystore/model/Field.h"
#include "legacystore/model/FormEntry.h"
#include "legacystore/store/DBUtils.h"

#include "utilities/DateUtilities.h"
#include "utilities/LocaleUtilities.h"
#include "utilities/StringExtensions.h"
#include "utilities/Utilities.h"

namespace legacy {

namespace {

// Decides between the two ways of searching text. With these four languages the statement uses
// LIKE, which finds the text anywhere inside a value; otherwise it asks field_value_fts3, where a
// match starts at the beginning of a token.
bool legacyStatementsUseLike()
{
    return LocaleUtilities::isJapanese() || LocaleUtilities::isSimplifiedChinese() ||
           LocaleUtilities::isTraditionalChinese() || LocaleUtilities::isKorean();
}

// Joins a record to its values, so three matching values would give three rows; distinct folds
// equal rows into one. The first question mark takes the text pattern, the second the number. The
// parentheses around the "or" keep the form and join conditions in force for both tests, and the
// trailing "and" lets a link condition or kLegacyLikeEnd follow directly.
const QString kLegacyLikeBeginning = QStringLiteral(
    "select distinct fe.form_id as form_id, fe.id as id, %@, fe.date_created as date_created, "
    "fe.date_modified as date_modified from form_entry fe, field_value fv where fe.form_id = %@ "
    "and fv.form_entry_id = fe.id and (fv.text_value like ? or fv.number_value = ?) and ");
// Null counts as not deleted and needs its own test, because in SQL null <> 1 is not true and
// would drop the row.
const QString kLegacyLikeEnd = QStringLiteral(
    "(fe.is_deleted is null or fe.is_deleted <> 1) and (fv.is_deleted is null or fv.is_deleted <> 1)");
// Stops at "from" because each search statement names its own tables. Both halves of a UNION begin
// with this text filled with the same columns, and filteredSortedRecords depends on that when it
// swaps the column list.
const QString kLegacyFtsBeginning = QStringLiteral(
    "select fe.form_id as form_id, fe.id as id, %@, fe.date_created as date_created, "
    "fe.date_modified as date_modified from ");

} // namespace

// Picks the statement in a fixed order of precedence: predicate, search text, link, whole form.
// Values for the question marks are appended to arguments in the order the marks stand in the
// text, so a change to one needs the same change to the other. Keys of forms, fields and records
// are written into the text as quoted literals here and take no argument.
QString Form::sqlForFilteredFormEntries(const QList<QVariantMap>& sortEntries,
                                        const QString& searchText,
                                        const std::shared_ptr<FormEntry>& formEntry,
                                        const std::shared_ptr<Field>& field, const QString& fieldType,
                                        bool isGrouped, bool isSelecting,
                                        const std::optional<QVPredicate>& predicate, bool skipOrderBy,
                                        std::optional<qint64> limit, std::optional<qint64> offset,
                                        QVariantList& arguments)
{
    Q_UNUSED(fieldType)
    Q_UNUSED(isGrouped)
    QStringList names;
    QStringList orderTerms;
    // Each sort entry feeds two places: sortName becomes a selected column, sortColumn a term of
    // the "order by". The order of the entries is the order of sorting, so the first one weighs
    // most.
    for (const QVariantMap& entry : sortEntries) {
        names.append(entry.value(QStringLiteral("sortName")).toString());
        orderTerms.append(entry.value(QStringLiteral("sortColumn")).toString());
    }
    // The record dates are selected under their own names already.
    QString select = names.join(QStringLiteral(", "));
    // A constant takes the place of the date, so the number of selected columns stays the same:
    // "a, date_created" becomes "a, 1". The terms in orderTerms are left alone and still sort by
    // the real date.
    select.replace(QStringLiteral("date_created"), QStringLiteral("1"));
    select.replace(QStringLiteral("date_modified"), QStringLiteral("1"));

    const QString formKey = DBUtils::sqlQuoted(primaryKey());
    // Placed before the test on the record's id, it turns "linked to this record" into "not linked
    // to this record", which gives the records that could still be chosen.
    const QString negation = isSelecting ? QStringLiteral("NOT") : QString();
    // A link needs both the record and its field; with just one of them the statement covers the
    // form without any link condition.
    const bool linked = formEntry && field;
    const QString fieldKey = field ? DBUtils::sqlQuoted(field->primaryKey()) : QString();
    const QString recordKey = formEntry ? DBUtils::sqlQuoted(formEntry->primaryKey()) : QString();

    QString sql;
    // A predicate wins over the search text, which is then not looked at. The conversion receives
    // the same arguments list to fill, along with the record and field.
    if (predicate) {
        sql = convertPredicateToSQL(predicate, select, formEntry, field, arguments);
    } else if (StringExtensions::isNotEmptyString(searchText)) {
        const bool toMany = linked && field->linkToFormType() == u"toMany";
        if (legacyStatementsUseLike()) {
            // One value for each question mark in kLegacyLikeBeginning: searching 12 binds "%12%"
            // for the text and "12" for the number, so the text may contain it while the number
            // must equal it.
            arguments.append(u'%' + searchText + u'%');
            arguments.append(searchText);
            // The link decides where the condition looks. A toMany link is stored in the linked
            // record's own link_from columns, while other links are rows of x_field_form_entry and
            // need a subquery. The values in the braces follow the order of the placeholders, with
            // negation standing just before "in".
            if (!linked)
                sql = DateUtilities::fillTemplate(kLegacyLikeBeginning + kLegacyLikeEnd, {select, formKey});
            else if (toMany)
                sql = DateUtilities::fillTemplate(kLegacyLikeBeginning +
                                              QStringLiteral("fe.link_from_field_id = %@ and "
                                                             "fe.link_from_form_entry_id = %@ and ") +
                                              kLegacyLikeEnd,
                                          {select, formKey, fieldKey, recordKey});
            else
                sql = DateUtilities::fillTemplate(
                    kLegacyLikeBeginning +
                        QStringLiteral("fe.id %@ in (select form_entry_id from x_field_form_entry "
                                       "where link_from_field_id = %@ and link_from_form_entry_id = "
                                       "%@ and (is_deleted is null or is_deleted <> 1)) and ") +
                        kLegacyLikeEnd,
                    {select, formKey, negation, fieldKey, recordKey});
        } else {
            // A quotation mark means the user typed a phrase, which goes to the index unchanged.
            // Otherwise a star makes it a prefix search: inv is sent as inv* and finds invoice.
            const bool phrase = searchText.contains(u'"');
            const QString prefix = searchText + u'*';
            QString textHalf;
            QString numberHalf;
            // Text and numbers are searched by two separate selects, because SQLite must answer
            // each "match" from the full-text index and cannot do so for two of them joined by
            // "or".
            if (!linked) {
                // One template serves both halves, with the searched column as its third
                // placeholder. The join to field leaves out values whose field has no row there.
                const QString half = kLegacyFtsBeginning + QStringLiteral(
                    "form_entry fe, field_value_fts3 fv, field f where fe.form_id = %@ and "
                    "fe.form_id = fv.form_id and fv.form_entry_id = fe.id and fv.%@ match ? and "
                    "(fe.is_deleted is null or fe.is_deleted <> 1) and fv.field_id = f.id");
                textHalf = DateUtilities::fillTemplate(half, {select, formKey, QStringLiteral("text_value")});
                numberHalf = DateUtilities::fillTemplate(half, {select, formKey, QStringLiteral("number_value")});
                // The text half comes first in the UNION, so its argument does too. The number
                // goes without the star: 12 does not find 125 in number_value.
                arguments << (phrase ? searchText : prefix) << searchText;
            } else if (toMany) {
                const QString half = kLegacyFtsBeginning + QStringLiteral(
                    "form_entry fe, field_value_fts3 fv where fe.form_id = %@ and fe.form_id = "
                    "fv.form_id and fv.form_entry_id = fe.id and fv.%@ match ? and "
                    "fe.link_from_field_id = %@ and fe.link_from_form_entry_id = %@ and "
                    "(fe.is_deleted is null or fe.is_deleted <> 1)");
                textHalf = DateUtilities::fillTemplate(
                    half, {select, formKey, QStringLiteral("text_value"), fieldKey, recordKey});
                numberHalf = DateUtilities::fillTemplate(
                    half, {select, formKey, QStringLiteral("number_value"), fieldKey, recordKey});
                arguments << (phrase ? searchText : prefix) << (phrase ? searchText : prefix);
            } else {
                // The subquery gathers the records that live link rows name for this field and
                // record, and the outer select keeps those, or with negation the others, that also
                // match the text.
                textHalf = DateUtilities::fillTemplate(
                    kLegacyFtsBeginning +
                        QStringLiteral("form_entry fe, field_value_fts3 fv where fe.form_id = %@ and "
                                       "fv.form_entry_id = fe.id and fe.form_id = fv.form_id and "
                                       "fv.text_value match ? and fe.id %@ in (select form_entry_id "
                                       "from x_field_form_entry where link_from_field_id = %@ and "
                                       "link_from_form_entry_id = %@ and (is_deleted is null or "
                                       "is_deleted <> 1)) and (fe.is_deleted is null or "
                                       "fe.is_deleted <> 1)"),
                    {select, formKey, negation, fieldKey, recordKey});
                // Link rows name the form of the record holding the link field, which is not
                // this form: the linking record's own form is the one to match.
                numberHalf = DateUtilities::fillTemplate(
                    kLegacyFtsBeginning +
                        QStringLiteral("form_entry fe, field_value_fts3 fv where fe.form_id = %@ and "
                                       "fe.form_id = fv.form_id and fv.form_entry_id = fe.id and "
                                       "fv.number_value match ? and fe.id %@ in (select "
                                       "form_entry_id from x_field_form_entry where "
                                       "link_from_form_id = %@ and link_from_field_id = %@ and "
                                       "link_from_form_entry_id = %@ and (is_deleted is null or "
                                       "is_deleted <> 1)) and (fe.is_deleted is null or "
                                       "fe.is_deleted <> 1)"),
                    {select, formKey, negation, DBUtils::sqlQuoted(formEntry->formId()), fieldKey,
                     recordKey});
                arguments << (phrase ? searchText : prefix) << searchText;
            }
            // UNION, unlike UNION ALL, drops equal rows, so a record found by both its text and a
            // number appears once.
            sql = textHalf + QStringLiteral(" UNION ") + numberHalf;
        }
    } else if (linked) {
        // Statements without a search read form_entry alone, so plain column names are enough. The
        // alias fe is still needed, since filteredSortedRecords puts fe.* in place of the columns.
        const QString beginning =
            QStringLiteral("select form_id, id, %@, date_created, date_modified from form_entry fe "
                           "where form_id = %@ and ");
        // Has no table prefix, so that the same text works twice: inside a subquery it tests the
        // link row, outside it the record.
        const QString live = QStringLiteral("(is_deleted is null or is_deleted <> 1)");
        // A from_form field shows a link from its far side, so the direction is reversed. If the
        // mirrored field is toMany, this record itself names the one record it hangs from in
        // linkFromFormEntryId. Otherwise link rows are looked up by form_entry_id and give back
        // link_from_form_entry_id.
        if (field->type() == u"from_form") {
            const auto mirrored = field->linkToField();
            if (mirrored && mirrored->linkToFormType() == u"toMany")
                sql = DateUtilities::fillTemplate(beginning + QStringLiteral("%@ id = %@ and ") + live,
                                          {select, formKey, negation,
                                           DBUtils::sqlQuoted(formEntry->value(
                                               QStringLiteral("linkFromFormEntryId")).toString())});
            else
                sql = DateUtilities::fillTemplate(
                    beginning + QStringLiteral("id %@ in (select link_from_form_entry_id from "
                                               "x_field_form_entry where link_from_field_id = %@ and "
                                               "form_entry_id = %@ and ") +
                        live + QStringLiteral(") and ") + live,
                    {select, formKey, negation, DBUtils::sqlQuoted(field->linkToFieldId()), recordKey});
        } else if (field->linkToFormType() == u"toMany") {
            // The linked records carry the field and record they hang from, so no link table is
            // read.
            sql = DateUtilities::fillTemplate(beginning + QStringLiteral("link_from_field_id = %@ and "
                                                                 "link_from_form_entry_id = %@ and ") +
                                          live,
                                      {select, formKey, fieldKey, recordKey});
        } else {
            // Here the link rows are read forwards: from the field and record that hold the link
            // to the form_entry_id they point at.
            sql = DateUtilities::fillTemplate(
                beginning + QStringLiteral("id %@ in (select form_entry_id from x_field_form_entry "
                                           "where link_from_field_id = %@ and link_from_form_entry_id "
                                           "= %@ and ") +
                    live + QStringLiteral(") and ") + live,
                {select, formKey, negation, fieldKey, recordKey});
        }
    } else {
        sql = DateUtilities::fillTemplate(QStringLiteral("select form_id, id, %@, date_created, date_modified "
                                                 "from form_entry fe where form_id = %@ and "
                                                 "(is_deleted is null or is_deleted <> 1)"),
                                  {select, formKey});
    }

    // An empty statement must stay empty, as an "order by" added to it would hide the failure from
    // the caller. With skipOrderBy the limit and offset are left out as well.
    if (sql.isEmpty() || skipOrderBy)
        return sql;
    const QString order = orderTerms.join(QStringLiteral(", "));
    // Paging needs both values; either one alone is ignored. A limit of 50 with an offset of 100
    // gives the 101st to the 150th row.
    if (limit && offset)
        return sql + QStringLiteral(" order by %1 limit %2 offset %3;").arg(order).arg(*limit).arg(*offset);
    return sql + QStringLiteral(" order by %1;").arg(order);
}

// Runs the list statement but fetches whole records, keyed by primary key. The hash keeps no
// order, so the sorting matters only for which rows fall inside limit and offset. No sort entries,
// no statement, a failed query and an empty result all give nullopt.
std::optional<QHash<QString, std::shared_ptr<FormEntry>>>
Form::filteredSortedRecords(const QString& searchText, const std::shared_ptr<FormEntry>& formEntry,
                            const std::shared_ptr<Field>& field, bool isSelecting,
                            const std::optional<QVPredicate>& predicate, std::optional<qint64> limit,
                            std::optional<qint64> offset, qv::SQLiteDatabase& database)
{
    // Without sort entries the column list would be empty and leave two commas side by side in the
    // select.
    const QList<QVariantMap> entries = sortFieldColumnNames();
    if (entries.isEmpty())
        return std::nullopt;
    QVariantList arguments;
    const QString sql = sqlForFilteredFormEntries(
        entries, searchText, formEntry, field, entries.first().value(QStringLiteral("type")).toString(),
        !groupFieldId().isEmpty(), isSelecting, Utilities::stripPredicateOfNonValueRules(predicate),
        false, limit, offset, arguments);
    const qsizetype from = sql.indexOf(QStringLiteral(" from "));
    if (sql.isEmpty() || from < 0)
        return std::nullopt;
    // Whole record rows from every half of the statement.
    QString rows = sql;
    // Everything before the first " from " is the column list, and replace swaps each occurrence
    // of it. That reaches the second half of a UNION too, as long as both halves select exactly
    // the same columns.
    rows.replace(sql.left(from), QStringLiteral(" select fe.* "));
    const auto objects = DBUtils::objectsFromRawSQL(rows, arguments, QStringLiteral("FormEntry"), database);
    if (!objects || objects->isEmpty())
        return std::nullopt;
    // Rows sharing a primary key collapse into one entry, the last one read. This also covers
    // repeats that "distinct" removed before the swap took it out.
    QHash<QString, std::shared_ptr<FormEntry>> byKey;
    for (const auto& object : *objects) {
        if (auto record = std::dynamic_pointer_cast<FormEntry>(object))
            byKey.insert(record->primaryKey(), record);
    }
    return byKey;
}

// Reads id and text of the live values in this form whose field has the given type. With both a
// record and a field, only values whose link_from columns name that pair are returned; with one
// missing, the whole form is read.
std::optional<QList<QVariantMap>> Form::fieldValuesForType(const QString& type,
                                                           const std::shared_ptr<FormEntry>& formEntry,
                                                           const std::shared_ptr<Field>& field,
                                                           qv::SQLiteDatabase& database)
{
    // These three lists run in parallel: text_value, textValue and the second type belong
    // together, so an entry must be added or removed in all of them.
    const QStringList columns = {QStringLiteral("id"), QStringLiteral("text_value")};
    const QStringList names = {QStringLiteral("primaryKey"), QStringLiteral("textValue")};
    const QStringList types = {QStringLiteral("NSString"), QStringLiteral("NSString")};
    if (formEntry && field)
        return DBUtils::rawRowsForSQL(
            QStringLiteral("select fv.id as id, fv.text_value from field_value fv, field f where "
                           "fv.form_id = ? and fv.field_id = f.id and f.type = ? and "
                           "fv.link_from_form_entry_id = ? and fv.link_from_field_id = ? and "
                           "(fv.is_deleted is null or fv.is_deleted <> 1);"),
            {primaryKey(), type, formEntry->primaryKey(), field->primaryKey()}, columns, names, types,
            database);
    return DBUtils::rawRowsForSQL(
        QStringLiteral("select fv.id as id, fv.text_value from field_value fv, field f where "
                       "fv.form_id = ? and fv.field_id = f.id and f.type = ? and (fv.is_deleted is "
                       "null or fv.is_deleted <> 1);"),
        {primaryKey(), type}, columns, names, types, database);
}

// Follows the same split by link type as the unsearched list in sqlForFilteredFormEntries, without
// negation, so a change to how links are stored has to be made in both. A new form, a missing
// record or field, and a failed query count as 0.
qint64 Form::formEntriesCountForLinkedFormEntry(const std::shared_ptr<FormEntry>& formEntry,
                                                const std::shared_ptr<Field>& field,
                                                qv::SQLiteDatabase& database)
{
    if (isNewObject() || !formEntry || !field)
        return 0;
    QString sql;
    QVariantList arguments;
    if (field->type() == u"from_form") {
        const auto mirrored = field->linkToField();
        if (mirrored && mirrored->linkToFormType() == u"toMany") {
            sql = QStringLiteral("select count(*) from form_entry fe where form_id = ? and id = ? and "
                                 "(is_deleted is null or is_deleted <> 1)");
            // The record's own link names a single id, so this asks whether that record is live in
            // this form.
            arguments = {primaryKey(), formEntry->value(QStringLiteral("linkFromFormEntryId"))};
        } else {
            sql = QStringLiteral("select count(*) from form_entry fe where form_id = ? and id in "
                                 "(select link_from_form_entry_id from x_field_form_entry where "
                                 "link_from_field_id = ? and form_entry_id = ? and (is_deleted is "
                                 "null or is_deleted <> 1)) and (is_deleted is null or is_deleted <> 1)");
            arguments = {primaryKey(), field->linkToFieldId(), formEntry->primaryKey()};
        }
    } else if (field->linkToFormType() == u"toMany") {
        sql = QStringLiteral("select count(*) from form_entry where link_from_form_entry_id = ? and "
                             "link_from_field_id = ? and (is_deleted is null or is_deleted <> 1);");
        arguments = {formEntry->primaryKey(), field->primaryKey()};
    } else {
        // Counts the link rows themselves and does not read form_entry.
        sql = QStringLiteral("select count(*) from x_field_form_entry where link_from_field_id = ? "
                             "and link_from_form_entry_id = ? and (is_deleted is null or is_deleted <> 1);");
        arguments = {field->primaryKey(), formEntry->primaryKey()};
    }
    const auto rows = DBUtils::rawRowsForSQL(sql, arguments, database);
    if (!rows || rows->isEmpty() || rows->first().isEmpty())
        return 0;
    // The row has a single column, so its first value is the count whatever name the column was
    // given.
    return rows->first().cbegin().value().toLongLong();
}

} // namespace legacy

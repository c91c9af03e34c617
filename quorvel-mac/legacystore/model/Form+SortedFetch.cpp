// The main record fetch of a previous-version form: light record dictionaries sorted as the
// list shows them, grouped into sections with a header and an index value each, and the list
// values of the fetched records reloaded in one statement.
#include "legacystore/model/Form.h"

#include "legacystore/model/Field.h"
#include "legacystore/model/FieldValue.h"
#include "legacystore/model/FormEntry.h"
#include "legacystore/store/DBUtils.h"

#include "model/QVSectionTitles.h"
#include "utilities/IcuSupport.h"
#include "utilities/StringExtensions.h"
#include "utilities/Utilities.h"

#include <QtCore/QDateTime>

#include <unicode/coll.h>

#include <algorithm>

namespace legacy {

namespace {

// A plain "time" is not among these: it sorts as a number, but its header is chosen like a
// number's, not a date's.
bool legacyFetchIsDateType(const QString& type)
{
    return type == u"date" || type == u"date_time" || type == u"date_created" ||
           type == u"date_modified";
}

// Sort columns read as numbers (an empty column reads as 0); the others as text.
bool legacyFetchIsNumberType(const QString& type)
{
    // Each date type must be listed here as well, because the date headers are worked out from a
    // number of seconds.
    return type == u"number" || type == u"rating" || type == u"date" || type == u"date_time" ||
           type == u"time" || type == u"date_created" || type == u"date_modified";
}

// What a record contributes to the sections: the title it is listed under and its short index
// value.
struct LegacyFetchHeader
{
    // Names the section and is also the key of its records in the result map.
    QString header;
    // The key in "sectionNumbers"; several sections may share one index value.
    QString index;
};

} // namespace

// Runs in five steps: build the SQL, read the rows into dictionaries, sort them again by locale,
// walk the sorted list once to form sections, and refresh the list values. No sort columns or no
// SQL gives nullopt, while a query without rows gives a map whose "sortedFormEntries" is empty.
// The map also holds the records of each section under its header, so callers find both the flat
// list and the groups in it.
std::optional<QVariantMap> Form::filteredSortedFormEntries(
    const QString& searchText, const std::shared_ptr<FormEntry>& formEntry,
    const std::shared_ptr<Field>& field, bool isSelecting, const std::optional<QVPredicate>& predicate,
    bool fetchSections, std::optional<qint64> limit, std::optional<qint64> offset,
    qv::SQLiteDatabase& database)
{
    const bool grouped = StringExtensions::isNotEmptyString(groupFieldId());
    const QList<QVariantMap> entries = sortFieldColumnNames();
    if (entries.isEmpty())
        return std::nullopt;
    const QString firstType = entries.first().value(QStringLiteral("type")).toString();
    // Filled while the SQL is built, and bound to its placeholders when the query runs; the two
    // belong together.
    QVariantList arguments;
    const QString sql = sqlForFilteredFormEntries(entries, searchText, formEntry, field, firstType,
                                                  grouped, isSelecting,
                                                  Utilities::stripPredicateOfNonValueRules(predicate),
                                                  false, limit, offset, arguments);
    if (sql.isEmpty())
        return std::nullopt;

    // Each row becomes a record dictionary: "formId", "primaryKey", "dateCreated",
    // "dateModified", then each sort column, a number for the number and date types (an empty
    // column reads as 0) and text otherwise (no key for an empty column).
    const qsizetype entryCount = entries.size();
    // These three lists run parallel to entries, so the loops over rows and comparisons need no
    // map lookups.
    QList<QString> entryNames;
    QList<bool> entryIsNumber;
    QList<bool> entryAscending;
    for (const QVariantMap& entry : entries) {
        entryNames.append(entry.value(QStringLiteral("sortName")).toString());
        entryIsNumber.append(legacyFetchIsNumberType(entry.value(QStringLiteral("type")).toString()));
        entryAscending.append(entry.value(QStringLiteral("sortDirection")).toString() == u"asc");
    }
    QList<QVariantMap> records;
    {
        const QString formIdName = QStringLiteral("formId");
        const QString primaryKeyName = QStringLiteral("primaryKey");
        const QString createdName = QStringLiteral("dateCreated");
        const QString modifiedName = QStringLiteral("dateModified");
        int formColumn = -1;
        int idColumn = -1;
        int createdColumn = -1;
        int modifiedColumn = -1;
        std::vector<int> entryColumns;
        // Column positions are looked up on the first row and reused, as every row of a statement
        // has the same columns. A column that is not in the row stays negative and is skipped for
        // each record.
        bool resolved = false;
        database.executeQuery(sql, arguments, [&](const qv::SQLiteRow& row) {
            if (!resolved) {
                formColumn = row.columnIndex(QStringLiteral("form_id"));
                idColumn = row.columnIndex(QStringLiteral("id"));
                createdColumn = row.columnIndex(QStringLiteral("date_created"));
                modifiedColumn = row.columnIndex(QStringLiteral("date_modified"));
                for (const QString& name : std::as_const(entryNames))
                    entryColumns.push_back(row.columnIndex(name));
                resolved = true;
            }
            QVariantMap record;
            // Only a null string is left out; an empty one is stored. Both are later treated as
            // having no header of their own.
            const auto text = [&](const QString& name, int column) {
                if (column < 0)
                    return;
                const QString value = row.stringForColumn(column);
                if (!value.isNull())
                    record.insert(name, value);
            };
            const auto date = [&](const QString& name, int column) {
                if (column < 0)
                    return;
                const QDateTime value = row.dateForColumn(column);
                if (value.isValid())
                    record.insert(name, value);
            };
            text(formIdName, formColumn);
            date(createdName, createdColumn);
            date(modifiedName, modifiedColumn);
            for (qsizetype e = 0; e < entryCount; ++e) {
                const int column = entryColumns[size_t(e)];
                if (column < 0)
                    continue;
                if (entryIsNumber.at(e))
                    record.insert(entryNames.at(e), row.doubleForColumn(column));
                else
                    text(entryNames.at(e), column);
            }
            // Written last, so a sort column of the same name cannot replace the record's key,
            // which the list values are fetched by.
            text(primaryKeyName, idColumn);
            records.append(std::move(record));
            return true;
        });
    }

    // The database ordered by the stored sort columns; the list's own order is the user's
    // locale's, with numbers inside text compared by value. Each row's keys are made once:
    // collation keys for text, numbers as they are.
    struct LegacyFetchKey
    {
        // Only one of the two members is used for a sort column, as its type decides; the other
        // keeps its default.
        QByteArray text;
        double number = 0;
    };
    icu::Collator* collator = StringExtensions::nameOrderCollator(true);
    // One flat table, a row per record and a column per sort entry. With 3 entries, the second key
    // of record 2 is at 2 * 3 + 1 = 7.
    std::vector<LegacyFetchKey> keys(size_t(records.size() * entryCount));
    for (qsizetype r = 0; r < records.size(); ++r) {
        for (qsizetype e = 0; e < entryCount; ++e) {
            LegacyFetchKey& key = keys[size_t(r * entryCount + e)];
            const QVariant v = records.at(r).value(entryNames.at(e));
            if (entryIsNumber.at(e)) {
                // A record without this key gives 0, the same as an empty number column.
                key.number = v.toDouble();
            } else if (collator) {
                const QString text = v.toString();
                const icu::UnicodeString unicode(reinterpret_cast<const UChar*>(text.utf16()),
                                                 int32_t(text.size()));
                // The first call, without a buffer, only reports the length needed; the second
                // fills the array. Comparing these bytes gives the same order as collating the
                // texts, but much faster when each text is compared many times.
                const int32_t length = collator->getSortKey(unicode, nullptr, 0);
                key.text.resize(length);
                collator->getSortKey(unicode, reinterpret_cast<uint8_t*>(key.text.data()), length);
            } else {
                // Without a collator the order falls back to that of the UTF-8 bytes, which
                // ignores the locale.
                key.text = v.toString().toUtf8();
            }
        }
    }
    // Positions are sorted instead of the records, since keys is laid out by the records' old
    // positions and must not move during the sort.
    std::vector<qsizetype> order(size_t(records.size()));
    for (qsizetype r = 0; r < records.size(); ++r)
        order[size_t(r)] = r;
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        for (qsizetype e = 0; e < entryCount; ++e) {
            const LegacyFetchKey& x = keys[size_t(a * entryCount + e)];
            const LegacyFetchKey& y = keys[size_t(b * entryCount + e)];
            int compared = 0;
            if (entryIsNumber.at(e))
                compared = x.number < y.number ? -1 : (x.number > y.number ? 1 : 0);
            else
                compared = x.text < y.text ? -1 : (y.text < x.text ? 1 : 0);
            // The first column that differs decides. A descending column only turns the test
            // round: 5 comes before 3 because compared is 1.
            if (compared != 0)
                return entryAscending.at(e) ? compared < 0 : compared > 0;
        }
        // Equal records must answer false for the sort to be valid; the stable sort then leaves
        // them in the order the database gave.
        return false;
    });
    {
        QList<QVariantMap> sorted;
        sorted.reserve(records.size());
        // Each position occurs once in order, so no record is moved from twice. After this the
        // keys no longer match the records.
        for (qsizetype r : order)
            sorted.append(std::move(records[r]));
        records = std::move(sorted);
    }

    // Headers and index values.
    const icu::Locale locale = IcuSupport::currentLocale();
    const QString datePattern = QVSectionTitles::titleDatePattern(locale);
    const QString sideDatePattern = QVSectionTitles::sideIndexDatePattern(locale);
    const auto group = groupField();
    const QString firstName = entries.first().value(QStringLiteral("sortName")).toString();
    // Until a record has set a header, the empty header here leads to "#".
    LegacyFetchHeader previous{QString(), QStringLiteral("#")};
    // An ungrouped text's header depends on its first character only.
    QHash<QString, QVSectionTitles::Entry> letters;
    // Starts from the header of the record before, so a record with no value in the first sort
    // column joins that record's section. In a descending list, for example, blank names come
    // after the last name and share its header. This is why it must be called in list order, with
    // previous updated after each call.
    const auto headerOf = [&](const QVariantMap& record) {
        const QVariant v = record.value(firstName);
        LegacyFetchHeader h = previous;
        if (v.typeId() == QMetaType::QString && StringExtensions::isNotEmptyString(v.toString())) {
            // Grouped values and date types held as text are passed with the as-is flag set, and
            // dates as plain "text", so that they are not shortened to a letter.
            const bool asIs = grouped || legacyFetchIsDateType(firstType);
            QVSectionTitles::TitleField titleField;
            titleField.fieldType = legacyFetchIsDateType(firstType) ? QStringLiteral("text") : firstType;
            const QString text = v.toString();
            // A character outside the basic plane takes two UTF-16 units, and cutting it in half
            // would give an invalid key.
            const QString first = text.left(text.at(0).isHighSurrogate() ? 2 : 1);
            // A combining mark after the first character changes it: "e" followed by an acute
            // accent must not be filed in the cache under plain "e". Such a text is worked out
            // anew each time.
            const bool byLetter =
                !asIs && (text.size() == first.size() || !text.at(first.size()).isMark());
            auto found = byLetter ? letters.constFind(first) : letters.cend();
            if (found == letters.cend()) {
                const auto entry = QVSectionTitles::titleAndIndex(titleField, asIs, v, datePattern,
                                                                  sideDatePattern, locale);
                if (byLetter)
                    letters.insert(first, entry);
                h = {entry.title, entry.index};
            } else {
                h = {found->title, found->index};
            }
        } else if (legacyFetchIsDateType(firstType)) {
            QVSectionTitles::TitleField titleField;
            titleField.fieldType = QStringLiteral("date");
            // The column holds seconds and Qt wants milliseconds: 86400 becomes 86400000, which is
            // 2 January 1970 in UTC.
            const QDateTime date = QDateTime::fromMSecsSinceEpoch(qint64(v.toDouble() * 1000.0));
            const auto entry = QVSectionTitles::titleAndIndex(titleField, false, date, datePattern,
                                                              sideDatePattern, locale);
            h = {entry.title, entry.index};
        } else if (v.isValid() && !v.isNull() && v.typeId() != QMetaType::QString) {
            // A grouped number is titled in the number style of its group field. Ungrouped numbers
            // all share the one section "#".
            if (group) {
                QVSectionTitles::TitleField titleField;
                titleField.fieldType = QStringLiteral("number");
                titleField.numberStyle = group->numberStyle();
                const auto entry = QVSectionTitles::titleAndIndex(titleField, true, v, datePattern,
                                                                  sideDatePattern, locale);
                h = {entry.title, entry.index};
            } else {
                h = {QStringLiteral("#"), QStringLiteral("#")};
            }
        }
        if (StringExtensions::isEmptyString(h.header))
            return LegacyFetchHeader{QStringLiteral("#"), QStringLiteral("#")};
        // In an ungrouped list, a title that is a number, such as "7", goes under "#". Check marks
        // and ratings are exempt and keep their titles.
        if (firstType != u"check_mark" && firstType != u"rating" && !grouped &&
            Utilities::stringIsNumber(h.header))
            return LegacyFetchHeader{QStringLiteral("#"), QStringLiteral("#")};
        return h;
    };

    // Sections.
    const bool keepsIndexValues = grouped || legacyFetchIsDateType(firstType);
    // Headers that the locale's comparison calls equal count as one section even if their
    // characters differ.
    const auto sameHeader = [](const QString& a, const QString& b) {
        return a == b || StringExtensions::localizedStandardCompare(a, b) == 0;
    };
    QVariantMap result;
    QVariantList output;
    qint64 recordCounter = 0;
    qint64 sectionCounter = 0;
    QVariantList current;
    std::optional<QString> previousHeader;
    QStringList headers; // in order of first appearance
    QVariantMap sectionNumbers;
    QVariantMap sectionHeaderIndexes;
    QStringList indexValues;
    // Searches one by one, because headers match by sameHeader and not by exact text, which a map
    // lookup would need.
    const auto knownHeader = [&](const QString& h) -> qsizetype {
        for (qsizetype i = 0; i < headers.size(); ++i)
            if (sameHeader(headers.at(i), h))
                return i;
        return -1;
    };
    QString lastIndex;
    const QString recordNumberName = QStringLiteral("recordNumber");
    for (QVariantMap& record : records) {
        // Numbers count from 0 over the whole fetched list, in its sorted order.
        record.insert(recordNumberName, recordCounter);
        const LegacyFetchHeader h = headerOf(record);
        previous = h;
        lastIndex = h.index;
        ++recordCounter;
        // Read after the counter has moved on, so sectionIndex is the 1-based number of the
        // section's first record. For headers A, A, B the sections carry 1 and 3, while the
        // records are numbered 0, 1 and 2.
        const auto section = [&] {
            return QVariantMap{{QStringLiteral("sectionHeader"), h.header},
                               {QStringLiteral("sectionIndex"), recordCounter}};
        };
        // The first record always opens a section, as there is no earlier header to compare with.
        if (!previousHeader) {
            previousHeader = h.header;
            headers.append(h.header);
            sectionNumbers.insert(h.index, sectionCounter);
            if (fetchSections) {
                output.append(section());
                sectionHeaderIndexes.insert(h.header, section());
            }
            ++sectionCounter;
        }
        if (keepsIndexValues && !indexValues.contains(h.index))
            indexValues.append(h.index);
        if (!sameHeader(h.header, *previousHeader)) {
            if (fetchSections) {
                output.append(section());
                sectionHeaderIndexes.insert(h.header, section());
            }
            // The records gathered so far are filed under the header being left, before current is
            // replaced.
            result.insert(*previousHeader, current);
            previousHeader = h.header;
            if (const qsizetype at = knownHeader(h.header); at >= 0) {
                // A header seen before: its records join that earlier section.
                current = result.value(headers.at(at)).toList();
            } else {
                headers.append(h.header);
                current.clear();
                // The first section with an index value keeps it: if sections 3 and 4 both have
                // the index "20", it leads to 3.
                if (!sectionNumbers.contains(h.index))
                    sectionNumbers.insert(h.index, sectionCounter);
                ++sectionCounter;
            }
        }
        current.append(record);
        // With fetchSections this list mixes section entries and records, each section entry
        // standing just before its first record.
        output.append(record);
    }
    result.insert(QStringLiteral("sortedFormEntries"), output);
    if (!records.isEmpty()) {
        // The last section is filed here, since no change of header follows to close it. An empty
        // fetch has no previousHeader to read, hence the test.
        result.insert(*previousHeader, current);
        if (keepsIndexValues && !indexValues.contains(lastIndex))
            indexValues.append(lastIndex);
        if (fetchSections)
            result.insert(QStringLiteral("sortedIndexValues"), headers);
        if (keepsIndexValues) {
            result.insert(QStringLiteral("groupedByValues"), indexValues);
            result.insert(QStringLiteral("sortFieldType"), firstType);
        }
        result.insert(QStringLiteral("sectionHeaderIndexes"), sectionHeaderIndexes);
        result.insert(QStringLiteral("sectionNumbers"), sectionNumbers);
    }

    // The list values of what was fetched; every record's when nothing narrowed the list.
    const bool narrowed = StringExtensions::isNotEmptyString(searchText) || predicate ||
                          (formEntry && field);
    // A limit or an offset does not count as narrowing, so one page of an unfiltered list still
    // has the values of every record loaded.
    if (!narrowed) {
        refreshListValues(std::nullopt, database);
    } else if (!records.isEmpty()) {
        QStringList keys;
        keys.reserve(records.size());
        for (const QVariantMap& record : std::as_const(records))
            keys.append(record.value(QStringLiteral("primaryKey")).toString());
        refreshListValues(keys, database);
    }
    return result;
}

// The plain list: no linked record, not selecting, no predicate, but with section entries.
std::optional<QVariantMap> Form::filteredSortedFormEntries(const QString& searchText,
                                                           std::optional<qint64> limit,
                                                           std::optional<qint64> offset,
                                                           qv::SQLiteDatabase& database)
{
    return filteredSortedFormEntries(searchText, nullptr, nullptr, false, std::nullopt, true, limit,
                                     offset, database);
}

std::optional<QVariantMap> Form::sortedFormEntriesInDatabase(qv::SQLiteDatabase& database,
                                                             std::optional<qint64> limit,
                                                             std::optional<qint64> offset)
{
    return filteredSortedFormEntries(QString(), limit, offset, database);
}

// Gives the fields whose values the list shows under a record. The result can be shorter than
// listViewFieldsCount, since null entries are dropped and a form may have fewer fields.
LegacyFieldList Form::listViewFields(qv::SQLiteDatabase& database)
{
    LegacyFieldList& all = fieldsInDatabase(database);
    qsizetype count = listViewFieldsCount();
    qsizetype start = 0;
    if (!all.isEmpty() && all.first()) {
        const QString firstType = all.first()->type();
        // A leading photo, drawing or contact field is left out, and the end moves on by one to
        // make up for it. With a count of 3 and 6 fields the result is fields 1, 2 and 3, not 0, 1
        // and 2.
        if (firstType == u"photo" || firstType == u"draw" || firstType == u"contact") {
            start = 1;
            if (count + 1 < all.size())
                count += 1;
        }
    }
    // Keeps the loop inside the list when the form has fewer fields than the count asks for.
    count = std::min<qsizetype>(count, all.size());
    LegacyFieldList fields;
    for (qsizetype i = start; i < count; ++i) {
        if (all.at(i))
            fields.append(all.at(i));
    }
    return fields;
}

// A narrowed list of at most this many records reads its own values; a longer one reads the
// values of every record once, so that later fetches only choose among them.
constexpr qsizetype kLegacyListValuesOwnReadLimit = 500;

// Picks the cheapest way to make m_listValues match the fetched records; nullopt means every
// record.
void Form::refreshListValues(const std::optional<QStringList>& recordKeys, qv::SQLiteDatabase& database)
{
    const LegacyFieldList fields = listViewFields(database);
    QStringList fieldKeys;
    for (const auto& field : fields) {
        if (!fieldKeys.contains(field->primaryKey()))
            fieldKeys.append(field->primaryKey());
    }
    // The values for these fields are already held for every record, so only the choice of records
    // changes.
    if (m_listValues.holdsEveryRecordFor(primaryKey(), fieldKeys, database)) {
        m_listValues.showOnly(recordKeys);
    } else if (recordKeys && recordKeys->size() <= kLegacyListValuesOwnReadLimit) {
        // 500 keys still get a read of their own; with 501 everything is loaded, and the choice is
        // then made from it.
        m_listValues.load(primaryKey(), fields, recordKeys, database);
    } else {
        m_listValues.load(primaryKey(), fields, std::nullopt, database);
        m_listValues.showOnly(recordKeys);
    }
}

// Reads the stored values of the list fields, leaving out deleted ones, and links each to its
// field. A failed query and one without rows both give nullopt, so callers cannot tell them apart.
std::optional<QList<std::shared_ptr<FieldValue>>> Form::fieldValuesForListView(qv::SQLiteDatabase& database,
                                                           const std::optional<QStringList>& recordIds)
{
    QHash<QString, std::shared_ptr<Field>> listFields;
    QStringList keys;
    for (const auto& field : listViewFields(database)) {
        listFields.insert(field->primaryKey(), field);
        keys.append(field->primaryKey());
    }
    // Keys written into the text go through the quoting helper, never raw.
    QString sql = QStringLiteral("select * from field_value where field_id in (%1) and form_id = ? and "
                                 "(is_deleted is null or is_deleted <> 1)")
                      .arg(DBUtils::sqlQuotedList(keys));
    if (recordIds)
        sql += QStringLiteral(" and form_entry_id in (%1)").arg(DBUtils::sqlQuotedList(*recordIds));
    // Keeps the values of one record next to each other.
    sql += QStringLiteral(" order by form_entry_id;");
    const auto objects = DBUtils::objectsFromRawSQL(sql, {primaryKey()}, QStringLiteral("FieldValue"), database);
    if (!objects || objects->isEmpty())
        return std::nullopt;
    QList<std::shared_ptr<FieldValue>> values;
    values.reserve(objects->size());
    for (const auto& object : *objects) {
        auto value = std::dynamic_pointer_cast<FieldValue>(object);
        if (!value)
            continue;
        // The field comes from the map built above, so values of the same field share one Field
        // object.
        value->setField(listFields.value(value->fieldId()));
        values.append(value);
    }
    if (values.isEmpty())
        return std::nullopt;
    return values;
}

// The outer key is the record, the inner key the field. If a record has two values for one field,
// the one read later replaces the earlier. No values gives an empty hash.
QHash<QString, QHash<QString, std::shared_ptr<FieldValue>>>
Form::fieldValuesForListViewGrouped(qv::SQLiteDatabase& database,
                                    const std::optional<QStringList>& recordIds)
{
    QHash<QString, QHash<QString, std::shared_ptr<FieldValue>>> grouped;
    const auto values = fieldValuesForListView(database, recordIds);
    if (!values)
        return grouped;
    for (const auto& value : *values)
        grouped[value->formEntryId()].insert(value->fieldId(), value);
    return grouped;
}

// Puts one changed value into the loaded list values without reading them again. Before the first
// load it does nothing.
void Form::updateFieldValuesCache(const std::shared_ptr<FormEntry>& formEntry,
                                  const std::shared_ptr<Field>& field,
                                  const std::shared_ptr<FieldValue>& value)
{
    if (!m_listValues.isSet() || !formEntry || !field)
        return;
    m_listValues.put(formEntry->primaryKey(), field->primaryKey(), value);
}

} // namespace legacy

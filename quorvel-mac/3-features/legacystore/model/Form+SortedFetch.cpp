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
#include <map>
#include <memory>
#include <string_view>
#include <vector>

namespace legacy {

namespace {

bool legacyFetchIsDateType(const QString& type)
{
    return type == u"date" || type == u"date_time" || type == u"date_created" ||
           type == u"date_modified";
}

// Sort columns read as numbers (an empty column reads as 0); the others as text.
bool legacyFetchIsNumberType(const QString& type)
{
    return type == u"number" || type == u"rating" || type == u"date" || type == u"date_time" ||
           type == u"time" || type == u"date_created" || type == u"date_modified";
}

struct LegacyFetchHeader
{
    QString header;
    QString index;
};

} // namespace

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
    QVariantList arguments;
    const QString sql = sqlForFilteredFormEntries(entries, searchText, formEntry, field, firstType,
                                                  grouped, isSelecting,
                                                  Utilities::stripPredicateOfNonValueRules(predicate),
                                                  false, limit, offset, arguments);
    if (sql.isEmpty())
        return std::nullopt;

    // Each row becomes a record dictionary: "formId", "primaryKey", "dateCreated",
    // "dateModified", then each sort column, a number for the number and date types (an empty
    // column reads as 0) and text otherwise (no key for an empty column), and "recordNumber".
    // Rows are read into flat cells first and the dictionaries made once, in the list's order:
    // a hundred thousand records would otherwise be built, keyed again for sorting and moved.
    const qsizetype entryCount = entries.size();
    QList<QString> entryNames;
    QList<bool> entryIsNumber;
    QList<bool> entryAscending;
    for (const QVariantMap& entry : entries) {
        entryNames.append(entry.value(QStringLiteral("sortName")).toString());
        entryIsNumber.append(legacyFetchIsNumberType(entry.value(QStringLiteral("type")).toString()));
        entryAscending.append(entry.value(QStringLiteral("sortDirection")).toString() == u"asc");
    }
    const QString recordNumberName = QStringLiteral("recordNumber");

    // One cell per dictionary key, in the dictionary's own key order, so that each record is
    // filled from first key to last. A key written twice keeps its last value, as a dictionary
    // would.
    enum class LegacyFetchRead { Text, Date, Number };
    struct LegacyFetchSource
    {
        QString name;
        QString column;
        LegacyFetchRead read = LegacyFetchRead::Text;
        // The same text in every row (the form's key): kept as one shared string.
        bool repeats = false;
        int columnIndex = -1;
        qsizetype cell = -1;
    };
    std::vector<LegacyFetchSource> sources;
    sources.push_back({QStringLiteral("formId"), QStringLiteral("form_id"), LegacyFetchRead::Text, true});
    sources.push_back({QStringLiteral("dateCreated"), QStringLiteral("date_created"), LegacyFetchRead::Date});
    sources.push_back({QStringLiteral("dateModified"), QStringLiteral("date_modified"), LegacyFetchRead::Date});
    for (qsizetype e = 0; e < entryCount; ++e)
        sources.push_back({entryNames.at(e), entryNames.at(e),
                           entryIsNumber.at(e) ? LegacyFetchRead::Number : LegacyFetchRead::Text});
    sources.push_back({QStringLiteral("primaryKey"), QStringLiteral("id"), LegacyFetchRead::Text});
    std::map<QString, qsizetype> cellOfName;
    for (const LegacyFetchSource& source : sources)
        cellOfName.emplace(source.name, 0);
    cellOfName.emplace(recordNumberName, 0);
    std::vector<QString> cellNames;
    for (auto& [name, cell] : cellOfName) {
        cell = qsizetype(cellNames.size());
        cellNames.push_back(name);
    }
    for (LegacyFetchSource& source : sources)
        source.cell = cellOfName.at(source.name);
    const qsizetype cellCount = qsizetype(cellNames.size());
    const QString primaryKeyName = QStringLiteral("primaryKey");
    std::vector<qsizetype> entryCells;
    for (const QString& name : std::as_const(entryNames))
        entryCells.push_back(cellOfName.at(name));

    // The database ordered by the stored sort columns; the list's own order is the user's
    // locale's, with numbers inside text compared by value. Each row's keys are made as it is
    // read: collation keys for text, side by side in one buffer, and numbers as they are.
    struct LegacyFetchKey
    {
        double number = 0;
        quint32 offset = 0;
        quint32 length = 0;
    };
    icu::Collator* collator = StringExtensions::nameOrderCollator(true);
    std::vector<LegacyFetchKey> keys;
    std::vector<char> keyBytes;
    char keyBuffer[512];
    const auto appendKey = [&](qsizetype e, const QVariant& v) {
        LegacyFetchKey key;
        if (entryIsNumber.at(e)) {
            key.number = v.toDouble();
            keys.push_back(key);
            return;
        }
        const QString text = v.toString();
        key.offset = quint32(keyBytes.size());
        if (collator) {
            const auto* source = reinterpret_cast<const UChar*>(text.utf16());
            int32_t length = collator->getSortKey(source, int32_t(text.size()),
                                                  reinterpret_cast<uint8_t*>(keyBuffer),
                                                  int32_t(sizeof keyBuffer));
            if (length <= int32_t(sizeof keyBuffer)) {
                keyBytes.insert(keyBytes.end(), keyBuffer, keyBuffer + length);
            } else {
                keyBytes.resize(keyBytes.size() + size_t(length));
                collator->getSortKey(source, int32_t(text.size()),
                                     reinterpret_cast<uint8_t*>(keyBytes.data() + key.offset), length);
            }
            key.length = quint32(length);
        } else {
            const QByteArray utf8 = text.toUtf8();
            keyBytes.insert(keyBytes.end(), utf8.cbegin(), utf8.cend());
            key.length = quint32(utf8.size());
        }
        keys.push_back(key);
    };

    // Each row goes through one reused row of cells straight into its record dictionary, keys
    // in order so that each goes in at the end without a search; "recordNumber" is filled in
    // once the list's order is known. No table of every row's cells is kept beside the records.
    std::vector<QVariantMap> records;
    // Where each record keeps its "recordNumber": the nodes of a standard map stay where they
    // are when the map is moved into a dictionary, which no one else holds until it is listed.
    std::vector<QVariant*> recordNumbers;
    // Each record's first sort value, found the same way: its header comes from it, and
    // looking it up again by name in every record was a good part of the sectioning.
    std::vector<const QVariant*> firstValues;
    const qsizetype recordNumberCell = cellOfName.at(recordNumberName);
    const qsizetype firstValueCell = entryCells.front();
    qsizetype rowCount = 0;
    {
        bool resolved = false;
        QByteArray repeatedUtf8;
        QString repeatedText;
        std::vector<QVariant> rowCells(static_cast<size_t>(cellCount));
        database.executeQuery(sql, arguments, [&](const qv::SQLiteRow& row) {
            if (!resolved) {
                for (LegacyFetchSource& source : sources)
                    source.columnIndex = row.columnIndex(source.column);
                resolved = true;
            }
            for (const LegacyFetchSource& source : sources) {
                if (source.columnIndex < 0)
                    continue;
                QVariant& cell = rowCells[size_t(source.cell)];
                switch (source.read) {
                case LegacyFetchRead::Number:
                    cell = row.doubleForColumn(source.columnIndex);
                    break;
                case LegacyFetchRead::Date: {
                    const QDateTime value = row.dateForColumn(source.columnIndex);
                    if (value.isValid())
                        cell = value;
                    break;
                }
                case LegacyFetchRead::Text: {
                    const QByteArrayView utf8 = row.utf8ForColumn(source.columnIndex);
                    if (utf8.isNull())
                        break;
                    if (!source.repeats) {
                        cell = QString::fromUtf8(utf8);
                        break;
                    }
                    if (repeatedText.isNull() || utf8 != repeatedUtf8) {
                        repeatedUtf8 = utf8.toByteArray();
                        repeatedText = QString::fromUtf8(utf8);
                    }
                    cell = repeatedText;
                    break;
                }
                }
            }
            for (qsizetype e = 0; e < entryCount; ++e)
                appendKey(e, rowCells[size_t(entryCells[size_t(e)])]);
            // Built as a standard map, each key moved in at the end, and handed to the
            // dictionary whole; "recordNumber" has its place already and is filled in later.
            std::map<QString, QVariant> record;
            QVariant* recordNumber = nullptr;
            const QVariant* firstValue = nullptr;
            for (qsizetype c = 0; c < cellCount; ++c) {
                QVariant& cell = rowCells[size_t(c)];
                if (c == recordNumberCell) {
                    recordNumber = &record.emplace_hint(record.end(), cellNames[size_t(c)], QVariant())->second;
                } else if (cell.isValid()) {
                    const auto placed = record.emplace_hint(record.end(), cellNames[size_t(c)], std::move(cell));
                    if (c == firstValueCell)
                        firstValue = &placed->second;
                    cell = QVariant();
                }
            }
            records.emplace_back(std::move(record));
            recordNumbers.push_back(recordNumber);
            firstValues.push_back(firstValue);
            ++rowCount;
            return true;
        });
    }
    std::vector<qsizetype> order(static_cast<size_t>(rowCount));
    for (qsizetype r = 0; r < rowCount; ++r)
        order[size_t(r)] = r;
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        for (qsizetype e = 0; e < entryCount; ++e) {
            const LegacyFetchKey& x = keys[size_t(a * entryCount + e)];
            const LegacyFetchKey& y = keys[size_t(b * entryCount + e)];
            int compared = 0;
            if (entryIsNumber.at(e)) {
                compared = x.number < y.number ? -1 : (x.number > y.number ? 1 : 0);
            } else {
                // Byte order, a shorter key first when one begins the other.
                const std::string_view xs(keyBytes.data() + x.offset, x.length);
                const std::string_view ys(keyBytes.data() + y.offset, y.length);
                compared = xs.compare(ys);
            }
            if (compared != 0)
                return entryAscending.at(e) ? compared < 0 : compared > 0;
        }
        return false;
    });
    keys = {};
    keyBytes = {};

    // Headers and index values.
    const icu::Locale locale = IcuSupport::currentLocale();
    const QString datePattern = QVSectionTitles::titleDatePattern(locale);
    const QString sideDatePattern = QVSectionTitles::sideIndexDatePattern(locale);
    const auto group = groupField();
    // An ungrouped text's header depends on its first character only: one UTF-16 unit, or the
    // two of a surrogate pair (high unit in the upper half, so the two never meet).
    QHash<quint32, QVSectionTitles::Entry> letters;
    LegacyFetchHeader finishedFrom;
    // The header of the row before, which a row without a value continues.
    LegacyFetchHeader finished{QString(), QStringLiteral("#")};
    bool finishedValid = false;
    // The first character whose header `finished` holds, when the last row's header came from
    // its first character alone: the rows of a letter then take it without a second look.
    std::optional<quint32> finishedLetter;
    const QVariant noValue;
    const auto finish = [&](const LegacyFetchHeader& h) -> const LegacyFetchHeader& {
        // Neighbouring rows mostly share a header: its checks run once per run of rows.
        if (finishedValid && h.header == finishedFrom.header && h.index == finishedFrom.index)
            return finished;
        finishedFrom = h;
        finishedValid = true;
        if (StringExtensions::isEmptyString(h.header) ||
            (firstType != u"check_mark" && firstType != u"rating" && !grouped &&
             Utilities::stringIsNumber(h.header)))
            finished = LegacyFetchHeader{QStringLiteral("#"), QStringLiteral("#")};
        else
            finished = h;
        return finished;
    };
    const auto headerOf = [&](const QVariant* value) -> const LegacyFetchHeader& {
        const QVariant& v = value ? *value : noValue;
        const QString* text = v.typeId() == QMetaType::QString ? static_cast<const QString*>(v.constData()) : nullptr;
        // Text with something besides white space, as a trimmed copy would tell, without one.
        if (text && !std::all_of(text->cbegin(), text->cend(), [](QChar c) { return c.isSpace(); })) {
            const bool asIs = grouped || legacyFetchIsDateType(firstType);
            const qsizetype firstLength = text->at(0).isHighSurrogate() ? std::min<qsizetype>(2, text->size()) : 1;
            const quint32 first = firstLength == 2
                                      ? (quint32(text->at(0).unicode()) << 16) | text->at(1).unicode()
                                      : quint32(text->at(0).unicode());
            const bool byLetter =
                !asIs && (text->size() == firstLength || !text->at(firstLength).isMark());
            if (byLetter && finishedLetter == first)
                return finished;
            QVSectionTitles::TitleField titleField;
            titleField.fieldType = legacyFetchIsDateType(firstType) ? QStringLiteral("text") : firstType;
            auto found = byLetter ? letters.constFind(first) : letters.cend();
            LegacyFetchHeader h;
            if (found == letters.cend()) {
                const auto entry = QVSectionTitles::titleAndIndex(titleField, asIs, v, datePattern,
                                                                  sideDatePattern, locale);
                if (byLetter)
                    letters.insert(first, entry);
                h = {entry.title, entry.index};
            } else {
                h = {found->title, found->index};
            }
            const LegacyFetchHeader& done = finish(h);
            finishedLetter = byLetter ? std::optional<quint32>(first) : std::nullopt;
            return done;
        }
        finishedLetter.reset();
        LegacyFetchHeader h = finished;
        if (legacyFetchIsDateType(firstType)) {
            QVSectionTitles::TitleField titleField;
            titleField.fieldType = QStringLiteral("date");
            const QDateTime date = QDateTime::fromMSecsSinceEpoch(qint64(v.toDouble() * 1000.0));
            const auto entry = QVSectionTitles::titleAndIndex(titleField, false, date, datePattern,
                                                              sideDatePattern, locale);
            h = {entry.title, entry.index};
        } else if (v.isValid() && !v.isNull() && v.typeId() != QMetaType::QString) {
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
        return finish(h);
    };

    // Sections.
    const bool keepsIndexValues = grouped || legacyFetchIsDateType(firstType);
    const auto sameHeader = [](const QString& a, const QString& b) {
        return a == b || StringExtensions::localizedStandardCompare(a, b) == 0;
    };
    QVariantMap result;
    QVariantList output;
    output.reserve(rowCount + (fetchSections ? 32 : 0));
    qint64 recordCounter = 0;
    qint64 sectionCounter = 0;
    QVariantList current;
    std::optional<QString> previousHeader;
    QStringList headers; // in order of first appearance
    QVariantMap sectionNumbers;
    QVariantMap sectionHeaderIndexes;
    QStringList indexValues;
    const auto knownHeader = [&](const QString& h) -> qsizetype {
        for (qsizetype i = 0; i < headers.size(); ++i)
            if (sameHeader(headers.at(i), h))
                return i;
        return -1;
    };
    const bool narrowed = StringExtensions::isNotEmptyString(searchText) || predicate ||
                          (formEntry && field);
    QStringList fetchedKeys;
    if (narrowed)
        fetchedKeys.reserve(rowCount);
    for (const qsizetype row : order) {
        *recordNumbers[size_t(row)] = recordCounter;
        QVariantMap record = std::move(records[size_t(row)]);
        if (narrowed)
            fetchedKeys.append(record.value(primaryKeyName).toString());
        const LegacyFetchHeader& h = headerOf(firstValues[size_t(row)]);
        ++recordCounter;
        const auto section = [&] {
            return QVariantMap{{QStringLiteral("sectionHeader"), h.header},
                               {QStringLiteral("sectionIndex"), recordCounter}};
        };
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
            result.insert(*previousHeader, current);
            previousHeader = h.header;
            if (const qsizetype at = knownHeader(h.header); at >= 0) {
                // A header seen before: its records join that earlier section.
                current = result.value(headers.at(at)).toList();
            } else {
                headers.append(h.header);
                current.clear();
                if (!sectionNumbers.contains(h.index))
                    sectionNumbers.insert(h.index, sectionCounter);
                ++sectionCounter;
            }
        }
        QVariant item(std::move(record));
        current.append(item);
        output.append(std::move(item));
    }
    result.insert(QStringLiteral("sortedFormEntries"), output);
    if (rowCount > 0) {
        result.insert(*previousHeader, current);
        // The last record's index value.
        if (keepsIndexValues && !indexValues.contains(finished.index))
            indexValues.append(finished.index);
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
    records = {};
    if (!narrowed)
        refreshListValues(std::nullopt, database);
    else if (rowCount > 0)
        refreshListValues(fetchedKeys, database);
    return result;
}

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

LegacyFieldList Form::listViewFields(qv::SQLiteDatabase& database)
{
    LegacyFieldList& all = fieldsInDatabase(database);
    qsizetype count = listViewFieldsCount();
    qsizetype start = 0;
    if (!all.isEmpty() && all.first()) {
        const QString firstType = all.first()->type();
        if (firstType == u"photo" || firstType == u"draw" || firstType == u"contact") {
            start = 1;
            if (count + 1 < all.size())
                count += 1;
        }
    }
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

void Form::refreshListValues(const std::optional<QStringList>& recordKeys, qv::SQLiteDatabase& database)
{
    const LegacyFieldList fields = listViewFields(database);
    QStringList fieldKeys;
    for (const auto& field : fields) {
        if (!fieldKeys.contains(field->primaryKey()))
            fieldKeys.append(field->primaryKey());
    }
    if (m_listValues.holdsEveryRecordFor(primaryKey(), fieldKeys, database)) {
        m_listValues.showOnly(recordKeys);
    } else if (recordKeys && recordKeys->size() <= kLegacyListValuesOwnReadLimit) {
        m_listValues.load(primaryKey(), fields, recordKeys, database);
    } else {
        m_listValues.load(primaryKey(), fields, std::nullopt, database);
        m_listValues.showOnly(recordKeys);
    }
}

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
        value->setField(listFields.value(value->fieldId()));
        values.append(value);
    }
    if (values.isEmpty())
        return std::nullopt;
    return values;
}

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

void Form::updateFieldValuesCache(const std::shared_ptr<FormEntry>& formEntry,
                                  const std::shared_ptr<Field>& field,
                                  const std::shared_ptr<FieldValue>& value)
{
    if (!m_listValues.isSet() || !formEntry || !field)
        return;
    m_listValues.put(formEntry->primaryKey(), field->primaryKey(), value);
}

} // namespace legacy

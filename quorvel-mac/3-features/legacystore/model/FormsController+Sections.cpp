// Rows of previous-version records grouped into the sections of an indexed list: the
// favourites by form, and a caller's statement by the index value it supplies.
#include "legacystore/model/FormsController.h"

#include "legacystore/model/Form.h"
#include "legacystore/store/DBUtils.h"

#include "utilities/DataAccessManager.h"
#include "utilities/SQLiteDatabaseQueue.h"
#include "utilities/StringExtensions.h"

#include <QtCore/QSet>

#include <algorithm>

namespace legacy {

namespace {

// The rows of one statement, run in a transaction of the shared store queue.
QList<QVariantMap> legacySectionRows(const QString& sql, const QVariantList& arguments,
                                     const QStringList& columns, const QStringList& names,
                                     const QStringList& types)
{
    QList<QVariantMap> rows;
    // A missing queue, a failed query and a query without matches all give an empty list, so
    // callers cannot tell them apart.
    const auto queue = DataAccessManager::sharedManager().databaseQueue();
    if (!queue)
        return rows;
    queue->inTransaction([&](qv::SQLiteDatabase& database, bool*) {
        // The three lists run in parallel: a position gives the column to read, the key it gets in
        // the row map and the type of its value.
        rows = DBUtils::rawRowsForSQL(sql, arguments, columns, names, types, database)
                   .value_or(QList<QVariantMap>());
    });
    return rows;
}

QString legacySectionFirstCharacter(const QString& header)
{
    // A character outside the basic plane takes two UTF-16 units, so both are kept; cutting after
    // one would leave half a character as the index letter.
    return header.isEmpty() ? QString() : header.left(header.at(0).isHighSurrogate() ? 2 : 1);
}

} // namespace

std::optional<QVariantMap> FormsController::favouriteRecords()
{
    // None means the database is not ready; ready but without favourites gives an empty map.
    // Ordering by form_id puts the rows of a form next to each other, which the grouping depends
    // on.
    if (!databaseInitialized())
        return std::nullopt;
    return dictionaryFromRawSQL(QStringLiteral(
        "select fe.form_id as form_id, fe.id, fe.date_created as date_created, fe.date_modified as "
        "date_modified from form_entry fe where fe.is_favourite = 1 and (fe.is_deleted is null or "
        "fe.is_deleted <> 1) order by form_id, fe.sort_text_1, fe.date_created;"));
}

// The statement must return form_id and id, with the rows of a section adjacent, because a section
// ends as soon as the header changes.
QVariantMap FormsController::dictionaryFromRawSQL(const QString& sql)
{
    const QList<QVariantMap> rows =
        legacySectionRows(sql, {}, {QStringLiteral("form_id"), QStringLiteral("id")},
                          {QStringLiteral("formId"), QStringLiteral("primaryKey")},
                          {QStringLiteral("NSString"), QStringLiteral("NSString")});
    QVariantMap result;
    if (rows.isEmpty())
        return result;
    QVariantList flat;
    QStringList headers;
    QVariantList current;
    QString currentHeader;
    qint64 rowNumber = 0;
    for (QVariantMap row : rows) {
        row.insert(QStringLiteral("rowNumber"), rowNumber);
        // The index is filled when all forms are loaded. A form that is not in it, or has no name,
        // puts its rows under "#".
        const auto form = m_allFormsById.value(row.value(QStringLiteral("formId")).toString());
        const QString header = form && !form->name().isEmpty() ? form->name() : QStringLiteral("#");
        // The first row has no earlier section to close. For rows under A, A, B the third row
        // stores A with rows 0 and 1, and B is stored after the loop.
        if (rowNumber > 0 && header != currentHeader) {
            result.insert(currentHeader, current);
            headers.append(currentHeader);
            current.clear();
        }
        currentHeader = header;
        current.append(row);
        flat.append(row);
        ++rowNumber;
    }
    result.insert(currentHeader, current);
    headers.append(currentHeader);

    // As in the searched lists: a first character names the first section that has it.
    QVariantMap sectionNumbers;
    QStringList firsts;
    for (qsizetype i = 0; i < headers.size(); ++i) {
        const QString first = legacySectionFirstCharacter(headers.at(i));
        // Headers Apple, Avocado and Beet give A the number 0 and B the number 2, since Avocado
        // finds A already taken.
        if (!sectionNumbers.contains(first))
            sectionNumbers.insert(first, i);
        if (!firsts.contains(first))
            firsts.append(first);
    }
    const auto byLocale = [](const QString& a, const QString& b) {
        return StringExtensions::localizedCaseInsensitiveCompare(a, b) < 0;
    };
    QStringList sortedHeaders = headers;
    std::stable_sort(sortedHeaders.begin(), sortedHeaders.end(), byLocale);
    // std::unique removes only neighbouring duplicates, so it has to come after the sort.
    sortedHeaders.erase(std::unique(sortedHeaders.begin(), sortedHeaders.end()), sortedHeaders.end());
    std::stable_sort(firsts.begin(), firsts.end(), byLocale);
    result.insert(QStringLiteral("sortedIndexValues"), sortedHeaders);
    result.insert(QStringLiteral("groupedByValues"), firsts);
    result.insert(QStringLiteral("sectionNumbers"), sectionNumbers);
    result.insert(QStringLiteral("sortedFormEntries"), flat);
    return result;
}

// The statement must supply the five columns read below, ordered so that equal index values are
// adjacent. It needs one placeholder when a search term is passed and none otherwise.
QVariantMap FormsController::recordsForSql(const QString& sql, const std::optional<QString>& searchTerm)
{
    QVariantList arguments;
    if (searchTerm)
        arguments.append(*searchTerm);
    const QList<QVariantMap> rows = legacySectionRows(
        sql, arguments,
        {QStringLiteral("form_id"), QStringLiteral("index_value"), QStringLiteral("id"),
         QStringLiteral("date_created"), QStringLiteral("date_modified")},
        {QStringLiteral("formId"), QStringLiteral("indexValue"), QStringLiteral("primaryKey"),
         QStringLiteral("dateCreated"), QStringLiteral("dateModified")},
        {QStringLiteral("NSString"), QStringLiteral("NSString"), QStringLiteral("NSString"),
         QStringLiteral("NSDate"), QStringLiteral("NSDate")});
    QVariantMap result;
    if (rows.isEmpty())
        return result;
    QVariantList flat;
    QStringList headers;
    QVariantList current;
    QString currentHeader;
    QVariantMap sectionNumbers;
    QSet<QString> firsts;
    qint64 sectionCount = 0;
    qint64 recordNumber = 0;
    // Must be called before the header is appended: the size of flat is then the position the
    // header will take. With two rows in the first section, its header is at 0 and the next one at
    // 3.
    const auto headerEntry = [&](const QString& header) {
        return QVariantMap{{QStringLiteral("sectionHeader"), header},
                           {QStringLiteral("sectionIndex"), quint64(flat.size())}};
    };
    for (QVariantMap row : rows) {
        const QString value = row.value(QStringLiteral("indexValue")).toString();
        const QString header = value.isEmpty() ? QStringLiteral("#") : value;
        const QString first = legacySectionFirstCharacter(header);
        if (recordNumber == 0) {
            sectionNumbers.insert(first, 0);
            flat.append(headerEntry(header));
            ++sectionCount;
        } else if (header != currentHeader) {
            // The new header enters the flat list first, while the finished section is still
            // stored under currentHeader, which changes only further down.
            flat.append(headerEntry(header));
            result.insert(currentHeader, current);
            headers.append(currentHeader);
            current.clear();
            // sectionCount has not been raised for this section yet, so it equals the section's
            // number counted from 0.
            if (!sectionNumbers.contains(first))
                sectionNumbers.insert(first, sectionCount);
            ++sectionCount;
        }
        firsts.insert(first);
        currentHeader = header;
        // Numbers only the records, while flat holds headers too. A record's position in flat is
        // therefore its number plus the sections begun so far: record 2, first of the second
        // section, is at 4.
        row.insert(QStringLiteral("recordNumber"), recordNumber++);
        current.append(row);
        flat.append(row);
    }
    // The loop stores a section only when the next one begins, so the last one is stored here.
    result.insert(currentHeader, current);
    headers.append(currentHeader);
    // Headers keep the order of the rows, so the statement decides it; dictionaryFromRawSQL()
    // sorts them by locale instead.
    result.insert(QStringLiteral("sortedIndexValues"), headers);
    result.insert(QStringLiteral("groupedByValues"), QStringList(firsts.cbegin(), firsts.cend()));
    result.insert(QStringLiteral("sectionNumbers"), sectionNumbers);
    result.insert(QStringLiteral("sortedFormEntries"), flat);
    return result;
}

} // namespace legacy

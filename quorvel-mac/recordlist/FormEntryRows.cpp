/*
 * Filters, counts and searches lists of rows without changing the lists passed in. The set
 * operations compare rows by a key made of kind and text, and results keep the order of the first
 * list.
 */
#include "recordlist/FormEntryRows.h"

#include <QtCore/QSet>

namespace FormEntryRowList {

namespace {
QString keyOf(const FormEntryRow& row)
{
    // The kind goes in front so that rows of different kinds with equal text stay distinct: kind
    // value 1 with text "A" gives "1A", kind value 2 gives "2A".
    return QString(QChar(u'0' + int(row.kind))) + row.text;
}

QSet<QString> keysOf(const FormEntryRows& rows)
{
    QSet<QString> keys;
    keys.reserve(rows.size());
    for (const FormEntryRow& row : rows)
        keys.insert(keyOf(row));
    return keys;
}
} // namespace

FormEntryRows orderedIntersection(const FormEntryRows& rows, const FormEntryRows& allowed)
{
    // The second list only decides membership: its order is ignored, and a row repeated in the
    // first list stays repeated.
    const QSet<QString> keys = keysOf(allowed);
    FormEntryRows result;
    for (const FormEntryRow& row : rows)
        if (keys.contains(keyOf(row)))
            result.append(row);
    return result;
}

FormEntryRows without(const FormEntryRows& rows, const FormEntryRows& removed)
{
    if (removed.isEmpty())
        return rows;
    const QSet<QString> keys = keysOf(removed);
    FormEntryRows result;
    for (const FormEntryRow& row : rows)
        if (!keys.contains(keyOf(row)))
            result.append(row);
    return result;
}

FormEntryRows removingEmptySectionTitles(const FormEntryRows& rows)
{
    FormEntryRows result;
    result.reserve(rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // A title stays only if a record follows directly. Titles A and B followed by record r
        // give B and r; a title at the end goes too.
        if (rows[i].isSectionTitle() && (i + 1 >= rows.size() || !rows[i + 1].isRecord()))
            continue;
        result.append(rows[i]);
    }
    return result;
}

FormEntryRows recordsOnly(const FormEntryRows& rows)
{
    FormEntryRows result;
    result.reserve(rows.size());
    for (const FormEntryRow& row : rows)
        if (row.isRecord())
            result.append(row);
    return result;
}

qsizetype recordCount(const FormEntryRows& rows)
{
    qsizetype count = 0;
    for (const FormEntryRow& row : rows)
        count += row.isRecord() ? 1 : 0;
    return count;
}

qsizetype indexOfRecord(const FormEntryRows& rows, const QString& id)
{
    if (id.isEmpty())
        return -1;
    for (qsizetype i = 0; i < rows.size(); ++i)
        if (rows[i].isRecord() && rows[i].text == id)
            return i;
    return -1;
}

} // namespace FormEntryRowList

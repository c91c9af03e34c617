/*
 * Filters, edits and searches the flat row lists that a record list shows, where titles, records
 * and summaries stand in one sequence. The functions keep no state between calls: most build a new
 * list in the order of the input, while removeRecords and insertNearAnEnd change the caller's
 * lists in place. Rows are matched by kind and text together, through string keys when a whole
 * list is compared.
 */
#include "recordlist/FormEntryRows.h"

#include <QtCore/QSet>

#include <algorithm>

namespace FormEntryRowList {

namespace {
QString keyOf(const FormEntryRow& row)
{
    // The kind's digit in front keeps rows of different kinds with equal text apart: the record
    // "7" becomes "07" and the title "7" becomes "17".
    return QString(QChar(u'0' + int(row.kind))) + row.text;
}

bool sameIdentifier(const QString& a, const QString& b)
{
    // Two strings that share one buffer are settled by the pointer test; characters are compared
    // only when the buffers differ.
    return a.size() == b.size() && (a.constData() == b.constData() || a == b);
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
    // Record rows, nearly all of a long list, are looked up by identifier as they are, without
    // making a key for each.
    QSet<QString> recordIDs;
    FormEntryRows others;
    for (const FormEntryRow& row : removed) {
        if (row.isRecord())
            recordIDs.insert(row.text);
        else
            others.append(row);
    }
    const QSet<QString> otherKeys = keysOf(others);
    FormEntryRows result;
    result.reserve(rows.size());
    for (const FormEntryRow& row : rows) {
        const bool gone = row.isRecord() ? recordIDs.contains(row.text)
                                         : !otherKeys.isEmpty() && otherKeys.contains(keyOf(row));
        if (!gone)
            result.append(row);
    }
    return result;
}

void removeRecords(FormEntryRows& rows, FormEntryRows& flat, const QSet<QString>& ids)
{
    if (ids.isEmpty())
        return;
    // data() detaches a list that shares its storage, so moving rows below leaves other copies as
    // they were. Both pointers hold until the resizes at the end, as nothing before them changes a
    // length.
    FormEntryRow* const row = rows.data();
    FormEntryRow* const record = flat.data();
    const qsizetype rowCount = rows.size();
    const qsizetype recordCount = flat.size();
    qsizetype keptRows = 0;
    qsizetype next = 0; // the next record of `flat` to pair with a record row
    qsizetype keptRecords = 0;
    // With rows T, a, b, c, flat a, b, c and ids {b}, a stays in place in both lists, b is skipped
    // in both, and c moves down one slot in each. The result is T, a, c and a, c.
    bool paired = true;
    for (qsizetype i = 0; i < rowCount; ++i) {
        bool gone = false;
        if (row[i].isRecord()) {
            gone = ids.contains(row[i].text);
            if (paired) {
                // Rows read together share their identifiers' text: compared without a
                // character read.
                if (next < recordCount && record[next].isRecord() &&
                    sameIdentifier(record[next].text, row[i].text)) {
                    if (!gone) {
                        if (keptRecords != next)
                            record[keptRecords] = std::move(record[next]);
                        ++keptRecords;
                    }
                    ++next;
                } else {
                    // After the first mismatch the walk over rows no longer touches flat. What is
                    // left of flat, from next on, is tested against ids by the loop below.
                    paired = false;
                }
            }
        }
        if (!gone) {
            if (keptRows != i)
                row[keptRows] = std::move(row[i]);
            ++keptRows;
        }
    }
    for (; next < recordCount; ++next) {
        if (record[next].isRecord() && ids.contains(record[next].text))
            continue;
        if (keptRecords != next)
            record[keptRecords] = std::move(record[next]);
        ++keptRecords;
    }
    rows.resize(keptRows);
    flat.resize(keptRecords);
}

void insertNearAnEnd(FormEntryRows& rows, qsizetype index, const FormEntryRow& row)
{
    index = std::clamp<qsizetype>(index, 0, rows.size());
    // QList keeps spare room at the end it grows at, a share of its length: adding at an end
    // costs no move of the other rows, where inserting one row in from the end moves them all.
    if (index <= rows.size() - index) {
        // Inserting n at 1 into T, a, b first gives n, T, a, b; rotating the first two rows then
        // gives T, n, a, b. Only index + 1 rows take part.
        rows.prepend(row);
        std::rotate(rows.begin(), rows.begin() + 1, rows.begin() + index + 1);
    } else {
        const qsizetype fromEnd = rows.size() - index;
        rows.append(row);
        // The mirror case: n at 3 in a, b, c, S is appended after S, and rotating the last two
        // rows gives a, b, c, n, S.
        std::rotate(rows.end() - fromEnd - 1, rows.end() - 1, rows.end());
    }
}

FormEntryRows removingEmptySectionTitles(const FormEntryRows& rows)
{
    FormEntryRows result;
    result.reserve(rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // The test reads the input and not the result, so of two titles in a row before a record
        // the first is dropped and the second stays.
        if (rows[i].isSectionTitle() && (i + 1 >= rows.size() || !rows[i + 1].isRecord()))
            continue;
        result.append(rows[i]);
    }
    return result;
}

FormEntryRows removingRepeatedSectionTitles(const FormEntryRows& rows)
{
    FormEntryRows result;
    result.reserve(rows.size());
    const FormEntryRow* inForce = nullptr;
    for (const FormEntryRow& row : rows) {
        if (row.isSectionTitle()) {
            if (inForce && inForce->text == row.text) {
                // In A, r1, S1, A, r2, S2 the second A is dropped together with S1, which would
                // otherwise cut the joined section in two. What remains is A, r1, r2, S2.
                if (!result.isEmpty() && result.last().kind == FormEntryRow::Summary)
                    result.removeLast();
                continue;
            }
            inForce = &row;
        }
        result.append(row);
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

qv::IndexSet recordRowsAmong(const FormEntryRows& rows, const qv::IndexSet& selected)
{
    qv::IndexSet records;
    for (const qv::IndexSet::Range& range : selected.ranges()) {
        const qsizetype end = std::min(range.end(), rows.size());
        qsizetype first = -1; // start of the run of records being gathered
        // The loop runs one step past the last row so that a run reaching the end of the range is
        // closed too. Selecting all of T, a, b, S, c gives the runs 1 to 2 and 4 to 4.
        for (qsizetype row = std::max<qsizetype>(range.first, 0); row <= end; ++row) {
            const bool record = row < end && rows[row].isRecord();
            if (record && first < 0)
                first = row;
            else if (!record && first >= 0) {
                records.addRange(first, row - first);
                first = -1;
            }
        }
    }
    return records;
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

qsizetype indexOfRecordNear(const FormEntryRows& rows, const QString& id, qsizetype near)
{
    if (id.isEmpty())
        return -1;
    // Rows move by a few at a time (a title or summary row added or taken away above).
    constexpr qsizetype kReach = 8;
    // A position slightly past the end still counts, because the list may have become shorter
    // since the record was seen. A negative one goes straight to the full search.
    if (near >= 0 && near < rows.size() + kReach) {
        for (qsizetype d = 0; d <= kReach; ++d) {
            for (const qsizetype i : {near - d, near + d})
                if (i >= 0 && i < rows.size() && rows[i].isRecord() && rows[i].text == id)
                    return i;
        }
    }
    return indexOfRecord(rows, id);
}

} // namespace FormEntryRowList

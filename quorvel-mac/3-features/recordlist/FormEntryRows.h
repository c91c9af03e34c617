#pragma once

#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>

#include "foundation/IndexSet.h"

// One row of a record list, as small as a row can be: a record by its document identifier, a
// section title, or the marker of a group summary row with its text. The record models
// themselves are loaded only for the rows drawn or acted on (FormEntryRecordCache).
struct FormEntryRow
{
    enum Kind : quint8
    {
        Record,
        SectionTitle,
        Summary,
    };
    Kind kind = Record;
    // The record's identifier, the title text, or the summary text.
    QString text;

    static FormEntryRow record(const QString& id) { return {Record, id}; }
    static FormEntryRow title(const QString& title) { return {SectionTitle, title}; }
    static FormEntryRow summary(const QString& text) { return {Summary, text}; }

    bool isRecord() const { return kind == Record; }
    bool isSectionTitle() const { return kind == SectionTitle; }
    bool operator==(const FormEntryRow& other) const
    {
        return kind == other.kind && text == other.text;
    }
};

using FormEntryRows = QList<FormEntryRow>;

namespace FormEntryRowList {
// The entries of `rows` that have an equal entry in `allowed`, in the order of `rows` (equal
// section titles count as equal).
FormEntryRows orderedIntersection(const FormEntryRows& rows, const FormEntryRows& allowed);
// Without `removed` (compared as in orderedIntersection).
FormEntryRows without(const FormEntryRows& rows, const FormEntryRows& removed);
// Takes the records `ids` out of `rows` and out of `flat` in place, in one walk over `rows`:
// while `flat` holds the records of `rows` in their order (a form's own list), each record's
// fate is decided once for both lists; the part of `flat` that does not pair up is walked on
// its own.
void removeRecords(FormEntryRows& rows, FormEntryRows& flat, const QSet<QString>& ids);
// Inserts `row` at `index`, which lies a few rows from either end (a new record under a leading
// title, above a trailing summary): the list grows at that end, with room kept for more, and
// only the few rows between the end and `index` move, not the whole list.
void insertNearAnEnd(FormEntryRows& rows, qsizetype index, const FormEntryRow& row);
// Drops every section title not directly followed by a record (a title before another title
// or a summary, and a title at the end).
FormEntryRows removingEmptySectionTitles(const FormEntryRows& rows);
// Drops every section title that repeats the title in force (the records that stood between
// two equal titles were taken out), and the summary row that closed the section above it.
FormEntryRows removingRepeatedSectionTitles(const FormEntryRows& rows);
// The record rows alone.
FormEntryRows recordsOnly(const FormEntryRows& rows);
qsizetype recordCount(const FormEntryRows& rows);
// Of the positions `selected` in `rows`, those of records: a selection in a grouped list takes
// in section titles and summaries, which are no records to count, print or act on.
qv::IndexSet recordRowsAmong(const FormEntryRows& rows, const qv::IndexSet& selected);
// The position of the record `id` among `rows`; -1 when it is not there.
qsizetype indexOfRecord(const FormEntryRows& rows, const QString& id);
// The same, looked for first within a few rows of `near` (where the record was last seen),
// then everywhere.
qsizetype indexOfRecordNear(const FormEntryRows& rows, const QString& id, qsizetype near);
} // namespace FormEntryRowList

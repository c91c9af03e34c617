#pragma once

// The documents the million-record benchmark measures: one form, "Million", of 20 fields of the
// everyday types, with `records` records whose values follow from the record's number alone, so
// any section can compute what a query must find without reading the document.
//
// Documents are generated once per (size, encrypted) into a cache folder ($QV_BENCH_CACHE, else
// the user's cache location under "quorvel-bench") under a lock, written to a temporary name
// and renamed into place, so an interrupted or concurrent generation never leaves a half
// document. Generation is not timed.

#include <QtCore/QDate>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <memory>
#include <vector>

class QTemporaryDir;
class QVDatabaseDocument;

namespace bench::million {

struct MillionField
{
    const char* name;
    const char* type; // the field type's stored name ("text", "number", "date", …)
    // A text field that offers a pick list of these values (popup), separated by '|'; null
    // for any other field.
    const char* pickListValues = nullptr;
};

// The 20 fields in order: six texts, two pick lists, four numbers, three dates, three check
// marks, two notes.
const std::vector<MillionField>& millionFields();
int millionFieldIndex(const char* name);

// The fixed password of the encrypted documents.
QString millionPassword();

// Record `record`'s value of field `field` as a user would enter it: QString for text, note and
// pick list, double for number, QDate for date, bool for check mark; an invalid QVariant where
// the record leaves the field empty.
//
// Search words: the "Name" text of record i holds the word "uniq<i>" (exactly one hit) and the
// word "kw<NNN>" with NNN = i % 1000 written with three digits (records / 1000 hits each, so
// 1,000 hits at a million records).
QVariant millionValue(int record, int field);

// The package of the cached document of `records` records, generated first when missing.
// Besides the records it holds the records view of the form and the full-text index, indexed
// as a user's document is after its first session; the sort and group views for other fields
// are left to the first change that asks for them.
QString cachedMillionDocument(int records, bool encrypted);

// A copy of the cached document inside `folder`, for sections that change what they open.
QString millionWorkingCopy(int records, bool encrypted, const QTemporaryDir& folder);

// The package opened as the application opens it (with its key when encrypted), model
// preloaded; null with a message on standard error when it cannot be opened.
std::shared_ptr<QVDatabaseDocument> openMillionDocument(const QString& package, bool encrypted);

} // namespace bench::million

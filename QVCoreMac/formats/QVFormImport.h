#pragma once

#include "foundation/QVError.h"

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtCore/QVariantMap>

#include <memory>

class CSVParser;
class QVField;
class QVForm;
class QVFormEntry;

// Reads a delimited-text file or an XLSX workbook into a form: the first row names the
// columns (matched to fields by name, missing ones created when "add_missing_fields" is on),
// every later row becomes a record or updates the record its "form_record_id" names, holding
// what its calculation and script fields give for the values read (scripts run where the form
// has a script context). Settings come from the form's `documentDefaults`.
//
// Runs wholly on the calling thread, which owns the form's database connection (the import
// window calls it on a worker queue with the form loaded from the background connection).
// Progress ("PostImportUpdate", {"rowNumber"}) is posted through postWhenIdle, so a long
// import never floods the main queue; QVImportCompleteNotification follows once, on the main
// queue, with {"newFormID"}, {"recordCount"} (rows that became or updated a record) and, when
// something failed, {"error"}; a cancelled import adds {"cancelled": true}. The form's
// `cancelImport` may be set from any thread; it is read once per row. The rows read before a
// cancel are kept, saved, and counted in "recordCount".
// What an import read, for the window that started it.
struct QVImportResult
{
    qint64 rowCount = 0; // rows read, the header included
    // Values longer than the reader keeps whole (VALUE_BUFFER_MAX_SIZE / 2 characters, what
    // a record can hold). They are not imported: the field keeps what it held.
    qint64 truncatedValueCount = 0;
    // Of those, the ones that were to go into a field, and the first few of them by row and
    // field name ("Row 12, field “Notes”").
    qint64 refusedValueCount = 0;
    QStringList refusedValues;
    // Dates, times and numbers whose text could not be read: the field was left without a
    // value. The first few by row, field name and text ("Row 3, field “Born”: “31.02.99”").
    qint64 unreadValueCount = 0;
    QStringList unreadValues;
    // Photos and files larger than a record can store (docstore::kMaxAttachmentLength),
    // refused before they were read: their entries are left out. The first few by row, field
    // name and file name ("Row 2, field “File”: over.bin").
    qint64 refusedFileCount = 0;
    QStringList refusedFiles;
    // Bytes that are not text in the file's encoding were read as U+FFFD.
    qint64 replacedCharacterCount = 0;
    // What the user should be told about values changed on the way in; empty when none were.
    QString warning;
    // Rows that became or updated a record. They are saved as they go, so a cancelled import
    // keeps exactly these.
    qint64 recordCount = 0;
    bool cancelled = false;
};

class QVFormImport
{
public:
    QVFormImport() = delete;

    // Imports the file. Photos and files named in cells are copied from the two folders (none:
    // such cells find nothing). The record and field given are accepted and not consulted:
    // parents come from the form's link settings and the file's parent columns.
    // False with `error` when the file is missing or unreadable (nothing is posted for a
    // missing file) or when a save failed; the rows read before a failed save stay in memory.
    // Values too long to keep (refused, never stored cut) and characters that could not be
    // decoded are counted in `result` and in the completion's "truncatedValueCount",
    // "refusedValueCount", "replacedCharacterCount" and "warning"; so are dates and numbers
    // that could not be read ("unreadValueCount", listed in the warning).
    static bool importFileWithPath(const std::shared_ptr<QVForm>& form, const QString& path,
                                   const QUrl& photosFolderURL, const QUrl& fileAttachmentsFolderURL,
                                   const std::shared_ptr<QVFormEntry>& linkedFromFormEntry,
                                   const std::shared_ptr<QVField>& andField,
                                   QVError* error = nullptr, QVImportResult* result = nullptr);

    // The user's words for values changed on the way in; empty when both counts are 0.
    static QString warningFor(qint64 truncatedValueCount, qint64 replacedCharacterCount);
    // The longest value an import keeps whole, in UTF-16 code units: what a record can hold
    // (VALUE_BUFFER_MAX_SIZE / 2). Tests lower it to show the refusal with small files.
    static qsizetype maxValueLength();
    static void setMaxValueLength(qsizetype units);

    // The user's words for dates and numbers that could not be read, listing those given.
    static QString unreadValuesWarning(qint64 count, const QStringList& listed);
    // What the user is told of photos and files too large to store (QVImportResult).
    static QString refusedFilesWarning(qint64 count, const QStringList& listed);
    // The user's words for values refused as too long, listing those given.
    static QString refusedValuesWarning(qint64 count, const QStringList& listed,
                                        qint64 replacedCharacterCount);

    // Handles one row (numbered from 1: the header) of an import of `form`. `fileDictionary`
    // carries "filePath" and, when given, "photosFolderURL" and "attachmentsFolderURL".
    // Returns false once the import should stop (cancelled).
    static bool didParseRow(const std::shared_ptr<QVForm>& form, CSVParser* parser, qint64 row,
                            const QStringList& content, const QVariantMap& fileDictionary);

    // A location cell ("title [lat,lon]") as the stored location: "title" (left out when
    // absent), "lat" and "lon" (texts, only when the brackets hold exactly two parts).
    static QVariant locationFromText(const QString& text);
};

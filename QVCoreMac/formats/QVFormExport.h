#pragma once

#include "foundation/QVError.h"

#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantList>

#include <functional>
#include <memory>

class QFile;
class QVField;
class QVForm;
class QVFormEntry;
class QVUserDefaults;

// What one export call hands to each record it writes.
struct QVExportContext
{
    QString iconvName;      // the encoding every line is converted to
    QString delimiter;
    QString lineEnding;     // the line-ending setting ("LF", "CR", "CRLF")
    QString exportFilePath; // media folders go beside it
    bool skipLinkedFields = false;
    std::shared_ptr<QVFormEntry> linkFromFormEntry;
    std::shared_ptr<QVField> linkFromField;
    std::shared_ptr<QVUserDefaults> defaults;
    // The whole export's cancel check, handed on to the exports of linked forms it starts.
    std::function<bool()> isCancelled;
    // The columns' field types and identifiers, read once for a whole export; used when they
    // match the columns handed to generateExportRecord, else read from the fields.
    QStringList fieldTypes;
    QStringList fieldIDs;
    // The text of a date cell by the export's date format, its formatter looked up once for a
    // whole export; unset: looked up for each cell.
    std::function<QString(const QDateTime&)> dateText;
};

// The parent of the records a nested export writes (a link or table file), and the file's
// delimiter. Both record and field, or neither.
struct QVExportParent
{
    std::shared_ptr<QVFormEntry> record;
    std::shared_ptr<QVField> field;
    bool skipLinkedFields = false;
    QString delimiter; // "," when empty
    // Asked before each record of this call; once true the export stops, removes the file it
    // started and fails with the code kExportCancelled, posting no failure.
    std::function<bool()> isCancelled;
    // A file already at the path (one the user chose to replace) is replaced rather than
    // appended to or given a unique name; it stays as it was until the new file is complete.
    bool replaceExisting = false;
};

inline constexpr int kExportCancelled = 2;

// Writes a form's records as delimited text: one header line, then one line per record, with
// attachments copied into media folders beside the file. Settings come from the document's
// settings store handed in ("export_…" keys); nothing application-wide is read.
//
// Runs wholly on the calling thread. Posts QVRecordExported per record (on the main queue),
// QVExportCompleteNotification when the outermost call has closed its file and
// QVExportFailedNotification (on the main queue) when the export fails.
class QVFormExport
{
public:
    QVFormExport() = delete;

    // Exports the records named by `recordIDs` (identifiers without a document are skipped)
    // with `fields` as columns. `path` ending in ".csv" is the file itself (appended to, without
    // a header, when it exists); any other path names an export folder, made unique, when
    // attachments or linked records are expected, else a file made unique. With
    // `parent.replaceExisting` a file at the path is replaced instead. `filename` is the
    // base name inside an export folder (the form's name when empty).
    //
    // Returns the path of the main file, or an empty text with `error` set when the export
    // failed; a line the chosen encoding cannot hold fails the export, naming the record.
    // A new file is written to a temporary beside it and moved into place once complete, an
    // appended file is cut back to its old length, and an export folder this call made is
    // removed: a failed or cancelled export leaves nothing half-written.
    // With "export_linked_records" on, link fields write "LinkTo-<form>.csv" and table fields
    // "Table-<field>.csv" beside the file (nested calls, with `parent` set); a form already
    // being written further up the chain is not written again, so A <-> B links end.
    static QString exportRecordIDs(const std::shared_ptr<QVForm>& form, const QStringList& recordIDs,
                                   const QString& path, const QString& filename,
                                   const QList<std::shared_ptr<QVField>>& fields,
                                   const std::shared_ptr<QVUserDefaults>& defaults,
                                   QVError* error = nullptr, const QVExportParent& parent = {});

    // The column names of the header line.
    static QStringList headerForFields(const QList<std::shared_ptr<QVField>>& fields,
                                       const std::shared_ptr<QVUserDefaults>& defaults,
                                       bool withParentColumns);

    // The iconv name of the encoding "export_file_encoding" chooses (the table's first entry
    // when it names none).
    static QString exportEncodingName(const std::shared_ptr<QVUserDefaults>& defaults);
};

// The cells of one record of an export.
class QVFormEntryExport
{
public:
    QVFormEntryExport() = delete;

    // One cell per column (four for a location field); copies the record's attachments into
    // the media folders when "export_media" is on and writes the link and table files when
    // "export_linked_records" is on. Copy failures are collected in `problems`.
    static QVariantList generateExportRecord(const std::shared_ptr<QVFormEntry>& record,
                                             const QList<std::shared_ptr<QVField>>& fields,
                                             const QVExportContext& context,
                                             QStringList* problems = nullptr);

    // The path inside `folder` that a media file named `name` may be written to: only a plain
    // name (no folder parts, not "." or "..") whose resolved path lies inside the folder.
    // Empty otherwise.
    static QString confinedMediaPath(const QString& folder, const QString& name);

    // A number cell: durations and sizes by the field's number format, else the style that
    // "export_number_format" names ("field-format": the field's own, with its decimal places
    // and currency; unset: the plain number). A rating uses the setting's style only.
    static QString numberCell(const std::shared_ptr<QVField>& field, const QVariant& value,
                              const std::shared_ptr<QVUserDefaults>& defaults);

    // The records a link-to-form field shows for `record`: for a join field the linked form's
    // records whose join-to value matches the record's join-from value (none without one),
    // sorted as that form sorts; otherwise the records linked through the field.
    static QList<std::shared_ptr<QVFormEntry>>
    recordsThroughLink(const std::shared_ptr<QVFormEntry>& record,
                       const std::shared_ptr<QVField>& field);
};

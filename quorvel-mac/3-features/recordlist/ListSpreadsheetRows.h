#pragma once

#include "foundation/QVError.h"

#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtCore/QVariantList>

#include <functional>
#include <memory>

class QVField;
class QVForm;
class QVFormEntry;

// The rows of a spreadsheet export of a record list: a header, then one row per record, each
// cell a text, a date (QDateTime) or a value as the record stores it; the spreadsheet writers
// render each kind their own way. No parent columns, no link summaries, no media files.
//
// Runs on the thread that owns the form's connection (the export builds the rows on the
// document's background connection from the listed records' identifiers).
class ListSpreadsheetRows
{
public:
    ListSpreadsheetRows() = delete;

    static QStringList header(const QList<std::shared_ptr<QVField>>& fields, bool withTags,
                              bool withRowID);
    // Per column of `row`, the ISO code of the currency a number field with a currency style
    // shows its amounts in ("EUR"), else empty.
    static QStringList columnCurrencies(const QList<std::shared_ptr<QVField>>& fields,
                                        bool withRowID);
    static QVariantList row(const std::shared_ptr<QVForm>& form,
                            const std::shared_ptr<QVFormEntry>& record,
                            const QList<std::shared_ptr<QVField>>& fields, bool withRowID);
    // The header and the rows of the records named by `recordIDs` (unknown ones skipped), in
    // that order. `isCancelled` is asked before each record; a cancelled build returns nothing.
    static QList<QVariantList> rows(const std::shared_ptr<QVForm>& form,
                                    const QStringList& recordIDs, bool withTags, bool withRowID,
                                    const std::function<bool()>& isCancelled = {});
    // Writes the same header and rows as an XLSX workbook at `url`, one record read at a time,
    // so memory stays level however many records there are. `recordsDone` is told how many of
    // `recordIDs` have been handled (now and then, and at the end); `isCancelled` is asked
    // between records. A cancelled or failed write leaves nothing at `url`; a cancelled one
    // fails with SpreadsheetWriter::kWriteCancelled.
    static bool writeWorkbook(const std::shared_ptr<QVForm>& form, const QStringList& recordIDs,
                              bool withTags, bool withRowID, const QUrl& url,
                              const std::function<bool()>& isCancelled,
                              const std::function<void(qint64)>& recordsDone,
                              QVError* error = nullptr);
};

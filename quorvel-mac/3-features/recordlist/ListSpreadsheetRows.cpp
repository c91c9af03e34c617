/*
 * Turns the records of a form into rows of spreadsheet cells, either gathered in memory or fed one
 * by one to the workbook writer. The column layout is fixed by the list of fields: an optional
 * identifier column comes first, then the fields in their given order, and cells are matched to
 * titles and currencies by position alone. Stored values come in several shapes (maps, lists,
 * plain text), so small helpers first reduce them to a date, a text or a file name. A missing
 * value still fills its cell, with empty text, because a skipped cell would shift the rest of the
 * row.
 */
#include "recordlist/ListSpreadsheetRows.h"

#include "formats/QVFormExport.h"
#include "formats/SpreadsheetWriter.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "utilities/NumberFormatter.h"
#include "utilities/NumberFormatting.h"

#include "docstore/Database.h"
#include "docstore/model/ModelFactory.h"
#include "foundation/Localization.h"

#include <QtCore/QDateTime>

#include <optional>

namespace {

// Unwraps a map through its "date" entry by calling itself, so the entry may have any of the other
// shapes. Whatever holds no date gives an invalid QDateTime, which `row` turns into an empty cell.
QDateTime spreadsheetDateOf(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QDateTime:
        return value.toDateTime();
    case QMetaType::QDate:
        // A bare day becomes its first moment in local time, so the local date `row` takes from it
        // later is the same day.
        return value.toDate().startOfDay();
    case QMetaType::QVariantMap:
        return spreadsheetDateOf(value.toMap().value(QStringLiteral("date")));
    case QMetaType::QString: {
        // Plain ISO is tried only when the form with milliseconds gives no valid date; text that
        // fits neither ends up invalid.
        const QDateTime date = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
        return date.isValid() ? date : QDateTime::fromString(value.toString(), Qt::ISODate);
    }
    default:
        return {};
    }
}

// Keeps a missing number apart from zero: null gives empty text, 0 gives "0" and 52.5 gives
// "52.5".
QString spreadsheetNumberText(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return {};
    return value.toString();
}

// Passes a present value on in its stored type and replaces only a missing one, so that the cell
// keeps its place in the row.
QVariant spreadsheetMissingIsEmpty(const QVariant& value)
{
    return value.isValid() && !value.isNull() ? value : QVariant(QString());
}

// An entry is either a map with a "filename" or the bare name itself.
QString spreadsheetFilename(const QVariant& entry)
{
    if (entry.typeId() == QMetaType::QVariantMap)
        return entry.toMap().value(QStringLiteral("filename")).toString();
    return entry.toString();
}

} // namespace

// The titles follow the order in which `row` appends its cells, and `withRowID` must be the same
// for both or the titles move by one column.
QStringList ListSpreadsheetRows::header(const QList<std::shared_ptr<QVField>>& fields,
                                        bool withTags, bool withRowID)
{
    QStringList header;
    if (withRowID)
        header.append(QStringLiteral("form_record_id"));
    for (const auto& field : fields) {
        if (withTags) {
            header.append(field->nameWithTag());
        } else if (field->fieldType() == u"location") {
            // An untagged location field "Place" gives "Place (address)", "Place (latitude)",
            // "Place (longitude)" and "Place", with the parts localized. The order is that of the
            // location branch of `row`, whose last cell combines the other three.
            for (const char* part : {"address", "latitude", "longitude"})
                header.append(QStringLiteral("%1 (%2)").arg(field->name(), qv::localized(part)));
            header.append(field->name());
        } else {
            header.append(field->name());
        }
    }
    return header;
}

// Adds an entry for each cell of `row`, also where no currency applies, so that an index means the
// same column in both. With the identifier column, a location and then an amount in euros, "EUR"
// stands at index 5: 0 is the identifier and 1 to 4 are the location.
QStringList ListSpreadsheetRows::columnCurrencies(const QList<std::shared_ptr<QVField>>& fields,
                                                  bool withRowID)
{
    QStringList currencies;
    if (withRowID)
        currencies.append(QString());
    for (const auto& field : fields) {
        const QString type = field->fieldType();
        if (type == u"location") {
            // As many columns as `row` gives the field.
            for (int i = 0; i < 4; ++i)
                currencies.append(QString());
            continue;
        }
        QString code;
        // A formula counts as a number when its return type is 0, the same test `row` uses to
        // choose a number cell.
        const bool number = type == u"number" || (type == u"calc" && field->formulaReturnType() == 0);
        if (number) {
            const unsigned style = field->numberStyle();
            if (style == QVNumberFormatterCurrencyStyle || style == QVNumberFormatterCurrencyISOCodeStyle ||
                style == QVNumberFormatterCurrencyPluralStyle ||
                style == QVNumberFormatterCurrencyAccountingStyle)
                code = field->fieldNumberFormatter().currencyCode;
        }
        currencies.append(code);
    }
    return currencies;
}

// Each branch appends exactly one cell, the location branch four, whatever the record holds. A new
// field type has to keep to this, and one with several cells needs the same count in
// `columnCurrencies` and `header`.
QVariantList ListSpreadsheetRows::row(const std::shared_ptr<QVForm>& form,
                                      const std::shared_ptr<QVFormEntry>& record,
                                      const QList<std::shared_ptr<QVField>>& fields, bool withRowID)
{
    QVariantList cells;
    if (withRowID)
        cells.append(record->documentID());
    for (const auto& field : fields) {
        const QString type = field->fieldType();
        // These two dates belong to the record itself, so they are taken before any field value is
        // read.
        if (type == u"date_created" || type == u"date_modified") {
            const QDateTime date =
                type == u"date_created" ? record->dateCreated() : record->dateModified();
            cells.append(date.isValid() ? QVariant(date) : QVariant(QString()));
            continue;
        }
        const QVariant value = record->valueForField(field);
        if (type == u"date" || type == u"time" || type == u"date_time") {
            const QDateTime date = spreadsheetDateOf(value);
            if (!date.isValid())
                cells.append(QString());
            else if (type == u"date")
                // A date field holds a day: its calendar date where the user is, no time.
                cells.append(date.toLocalTime().date());
            else
                cells.append(date);
        } else if (type == u"contact") {
            // A value that is not a map converts to an empty one, so a missing contact gives empty
            // text.
            cells.append(value.toMap().value(QStringLiteral("name"), QString()).toString());
        } else if (type == u"location") {
            const QVariantMap map = value.toMap();
            // A location without data still fills its four columns.
            if (value.typeId() != QMetaType::QVariantMap || map.isEmpty()) {
                cells << QString() << QString() << QString() << QString();
                continue;
            }
            const QString title = map.value(QStringLiteral("title")).toString();
            const QVariant lat = map.value(QStringLiteral("lat"));
            const QVariant lon = map.value(QStringLiteral("lon"));
            cells << title << spreadsheetNumberText(lat) << spreadsheetNumberText(lon);
            // Title "Home" at 52.5 and 13.4 gives "Home [52.5,13.4]". One missing coordinate
            // leaves its place blank, as in "Home [52.5,]"; without both the cell is empty, even
            // if there is a title.
            if (lat.isValid() || lon.isValid())
                cells << QStringLiteral("%1 [%2,%3]").arg(title, lat.toString(), lon.toString());
            else
                cells << QString();
        } else if (type == u"photo") {
            // All photos share one cell, as in "a.jpg; b.jpg"; a value that is not a list gives
            // empty text.
            QStringList names;
            if (value.typeId() == QMetaType::QVariantList)
                for (const QVariant& entry : value.toList())
                    names.append(spreadsheetFilename(entry));
            cells.append(names.join(QStringLiteral("; ")));
        } else if (type == u"draw" || type == u"signature") {
            cells.append(spreadsheetMissingIsEmpty(value));
        } else if (type == u"audio") {
            cells.append(value.toMap().value(QStringLiteral("filename"), QString()).toString());
        } else if (type == u"file") {
            // A field that allows several files gets an empty cell. Otherwise a list gives the
            // file name of its first entry, and any other value is passed on as stored.
            if (field->valueForKey(QStringLiteral("multiEnabled")).toBool())
                cells.append(QString());
            else if (value.typeId() == QMetaType::QVariantList)
                cells.append(value.toList().isEmpty()
                                 ? QString()
                                 : value.toList()
                                       .first()
                                       .toMap()
                                       .value(QStringLiteral("filename"), QString())
                                       .toString());
            else
                cells.append(spreadsheetMissingIsEmpty(value));
        } else if (type == u"from_form") {
            cells.append(form ? form->textForField(field, record, false) : QString());
        } else if (type == u"form") {
            cells.append(QString());
        } else if (type == u"number" || (type == u"calc" && field->formulaReturnType() == 0)) {
            // Null is tested before the number is formatted, so a missing number stays blank while
            // a stored 0 goes through `numberCell`.
            cells.append(value.isValid() && !value.isNull()
                             ? QVariant(QVFormEntryExport::numberCell(field, value, nullptr))
                             : QVariant(QString()));
        } else if (type == u"check_mark") {
            // A check mark never set reads as false and gives "0", not a blank cell.
            cells.append(value.toBool() ? QStringLiteral("1") : QStringLiteral("0"));
        } else {
            cells.append(spreadsheetMissingIsEmpty(value));
        }
    }
    return cells;
}

// A form without records still gives one row, the header. An empty result therefore means that the
// form or its factory is missing, or that the build was cancelled.
QList<QVariantList> ListSpreadsheetRows::rows(const std::shared_ptr<QVForm>& form,
                                              const QStringList& recordIDs, bool withTags,
                                              bool withRowID,
                                              const std::function<bool()>& isCancelled)
{
    QList<QVariantList> rows;
    if (!form || !form->factory())
        return rows;
    const auto fields = form->exportableFields();
    QVariantList header;
    for (const QString& title : ListSpreadsheetRows::header(fields, withTags, withRowID))
        header.append(title);
    rows.append(header);
    auto& factory = *form->factory();
    for (const QString& id : recordIDs) {
        // Drops the rows built so far, so a partial list cannot pass for a complete one.
        if (isCancelled && isCancelled())
            return {};
        const auto record = QVFormEntry::recordForDocumentID(factory, id);
        if (!record)
            continue;
        rows.append(row(form, record, fields, withRowID));
    }
    return rows;
}

// The writer pulls the rows through `nextRow`, which keeps its position between calls and holds
// one record at a time. The titles and the rows use the same `fields`, read once at the start.
bool ListSpreadsheetRows::writeWorkbook(const std::shared_ptr<QVForm>& form,
                                        const QStringList& recordIDs, bool withTags,
                                        bool withRowID, const QUrl& url,
                                        const std::function<bool()>& isCancelled,
                                        const std::function<void(qint64)>& recordsDone,
                                        QVError* error)
{
    if (!form || !form->factory())
        return QVError::set(error, QStringLiteral("ListSpreadsheetRows"), 1,
                            QStringLiteral("The form is no longer in the document."));
    const auto fields = form->exportableFields();
    const QStringList header = ListSpreadsheetRows::header(fields, withTags, withRowID);
    auto& factory = *form->factory();
    // One pass over the records: a small page cache and one read snapshot at a time, renewed
    // as the announcements go out, keep the reads cheap and memory level.
    std::optional<docstore::SQLiteConnection::PageCacheLimit> pageCache;
    // Declared after the page cache limit, so it is destroyed first and the read pass ends while
    // the limit still holds. Without a database both stay empty and the records are read without
    // them.
    std::optional<docstore::SQLiteConnection::ReadPass> readPass;
    if (const auto database = form->database()) {
        pageCache.emplace(database->sql(), 2048);
        readPass.emplace(database->sql());
    }
    constexpr qsizetype kRecordsPerAnnouncement = 256;
    // -1 means the header is still to be given; from 0 on it is the index of the next identifier
    // to read.
    qsizetype next = -1;
    const auto nextRow = [&](QVariantList& row) {
        row.clear();
        if (next < 0) {
            for (const QString& title : header)
                row.append(title);
            next = 0;
            return true;
        }
        // Passes over identifiers without a record until one gives a row; returning false tells
        // the writer that there are no more.
        while (next < recordIDs.size()) {
            const auto record = QVFormEntry::recordForDocumentID(factory, recordIDs.at(next++));
            // Counts identifiers handled, found or not, and comes before the missing-record test
            // so that a gap at number 256 cannot swallow the announcement or the renewal of the
            // snapshot.
            if (next % kRecordsPerAnnouncement == 0) {
                if (recordsDone)
                    recordsDone(next);
                if (readPass)
                    readPass->renew();
            }
            if (!record)
                continue;
            row = ListSpreadsheetRows::row(form, record, fields, withRowID);
            return true;
        }
        return false;
    };
    // One row per identifier plus the header is the most `nextRow` can deliver; missing records
    // make it fewer.
    const bool ok = SpreadsheetWriter::WriteWorkbook(url, header.size(), recordIDs.size() + 1,
                                                     nextRow, isCancelled, error);
    // Brings the count to its end, as 300 identifiers were last announced at 256. A failed or
    // cancelled write does not report completion.
    if (ok && recordsDone)
        recordsDone(recordIDs.size());
    return ok;
}

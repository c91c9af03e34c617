/*
 * Imports a spreadsheet or delimited text file into a form: the header row becomes fields, and
 * further rows become records with their values. importFileWithPath puts settings and counters
 * into members, then passes rows to importRowInDatabase, directly for a spreadsheet and through
 * the parser's didParseRow callback for text. Row 1 sets up the header columns and date patterns
 * the later rows use, so rows must come in order from 1. A row that fails is counted and the
 * import goes on, with commits along the way. Sort columns and record count are refreshed at the
 * end.
 */
#include "legacystore/model/Field.h"
#include "legacystore/model/FieldValue.h"
#include "legacystore/model/Form.h"
#include "legacystore/model/FormEntry.h"
#include "legacystore/store/DBUtils.h"
#include "legacystore/store/QVObjectStore.h"

#include "formats/CSVParser.h"
#include "formats/QVFormatsNotifications.h"
#include "formats/SpreadsheetWriter.h"
#include "foundation/ApplicationDefaults.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Localization.h"
#include "foundation/NotificationCenter.h"
#include "utilities/DataAccessManager.h"
#include "utilities/DateUtilities.h"
#include "utilities/Field.h"
#include "utilities/NumberFormatting.h"
#include "utilities/QVConstants.h"
#include "utilities/SQLiteDatabase.h"
#include "utilities/SQLiteDatabaseQueue.h"

#include <QtCore/QDateTime>
#include <QtCore/QDebug>
#include <QtCore/QFileInfo>
#include <QtCore/QLocale>
#include <QtCore/QUrl>

namespace legacy {

namespace {

// Reserved header names. Columns so named are not turned into fields of the form, and their cells
// are not stored as values.
const QString kImportRecordKeyColumn = QStringLiteral("form_record_id");
const QString kImportParentFormColumn = QStringLiteral("parent_form_id");
const QString kImportParentRecordColumn = QStringLiteral("parent_record_id");
const QString kImportParentFieldColumn = QStringLiteral("parent_field_id");
// Rows handled between two commits of the import's transaction.
constexpr qint64 kImportRowsPerCommit = 50;

bool importIsSpecialColumn(const QString& name)
{
    return name == kImportRecordKeyColumn || name == kImportParentFormColumn ||
           name == kImportParentRecordColumn || name == kImportParentFieldColumn;
}

bool importIsLocationPart(const QString& type)
{
    return type == u"location_address" || type == u"location_latitude" ||
           type == u"location_longitude";
}

QString importSkipLeadingSpace(const QString& text)
{
    qsizetype start = 0;
    while (start < text.size() && text.at(start).isSpace())
        ++start;
    return text.mid(start);
}

// A header cell's field name and type key: "Price <number>" is {"Price ", "number"}; a cell
// that begins with "<" is named by one blank; without "<" the cell is the name.
std::pair<QString, QString> importHeaderNameAndType(const QString& cell)
{
    const qsizetype open = cell.indexOf(u'<');
    if (open < 0)
        return {cell, QString()};
    QString name = importSkipLeadingSpace(cell.left(open));
    if (open == 0)
        name = QStringLiteral(" ");
    // For "Price <number>" the brackets sit at 6 and 13, so 13 - 6 - 1 = 6 characters make
    // "number". Without a closing bracket the rest of the cell is the type.
    const qsizetype close = cell.indexOf(u'>', open + 1);
    const QString type =
        importSkipLeadingSpace(cell.mid(open + 1, close < 0 ? -1 : close - open - 1)).trimmed();
    return {name, type};
}

// The column's key in a row: the header name as it was parsed.
QString importColumnName(const QString& headerCell)
{
    // Drops the type, so "form_record_id <text>" is still known as the record key column. The
    // single blank that names a cell beginning with "<" becomes an empty string here.
    return importHeaderNameAndType(headerCell).first.trimmed();
}

// An absent column, which indexOf reports as -1, and a row too short to reach it both read as an
// empty cell.
QString importCell(const QStringList& row, qsizetype column)
{
    return column >= 0 && column < row.size() ? row.at(column).trimmed() : QString();
}

// The shortest text that reads back as the same double, with a dot as decimal sign whatever the
// locale: 1234.5 gives "1234.5".
QString importPlainNumber(double number)
{
    return QString::number(number, 'g', QLocale::FloatingPointShortest);
}

} // namespace

// True means the file was read, both transactions went through and no row failed. A false return
// does not mean nothing was stored, since batches are committed as the import runs.
bool Form::importFileWithPath(const QString& path, const QString& encryptionKey,
                              const std::shared_ptr<FormEntry>& linkedFromFormEntry,
                              const std::shared_ptr<Field>& linkedFromField)
{
    auto& defaults = qv::ApplicationDefaults::standardUserDefaults();
    // The rows arrive through a callback, so what they need is kept in members and reset here;
    // otherwise failure counts or the locked-field warning of an earlier import would carry over.
    m_linkFromFormEntry = linkedFromFormEntry;
    m_linkFromField = linkedFromField;
    m_localizedNumberFormatter = NumberFormatter();
    unsigned style =
        QVConstants::numberStyleFromString(defaults.stringForKey(QStringLiteral("import_number_format")));
    m_localizedNumberFormatter.numberStyle =
        style == QVNumberFormatterNoStyle ? unsigned(QVNumberFormatterDecimalStyle) : style;
    m_localizedNumberFormatter.lenient = true;
    m_importEncryptionKey = encryptionKey;
    m_importFailedRows = 0;
    m_importWarnedLocked = false;

    // Two fallbacks to the first listed encoding: one when no label is stored, one when the label
    // has no iconv name.
    QString encodingLabel = defaults.stringForKey(QStringLiteral("import_file_encoding"));
    const auto encodings = QVConstants::allAvailableEncodings();
    if (encodingLabel.isEmpty() && !encodings.isEmpty())
        encodingLabel = encodings.first().label;
    QString encoding = QVConstants::iconvEncodingNameFromLocalizedStringEncodingName(encodingLabel);
    if (encoding.isEmpty() && !encodings.isEmpty())
        encoding = encodings.first().iconvName;

    // Returning here or for a missing queue posts no notification; a file that exists but cannot
    // be read still ends in QVImportCompleteNotification with an error entry.
    if (!QFileInfo::exists(path))
        return false;
    const auto queue = DataAccessManager::sharedManager().databaseQueue();
    if (!queue)
        return false;

    qint64 rowCount = 0;
    QString readError;
    bool transactionsCommitted = true;
    // The suffix alone picks the reader, in upper or lower case; whatever is not xlsx is parsed as
    // delimited text.
    if (QFileInfo(path).suffix().toLower() == u"xlsx") {
        QVError error;
        const QList<QStringList> rows = SpreadsheetWriter::ReadWorkbook(QUrl::fromLocalFile(path), &error);
        if (error.isSet())
            readError = error.message().isEmpty() ? error.description() : error.message();
        rowCount = rows.size();
        // A spreadsheet is read whole before it is stored, so it runs to its end.
        transactionsCommitted = queue->inTransaction([&](qv::SQLiteDatabase& database, bool*) {
            // Adding 1 makes index 0 row 1, which is the header.
            for (qsizetype i = 0; i < rows.size(); ++i)
                importRowInDatabase(nullptr, i + 1, rows.at(i), database);
        });
    } else {
        const QString delimiter = defaults.stringForKey(QStringLiteral("import_delimiter"));
        transactionsCommitted = queue->inTransaction([&](qv::SQLiteDatabase& database, bool*) {
            CSVParser parser(path, encoding, delimiter);
            const auto me = std::static_pointer_cast<Form>(weak_from_this().lock());
            if (me)
                parser.setDelegate(std::static_pointer_cast<CSVParserDelegate>(me));
            // The connection travels as the parse's object; the caller's frame owns it.
            const std::shared_ptr<void> connection(static_cast<void*>(&database), [](void*) {});
            // If the form is not owned by a shared_ptr there is no delegate to call back, so
            // nothing is parsed and -1 is treated as a read failure.
            rowCount = me ? parser.parseFileWithObject(connection) : -1;
            if (rowCount < 0) {
                readError = parser.lastError().message();
                if (readError.isEmpty())
                    readError = qv::localized("The file %1 cannot be read.")
                                    .arg(QFileInfo(path).fileName());
            }
        });
    }
    if (rowCount < 0)
        rowCount = 0;
    if (!readError.isEmpty())
        qWarning().noquote() << "import into form" << primaryKey() << "could not read" << path
                             << ":" << readError;
    if (!transactionsCommitted)
        qWarning().noquote() << "import into form" << primaryKey() << "was not committed";

    QVObjectStore::sharedQVObjectStore().flushCache();
    const qv::NotificationObject sender(static_cast<const void*>(this));
    qv::NotificationCenter::defaultCenter().post(QVPostImportUpdateNotification, sender,
                                                 {{QStringLiteral("rowNumber"), rowCount}});
    qv::DispatchQueue::main().sync([sender] {
        qv::NotificationCenter::defaultCenter().post(QStringLiteral("ImportOptimizingUpdate"), sender);
    });
    // A transaction of its own after the rows are in, because sort columns and count depend on the
    // complete set. Stale sort columns are logged but do not fail the import; a failed commit
    // does.
    const bool refilled = queue->inTransaction([&](qv::SQLiteDatabase& database, bool*) {
        if (!updateFormEntrySortsInDatabase(database))
            qWarning().noquote() << "import into form" << primaryKey()
                                 << "left its sort columns stale";
        updateFormEntryCountInDatabase(database);
    });
    // ANALYZE refreshes the statistics SQLite's query planner uses, which a large import can leave
    // out of date.
    queue->inDatabase([](qv::SQLiteDatabase& database) {
        database.executeUpdate(QStringLiteral("ANALYZE;"));
    });

    QVariantMap info{{QStringLiteral("rowCount"), rowCount},
                     {QStringLiteral("failedRowCount"), m_importFailedRows}};
    if (!readError.isEmpty())
        info.insert(QStringLiteral("error"), readError);
    qv::DispatchQueue::main().async([sender, info] {
        qv::NotificationCenter::defaultCenter().post(QVImportCompleteNotification, sender, info);
    });
    return readError.isEmpty() && transactionsCommitted && refilled && m_importFailedRows == 0;
}

// The object is the database connection that importFileWithPath handed to the parser; a row
// without it cannot be stored and counts as failed.
void Form::didParseRow(CSVParser* parser, qint64 row, QStringList content,
                       const std::shared_ptr<void>& object)
{
    auto* database = static_cast<qv::SQLiteDatabase*>(object.get());
    if (!database) {
        ++m_importFailedRows;
        return;
    }
    importRowInDatabase(parser, row, std::move(content), *database);
}

// The parser is null for spreadsheet rows. Row 1 builds the header state and other rows store a
// record, so a file without data rows can still add fields.
void Form::importRowInDatabase(CSVParser* parser, qint64 row, QStringList content,
                               qv::SQLiteDatabase& database)
{
    // The parser is asked to stop, but the row in hand is still stored.
    if (m_cancelImport.load() && parser)
        parser->setCancelParse(true);
    auto& defaults = qv::ApplicationDefaults::standardUserDefaults();
    const auto me = std::static_pointer_cast<Form>(weak_from_this().lock());
    // Collects failures within the row, so several failed values count as one failed row.
    bool rowSaved = true;

    if (row == 1) {
        m_importDatePattern = defaults.stringForKey(QStringLiteral("import_date_format"));
        m_importTimePattern = defaults.stringForKey(QStringLiteral("import_time_format"));
        static const QStringList completePatterns = {QStringLiteral("yyyy-MM-dd'T'HH:mm:ssZ"),
                                                     QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"),
                                                     QStringLiteral("yyyy-MM-dd HH:mm:ss Z")};
        // A date pattern that already contains the time is used alone. Otherwise the date and time
        // patterns are joined: "yyyy-MM-dd" and "HH:mm" give "yyyy-MM-dd HH:mm".
        m_importDateTimePattern =
            completePatterns.contains(m_importDatePattern)
                ? m_importDatePattern
                : QStringLiteral("%1 %2").arg(m_importDatePattern, m_importTimePattern);

        // Headers "Name", "", "" become "Name", "Untitled 1", "Untitled 2" before translation, so
        // a blank column still gets a field.
        qint64 untitled = 0;
        for (QString& cell : content) {
            if (cell.trimmed().isEmpty())
                cell = qv::localized("Untitled %1").arg(++untitled);
        }
        m_importHeaderRow = content;
        // One entry per header cell, null for columns without a field: the index is the column
        // number, so each path through the loop must append exactly once.
        m_importHeaderFields.clear();
        // Must come before the first insert. Inserting into an unread list would make it look
        // loaded, and the name lookup would then miss the stored fields.
        fieldsInDatabase(database);
        qint64 namedColumns = 0;
        for (const QString& cell : std::as_const(m_importHeaderRow)) {
            const auto [rawName, headerType] = importHeaderNameAndType(cell);
            // The blank name is kept untrimmed, because fieldWithName finds nothing for an empty
            // name.
            const QString name = rawName == u" " ? rawName : rawName.trimmed();
            if (importIsSpecialColumn(name.trimmed()) || importIsLocationPart(headerType)) {
                m_importHeaderFields.append(nullptr);
                continue;
            }
            // An existing field is matched by name without regard to case and keeps its type,
            // whatever the header says. A second column of the same name finds the field made for
            // the first.
            std::shared_ptr<Field> field = fieldWithName(name);
            if (!field) {
                field = std::make_shared<Field>();
                field->setDatabase(&database);
                // The type in the header wins if it is a known key, then the type held for the
                // name in m_fieldNameTypeMap, then text: "Price <number>" makes a number field if
                // that key is known.
                QString type = QStringLiteral("text");
                if (::Field::orderedFieldTypeKeys().contains(headerType))
                    type = headerType;
                else if (m_fieldNameTypeMap.contains(name))
                    type = m_fieldNameTypeMap.value(name);
                field->setType(type);
                field->setName(name);
                field->setFormId(primaryKey());
                field->setForm(me);
                insertObjectInFieldsAtIndex(field, fields().size());
                field->setSortOrder(namedColumns);
                if (!field->saveChangesInDatabase(database)) {
                    qWarning().noquote() << "import into form" << primaryKey()
                                         << "could not add the field" << name << ":"
                                         << database.lastErrorMessage();
                    removeObjectFromFieldsAtIndex(fields().indexOf(field));
                    m_importHeaderFields.append(nullptr);
                    rowSaved = false;
                    continue;
                }
                // A form with no first sort field gets the first field that the import manages to
                // save.
                if (!sortField1())
                    setSortField1(field);
            }
            m_importHeaderFields.append(field);
            ++namedColumns;
        }
    } else {
        const QStringList columnNames = [this] {
            QStringList names;
            for (const QString& cell : std::as_const(m_importHeaderRow))
                names.append(importColumnName(cell));
            return names;
        }();
        const qsizetype recordColumn = columnNames.indexOf(kImportRecordKeyColumn);
        const qsizetype parentRecordColumn = columnNames.indexOf(kImportParentRecordColumn);
        const qsizetype parentFieldColumn = columnNames.indexOf(kImportParentFieldColumn);

        const QString parentRecordKey = importCell(content, parentRecordColumn);
        const QString parentFieldKey = importCell(content, parentFieldColumn);
        std::shared_ptr<Field> parentField;
        if (!parentFieldKey.isEmpty())
            parentField = std::dynamic_pointer_cast<Field>(
                DBUtils::objectWithPrimaryKey(parentFieldKey, QStringLiteral("Field"), database));

        // The link keys a new record (and its new values) carries.
        const QString linkRecordKey = parentRecordColumn >= 0
                                          ? parentRecordKey
                                          : (m_linkFromFormEntry ? m_linkFromFormEntry->primaryKey()
                                                                 : QString());
        // When the file has the parent column, its cell decides even if it is empty; the record
        // and field given to importFileWithPath are used only when the column is absent.
        const QString linkFieldKey =
            parentFieldColumn >= 0 ? parentFieldKey
                                   : (m_linkFromField ? m_linkFromField->primaryKey() : QString());
        // Missing links are stored as null, not as an empty string.
        const auto nullIfEmpty = [](const QString& key) {
            return key.isEmpty() ? QVariant() : QVariant(key);
        };

        // Keys from the file are only ever bound as arguments, never written into statements.
        const QString recordKey = importCell(content, recordColumn);
        std::shared_ptr<FormEntry> record;
        if (!recordKey.isEmpty())
            record = std::dynamic_pointer_cast<FormEntry>(
                DBUtils::objectWithPrimaryKey(recordKey, QStringLiteral("FormEntry"), database));
        // A known key updates that record and leaves its link keys alone. An unknown key creates a
        // record under that key, and an empty cell creates a record without setting a key here.
        const bool updating = record != nullptr;
        if (record) {
            record->setForm(me);
        } else {
            record = std::make_shared<FormEntry>();
            record->setDatabase(&database);
            record->setFormId(primaryKey());
            record->setForm(me);
            if (!recordKey.isEmpty())
                record->setPrimaryKey(recordKey);
            record->setValue(QStringLiteral("linkFromFormEntryId"), nullIfEmpty(linkRecordKey));
            record->setValue(QStringLiteral("linkFromFieldId"), nullIfEmpty(linkFieldKey));
            record->setIsImporting(true);
            // The record is saved before its values, which refer to it by key. Without it the row
            // cannot go on, so the failure is counted here and the row is left.
            if (!record->saveChangesInDatabase(database)) {
                qWarning().noquote() << "import into form" << primaryKey() << "could not save row"
                                     << row << ":" << database.lastErrorMessage();
                ++m_importFailedRows;
                return;
            }
        }
        record->setIsImporting(true);

        for (qsizetype i = 0; i < content.size(); ++i) {
            // Cells beyond the header have no column to belong to. The size test must stand before
            // columnNames.at(i), which has one entry per header cell.
            if (i == recordColumn || i >= m_importHeaderRow.size() ||
                importIsSpecialColumn(columnNames.at(i)))
                continue;
            const auto field = m_importHeaderFields.value(i);
            if (!field)
                continue;
            const QString type = field->type();
            const QString cell = content.at(i);
            // Created and modified stamps get no FieldValue. A date_created cell sets the record's
            // own date further down, and a date_modified cell is ignored.
            const bool stamp = type == u"date_created" || type == u"date_modified";
            std::shared_ptr<FieldValue> fieldValue;
            bool isNewValue = false;
            if (!stamp) {
                // A record made for this row has no values to find, so the lookup is spared; a
                // value found is reused instead of adding a second one.
                if (updating)
                    fieldValue = record->fieldValueFor(field, database);
                if (!fieldValue) {
                    isNewValue = true;
                    fieldValue = std::make_shared<FieldValue>();
                    fieldValue->setWasInserted(true);
                    fieldValue->setDatabase(&database);
                    fieldValue->setField(field);
                    fieldValue->setFieldId(field->primaryKey());
                    fieldValue->setFormId(primaryKey());
                    fieldValue->setForm(me);
                }
                fieldValue->setIsImporting(true);
            }
            const QString attribute =
                ::Field::attributeNameForType(type, int(field->formulaReturnType()));
            // A null cell leaves the content of an existing value as it is.
            if (fieldValue && !cell.isNull() && !attribute.isEmpty()) {
                // A locked field's values are only ever stored encrypted: without a key the
                // cell is left out rather than written in clear.
                const bool locked = field->isLocked();
                const bool refused = locked && m_importEncryptionKey.isEmpty();
                if (refused && !m_importWarnedLocked) {
                    m_importWarnedLocked = true;
                    qWarning().noquote() << "import into form" << primaryKey()
                                         << "leaves locked fields empty: no key was given";
                }
                const auto storeText = [&](const QString& text, const QString& name) {
                    if (refused)
                        return;
                    if (locked)
                        fieldValue->setEncryptedValue(text, name, m_importEncryptionKey);
                    else
                        fieldValue->setValue(name, text);
                };
                if (type == u"contact") {
                    storeText(cell, QStringLiteral("textValue"));
                } else if (type == u"date") {
                    // Text that does not fit the pattern leaves the date untouched and is not
                    // counted as a failure; the time and date_time branches work the same way.
                    const QDateTime date = DateUtilities::dateFromString(cell, m_importDatePattern);
                    if (date.isValid())
                        fieldValue->setDateValue(date);
                } else if (type == u"photo") {
                    fieldValue->setTextValue(cell.trimmed());
                } else if (type == u"time") {
                    const QDateTime time = DateUtilities::timeFromString(cell, m_importTimePattern);
                    if (time.isValid())
                        fieldValue->setDateValue(time);
                } else if (type == u"date_time") {
                    const QDateTime date =
                        DateUtilities::dateTimeFromString(cell, m_importDateTimePattern);
                    if (date.isValid())
                        fieldValue->setDateValue(date);
                } else if (type == u"check_mark") {
                    // Whatever is not in the list of yes values stores false.
                    fieldValue->setBooleanValue(
                        QVConstants::validCheckMarkYesValues().contains(cell.toLower()));
                } else if (type == u"file") {
                    // Stored as the previous version stored it; the path is confined to the
                    // documents folder wherever it is used.
                    if (cell.isEmpty())
                        fieldValue->setTextValue(QString());
                    else
                        fieldValue->setTextValue(QStringLiteral("/Share") +
                                                 (cell.startsWith(u'/') ? cell : u'/' + cell));
                } else if (type == u"location") {
                    // "Main St 5 [52.1,13.4]" gives the text "Main St 5 " and the location
                    // "52.1,13.4". If the closing bracket is missing, the location runs to the end
                    // of the cell.
                    const qsizetype open = cell.indexOf(u'[');
                    if (open < 0) {
                        fieldValue->setTextValue(cell);
                    } else {
                        fieldValue->setTextValue(cell.left(open));
                        const qsizetype close = cell.indexOf(u']', open + 1);
                        fieldValue->setLocationValue(
                            cell.mid(open + 1, close < 0 ? -1 : close - open - 1));
                    }
                } else if (attribute == u"textValue") {
                    storeText(cell, attribute);
                } else if (attribute == u"numberValue") {
                    if (const unsigned style = field->numberStyle(); style != QVNumberFormatterNoStyle)
                        m_localizedNumberFormatter.numberStyle = style;
                    m_localizedNumberFormatter.lenient = true;
                    // The parsed number is stored in plain form, so the file's separators do not
                    // reach the database. A cell that is no number stores nothing and is not
                    // counted as a failure.
                    if (const auto number = m_localizedNumberFormatter.numberFromString(cell)) {
                        if (locked)
                            storeText(importPlainNumber(*number), attribute);
                        else
                            fieldValue->setNumberValue(importPlainNumber(*number));
                    }
                } else {
                    fieldValue->setValue(attribute, cell);
                }
            }
            // The value is saved even when its cell could not be read, then without new content.
            if (fieldValue) {
                fieldValue->setValue(QStringLiteral("fieldType"), type);
                // An existing value already belongs to its record and keeps its links.
                if (isNewValue) {
                    fieldValue->setFormEntryId(record->primaryKey());
                    fieldValue->setValue(QStringLiteral("linkFromFormEntryId"),
                                         nullIfEmpty(linkRecordKey));
                    fieldValue->setValue(QStringLiteral("linkFromFieldId"), nullIfEmpty(linkFieldKey));
                }
                if (!fieldValue->saveChangesInDatabase(database)) {
                    qWarning().noquote() << "import into form" << primaryKey()
                                         << "could not save a value of row" << row << ":"
                                         << database.lastErrorMessage();
                    rowSaved = false;
                }
            } else if (type == u"date_created") {
                const QDateTime created =
                    DateUtilities::dateTimeFromString(cell, m_importDateTimePattern);
                // A new record was saved before this cell was read, so its date needs a second
                // save.
                if (created.isValid()) {
                    record->setDateCreated(created);
                    if (!record->saveChangesInDatabase(database))
                        rowSaved = false;
                }
            }
        }

        // A row whose parent cells are empty links to nothing: no link row is written.
        if (parentRecordColumn >= 0 && parentFieldColumn >= 0 && !parentRecordKey.isEmpty() &&
            !parentFieldKey.isEmpty() && !(parentField && parentField->linkToFormType() == u"toMany")) {
            // Reached when both parent cells are filled and the parent field does not link toMany;
            // a parent field that was not found counts as not toMany. The time is in seconds since
            // 1970, 1500 ms becoming 1.5, the unit the deletion marks use too.
            if (!database.executeUpdate(
                    QStringLiteral("INSERT or replace INTO x_field_form_entry (link_from_field_id, "
                                   "link_from_form_entry_id, link_from_form_id, form_entry_id, "
                                   "date_modified) VALUES (?, ?, ?, ?, ?);"),
                    {parentFieldKey, parentRecordKey, primaryKey(), record->primaryKey(),
                     double(QDateTime::currentMSecsSinceEpoch()) / 1000.0})) {
                qWarning().noquote() << "import into form" << primaryKey()
                                     << "could not link row" << row << ":"
                                     << database.lastErrorMessage();
                rowSaved = false;
            }
        }
    }

    if (!rowSaved)
        ++m_importFailedRows;
    qv::NotificationCenter::defaultCenter().post(QVPostImportUpdateNotification,
                                                 static_cast<const void*>(this),
                                                 {{QStringLiteral("rowNumber"), row}});
    // With 50 rows per batch the first one is the header and 49 records. commitAndBegin opens the
    // next transaction at once, so inTransaction in importFileWithPath still has one to close;
    // rows committed so far can no longer be rolled back.
    if (row % kImportRowsPerCommit == 0) {
        if (!database.commitAndBegin()) {
            qWarning().noquote() << "import into form" << primaryKey()
                                 << "could not commit after row" << row << ":"
                                 << database.lastErrorMessage();
            ++m_importFailedRows;
        }
        QVObjectStore::sharedQVObjectStore().flushCache();
    }
}

} // namespace legacy

#include "QVFormImport.h"

#include "CSVParser.h"
#include "QVFormExport.h"
#include "QVFormatsNotifications.h"
#include "SpreadsheetWriter.h"
#include "foundation/DispatchQueue.h"
#include "foundation/NotificationCenter.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVLinkRecord.h"
#include "utilities/DateUtilities.h"
#include "utilities/FileEntryAttributes.h"
#include "utilities/NumberFormatter.h"
#include "utilities/NumberFormatting.h"
#include "utilities/QVConstants.h"
#include "utilities/QVUserDefaults.h"
#include "utilities/StringExtensions.h"
#include "utilities/Utilities.h"
#include "utilities/ValueTransformer.h"

#include "docstore/AttachmentLimits.h"
#include "docstore/Database.h"
#include "docstore/model/ModelFactory.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>

#include <atomic>
#include <utility>

namespace {

const QString kErrorDomainFormImport = QStringLiteral("QVFormImport");
const QString kRecordID = QStringLiteral("form_record_id");
const QString kParentFormID = QStringLiteral("parent_form_id");
const QString kParentFieldID = QStringLiteral("parent_field_id");
const QString kParentRecordID = QStringLiteral("parent_record_id");
constexpr qint64 kRowsPerSave = 1000;

// What one import keeps between rows besides the form's own import state.
struct Session
{
    QList<std::shared_ptr<QVField>> headerFields; // null: the column feeds no field
    // Each column's field type and value attribute, read once for the whole file.
    QStringList headerTypes;
    QStringList headerAttributes;
    qsizetype recordColumn = -1;
    qsizetype parentFieldColumn = -1;
    qsizetype parentRecordColumn = -1;
    QSet<QString> linksMade; // "parent|field|record" made by this import
    // The date pattern reads the start of a day already (see readsWholeDays).
    bool datesAreWholeDays = false;
    // The rows come from an XLSX workbook.
    bool workbook = false;
    QVError firstError;
    bool failed = false;
    qint64 recordCount = 0; // rows that became or updated a record
    // Values the reader could not keep whole, refused rather than stored cut: the first few
    // as "Row n, field "name"", and how many there were.
    QStringList refusedValues;
    qint64 refusedValueCount = 0;
    // Dates, times and numbers whose text could not be read (the field was left without a
    // value): the first few as "Row n, field "name": "text"", and how many there were.
    QStringList unreadValues;
    qint64 unreadValueCount = 0;
    // Photos and files larger than the store can keep, refused before they were read: the
    // first few as "Row n, field "name": file", and how many there were.
    QStringList refusedFiles;
    qint64 refusedFileCount = 0;
};

constexpr qsizetype kRefusedValuesListed = 20;

// `text`, then the first few of what it is about, one to a line, and how many more there were.
QString withListed(QString text, const QStringList& listed, qint64 count)
{
    text += u'\n' + listed.join(u'\n');
    if (count > listed.size())
        text += u'\n' + QCoreApplication::translate("QVFormImport", "and %L1 more.")
                             .arg(count - listed.size());
    return text;
}

// `paragraph` after what `text` holds, a blank line between.
void appendParagraph(QString& text, const QString& paragraph)
{
    text = text.isEmpty() ? paragraph : text + QStringLiteral("\n\n") + paragraph;
}

thread_local QHash<const QVForm*, Session> t_sessions;
// The read snapshot the running import's record look-ups share between two batch saves (a
// save ends it; the import takes a fresh one after each).
thread_local docstore::SQLiteConnection::ReadPass* t_importReadPass = nullptr;

QString trimmedSpacesAndTabs(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (start < end && blank(text.at(start)))
        ++start;
    while (end > start && blank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

QString cell(const QStringList& row, qsizetype column)
{
    return column >= 0 && column < row.size() ? row.at(column) : QString();
}

QString setting(const std::shared_ptr<QVUserDefaults>& defaults, const QString& key)
{
    return defaults ? defaults->objectForKey(key).toString() : QString();
}

// Whether every date `pattern` reads is already the start of its day, so that trimming it to
// the day changes nothing: a pattern of calendar-date fields only, with no time of day and no
// zone. Styles ("Short", "Long"), "Excel" serials and anything unusual answer false.
bool readsWholeDays(const QString& pattern)
{
    static const QString dateLetters = QStringLiteral("GyYuUrQqMLwWdDFgEec");
    if (pattern.isEmpty() || pattern == u"Excel")
        return false;
    bool quoted = false;
    for (const QChar c : pattern) {
        if (c == u'\'') {
            quoted = !quoted;
        } else if (!quoted && ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')) &&
                   !dateLetters.contains(c)) {
            return false;
        }
    }
    return true;
}

void noteFailure(Session& session, const QVError& error)
{
    if (session.failed)
        return;
    session.failed = true;
    session.firstError = error;
}

bool saveAll(const std::shared_ptr<QVForm>& form, Session& session)
{
    QVError error;
    if (QVBaseModel::saveAllModelsInDatabase(form->database(), &error))
        return true;
    noteFailure(session, error);
    return false;
}

// The stored record a parent cell names, or null: only an existing record with a form.
std::shared_ptr<QVFormEntry> parentRecordForID(docstore::ModelFactory& factory, const QString& id)
{
    if (id.isEmpty())
        return nullptr;
    auto record = QVFormEntry::recordForDocumentID(factory, id);
    if (!record || record->isNew() || !record->form())
        return nullptr;
    return record;
}

// A field of the parent record's form, or null.
std::shared_ptr<QVField> parentFieldForID(const std::shared_ptr<QVFormEntry>& parent,
                                          const QString& id)
{
    if (!parent || id.isEmpty())
        return nullptr;
    auto field = parent->form()->fieldWithId(id);
    if (!field || field->isNew())
        return nullptr;
    return field;
}

// "rec-" followed by the cell's id without hyphens; spaces and tabs around are ignored.
QString normalizedRecordID(const QString& text)
{
    QString id = trimmedSpacesAndTabs(text);
    if (id.startsWith(QStringLiteral("rec-")))
        id = id.mid(4);
    id.remove(QLatin1Char('-'));
    return id.isEmpty() ? QString() : QStringLiteral("rec-") + id;
}

std::shared_ptr<ValueTransformer> durationTransformer(const std::shared_ptr<QVForm>& form,
                                                      const QString& format)
{
    struct Entry
    {
        const char* format;
        const char* name;
        std::shared_ptr<ValueTransformer> (QVForm::*getter)() const;
    };
    static const Entry entries[] = {
        {"hh:mm", "NumberToHHMMTransformer", &QVForm::hhmmTransformer},
        {"hh:mm:ss", "NumberToHHMMSSTransformer", &QVForm::hhmmssTransformer},
        {"mm:ss", "NumberToMMSSTransformer", &QVForm::mmssTransformer},
        {"hour-min", "NumberToHrsMinsTransformer", &QVForm::hrsMinsTransformer},
        {"hour-min-sec", "NumberToHrsMinsSecsTransformer", &QVForm::hrsMinsSecsTransformer},
        {"yy-mm-dd", "NumberToYYMMDDTransformer", &QVForm::yymmddTransformer},
        {"bytes", "BytesToStringTransformer", &QVForm::bytesTransformer},
    };
    for (const auto& entry : entries) {
        if (format != QLatin1String(entry.format))
            continue;
        // A form made in this session has not looked its transformers up yet.
        if (auto transformer = ((*form).*entry.getter)())
            return transformer;
        return ValueTransformer::valueTransformerForName(QLatin1String(entry.name));
    }
    return nullptr;
}

QVariant numberValue(const std::shared_ptr<QVForm>& form, const std::shared_ptr<QVField>& field,
                     const QString& text, bool workbook)
{
    const QString type = field->fieldType();
    if (type == u"number" || type == u"calc") {
        if (auto transformer = durationTransformer(form, field->numberFormatter()))
            return transformer->reverseTransformedValue(text);
    }
    if (field->autoIncrement() && field->incrementAmount() != 0 && text.trimmed().isEmpty()) {
        const double next = field->defaultValue().toDouble() + field->incrementAmount();
        field->setDefaultValue(QString::number(next, 'g', 17));
        return next;
    }
    // The plain form the export writes by default ("2.5", "-1e+20", "123456.789") reads the
    // same in every locale. Only one to three leading digits, a dot and exactly three more
    // may be a grouping separator ("1.234" in German), which the locale's reading below
    // settles; grouped text never has more than three digits before its first separator.
    // A workbook's number cells hold their value in the plain form whatever the locale, so
    // there the dot is always the decimal point.
    static const QRegularExpression plain(QStringLiteral(
        "^[-+]?(?![1-9]\\d{0,2}\\.\\d{3}$)(\\d+(\\.\\d*)?|\\.\\d+)([eE][-+]?\\d+)?$"));
    static const QRegularExpression workbookPlain(
        QStringLiteral("^[-+]?(\\d+(\\.\\d*)?|\\.\\d+)([eE][-+]?\\d+)?$"));
    const QString trimmed = text.trimmed();
    if ((workbook ? workbookPlain : plain).match(trimmed).hasMatch()) {
        bool ok = false;
        const double number = trimmed.toDouble(&ok);
        if (ok)
            return number;
    }
    // The field's own style first ("$1,234.50" for a currency field), then decimal text with
    // grouping in the user's locale.
    NumberFormatter reader;
    reader.lenient = true;
    for (const unsigned style : {field->numberStyle(), unsigned(QVNumberFormatterDecimalStyle)}) {
        if (style == QVNumberFormatterNoStyle)
            continue;
        reader.numberStyle = style;
        if (const auto number = reader.numberFromString(text.trimmed()))
            return *number;
    }
    return QVariant();
}

QStringList mediaNames(const QString& text)
{
    QStringList names;
    for (const QString& part : text.split(QLatin1Char(';'))) {
        const QString name = part.trimmed();
        if (!name.isEmpty())
            names.append(name);
    }
    return names;
}

// A file larger than the store can keep: listed for the user, its entry left out.
void noteRefusedFile(Session& session, qint64 row, const std::shared_ptr<QVField>& field,
                     const QString& name)
{
    if (session.refusedFiles.size() < kRefusedValuesListed)
        session.refusedFiles.append(
            QCoreApplication::translate("QVFormImport", "Row %L1, field \u201C%2\u201D: %3")
                .arg(row)
                .arg(field->name(), StringExtensions::shortenedForMessage(name, 60)));
    ++session.refusedFileCount;
}

// Copies the named files of `folder` into the record as attachments. Names that are not plain
// names inside the folder, and files that are missing, are skipped; files too large to store
// are listed in the session and skipped.
QVariantList mediaEntries(const std::shared_ptr<QVFormEntry>& record, const QString& text,
                          const QUrl& folderURL, bool photos, Session& session, qint64 row,
                          const std::shared_ptr<QVField>& field)
{
    QVariantList entries;
    if (!folderURL.isValid() || !folderURL.isLocalFile())
        return entries;
    const QString folder = folderURL.toLocalFile();
    for (const QString& name : mediaNames(text)) {
        const QString path = QVFormEntryExport::confinedMediaPath(folder, name);
        if (path.isEmpty())
            continue;
        const QFileInfo info(path);
        if (!info.isFile())
            continue;
        const QUrl url = QUrl::fromLocalFile(path);
        const QString mimeType = Utilities::mimeTypeForFileURL(url);
        QVError error;
        if (!record->setAttachmentFromFile(name, mimeType, path, &error)) {
            if (error.code() == docstore::kAttachmentTooLarge)
                noteRefusedFile(session, row, field, name);
            else
                noteFailure(session, error);
            continue;
        }
        QVariantMap entry{{QStringLiteral("filename"), name},
                          {QStringLiteral("mimetype"), mimeType}};
        if (photos) {
            const QSize size = Utilities::sizeOfImageAtURL(url);
            entry.insert(QStringLiteral("dimensions"),
                         QStringLiteral("{%1, %2}").arg(size.width()).arg(size.height()));
        } else {
            insertFileEntryAttributes(entry, info);
        }
        entry.insert(QStringLiteral("digest"), record->attachmentDigest(name));
        entries.append(entry);
    }
    return entries;
}

bool isSerialPattern(const QString& pattern)
{
    return pattern == u"Excel" || pattern.startsWith(QStringLiteral("Excel "));
}

// Serial day numbers, in delimited text as in a workbook, count as spreadsheet programs count
// them, a 29 February 1900 that never was included. A date before 1900, which has no serial,
// is in the file as ISO 8601 text; read as a serial its year would count as days ("1850-06-01"
// as day 1850, in 1905), so it is read as the date it names.
//
// A workbook keeps a date cell as its serial whatever the cell shows, so a plain number that
// the chosen pattern cannot read is the serial there: dropping it lost every date of a sheet
// that a spreadsheet program saved.
QDateTime dateOfCell(const QString& text, const QString& pattern, bool withTime, bool workbook)
{
    if (isSerialPattern(pattern)) {
        const QString trimmed = text.trimmed();
        QDateTime date = QDateTime::fromString(trimmed, Qt::ISODateWithMs);
        if (!date.isValid())
            date = QDateTime::fromString(trimmed, Qt::ISODate);
        return date.isValid() ? date : DateUtilities::dateFromSpreadsheetSerial(text);
    }
    const QDateTime date = withTime ? DateUtilities::dateTimeFromString(text, pattern)
                                    : DateUtilities::dateFromString(text, pattern);
    if (date.isValid() || !workbook)
        return date;
    bool isNumber = false;
    text.trimmed().toDouble(&isNumber);
    return isNumber ? DateUtilities::dateFromSpreadsheetSerial(text) : QDateTime();
}

// The time of a cell: by the time pattern, or, for a plain number such as a workbook holds,
// as a serial day number whose fraction is the time of day.
QDateTime timeOfCell(const QString& text, const QString& pattern)
{
    const QDateTime time = DateUtilities::timeFromString(text, pattern);
    if (time.isValid())
        return time;
    bool isNumber = false;
    const double serial = text.trimmed().toDouble(&isNumber);
    return isNumber ? DateUtilities::dateFromExcelSerialDate(serial) : QDateTime();
}

// A text that was there but read as no date or number: the user is told which.
void noteUnread(Session& session, qint64 row, const std::shared_ptr<QVField>& field,
                const QString& text)
{
    if (text.trimmed().isEmpty())
        return;
    if (session.unreadValues.size() < kRefusedValuesListed)
        session.unreadValues.append(
            QCoreApplication::translate("QVFormImport",
                                        "Row %L1, field \u201C%2\u201D: \u201C%3\u201D")
                .arg(row)
                .arg(field->name(), StringExtensions::shortenedForMessage(text.trimmed(), 60)));
    ++session.unreadValueCount;
}

void setCell(const std::shared_ptr<QVForm>& form, const std::shared_ptr<QVFormEntry>& record,
             const std::shared_ptr<QVField>& field, const QString& type, const QString& attribute,
             const QString& text, const QVariantMap& fileDictionary, Session& session, qint64 row)
{
    if (type == u"date_created") {
        const QDateTime date = dateOfCell(text, form->importDateTimePattern(), true, session.workbook);
        if (date.isValid())
            record->setDateCreated(date);
        else
            noteUnread(session, row, field, text);
        return;
    }
    if (attribute.isEmpty())
        return;

    if (type == u"contact") {
        record->setValue(text, field);
    } else if (type == u"date") {
        const QDateTime date = dateOfCell(text, form->importDatePattern(), false, session.workbook);
        if (date.isValid())
            record->setValue(session.datesAreWholeDays ? date : DateUtilities::dateOnlyFromDate(date),
                             field);
        else
            noteUnread(session, row, field, text);
    } else if (type == u"photo") {
        const QVariantList photos = mediaEntries(
            record, text, fileDictionary.value(QStringLiteral("photosFolderURL")).toUrl(), true,
            session, row, field);
        if (!photos.isEmpty())
            record->setValue(photos, field);
    } else if (type == u"time") {
        const QDateTime time = timeOfCell(text, form->importTimePattern());
        if (time.isValid())
            record->setValue(DateUtilities::exactTimeOnlyFromDate(time), field);
        else
            noteUnread(session, row, field, text);
    } else if (type == u"date_time") {
        const QDateTime date = dateOfCell(text, form->importDateTimePattern(), true, session.workbook);
        if (date.isValid())
            record->setValue(date, field);
        else
            noteUnread(session, row, field, text);
    } else if (type == u"check_mark") {
        record->setValue(
            QVConstants::validCheckMarkYesValues().contains(text.trimmed().toLower()), field);
    } else if (type == u"file") {
        record->setValue(
            mediaEntries(record, text,
                         fileDictionary.value(QStringLiteral("attachmentsFolderURL")).toUrl(),
                         false, session, row, field),
            field);
    } else if (type == u"location") {
        record->setValue(QVFormImport::locationFromText(text), field);
    } else if (attribute == u"numberValue") {
        // A text that reads as no number removes the value.
        const QVariant number = numberValue(form, field, text, session.workbook);
        if (!number.isValid() || number.isNull())
            noteUnread(session, row, field, text);
        record->setValue(number, field);
    } else {
        record->setValue(text, field);
    }
}

void readHeader(const std::shared_ptr<QVForm>& form, const QStringList& content, Session& session)
{
    const auto defaults = form->documentDefaults();
    const QString datePattern = setting(defaults, QStringLiteral("import_date_format"));
    const QString timePattern = setting(defaults, QStringLiteral("import_time_format"));
    form->setImportDatePattern(datePattern);
    form->setImportTimePattern(timePattern);
    form->setImportDateTimePattern(DateUtilities::dateTimeKey(datePattern, timePattern));
    const bool addMissing = defaults && defaults->boolForKey(QStringLiteral("add_missing_fields"));

    QStringList header = content;
    int untitled = 0;
    for (QString& text : header) {
        if (trimmedSpacesAndTabs(text).trimmed().isEmpty())
            text = QCoreApplication::translate("QVFormImport", "Untitled %1").arg(++untitled);
    }
    form->setImportHeaderRow(header);
    form->setImportHeaderColumnsCount(header.size());

    static const QSet<QString> special = {kRecordID, kParentFormID, kParentFieldID,
                                          kParentRecordID};
    static const QSet<QString> locationColumns = {QStringLiteral("location_address"),
                                                  QStringLiteral("location_latitude"),
                                                  QStringLiteral("location_longitude")};
    const QStringList typeKeys = QVField::orderedFieldTypeKeys();
    const QVariantMap nameTypes = form->fieldNameTypeMap();
    // The form's fields by name, case ignored, the first of a name winning as in
    // fieldWithName: a search of the list per column made a wide file quadratic.
    QHash<QString, std::shared_ptr<QVField>> fieldsByName;
    for (const auto& existing : form->fields()) {
        const QString key = existing->name().toLower();
        if (!fieldsByName.contains(key))
            fieldsByName.insert(key, existing);
    }
    session = Session();
    QVariantList headerFieldIDs;
    int sortCounter = 0;
    for (qsizetype column = 0; column < header.size(); ++column) {
        const QString text = trimmedSpacesAndTabs(header.at(column));
        std::shared_ptr<QVField> field;
        if (!text.isEmpty() && !special.contains(text)) {
            const qsizetype open = text.indexOf(QLatin1Char('<'));
            QString name = open < 0 ? text : text.left(open);
            QString tag;
            if (open >= 0) {
                const qsizetype close = text.indexOf(QLatin1Char('>'), open + 1);
                tag = close < 0 ? text.mid(open + 1) : text.mid(open + 1, close - open - 1);
            }
            if (name.isEmpty())
                name = QStringLiteral(" ");
            if (!locationColumns.contains(tag)) {
                field = fieldsByName.value(name.toLower());
                if (!field && addMissing) {
                    QVError error;
                    field = form->factory()->newModel<QVField>(&error);
                    if (field) {
                        QString type = typeKeys.contains(tag) ? tag : nameTypes.value(name).toString();
                        if (!typeKeys.contains(type))
                            type = QStringLiteral("text");
                        field->setType(QStringLiteral("QVField"));
                        field->setFieldType(type);
                        field->setName(name);
                        field->setForm(form);
                        field->setDocumentDefaults(defaults);
                        field->setSortOrder(sortCounter);
                        form->addField(field);
                        if (!fieldsByName.contains(name.toLower()))
                            fieldsByName.insert(name.toLower(), field);
                        if (!form->sortField1())
                            form->setToOne(QStringLiteral("sortField1"), field);
                    } else {
                        noteFailure(session, error);
                    }
                }
                ++sortCounter;
            }
        }
        session.headerFields.append(field);
        session.headerTypes.append(field ? field->fieldType() : QString());
        session.headerAttributes.append(field ? field->attributeNameForType() : QString());
        headerFieldIDs.append(field ? field->documentID() : QString());
    }
    form->setImportHeaderFields(headerFieldIDs);
    session.datesAreWholeDays = readsWholeDays(datePattern);
    session.recordColumn = header.indexOf(kRecordID);
    session.parentFieldColumn = header.indexOf(kParentFieldID);
    session.parentRecordColumn = header.indexOf(kParentRecordID);
}

std::shared_ptr<QVFormEntry> recordForRow(const std::shared_ptr<QVForm>& form,
                                          const QStringList& content, const Session& session,
                                          const std::shared_ptr<QVFormEntry>& parent,
                                          const std::shared_ptr<QVField>& parentField)
{
    auto& factory = *form->factory();
    const auto linkFrom = session.parentRecordColumn >= 0 ? parent : form->linkFromFormEntry();
    const auto linkField = session.parentFieldColumn >= 0 ? parentField : form->linkFromField();
    auto makeRecordOfForm = [&](const std::shared_ptr<QVFormEntry>& record) {
        record->setType(form->documentID());
        record->setForm(form);
        // A new record has no links to clear.
        if (linkFrom || !record->isNew())
            record->setLinkFromFormEntry(linkFrom);
        if (linkField || !record->isNew())
            record->setLinkFromField(linkField);
    };

    if (session.recordColumn >= 0) {
        const QString id = normalizedRecordID(cell(content, session.recordColumn));
        if (!id.isEmpty()) {
            if (auto existing = QVFormEntry::recordForDocumentID(factory, id);
                existing && !existing->isNew()) {
                const auto owner = existing->form();
                if (owner && owner->documentID() == form->documentID())
                    return existing;
                if (!owner) {
                    makeRecordOfForm(existing);
                    return existing;
                }
            }
        }
    }
    QVError error;
    auto record = factory.newModel<QVFormEntry>(&error);
    if (!record)
        return nullptr;
    makeRecordOfForm(record);
    record->setDateCreated(QDateTime::currentDateTimeUtc());
    return record;
}

QString linkKey(const std::shared_ptr<QVFormEntry>& parent, const std::shared_ptr<QVField>& field,
               const std::shared_ptr<QVFormEntry>& record)
{
    return QStringLiteral("%1|%2|%3").arg(parent->documentID(), field->documentID(),
                                          record->documentID());
}

// Joins the parent to the record through the field unless such a link exists already; the link
// made, if one was.
std::shared_ptr<QVLinkRecord> linkToParent(const std::shared_ptr<QVFormEntry>& parent,
                                           const std::shared_ptr<QVField>& field,
                                           const std::shared_ptr<QVFormEntry>& record,
                                           Session& session)
{
    const QString key = linkKey(parent, field, record);
    if (session.linksMade.contains(key))
        return nullptr;
    if (!record->isNew()) {
        if (const auto links = parent->linksForField(field)) {
            for (const auto& link : *links)
                if (link && link->recordID() == record->documentID()) {
                    session.linksMade.insert(key);
                    return nullptr;
                }
        }
    }
    QVError error;
    auto link = QVLinkRecord::create(*parent->factory(), parent->form(), field, parent, record, &error);
    if (link)
        session.linksMade.insert(key);
    else
        noteFailure(session, error);
    return link;
}

void readRecord(const std::shared_ptr<QVForm>& form, qint64 row, const QStringList& content,
                const QList<qsizetype>& oversizedColumns, const QVariantMap& fileDictionary,
                Session& session)
{
    auto& factory = *form->factory();
    std::shared_ptr<QVFormEntry> parent;
    std::shared_ptr<QVField> parentField;
    if (session.parentRecordColumn >= 0)
        parent = parentRecordForID(factory,
                                   trimmedSpacesAndTabs(cell(content, session.parentRecordColumn)));
    if (session.parentFieldColumn >= 0) {
        const QString fieldID = trimmedSpacesAndTabs(cell(content, session.parentFieldColumn));
        parentField = parentFieldForID(parent, fieldID);
        // A named field that is not one of the parent's form joins nothing: the parent is
        // left out with it rather than linked through a stranger.
        if (!fieldID.isEmpty() && !parentField)
            parent = nullptr;
    }

    const auto record = recordForRow(form, content, session, parent, parentField);
    if (!record)
        return;
    ++session.recordCount;
    record->setIsImporting(true);

    const QStringList header = form->importHeaderRow();
    const qsizetype columns = std::min<qsizetype>(content.size(), form->importHeaderColumnsCount());
    // The row's values are written to the record at once.
    record->beginValueChanges();
    for (qsizetype column = 0; column < columns && column < session.headerFields.size(); ++column) {
        const auto& field = session.headerFields.at(column);
        if (!field || header.value(column).isEmpty())
            continue;
        if (oversizedColumns.contains(column)) {
            // Only the value's start was read: the field keeps what it held.
            if (session.refusedValues.size() < kRefusedValuesListed)
                session.refusedValues.append(
                    QCoreApplication::translate("QVFormImport", "Row %L1, field \u201C%2\u201D")
                        .arg(row)
                        .arg(field->name()));
            ++session.refusedValueCount;
            continue;
        }
        setCell(form, record, field, session.headerTypes.at(column),
                session.headerAttributes.at(column), content.at(column), fileDictionary, session,
                row);
    }
    record->endValueChanges();

    std::shared_ptr<QVLinkRecord> link;
    if (parent && parentField)
        link = linkToParent(parent, parentField, record, session);
    // The record holds what its calculations give for the values read, as it would had they
    // been typed; once linked, as a calculation may read through the link.
    record->updateFormulaFields(form);
    // A Cancel while the row was read (its script stopped half-way) keeps nothing of it, nor
    // the link that joined it to its parent, which would name a record never stored.
    if (form->cancelImport()) {
        record->discardChanges();
        if (link) {
            link->discardChanges();
            session.linksMade.remove(linkKey(parent, parentField, record));
        }
        --session.recordCount;
    }
}

} // namespace

QVariant QVFormImport::locationFromText(const QString& text)
{
    QVariantMap location;
    // The export puts the coordinates last, so a cell ending in "]" takes them from its last
    // bracket: a title may hold brackets of its own ("Hall [B] [52.1,4.3]").
    const qsizetype open = text.endsWith(QLatin1Char(']')) ? text.lastIndexOf(QLatin1Char('['))
                                                            : text.indexOf(QLatin1Char('['));
    QString title = open < 0 ? text : text.left(open);
    // The export writes "title [lat,lon]": the blank before the bracket separates, it is not
    // part of the title, or every round trip would grow it by one.
    if (open > 0 && title.endsWith(QLatin1Char(' ')))
        title.chop(1);
    if (!title.isEmpty())
        location.insert(QStringLiteral("title"), title);
    if (open >= 0) {
        const qsizetype close = text.indexOf(QLatin1Char(']'), open + 1);
        const QString inside = close < 0 ? text.mid(open + 1) : text.mid(open + 1, close - open - 1);
        const QStringList parts = inside.split(QLatin1Char(','));
        if (parts.size() == 2) {
            location.insert(QStringLiteral("lat"), parts.at(0));
            location.insert(QStringLiteral("lon"), parts.at(1));
        }
    }
    return location;
}

bool QVFormImport::didParseRow(const std::shared_ptr<QVForm>& form, CSVParser* parser, qint64 row,
                               const QStringList& content, const QVariantMap& fileDictionary)
{
    if (!form)
        return false;
    const bool cancelled = form->cancelImport();
    if (cancelled && parser)
        parser->setCancelParse(true);
    Session& session = t_sessions[form.get()];
    if (row <= 1) {
        readHeader(form, content, session);
        session.workbook = QFileInfo(fileDictionary.value(QStringLiteral("filePath")).toString())
                               .suffix()
                               .compare(u"xlsx", Qt::CaseInsensitive) == 0;
        return !cancelled;
    }
    // No row is read after a Cancel.
    if (cancelled)
        return false;
    readRecord(form, row, content, parser ? parser->oversizedColumnsOfRow(row) : QList<qsizetype>(),
               fileDictionary, session);
    if (form->cancelImport()) {
        if (parser)
            parser->setCancelParse(true);
        return false;
    }
    if (row % kRowsPerSave == 0) {
        saveAll(form, session);
        if (t_importReadPass)
            t_importReadPass->renew();
    }
    qv::NotificationCenter::defaultCenter().postWhenIdle(
        QVPostImportUpdateNotification, form.get(), {{QStringLiteral("rowNumber"), row}});
    return !cancelled;
}

namespace {

// Hands the parser's rows to the form.
class RowHandler : public CSVParserDelegate
{
public:
    explicit RowHandler(std::shared_ptr<QVForm> form, QVariantMap fileDictionary)
        : m_form(std::move(form)), m_fileDictionary(std::move(fileDictionary))
    {}
    void didParseRow(CSVParser* parser, qint64 row, QStringList content,
                     const std::shared_ptr<void>&) override
    {
        if (m_stopped)
            return;
        if (!QVFormImport::didParseRow(m_form, parser, row, content, m_fileDictionary))
            m_stopped = true;
    }

private:
    std::shared_ptr<QVForm> m_form;
    QVariantMap m_fileDictionary;
    bool m_stopped = false;
};

} // namespace

bool QVFormImport::importFileWithPath(const std::shared_ptr<QVForm>& form, const QString& path,
                                      const QUrl& photosFolderURL,
                                      const QUrl& fileAttachmentsFolderURL,
                                      const std::shared_ptr<QVFormEntry>& /*linkedFromFormEntry*/,
                                      const std::shared_ptr<QVField>& /*andField*/, QVError* error,
                                      QVImportResult* result)
{
    QVImportResult summary;
    if (!form || !form->database()) {
        QVError::set(error, kErrorDomainFormImport, 1, QStringLiteral("The form has no open database."));
        return false;
    }
    if (!QFileInfo(path).isFile()) {
        QVError::set(error, kErrorDomainFormImport, 2,
                     QStringLiteral("The file %1 does not exist.").arg(QFileInfo(path).fileName()));
        return false;
    }
    const auto defaults = form->documentDefaults();
    const auto encodings = QVConstants::allAvailableEncodings();
    QString iconvName = encodings.isEmpty() ? QStringLiteral("AUTO-DETECT")
                                            : encodings.first().iconvName;
    const QString encodingLabel = setting(defaults, QStringLiteral("import_file_encoding"));
    if (!encodingLabel.isEmpty()) {
        const QString chosen =
            QVConstants::iconvEncodingNameFromLocalizedStringEncodingName(encodingLabel);
        if (!chosen.isEmpty())
            iconvName = chosen;
    }

    QVariantMap fileDictionary{{QStringLiteral("filePath"), path}};
    if (!photosFolderURL.isEmpty())
        fileDictionary.insert(QStringLiteral("photosFolderURL"), photosFolderURL);
    if (!fileAttachmentsFolderURL.isEmpty())
        fileDictionary.insert(QStringLiteral("attachmentsFolderURL"), fileAttachmentsFolderURL);

    t_sessions.remove(form.get());
    // Each row looks its record up (and a new record checks its identifier is free): one
    // read snapshot per batch instead of the file's locks taken and given back per look-up.
    docstore::SQLiteConnection::ReadPass readPass(form->database()->sql());
    auto* const outerReadPass = std::exchange(t_importReadPass, &readPass);
    struct RestoreReadPass
    {
        docstore::SQLiteConnection::ReadPass* outer;
        ~RestoreReadPass() { t_importReadPass = outer; }
    } restoreReadPass{outerReadPass};
    QVError readError;
    bool readFailed = false;
    if (QFileInfo(path).suffix().toLower() == u"xlsx") {
        const auto rows = SpreadsheetWriter::ReadWorkbook(QUrl::fromLocalFile(path), &readError);
        readFailed = rows.isEmpty() && !readError.message().isEmpty();
        qint64 number = 0;
        for (const QStringList& row : rows)
            if (!didParseRow(form, nullptr, ++number, row, fileDictionary))
                break;
        summary.rowCount = number;
    } else {
        CSVParser parser(path, iconvName, setting(defaults, QStringLiteral("import_delimiter")));
        parser.setMaxValueLength(maxValueLength());
        auto handler = std::make_shared<RowHandler>(form, fileDictionary);
        parser.setDelegate(handler);
        const qint64 rows = parser.parseFileWithObject(nullptr);
        summary.rowCount = qMax<qint64>(rows, 0);
        summary.truncatedValueCount = parser.truncatedValueCount();
        summary.replacedCharacterCount = parser.replacedCharacterCount();
        if (rows < 0 && !form->cancelImport()) {
            readFailed = true;
            readError = parser.lastError();
            if (readError.message().isEmpty())
                QVError::set(&readError, kErrorDomainFormImport, 3,
                             QStringLiteral("The file %1 cannot be read.")
                                 .arg(QFileInfo(path).fileName()));
        }
    }

    Session session = t_sessions.take(form.get());
    if (readFailed)
        noteFailure(session, readError);
    saveAll(form, session);

    // A value too long to keep is never stored cut: those meant for a field are listed, the
    // others (in columns no field takes) changed nothing.
    summary.refusedValueCount = session.refusedValueCount;
    summary.refusedValues = session.refusedValues;
    summary.warning = session.refusedValueCount > 0
                          ? refusedValuesWarning(session.refusedValueCount, session.refusedValues,
                                                 summary.replacedCharacterCount)
                          : warningFor(0, summary.replacedCharacterCount);
    summary.unreadValueCount = session.unreadValueCount;
    summary.unreadValues = session.unreadValues;
    if (session.unreadValueCount > 0)
        appendParagraph(summary.warning,
                        unreadValuesWarning(session.unreadValueCount, session.unreadValues));
    summary.refusedFileCount = session.refusedFileCount;
    summary.refusedFiles = session.refusedFiles;
    if (session.refusedFileCount > 0)
        appendParagraph(summary.warning,
                        refusedFilesWarning(session.refusedFileCount, session.refusedFiles));
    summary.recordCount = session.recordCount;
    summary.cancelled = form->cancelImport();
    QVariantMap info{{QStringLiteral("newFormID"), form->documentID()},
                     {QStringLiteral("recordCount"), summary.recordCount}};
    if (summary.cancelled)
        info.insert(QStringLiteral("cancelled"), true);
    if (session.failed)
        info.insert(QStringLiteral("error"), session.firstError.description());
    if (!summary.warning.isEmpty()) {
        info.insert(QStringLiteral("truncatedValueCount"), summary.truncatedValueCount);
        info.insert(QStringLiteral("refusedValueCount"), summary.refusedValueCount);
        info.insert(QStringLiteral("replacedCharacterCount"), summary.replacedCharacterCount);
        info.insert(QStringLiteral("unreadValueCount"), summary.unreadValueCount);
        info.insert(QStringLiteral("refusedFileCount"), summary.refusedFileCount);
        info.insert(QStringLiteral("warning"), summary.warning);
    }
    if (result)
        *result = summary;
    const qv::NotificationObject object(static_cast<const QObject*>(form.get()));
    qv::DispatchQueue::main().async([object, info] {
        qv::NotificationCenter::defaultCenter().post(QVImportCompleteNotification, object, info);
    });
    if (session.failed && error)
        *error = session.firstError;
    return !session.failed;
}

namespace {
std::atomic<qsizetype> g_maxValueLength{VALUE_BUFFER_MAX_SIZE / 2};
} // namespace

qsizetype QVFormImport::maxValueLength()
{
    return g_maxValueLength.load(std::memory_order_relaxed);
}

void QVFormImport::setMaxValueLength(qsizetype units)
{
    g_maxValueLength.store(qMax<qsizetype>(units, 1), std::memory_order_relaxed);
}

QString QVFormImport::refusedValuesWarning(qint64 count, const QStringList& listed,
                                          qint64 replacedCharacterCount)
{
    QString text = count == 1 ? QCoreApplication::translate(
                                    "QVFormImport",
                                    "1 value was longer than %L1 characters, more than a "
                                    "record can hold, and was not imported:")
                                    .arg(maxValueLength())
                              : QCoreApplication::translate(
                                    "QVFormImport",
                                    "%L1 values were longer than %L2 characters, more than a "
                                    "record can hold, and were not imported:")
                                    .arg(count)
                                    .arg(maxValueLength());
    text = withListed(text, listed, count);
    if (const QString replaced = warningFor(0, replacedCharacterCount); !replaced.isEmpty())
        text += QStringLiteral("\n\n") + replaced;
    return text;
}

QString QVFormImport::refusedFilesWarning(qint64 count, const QStringList& listed)
{
    QString text =
        count == 1
            ? QCoreApplication::translate("QVFormImport",
                                          "1 file was larger than %L1 bytes, more than a record "
                                          "can store, and was not imported:")
                  .arg(docstore::kMaxAttachmentLength)
            : QCoreApplication::translate("QVFormImport",
                                          "%L1 files were larger than %L2 bytes, more than a "
                                          "record can store, and were not imported:")
                  .arg(count)
                  .arg(docstore::kMaxAttachmentLength);
    return withListed(text, listed, count);
}

QString QVFormImport::unreadValuesWarning(qint64 count, const QStringList& listed)
{
    QString text =
        count == 1
            ? QCoreApplication::translate("QVFormImport",
                                          "1 date or number could not be read and was left empty:")
            : QCoreApplication::translate(
                  "QVFormImport", "%L1 dates and numbers could not be read and were left empty:")
                  .arg(count);
    return withListed(text, listed, count);
}

QString QVFormImport::warningFor(qint64 truncatedValueCount, qint64 replacedCharacterCount)
{
    QStringList parts;
    if (truncatedValueCount > 0)
        parts.append(truncatedValueCount == 1
                         ? QCoreApplication::translate("QVFormImport",
                                                       "1 value was longer than %L1 characters "
                                                       "and was cut to that length.")
                               .arg(VALUE_BUFFER_MAX_SIZE / 2)
                         : QCoreApplication::translate("QVFormImport",
                                                       "%L1 values were longer than %L2 characters "
                                                       "and were cut to that length.")
                               .arg(truncatedValueCount)
                               .arg(VALUE_BUFFER_MAX_SIZE / 2));
    if (replacedCharacterCount > 0)
        parts.append(replacedCharacterCount == 1
                         ? QCoreApplication::translate("QVFormImport",
                                                       "1 character could not be read in the "
                                                       "file's text encoding and was replaced "
                                                       "with \uFFFD.")
                         : QCoreApplication::translate("QVFormImport",
                                                       "%L1 characters could not be read in the "
                                                       "file's text encoding and were replaced "
                                                       "with \uFFFD.")
                               .arg(replacedCharacterCount));
    return parts.join(u' ');
}

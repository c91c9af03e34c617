/*
 * Reads the JSON records file of a Bento template and turns its rows into records of a form or of
 * a table field, each cell converted by its field's type. readRecordsFile drives this:
 * recordForBentoIdentifier gives each identifier one record, and parseBentoRecord passes the cells
 * on to the converters. Links wait in m_pendingLinks until importLinks makes them, because their
 * target rows may not have been read yet. Table cells note their parent in
 * m_parentRecordKeyMapper, so a form's rows must be read before those of its tables.
 */
#include "importexport/bento/BentoImporter.h"

#include "docstore/Database.h"
#include "docstore/model/ModelFactory.h"
#include "foundation/Localization.h"
#include "foundation/Progress.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVLinkRecord.h"
#include "utilities/DateUtilities.h"
#include "utilities/Utilities.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtGui/QTextDocument>

namespace {

// The text of an "e" object ({"e": text}); empty when the cell is not one.
QString bentoRecordETextOf(const QJsonValue& cell)
{
    if (!cell.isObject())
        return {};
    const QJsonValue e = cell.toObject().value(QLatin1String("e"));
    return e.isString() ? e.toString() : QString();
}

// Gives an invalid value, not a default date, when the cell has no "e" text or the text does not
// fit the pattern. Callers rely on that to tell an absent date from a real one.
QVariant bentoRecordDateTimeFrom(const QJsonValue& cell, const QString& pattern, bool timeOnly)
{
    const QString text = bentoRecordETextOf(cell);
    if (text.isEmpty())
        return {};
    const QDateTime value = timeOnly ? DateUtilities::timeFromString(text, pattern)
                                     : DateUtilities::dateTimeFromString(text, pattern);
    return value.isValid() ? QVariant(value) : QVariant();
}

// Reads a bare day such as {"e": "2010-05-31"}; other shapes give an invalid value.
QVariant bentoRecordDateFrom(const QJsonValue& cell)
{
    const QString text = bentoRecordETextOf(cell);
    if (text.isEmpty())
        return {};
    const QDateTime value = DateUtilities::dateFromString(text, QStringLiteral("yyyy-MM-dd"));
    return value.isValid() ? QVariant(value) : QVariant();
}

// Read with the C locale, so "1.5" means the same on a system that writes decimal commas. Text
// that is no number gives an invalid value, not 0.
QVariant bentoRecordDecimalFrom(const QString& text)
{
    bool ok = false;
    const double number = QLocale::c().toDouble(text.trimmed(), &ok);
    return ok ? QVariant(number) : QVariant();
}

// "3600s": a number of seconds as the "0's'" pattern writes it.
QVariant bentoRecordDurationFrom(const QJsonValue& cell)
{
    QString text = bentoRecordETextOf(cell).trimmed();
    // The trailing "s" is required: "90.5s" gives 90.5, while "90.5" gives no value.
    if (!text.endsWith(u's'))
        return {};
    text.chop(1);
    return bentoRecordDecimalFrom(text);
}

// The same number may come in three shapes: {"e": "12.5"}, "12.5" and 12.5 all give 12.5. Null,
// booleans and arrays give no value.
QVariant bentoRecordNumberFrom(const QJsonValue& cell)
{
    if (cell.isObject())
        return bentoRecordDecimalFrom(bentoRecordETextOf(cell));
    if (cell.isString())
        return bentoRecordDecimalFrom(cell.toString());
    if (cell.isDouble())
        return cell.toDouble();
    return {};
}

// Ratings are whole numbers and the fraction is cut off, not rounded: 3.9 becomes 3.
QVariant bentoRecordRatingFrom(const QJsonValue& cell)
{
    if (cell.isDouble())
        return qlonglong(cell.toDouble());
    if (cell.isString()) {
        bool ok = false;
        const double value = QLocale::c().toDouble(cell.toString().trimmed(), &ok);
        if (ok)
            return qlonglong(value);
    }
    return {};
}

// The boolean reading of text: leading blanks skipped, then Y, T or a digit 1-9 is true.
bool bentoRecordCheckFrom(const QJsonValue& cell)
{
    // Other cells give false and not an empty value, so a check mark field is always given a
    // definite state.
    if (!cell.isString())
        return false;
    const QString text = cell.toString().trimmed();
    if (text.isEmpty())
        return false;
    const QChar c = text.at(0);
    if (c == u'Y' || c == u'y' || c == u'T' || c == u't')
        return true;
    // After a sign or a zero, further zeros are skipped and the next character decides: "+05" is
    // true through its 5, "-00" runs out and is false, and "0x1" is false at the x.
    if (c == u'+' || c == u'-' || c == u'0') {
        for (const QChar d : text.mid(1)) {
            if (d == u'0')
                continue;
            return d.isDigit();
        }
        return false;
    }
    return c >= u'1' && c <= u'9';
}

// Has three outcomes: an empty map without a usable entry, a map with only an empty title when a
// coordinate has no text, and otherwise both coordinates, kept as text, with a title made from
// them.
QVariant bentoRecordLocationFrom(const QJsonValue& cell)
{
    const QJsonArray entries = cell.toArray();
    if (entries.isEmpty() || !entries.first().isObject())
        return QVariantMap();
    const QJsonObject entry = entries.first().toObject();
    if (!entry.contains(QLatin1String("latitude")) || !entry.contains(QLatin1String("longitude")))
        return QVariantMap();
    const QString latitude = bentoRecordETextOf(entry.value(QLatin1String("latitude")));
    const QString longitude = bentoRecordETextOf(entry.value(QLatin1String("longitude")));
    if (latitude.isEmpty() || longitude.isEmpty())
        return QVariantMap{{QStringLiteral("title"), QString()}};
    return QVariantMap{{QStringLiteral("lat"), latitude},
                       {QStringLiteral("lon"), longitude},
                       {QStringLiteral("title"), QStringLiteral("%1, %2").arg(longitude, latitude)}};
}

// Phones, e-mail and web addresses: the first entry's "value".
QVariant bentoRecordFirstValueFrom(const QJsonValue& cell)
{
    // Only the first entry counts; further numbers or addresses in the cell are not imported.
    const QJsonArray entries = cell.toArray();
    if (entries.isEmpty() || !entries.first().isObject())
        return {};
    const QJsonValue value = entries.first().toObject().value(QLatin1String("value"));
    return value.isString() ? QVariant(value.toString()) : QVariant();
}

// The five parts of an address entry with their labels, in the order they are made.
struct BentoAddressPart
{
    // The key is the member name in the JSON entry and also becomes the new field's old key; the
    // label is localized for the field's name.
    const char* key;
    const char* label;
};
const BentoAddressPart kBentoAddressParts[] = {
    {"city", "City"}, {"country", "Country"}, {"state", "State"},
    {"street", "Street"}, {"zip", "Postal Code/Zip"},
};

} // namespace

// Returns the one record that stands for a Bento identifier, whether a row or a link asks for it
// first. m_recordKeyMapper remembers the document ID, so a repeated identifier leads back to the
// same record. Null means fail has been called.
BentoImporter::RecordPtr BentoImporter::recordForBentoIdentifier(const QString& identifier)
{
    const QString documentID = m_recordKeyMapper.value(identifier);
    QVError error;
    if (documentID.isEmpty()) {
        // A new "rec-" identifier of its own: nothing in the store can hold it yet.
        auto record = m_factory->newModel<QVFormEntry>(&error);
        if (!record) {
            fail(error.message());
            return nullptr;
        }
        m_recordKeyMapper.insert(identifier, record->documentID());
        m_created.append(record);
        return record;
    }
    // A known identifier goes back through the factory by its document ID, so no second document
    // is made for it.
    auto record = m_factory->modelForDocumentIDCreatingIfAbsent<QVFormEntry>(documentID, &error);
    if (!record)
        fail(error.message());
    return record;
}

// Imports the rows for the current form, or for m_tableField when m_isTableDomainNode is set. The
// second file name is tried only when the first is missing; a first name leading outside the
// package ends the search.
void BentoImporter::readRecordsFile()
{
    QString path;
    Resolution found = resolveInResources(m_recordsFile, &path);
    if (found == Resolution::Missing)
        found = resolveInResources(m_recordsFileWithoutDomainID, &path);
    if (found != Resolution::Found)
        return; // no records, or the import already failed for a name leading out

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        fail(qv::localized("The records file “%1” cannot be read.").arg(file.fileName()));
        return;
    }
    QJsonParseError parseError;
    const QJsonDocument json = QJsonDocument::fromJson(file.readAll(), &parseError);
    file.close();
    if (parseError.error != QJsonParseError::NoError) {
        fail(qv::localized("The records file “%1” is not valid: %2")
                 .arg(QFileInfo(path).fileName(), parseError.errorString()));
        return;
    }
    // Valid JSON that is not an object gives empty arrays here and ends quietly, as a file without
    // rows does.
    const QJsonObject object = json.object();
    const QJsonArray fieldsArray = object.value(QLatin1String("Fields")).toArray();
    const QJsonArray rows = object.value(QLatin1String("Data")).toArray();
    if (fieldsArray.isEmpty() || rows.isEmpty())
        return;
    // Names and cells are matched by position, so unnamed columns stay in the list as empty names.
    QStringList names;
    for (const QJsonValue& name : fieldsArray)
        names.append(name.toString());

    const bool tableRows = m_isTableDomainNode;
    // Only the form's own rows count as its records; rows of a table field belong to their parent
    // records.
    if (!tableRows && m_form)
        m_form->setRecordCount(rows.size());
    if (m_progress) {
        m_progress->setTotalUnitCount(rows.size());
        m_progress->setCompletedUnitCount(0);
    }
    const int step = progressStepForRowCount(rows.size());
    // A file without the column falls back to cell 0, the identifier. That is a string or number
    // and not an "e" object, so it reads as no date.
    const qsizetype createdColumn = std::max<qsizetype>(0, names.indexOf(QStringLiteral("gnDateCreated")));
    const qsizetype modifiedColumn = std::max<qsizetype>(0, names.indexOf(QStringLiteral("gnDateModified")));
    // A full date and time is tried first, then a bare day.
    const auto readDate = [](const QJsonValue& cell) {
        QVariant date = bentoRecordDateTimeFrom(cell, QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"), false);
        if (!date.isValid())
            date = bentoRecordDateFrom(cell);
        return date.toDateTime();
    };

    qsizetype imported = 0;
    for (const QJsonValue& rowValue : rows) {
        // Checked before each row, so cancelling takes effect between records.
        if (cancelImport)
            return;
        const QJsonArray cells = rowValue.toArray();
        const QJsonValue idCell = cells.at(0);
        // The 17 digits must match the way parseBentoRecord writes the identifiers in link and
        // table cells, or links and parents would not find their rows.
        const QString identifier = idCell.isDouble() ? QString::number(idCell.toDouble(), 'g', 17)
                                                     : idCell.toString();
        if (identifier.isEmpty())
            continue; // a row without an identifier cannot be told apart
        const RecordPtr record = recordForBentoIdentifier(identifier);
        if (!record)
            return;
        // importLinks makes links only to identifiers noted here.
        m_listedRecords.insert(identifier);
        record->setOldPK(identifier);
        record->setForm(m_form);
        if (tableRows) {
            if (!m_tableField)
                return;
            // A record's type is the document ID of its owner: the table field for table rows, the
            // form otherwise.
            record->setType(m_tableField->documentID());
            // The parent was noted by parseBentoRecord when it met this identifier in a table
            // cell. It is null when no such cell named the row.
            record->setParentRecord(m_parentRecordKeyMapper.value(identifier));
            record->setTableField(m_tableField);
        } else if (m_form) {
            record->setType(m_form->documentID());
        }
        m_record = record;
        const QDateTime created = readDate(cells.at(createdColumn));
        // A row without a readable creation date counts as created now.
        record->setDateCreated(created.isValid() ? created : QDateTime::currentDateTimeUtc());
        const QDateTime modified = readDate(cells.at(modifiedColumn));
        if (modified.isValid()) {
            record->setDateModified(modified);
            // Turned off only for a row that brings its own modification date; other rows get the
            // current time.
            record->setUpdateModificationDate(false);
        } else {
            record->setDateModified(QDateTime::currentDateTimeUtc());
        }
        // False comes back after an error and also when stopped() reports true, so the import ends
        // here in both cases.
        if (!parseBentoRecord(cells, record, names)) {
            fail();
            return;
        }
        ++imported;
        // Progress moves in whole steps: with a step of 10 and 25 imported rows it is reported
        // after rows 10 and 20.
        if (m_progress && imported % step == 0) {
            m_progress->addCompletedUnitCount(step);
            if (m_form)
                m_progress->setLocalizedDescription(m_form->name());
        }
    }
}

// Goes through the columns by name and hands each cell to the converter for its field. Columns
// without a mapped field are skipped. False means the import must stop.
bool BentoImporter::parseBentoRecord(const QJsonArray& cells, const RecordPtr& record,
                                     const QStringList& bentoFieldNames)
{
    for (qsizetype column = 0; column < bentoFieldNames.size(); ++column) {
        const QString& name = bentoFieldNames.at(column);
        // A row shorter than the list of names gives null cells for the rest, so plain fields
        // there are set to an empty value.
        const QJsonValue cell = column < cells.size() ? cells.at(column) : QJsonValue();
        // Tested before m_fieldsMap because an address column spreads over several fields instead
        // of one.
        if (m_addressFields.contains(name)) {
            if (!importAddressCell(cell, name, record))
                return false;
            continue;
        }
        const FieldPtr field = m_fieldsMap.value(name);
        if (!field)
            continue;
        // The column's position becomes the field's order. Comparing first avoids setting it again
        // for every row.
        if (field->sortOrder() != double(column))
            field->setSortOrder(double(column));
        const QString type = field->fieldType();
        // readRecordsFile has already taken the record's dates from their own columns.
        if (type == u"date_created" || type == u"date_modified")
            continue;
        if (type == u"form") {
            // The link field names its target form by Bento identifier; when that form was not
            // imported, the cell is dropped.
            const FormPtr target = m_formsMap.value(m_linkToFormIds.value(field.get()));
            if (!target)
                continue;
            field->setToOne(QStringLiteral("linkToForm"), target);
            if (cell.isArray()) {
                // The identifiers are only collected here. The target rows may come later in this
                // file or in another form's file.
                PendingLinks links{record, field, m_form, {}};
                for (const QJsonValue& id : cell.toArray()) {
                    const QString text = id.isDouble() ? QString::number(id.toDouble(), 'g', 17)
                                                       : id.toString();
                    if (!text.isEmpty())
                        links.targets.append(text);
                }
                if (!links.targets.isEmpty())
                    m_pendingLinks.append(links);
            }
        } else if (type == u"file") {
            // A field with unsaved changes is saved before files are attached for it.
            if (field->needsSave() && !saveModel(field))
                return false;
            if (cell.isArray() && !copyFileAttachments(cell.toArray(), field, record))
                return false;
        } else if (type == u"table") {
            for (const QJsonValue& id : cell.toArray()) {
                const QString text = id.isDouble() ? QString::number(id.toDouble(), 'g', 17)
                                                   : id.toString();
                // The cell lists the rows that belong to this record. Keeping the record under
                // each identifier lets the later pass over the table's rows find its parent.
                if (!text.isEmpty())
                    m_parentRecordKeyMapper.insert(text, record);
            }
        } else if (type == u"photo") {
            if (!copyBentoPhotoAtPath(cell, record, field))
                return false;
        } else {
            setCellValue(cell, record, field);
        }
        if (stopped())
            return false;
    }
    // The rows are written by the one save of all models at the end of the template: a save
    // per row inside the import's transaction would make every later save look back over all
    // the earlier ones.
    m_saveSuccess = true;
    return true;
}

// Converts a cell by the field's type and stores the result. A cell that does not fit is still
// stored, mostly as an invalid value, so the field ends up empty instead of keeping an earlier
// value.
void BentoImporter::setCellValue(const QJsonValue& cell, const RecordPtr& record,
                                 const FieldPtr& field)
{
    const QString type = field->fieldType();
    QVariant value;
    if (type == u"time") {
        value = bentoRecordDateTimeFrom(cell, QStringLiteral("HH:mm:ss"), true);
    } else if (type == u"date") {
        value = bentoRecordDateFrom(cell);
    } else if (type == u"date_time") {
        value = bentoRecordDateTimeFrom(cell, QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"), false);
    } else if (type == u"text" || type == u"note") {
        if (cell.isString()) {
            value = cell.toString();
            if (type == u"note") {
                // A note gets its text twice, as the plain value and as attributed text.
                record->setValue(value, field);
                QTextDocument text;
                text.setPlainText(cell.toString());
                record->setAttributedText(&text, field);
                return;
            }
        } else if (cell.isDouble()) {
            // Fifteen digits give the readable form: 0.1 stays "0.1", where the 17 used for
            // identifiers would give "0.10000000000000001".
            value = QString::number(cell.toDouble(), 'g', 15);
        }
    } else if (type == u"number" || type == u"calc") {
        // Fields formatted as "hour-min" hold durations, which the file writes as seconds with an
        // "s"; other numbers have no suffix.
        value = field->numberFormatter() == u"hour-min" ? bentoRecordDurationFrom(cell)
                                                        : bentoRecordNumberFrom(cell);
    } else if (type == u"rating") {
        value = bentoRecordRatingFrom(cell);
    } else if (type == u"check_mark") {
        value = bentoRecordCheckFrom(cell);
    } else if (type == u"location") {
        value = bentoRecordLocationFrom(cell);
    } else if (type == u"web_site" || type == u"email" || type == u"phone") {
        value = bentoRecordFirstValueFrom(cell);
    } else if (cell.isString()) {
        // Types not named above take text as it is; any other cell gives no value.
        value = cell.toString();
    }
    record->setValue(value, field);
}

// Spreads an address cell over text fields, one for each part of each labelled entry. The fields
// are made when a label first appears and reused for later records through the parts map of the
// address.
bool BentoImporter::importAddressCell(const QJsonValue& cell, const QString& addressName,
                                      const RecordPtr& record)
{
    if (!cell.isArray() || !m_form)
        return true;
    // A reference, because parts added below must stay for the next records. parseBentoRecord has
    // checked that the name exists.
    AddressField& address = m_addressFields[addressName];
    for (const QJsonValue& entryValue : cell.toArray()) {
        const QJsonObject entry = entryValue.toObject();
        const QString entryLabel = entry.value(QLatin1String("localizedLabel")).toString();
        // Each (address field, entry label) has part fields of its own: a home and a work
        // address of one record keep both.
        for (const BentoAddressPart& part : kBentoAddressParts) {
            const QString partKey = QString::fromLatin1(part.key);
            // "Home" and "city" give "Home\ncity", apart from "Work\ncity". Two entries with the
            // same label share their fields, so the later one wins.
            const QString mapKey = entryLabel + u'\n' + partKey;
            FieldPtr field = address.parts.value(mapKey);
            if (!field) {
                field = newModel<QVField>();
                if (!field)
                    return false;
                field->setType(QStringLiteral("QVField"));
                field->setOldPK(partKey);
                field->setForm(m_form);
                field->setFieldType(QStringLiteral("text"));
                // With the title "Address" and the label "Home", the city field is named "Address
                // (City - Home)".
                field->setName(QStringLiteral("%1 (%2 - %3)")
                                   .arg(address.title, qv::localized(part.label), entryLabel));
                address.parts.insert(mapKey, field);
                if (!saveModel(field))
                    return false;
                // New fields go to the end of the form, in the order of kBentoAddressParts.
                const qsizetype count = m_form->fields().size();
                m_form->insertObjectInFieldsAtIndex(field, count);
            }
            const QJsonValue value = entry.value(QLatin1String(part.key));
            // A part the entry lacks is set to an empty value.
            record->setValue(value.isString() ? QVariant(value.toString()) : QVariant(), field);
        }
    }
    return true;
}

// Makes the links of one field on one record, inside a transaction. It has to run after the
// records files are read, since m_listedRecords decides which targets exist.
bool BentoImporter::importLinks(const PendingLinks& links)
{
    QVError error;
    const bool linked = m_database->inTransaction(
        [&] {
            for (const QString& identifier : links.targets) {
                // A target that no records file listed would be an empty record: not made.
                if (!m_listedRecords.contains(identifier))
                    continue;
                const RecordPtr target = recordForBentoIdentifier(identifier);
                if (!target)
                    return false;
                auto link = QVLinkRecord::create(*m_factory, links.form, links.field, links.record,
                                                 target, &error);
                if (!link)
                    return false;
                m_created.append(link);
                link->setType(QStringLiteral("QVLinkRecord"));
                // The target is saved before the link that points to it, and the first failure
                // ends the block.
                if (!target->save(&error) || !link->save(&error))
                    return false;
            }
            return true;
        },
        &error);
    // The outcome also goes to m_saveSuccess, which parseBentoRecord had set to true without
    // saving.
    m_saveSuccess = linked;
    if (!linked)
        fail(error.message());
    return linked;
}

/*
 * Copies the live records of each migrated form from the old store into new QVFormEntry documents,
 * converting every field value to the shape the new model keeps. migrateRecords runs the read in
 * one transaction: for each form it fills a RecordStep, then queries the form's rows, and each row
 * goes to didFetchObject, which finds that step through m_recordStep. Forms and fields must
 * already stand in m_keyMapper under "frm-" and "fld-" keys, while m_recordKeyMapper ties old
 * record keys to new document ids. Records are saved in batches and again at the end of each form.
 * A value or file that cannot be carried is noted in the report and the record goes on; a record
 * that cannot be made or a save that fails ends the whole step.
 */
#include "legacystore/migration/CouchMigrationManager.h"

#include "legacystore/model/Field.h"
#include "legacystore/model/FieldValue.h"
#include "legacystore/model/Form.h"
#include "legacystore/model/FormEntry.h"
#include "legacystore/model/FormsController.h"
#include "legacystore/store/DBUtils.h"

#include "docstore/model/JSONDate.h"
#include "docstore/model/ModelFactory.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Progress.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVPhotoStorage.h"
#include "utilities/DataAccessManager.h"
#include "utilities/QVConstants.h"
#include "utilities/SQLiteDatabase.h"
#include "utilities/SQLiteDatabaseQueue.h"
#include "utilities/StringExtensions.h"
#include "utilities/Utilities.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtGui/QTextDocument>

#include <cmath>
#include <optional>
#include <vector>

// What the records step holds for the form whose records are being fetched: the new form, and
// for each previous-version field the new field it maps to, worked out once per form rather
// than once per record.
struct CouchMigrationManager::RecordStep
{
    struct FieldPlan
    {
        std::shared_ptr<legacy::Field> field;
        std::shared_ptr<QVField> newField; // null: the field was not migrated
        QString type;
        // "toMany" link fields: starting record key -> keys of its live linked records.
        QHash<QString, QStringList> toManyChildren;
    };

    // Made once in migrateRecords and kept for all forms, unlike form, newForm and fields, which
    // are replaced for each form.
    std::shared_ptr<docstore::ModelFactory> factory;
    std::shared_ptr<legacy::Form> form;
    std::shared_ptr<QVForm> newForm;
    QList<FieldPlan> fields;
    // Counts records since the last batch save. It goes back to 0 both after a batch and after the
    // save that closes a form.
    int recordsSinceSave = 0;
    // Set when a record could not be made or a batch could not be saved, and not cleared again
    // during the step: the rows still to come return at once, and migrateRecords stops before the
    // next form.
    bool failed = false;
};

namespace {

const QString kRecordsNameKey = QStringLiteral("filename");

QString recordsJSONDate(const QDateTime& date)
{
    return docstore::JSONDate::toText(date);
}

// The number a text begins with, "." as the decimal separator and leading blanks skipped;
// none when it does not begin with one (such text, cipher text that did not decrypt among
// it, must not be stored as 0).
std::optional<double> recordsLeadingNumber(const QString& text)
{
    // Only the start of the text counts: "12.5 kg" gives 12.5, ".5" gives 0.5 and "1e3" gives
    // 1000, while "about 5" gives none. The pattern is static, so it is built once and not for
    // each value.
    static const QRegularExpression number(
        QStringLiteral("^\\s*([+-]?(?:\\d+(?:\\.\\d*)?|\\.\\d+)(?:[eE][+-]?\\d+)?)"));
    const auto match = number.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = match.captured(1).toDouble(&ok);
    // A number can match the pattern and still not fit a double: "1e999" gives none rather than
    // infinity.
    return ok && std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

// A name for an attachment of one record that no earlier attachment of the record took: the
// second "a.txt" becomes "a-1.txt", so neither file's bytes replace the other's.
QString recordsUniqueAttachmentName(const QString& name, QStringList& taken)
{
    QString result = name;
    if (taken.contains(name)) {
        const QFileInfo info(name);
        const QString suffix = info.suffix();
        // Only the last suffix is split off: "a.tar.gz" has the base "a.tar" and the suffix "gz",
        // so a number lands before ".gz". A name without a suffix is numbered at its end.
        const QString base = suffix.isEmpty() ? name : info.completeBaseName();
        QStringList takenBases;
        // Only names that could clash are gathered. For a name with a suffix these are the bases
        // of names with the same suffix, so with "a.txt" and "b.pdf" taken, a second "a.txt" is
        // compared with "a" alone.
        for (const QString& used : std::as_const(taken)) {
            const QFileInfo usedInfo(used);
            if (suffix.isEmpty() ? usedInfo.suffix().isEmpty() || used == usedInfo.fileName()
                                 : usedInfo.suffix() == suffix)
                takenBases.append(suffix.isEmpty() ? used : usedInfo.completeBaseName());
        }
        // Each candidate joins takenBases, so another turn cannot offer it again. The loop ends
        // once the whole name, suffix included, is free.
        do {
            const QString candidate = Utilities::uniqueString(base, takenBases, true);
            result = suffix.isEmpty() ? candidate : candidate + u'.' + suffix;
            takenBases.append(candidate);
        } while (taken.contains(result));
    }
    // The list is input and output: the name counts as taken from here on, before anything is
    // attached under it. A caller whose attachment fails has to take it out again.
    taken.append(result);
    return result;
}

// {"filename", "mimetype", "filesize", "creationdate", "modifieddate"} of one file.
QVariantMap recordsFileEntry(const QString& name, const QString& path, const QString& mimeType)
{
    QVariantMap entry{{kRecordsNameKey, name}, {QStringLiteral("mimetype"), mimeType}};
    const auto attributes = Utilities::attributesForFileAtURL(QUrl::fromLocalFile(path));
    // When the attributes cannot be read the size is 0 and the dates are left out; a date whose
    // text comes out empty is left out too, so a reader must expect those keys to be absent.
    entry.insert(QStringLiteral("filesize"),
                 attributes ? attributes->value(Utilities::NSFileSize).toLongLong() : 0);
    if (attributes) {
        const QString created =
            recordsJSONDate(attributes->value(Utilities::NSFileCreationDate).toDateTime());
        if (!created.isEmpty())
            entry.insert(QStringLiteral("creationdate"), created);
        const QString modified =
            recordsJSONDate(attributes->value(Utilities::NSFileModificationDate).toDateTime());
        if (!modified.isEmpty())
            entry.insert(QStringLiteral("modifieddate"), modified);
    }
    return entry;
}

// An empty path counts as no file. didFetchObject relies on this: it empties the path of a photo
// that leads out of its folder, which then ends in the same report as a missing file.
bool recordsIsFile(const QString& path)
{
    const QFileInfo info(path);
    return !path.isEmpty() && info.exists() && info.isFile();
}

// The folder holding one record's files of a multi-file field: below the unpacked backup's
// "Share/Attachments", one folder per field key and one per record key. Keys that would lead
// out of that folder give none.
QString recordsMultiFileFolder(const QString& fieldKey, const QString& recordKey)
{
    const QString root = QDir(QVConstants::applicationSupportFolderPath())
                             .filePath(QStringLiteral("Share/Attachments"));
    // Field key "F1" and record key "R7" give "Share/Attachments/F1/R7". The keys come from the
    // old database, so the joined path is checked against the root before use, and the caller does
    // not scan at all on an empty result.
    const auto folder = legacy::legacyConfinedPath(root, fieldKey + u'/' + recordKey);
    return folder.escapesRoot ? QString() : folder.path;
}

} // namespace

// Starts the progress anew for one form. The three changes run in one block on the main queue, and
// the plain pointer is enough because the call waits for that block to finish.
void CouchMigrationManager::setRecordProgress(const QString& description, qint64 total)
{
    qv::Progress* progress = m_mainProgress.get();
    qv::DispatchQueue::main().sync([progress, description, total] {
        progress->setLocalizedDescription(description);
        progress->setTotalUnitCount(total);
        progress->setCompletedUnitCount(0);
    });
}

// The completed count is read and written inside the same main-queue block, so no other work on
// that queue can change it between the two.
void CouchMigrationManager::addRecordProgress(qint64 units)
{
    qv::Progress* progress = m_mainProgress.get();
    qv::DispatchQueue::main().sync(
        [progress, units] { progress->setCompletedUnitCount(progress->completedUnitCount() + units); });
}

// The step needs both ends, the queue of the old store and m_database to write to. If either is
// missing the error is set here, so the caller only has to return false.
std::shared_ptr<qv::SQLiteDatabaseQueue> CouchMigrationManager::openStoreQueue()
{
    auto queue = DataAccessManager::sharedManager().databaseQueue();
    if (!queue || !m_database) {
        m_result.error = QVError(QStringLiteral("Quorvel"), 400,
                                 QCoreApplication::translate("CouchMigrationManager",
                                                             "The old database is not open."));
        return nullptr;
    }
    return queue;
}

bool CouchMigrationManager::migrateRecords()
{
    const auto queue = openStoreQueue();
    if (!queue)
        return false;
    auto step = std::make_shared<RecordStep>();
    step->factory = docstore::ModelFactory::forDatabase(m_database);
    // didFetchObject is handed only the entry, the info map and the connection; it reaches the
    // form and its field plans through this member, so it must be set before the first query.
    m_recordStep = step;
    bool allSaved = true;
    // The store's readers answer "nothing" both for no rows and for a statement that failed;
    // the connection's last error tells them apart, so a damaged store fails the step instead
    // of ending it as a success that left records behind.
    QString readError;
    const auto readFailed = [&](qv::SQLiteDatabase& database) {
        if (database.lastErrorCode() == 0)
            return false;
        readError = database.lastErrorMessage();
        return true;
    };

    const bool ran = queue->inTransaction([&](qv::SQLiteDatabase& database, bool*) {
        // An error left by an earlier statement on this connection would otherwise be taken by
        // readFailed for a failure of the form query.
        database.clearLastError();
        const auto& forms =
            legacy::FormsController::sharedFormsController().allFormsInDatabase(database);
        // Returning from the block is not yet the verdict: readError, filled by readFailed,
        // decides that after the transaction. No list and no error leaves it empty, so the step
        // ends with no records to copy.
        if (readFailed(database) || !forms)
            return;
        // The copy holds its own pointers to the forms, so they stay alive through the loop
        // whatever happens to the list it was taken from.
        const legacy::LegacyFormList formList = *forms;
        for (const auto& form : formList) {
            if (!allSaved)
                break;
            if (isPseudoForm(form->primaryKey()))
                continue;
            setRecordProgress(QCoreApplication::translate("CouchMigrationManager",
                                                          "Migrating Records for Form: %1")
                                  .arg(form->name()),
                              form->recordCount());
            const auto newForm = std::dynamic_pointer_cast<QVForm>(
                m_keyMapper.value(QStringLiteral("frm-") + form->primaryKey()));
            // A form without a new counterpart is reported once, by its name, and its records are
            // skipped; the other forms go on.
            if (!newForm) {
                m_result.report.add(MigrationReport::Kind::UnresolvedReference,
                                    QCoreApplication::translate("CouchMigrationManager",
                                                                "records of form %1")
                                        .arg(form->name()));
                continue;
            }
            step->form = form;
            step->newForm = newForm;
            // Without this the plans of the previous form would be applied to the records of this
            // one.
            step->fields.clear();
            for (const auto& field : form->fieldsInDatabase(database)) {
                RecordStep::FieldPlan plan;
                plan.field = field;
                plan.type = field->type();
                plan.newField = std::dynamic_pointer_cast<QVField>(
                    m_keyMapper.value(QStringLiteral("fld-") + field->primaryKey()));
                // Other link fields leave toManyChildren empty, so didFetchObject later finds no
                // children for them and makes no links.
                if (plan.newField && plan.type == u"form" && field->linkToFormType() == u"toMany") {
                    // One pass per field instead of one statement per record.
                    const auto rows = legacy::DBUtils::rawRowsForSQL(
                        QStringLiteral("select id, link_from_form_entry_id from form_entry where "
                                       "link_from_field_id = ? and (is_deleted is null or "
                                       "is_deleted <> 1) order by rowid;"),
                        {field->primaryKey()}, database);
                    // Rows (c1, r1), (c2, r1), (c3, r2) become r1 -> [c1, c2] and r2 -> [c3]. The
                    // query is ordered by rowid, and the lists keep that order.
                    for (const QVariantMap& row : rows.value_or(QList<QVariantMap>()))
                        plan.toManyChildren[row.value(QStringLiteral("link_from_form_entry_id"))
                                                .toString()]
                            .append(row.value(QStringLiteral("id")).toString());
                }
                step->fields.append(std::move(plan));
            }

            QVariantMap userInfo{{QStringLiteral("form"), form->primaryKey()},
                                 {QStringLiteral("newForm"), newForm->documentID()}};
            // Both halves of the is_deleted test are needed: in SQL a null compared with 1 is
            // neither true nor false, so "<> 1" alone would drop the records where the flag was
            // never set.
            legacy::DBUtils::objectsFromRawSQL(
                QStringLiteral("select * from form_entry where form_id = ? and (is_deleted is "
                               "null or is_deleted <> 1);"),
                {form->primaryKey()}, QStringLiteral("FormEntry"), database,
                [this](const std::shared_ptr<legacy::BaseEntity>& object, QVariantMap& info,
                       qv::SQLiteDatabase& connection) {
                    if (auto entry = std::dynamic_pointer_cast<legacy::FormEntry>(object))
                        didFetchObject(entry, info, connection);
                },
                &userInfo);
            // A failed read leaves before the save below, with readError set. Batches that
            // didFetchObject already saved are not undone here, but the step as a whole reports
            // failure.
            if (readFailed(database))
                return;
            // Saves the records left over since the last full batch. After a failed row or batch
            // no further save is tried, and allSaved ends the loop over the forms.
            if (step->failed || !saveAllModels(QStringLiteral("QVFormEntry")))
                allSaved = false;
            step->recordsSinceSave = 0;
        }
    });

    // Lets go of the form, its fields and the factory. A call of didFetchObject after this point
    // finds no step and does nothing.
    m_recordStep.reset();
    if (!ran || !readError.isEmpty()) {
        m_result.error = QVError(QStringLiteral("CouchMigrationManager"), 6,
                                 readError.isEmpty()
                                     ? QStringLiteral("The old database could not be read.")
                                     : QStringLiteral("The records could not be read: %1").arg(readError));
        qWarning().noquote() << m_result.error.message();
        return false;
    }
    // Any failed save fails the step: a later save that passes does not bring back what an
    // earlier one lost.
    const bool lastSaved = allSaved && saveAllModels(QStringLiteral("QVFormEntry"));
    return allSaved && lastSaved;
}

// Turns one old row into one new record: finds or makes the document, copies the plain attributes,
// gathers the field values, then sets values, notes and dates in that order. It has no return
// value, so trouble reaches migrateRecords through step->failed, m_result.error and the report.
void CouchMigrationManager::didFetchObject(const std::shared_ptr<legacy::FormEntry>& entry,
                                           QVariantMap& userInfo, qv::SQLiteDatabase& database)
{
    // The local pointer keeps the step alive for the whole call. Once a record has failed, the
    // remaining rows of the query still arrive here and are turned away by the check below.
    const std::shared_ptr<RecordStep> step = m_recordStep;
    if (!step || !entry || step->failed || !step->newForm)
        return;
    const auto& form = step->form;
    const auto& newForm = step->newForm;
    entry->setForm(form);

    const QString oldKey = entry->primaryKey();
    // An old key that is not in the map gives an empty string, which means that no document was
    // set aside for this record.
    const QString reserved = m_recordKeyMapper.value(oldKey);
    QVError error;
    // A record a link reached first fills the document reserved for it; any other is new
    // ("rec-" and a compact unique string), without looking the store up for it.
    const auto record =
        reserved.isEmpty()
            ? step->factory->newModel<QVFormEntry>(&error)
            : step->factory->modelForDocumentIDCreatingIfAbsent<QVFormEntry>(reserved, &error);
    // From here on the old key leads to this document, so a link met later can point at it. A
    // reserved id came from the map and needs no second entry.
    if (record && reserved.isEmpty())
        m_recordKeyMapper.insert(oldKey, record->documentID());
    if (!record) {
        step->failed = true;
        // The first error is kept, as it is the nearest to the cause.
        if (!m_result.error.isSet())
            m_result.error = error;
        return;
    }
    // The type of a record is the document id of its new form, not a fixed word.
    record->setType(newForm->documentID());
    record->setOldPK(oldKey);
    record->setForm(newForm);
    record->setAlertCount(entry->alertCount());
    // A date the old record never had stays unset (a new record's creation date is then the
    // time of its first save).
    const auto setDate = [&entry, &record](const QString& attribute,
                                          void (QVFormEntry::*setter)(const QDateTime&)) {
        const QDateTime date = entry->value(attribute).toDateTime();
        if (date.isValid())
            (record.get()->*setter)(date);
    };
    setDate(QStringLiteral("dateLastViewed"), &QVFormEntry::setDateLastViewed);
    record->setIsFavourite(entry->value(QStringLiteral("isFavourite")).toBool());
    setDate(QStringLiteral("datePosted"), &QVFormEntry::setDatePosted);
    record->setPostResponseMessage(entry->value(QStringLiteral("postResponseMessage")).toString());

    QVariantMap values;
    // Notes wait here with their documents, which must stay alive until setAttributedText has read
    // them after the values are set.
    std::vector<std::pair<std::shared_ptr<QVField>, std::unique_ptr<QTextDocument>>> notes;
    // Starts empty for each record: attachment names have to differ within one record, while two
    // records may both hold an "a.txt".
    QStringList attachmentNames;
    // Adds one line to the report and stops nothing; each caller decides whether the field is then
    // skipped or stored in a simpler form.
    const auto reportOmission = [&](MigrationReport::Kind kind, const RecordStep::FieldPlan& plan) {
        m_result.report.add(kind, QCoreApplication::translate("CouchMigrationManager",
                                                              "form %1, field %2, record %3")
                                      .arg(form->name(), plan.field->name(), oldKey));
    };
    // The value as its type stores it; none where the record holds no value or it did not
    // decrypt (that is reported).
    const auto decryptedValue = [&](const auto& value,
                                    const RecordStep::FieldPlan& plan) -> std::optional<QVariant> {
        if (!value)
            return std::nullopt;
        QVariant stored = value->valueForType();
        // The flag speaks of the latest read of this value, so it has to be asked right after
        // valueForType. A missing value is nothing lost and is not reported.
        if (value->lastDecryptionFailed()) {
            reportOmission(MigrationReport::Kind::UndecryptedValue, plan);
            return std::nullopt;
        }
        return stored;
    };
    const auto attachFile = [&](const QString& proposedName, const QString& contentType,
                                const QString& path) -> QString {
        const QString name = recordsUniqueAttachmentName(proposedName, attachmentNames);
        QVError attachError;
        if (!record->setAttachmentFromFile(name, contentType, path, &attachError)) {
            // If the file could not be attached its name is freed for the next one. The empty
            // result tells the caller to report the field.
            attachmentNames.removeAll(name);
            return {};
        }
        return name;
    };

    for (const RecordStep::FieldPlan& plan : std::as_const(step->fields)) {
        // The value may be null, and the branches treat that differently: a check mark becomes
        // false, a location gets zero coordinates and a contact only its isCompany flag, while a
        // note, date or photo stores nothing.
        const auto value = entry->fieldValueFor(plan.field, database);
        if (!plan.newField)
            continue;
        // Values are stored under the new field's document id, not under the old field key.
        const QString key = plan.newField->documentID();
        const QString& type = plan.type;

        if (type == u"note") {
            if (!value)
                continue;
            // The plain text is read and checked before the styled text, because reading the
            // styled text can change the decryption flag. It is also what remains when the styling
            // cannot be carried.
            const QString text = value->valueForType().toString();
            if (value->lastDecryptionFailed()) {
                reportOmission(MigrationReport::Kind::UndecryptedValue, plan);
                continue;
            }
            auto styled = value->attributedText();
            // Styled bytes that do not decode leave the plain text only: the styling is lost
            // and said so.
            const QVariant stored = value->value(QStringLiteral("attributedTextValue"));
            if (!value->lastDecryptionFailed() &&
                stored.typeId() == qMetaTypeId<qv::LegacyArchivedText>()) {
                const auto archived = stored.value<qv::LegacyArchivedText>();
                // Empty bytes mean there was no styling to lose, so only bytes that gave no text
                // are reported, and only for a field that is not locked.
                if (!archived.bytes.isEmpty() && !archived.text && !plan.field->isLocked())
                    reportOmission(MigrationReport::Kind::UnreadableArchive, plan);
            }
            if (value->lastDecryptionFailed() || !styled) {
                // Styled text that did not decrypt is cipher text: the plain text stands.
                if (value->lastDecryptionFailed())
                    reportOmission(MigrationReport::Kind::UndecryptedValue, plan);
                // Empty text goes straight into the values. Any other plain text is wrapped
                // without styling, so it takes the same way through a document as a styled note.
                if (text.isEmpty()) {
                    values.insert(key, text);
                    continue;
                }
                styled = qv::LegacyAttributedString{text, {}};
            }
            // A note that yields a document puts nothing into values; its content is set at the
            // end through setAttributedText. Only a note without a document falls back to plain
            // text here.
            if (auto document = styled->toTextDocument())
                notes.emplace_back(plan.newField, std::move(document));
            else
                values.insert(key, text);
        } else if (type == u"location") {
            const auto [latitude, longitude] =
                value ? value->coordinate() : std::pair<double, double>{0, 0};
            const QString title = value ? value->textValue() : QString();
            // Coordinates are stored as text with six decimals and a point whatever the locale:
            // 51.5 becomes "51.500000". Without a value the field still gets an entry, with an
            // empty title and "0.000000" twice.
            values.insert(key, QVariantMap{{QStringLiteral("title"), title.isNull() ? QStringLiteral("") : title},
                                           {QStringLiteral("lat"), QString::asprintf("%f", latitude)},
                                           {QStringLiteral("lon"), QString::asprintf("%f", longitude)}});
        } else if (type == u"date_time") {
            // Without a valid date the whole field is left out, its alert, note and repeat
            // included.
            if (!value || !value->dateValue().isValid())
                continue;
            QVariantMap date{{QStringLiteral("date"), recordsJSONDate(value->dateValue())},
                             {QStringLiteral("alert"), value->booleanValue()}};
            if (!value->textValue().isNull())
                date.insert(QStringLiteral("note"), value->textValue());
            if (!value->numberValue().isNull())
                date.insert(QStringLiteral("repeat"), value->numberValue());
            values.insert(key, date);
        } else if (type == u"date" || type == u"time") {
            if (value && value->dateValue().isValid())
                values.insert(key, QVariantMap{{QStringLiteral("date"),
                                                recordsJSONDate(value->dateValue())}});
        } else if (type == u"check_mark") {
            values.insert(key, value ? value->booleanValue() : false);
        } else if (type == u"photo" || type == u"draw" || type == u"audio") {
            if (!value)
                continue;
            QString path;
            QString contentType;
            if (type == u"photo") {
                const auto photo = value->photoFile();
                // A path that leads out of the photo folder is emptied, so the file is not read
                // and the field is reported as a missing file.
                path = photo.escapesRoot ? QString() : photo.path;
                contentType = value->photoMimeType();
            } else if (type == u"draw") {
                path = value->drawingFilePath();
                contentType = value->drawingMimeType();
            } else {
                path = value->audioRecordingFilePath();
                contentType = value->audioMimeType();
            }
            if (!recordsIsFile(path)) {
                reportOmission(MigrationReport::Kind::MissingFile, plan);
                continue;
            }
            // Used only when the old value names no type: "audio/caf" for a recording,
            // "image/jpeg" for a photo or a drawing.
            if (contentType.isEmpty())
                contentType = type == u"audio" ? QStringLiteral("audio/caf")
                                               : QStringLiteral("image/jpeg");
            const QString name = attachFile(QFileInfo(path).fileName(), contentType, path);
            if (name.isEmpty()) {
                reportOmission(MigrationReport::Kind::MissingFile, plan);
                continue;
            }
            // The three kinds are stored in different shapes: a photo as a list with one map, a
            // drawing as the bare attachment name, a recording as a single map with its duration
            // and perhaps a note.
            if (type == u"photo") {
                const QSize size = Utilities::sizeOfImageAtURL(QUrl::fromLocalFile(path));
                values.insert(key, QVariantList{QVariantMap{
                                       {kRecordsNameKey, name},
                                       {QStringLiteral("mimetype"), contentType},
                                       {QStringLiteral("dimensions"), QVPhotoStorage::sizeText(size)}}});
            } else if (type == u"draw") {
                values.insert(key, name);
            } else {
                QVariantMap audio{{kRecordsNameKey, name},
                                  {QStringLiteral("duration"), Utilities::getDurationForAudioFile(path)}};
                if (!value->textValue().isNull())
                    audio.insert(QStringLiteral("note"), value->textValue());
                values.insert(key, audio);
            }
        } else if (type == u"file") {
            // With several files allowed, the folder on disk says which files belong to the record
            // and the stored value is not consulted. The list is stored even when it is empty.
            if (plan.field->flag(QStringLiteral("multiEnabled"))) {
                QVariantList files;
                const QString folder = recordsMultiFileFolder(plan.field->primaryKey(), oldKey);
                if (!folder.isEmpty()) {
                    // Hidden files are the file system's, not the user's; links are not
                    // followed, so nothing outside the backup is read.
                    QDirIterator items(folder, QDir::Files | QDir::NoSymLinks | QDir::NoDotAndDotDot,
                                       QDirIterator::Subdirectories);
                    while (items.hasNext()) {
                        const QString path = items.next();
                        if (!recordsIsFile(path))
                            continue;
                        const QString mimeType = Utilities::mimeTypeForFileURL(QUrl::fromLocalFile(path));
                        // Only the file name is kept, not the subfolder: "x/a.txt" and "y/a.txt"
                        // become "a.txt" and "a-1.txt".
                        const QString name = attachFile(QFileInfo(path).fileName(), mimeType, path);
                        if (name.isEmpty()) {
                            reportOmission(MigrationReport::Kind::MissingFile, plan);
                            continue;
                        }
                        files.append(recordsFileEntry(name, path, mimeType));
                    }
                }
                values.insert(key, files);
            } else {
                // An empty text means that no file was ever chosen, which is no loss. A name whose
                // file is gone is reported below.
                if (!value || StringExtensions::isEmptyString(value->textValue()))
                    continue;
                const auto file = value->fileAttachment();
                if (file.escapesRoot || !recordsIsFile(file.path)) {
                    reportOmission(MigrationReport::Kind::MissingFile, plan);
                    continue;
                }
                const QString mimeType = Utilities::mimeTypeForFileURL(QUrl::fromLocalFile(file.path));
                const QString name = attachFile(QFileInfo(file.path).fileName(), mimeType, file.path);
                if (name.isEmpty()) {
                    reportOmission(MigrationReport::Kind::MissingFile, plan);
                    continue;
                }
                // A single file is stored as a list of one, so a file field has the same shape
                // whether or not it allows several.
                values.insert(key, QVariantList{recordsFileEntry(name, file.path, mimeType)});
            }
        } else if (type == u"from_form") {
            // The reverse side of a link: the link records carry it.
        } else if (type == u"form") {
            // Links become records of their own, one for each live child, and nothing is put into
            // values for this field.
            const auto children = plan.toManyChildren.constFind(oldKey);
            if (children == plan.toManyChildren.constEnd())
                continue;
            for (const QString& child : *children)
                createLinkedRecord(
                    m_database,
                    {{QStringLiteral("form_entry_id"), child},
                     {QStringLiteral("link_from_field_id"), plan.field->primaryKey()},
                     {QStringLiteral("link_from_form_entry_id"), oldKey},
                     {QStringLiteral("link_from_form_id"), plan.field->formId()}},
                    true);
        } else if (type == u"contact") {
            QVariantMap contact{{QStringLiteral("isCompany"), value ? value->booleanValue() : false}};
            if (value) {
                if (!value->textValue().isNull())
                    contact.insert(QStringLiteral("name"), value->textValue());
                if (!value->numberValue().isNull())
                    contact.insert(QStringLiteral("id"), value->numberValue());
                const QByteArray icon = value->icon();
                if (!icon.isEmpty()) {
                    // The icon is stored in the old value as bytes without a file name, so it gets
                    // a unique one. The contact keeps only that name; the bytes become an
                    // attachment of the record.
                    const QString name = recordsUniqueAttachmentName(
                        Utilities::compactUniqueString(), attachmentNames);
                    record->setAttachment(name, QStringLiteral("image/png"), icon);
                    contact.insert(QStringLiteral("icon"), name);
                }
            }
            values.insert(key, contact);
        } else if (type == u"calc" && plan.field->formulaReturnType() == 1) {
            // Return type 1 carries its text as it is. A calculated field with a return type other
            // than 1 or 2 falls to the number branch further down.
            if (value && !value->textValue().isNull())
                values.insert(key, value->textValue());
        } else if (type == u"calc" && plan.field->formulaReturnType() == 2) {
            // A date result is kept as the date itself, the way this model stores a
            // calculated date, not as the number its display text begins with.
            if (value && value->dateValue().isValid())
                values.insert(key, recordsJSONDate(value->dateValue()));
        } else if (type == u"number" || type == u"rating" || type == u"calc") {
            // None means there was no value or it did not decrypt; the second case is already
            // reported, so nothing is added here.
            const std::optional<QVariant> stored = decryptedValue(value, plan);
            if (!stored)
                continue;
            if (stored->typeId() == QMetaType::QString) {
                const QString text = stored->toString();
                if (!StringExtensions::isNotEmptyString(text))
                    continue;
                // "12.5 kg" is stored as 12.5. Text such as "n/a" stores nothing and is reported,
                // so the user can tell it from a real 0.
                if (const auto number = recordsLeadingNumber(text))
                    values.insert(key, *number);
                else
                    reportOmission(MigrationReport::Kind::ItemNotCarried, plan);
            } else if (StringExtensions::isNumber(*stored)) {
                values.insert(key, stored->toDouble());
            }
        } else {
            const std::optional<QVariant> stored = decryptedValue(value, plan);
            if (!stored)
                continue;
            if (stored->typeId() == QMetaType::QString &&
                StringExtensions::isNotEmptyString(stored->toString()))
                values.insert(key, stored->toString());
        }
    }

    // The whole map is set first and the notes after it, so that setting the map cannot replace
    // what setAttributedText puts in.
    record->setValues(values);
    for (const auto& [field, document] : notes)
        record->setAttributedText(document.get(), field);
    // These dates are set after the values and notes, so whatever those calls do to them, the old
    // record's dates are the ones that stay.
    setDate(QStringLiteral("dateCreated"), &QVFormEntry::setDateCreated);
    setDate(QStringLiteral("dateModified"), &QVFormEntry::setDateModified);
    // Turned off last, so that the coming save does not put its own time over the modification
    // date just copied.
    record->setUpdateModificationDate(false);

    const qlonglong count = userInfo.value(QStringLiteral("count")).toLongLong();
    // Moves the progress once per hundred records instead of waiting for the main queue on each
    // one: a form with 250 records makes two calls, at 100 and 200.
    if (count > 0 && count % 100 == 0)
        addRecordProgress(100);
    // Saving in batches limits how many unsaved records are held at once. The counter is cleared
    // before the save, and a failed save marks the step so that no later row is taken up.
    if (++step->recordsSinceSave >= kRecordsPerSave) {
        step->recordsSinceSave = 0;
        if (!saveAllModels(QStringLiteral("QVFormEntry")))
            step->failed = true;
    }
}

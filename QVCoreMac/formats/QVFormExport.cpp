#include "QVFormExport.h"

#include "QVFormatsNotifications.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Localization.h"
#include "foundation/NotificationCenter.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "utilities/DateUtilities.h"
#include "utilities/FieldValueCodec.h"
#include "utilities/NumberFormatting.h"
#include "queries/QVFormQueries.h"
#include "utilities/IcuSupport.h"
#include "utilities/QVConstants.h"
#include "utilities/QVUserDefaults.h"
#include "utilities/Utilities.h"

#include "docstore/Database.h"
#include "docstore/model/ModelFactory.h"

#include <QtCore/QCryptographicHash>

#include <algorithm>
#include <optional>
#include <utility>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSaveFile>
#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QUrl>

namespace {

const QString kErrorDomain = QStringLiteral("QVFormExport");
// Enough for the pages a record and its links touch; the pass reads each page once.
constexpr int kExportPageCacheKilobytes = 2048;

QString settingText(const std::shared_ptr<QVUserDefaults>& defaults, const QString& key,
                    const QString& fallback)
{
    if (!defaults)
        return fallback;
    const QVariant value = defaults->objectForKey(key);
    return value.isValid() && !value.toString().isEmpty() ? value.toString() : fallback;
}

bool settingBool(const std::shared_ptr<QVUserDefaults>& defaults, const QString& key)
{
    return defaults && defaults->boolForKey(key);
}

QString safeName(QString name)
{
    return name.replace(QLatin1Char('/'), QLatin1Char('-'));
}

// Export notifications name the form's database as their object, so a window observes only the
// exports of its own document. The address is only compared, never followed.
const void* exportNotificationObject(const std::shared_ptr<QVForm>& form)
{
    return form ? static_cast<const void*>(form->database().get()) : nullptr;
}

void postFailure(const void* database, const QString& message)
{
    qv::DispatchQueue::main().async([database, message] {
        qv::NotificationCenter::defaultCenter().post(
            QVExportFailedNotification, database, {{QStringLiteral("errorMessage"), message}});
    });
}

// The per-thread state of one export: the media files written so far with their content
// digests. The forms being written (so a link cycle ends) are the model's visitedFormIds.
struct ExportState
{
    int depth = 0;
    QHash<QString, QByteArray> writtenMedia; // path -> SHA-1 of its content
};

thread_local ExportState t_state;

QDateTime dateOfValue(const QVariant& value)
{
    QVariant v = value;
    if (v.typeId() == QMetaType::QVariantMap)
        v = v.toMap().value(QStringLiteral("date"));
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime();
    if (v.typeId() == QMetaType::QDate)
        return v.toDate().startOfDay();
    if (v.typeId() == QMetaType::QString) {
        QDateTime date = QDateTime::fromString(v.toString(), Qt::ISODateWithMs);
        if (!date.isValid())
            date = QDateTime::fromString(v.toString(), Qt::ISODate);
        return date;
    }
    return {};
}

// A date's serial day number as spreadsheet programs count it, so the number means the same
// day to them; none before 1900.
std::optional<QString> serialDateText(const QDateTime& date)
{
    const auto serial = DateUtilities::spreadsheetSerialFromDate(date);
    if (!serial)
        return std::nullopt;
    // QString::asprintf ignores the locale: always "." as the decimal separator.
    return QString::asprintf("%f", *serial);
}

QString dateCell(const QDateTime& date, const QString& pattern)
{
    if (!date.isValid())
        return {};
    if (pattern != u"Excel")
        return DateUtilities::stringFromDate(date, pattern);
    // A date before 1900 has no serial: its local ISO 8601 text, wall-clock time as a serial
    // holds it, which the import reads back with the serial pattern as well.
    const auto serial = serialDateText(date);
    return serial ? *serial : date.toLocalTime().toString(Qt::ISODate);
}

// The text of date cells by `pattern`, its formatter looked up once (the lookup costs as
// much as the formatting).
std::function<QString(const QDateTime&)> dateTextFor(const QString& pattern)
{
    // Serial day numbers are no formatter's pattern.
    const icu::DateFormat* format =
        pattern == u"Excel" ? nullptr : QVConstants::supportedDateFormatter(pattern);
    if (!format)
        return [pattern](const QDateTime& date) { return dateCell(date, pattern); };
    return [format](const QDateTime& date) { return IcuSupport::formatDate(*format, date); };
}

QString dateTimeCell(const QDateTime& date, const QString& datePattern, const QString& timePattern)
{
    if (!date.isValid())
        return {};
    if (datePattern == u"Excel") {
        const auto serial = serialDateText(date);
        // The ISO text of a date before 1900 holds its time of day already.
        if (!serial)
            return dateCell(date, datePattern);
        return QStringLiteral("%1 %2").arg(*serial, DateUtilities::stringFromTime(date, timePattern));
    }
    const QString dateText = DateUtilities::stringFromDate(date, datePattern);
    if (dateText.isEmpty())
        return {};
    static const QStringList complete = {QStringLiteral("yyyy-MM-dd'T'HH:mm:ssZ"),
                                         QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"),
                                         QStringLiteral("yyyy-MM-dd HH:mm:ss Z")};
    if (complete.contains(datePattern))
        return dateText;
    return QStringLiteral("%1 %2").arg(dateText, DateUtilities::stringFromTime(date, timePattern));
}

QString plainNumber(const QVariant& value)
{
    return UtilitiesDelimitedText::cellText(value);
}


QString mediaFolderSuffix(const QString& type)
{
    if (type == u"photo")
        return QStringLiteral("Photos");
    if (type == u"file")
        return QStringLiteral("Files");
    if (type == u"audio")
        return QStringLiteral("Audio");
    if (type == u"draw")
        return QStringLiteral("Drawings");
    return QStringLiteral("Signatures");
}

// Copies one attachment into the media folder; returns the name the cell should carry (a
// unique one when a different file of that name was written already), or an empty text with
// a problem recorded when it cannot be copied.
QString copyMedia(const std::shared_ptr<QVFormEntry>& record, const QString& name,
                  const QString& folder, QStringList* problems)
{
    auto problem = [&](const QString& text) {
        if (problems)
            problems->append(text);
        return QString();
    };
    if (!record->hasAttachment(name))
        return {};
    if (!QDir().mkpath(folder))
        return problem(QStringLiteral("The folder %1 could not be made.").arg(folder));
    QString target = QVFormEntryExport::confinedMediaPath(folder, name);
    if (target.isEmpty())
        return problem(QStringLiteral("The attachment name \"%1\" was refused.").arg(name));

    QVError error;
    const QByteArray content = record->attachmentContent(name, &error);
    if (content.isEmpty() && !error.message().isEmpty())
        return problem(error.message());
    const QByteArray digest = QCryptographicHash::hash(content, QCryptographicHash::Sha1);

    if (QFileInfo::exists(target)) {
        QByteArray existing = t_state.writtenMedia.value(target);
        if (existing.isEmpty()) {
            QFile old(target);
            if (old.open(QIODevice::ReadOnly))
                existing = QCryptographicHash::hash(old.readAll(), QCryptographicHash::Sha1);
        }
        if (existing == digest)
            return name;
        target = Utilities::uniqueFileURL(QUrl::fromLocalFile(target)).toLocalFile();
    }

    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return problem(QStringLiteral("%1: %2").arg(target, out.errorString()));
    for (qsizetype offset = 0; offset < content.size(); offset += 4096) {
        const QByteArray chunk = content.mid(offset, 4096);
        if (out.write(chunk) != chunk.size())
            return problem(QStringLiteral("%1: %2").arg(target, out.errorString()));
    }
    if (!out.flush())
        return problem(QStringLiteral("%1: %2").arg(target, out.errorString()));
    out.close();
    t_state.writtenMedia.insert(target, digest);
    return QFileInfo(target).fileName();
}

struct EncodingPlan
{
    QString lineEncoding; // what each line is converted with
    QByteArray mark;      // written once, at the start of a new file
};

// A UTF-16 or UTF-32 file gets one byte-order mark, at its start. Encoders of "UTF-16" and
// "UTF-32" would put one before every converted line, so lines are converted without.
EncodingPlan planFor(const QString& iconvName)
{
    const QString upper = iconvName.toUpper();
    if (upper == u"UTF-16" || upper == u"UTF16")
        return {QStringLiteral("UTF-16LE"), QByteArray("\xFF\xFE", 2)};
    if (upper == u"UTF-16LE")
        return {iconvName, QByteArray("\xFF\xFE", 2)};
    if (upper == u"UTF-16BE")
        return {iconvName, QByteArray("\xFE\xFF", 2)};
    if (upper == u"UTF-32" || upper == u"UTF32")
        return {QStringLiteral("UTF-32LE"), QByteArray("\xFF\xFE\x00\x00", 4)};
    return {iconvName, {}};
}

QString linkDelimiter(const std::shared_ptr<QVUserDefaults>& defaults)
{
    return settingText(defaults, QStringLiteral("export_delimiter"), QStringLiteral(","));
}

bool writesLinkedFiles(const QVExportContext& context)
{
    return !context.skipLinkedFields &&
           settingBool(context.defaults, QStringLiteral("export_linked_records"));
}

// The link field's records to the link file beside the file being written, unless their form
// is being written further up; the cell is the linked form's summary over them.
QString writeLinkFile(const std::shared_ptr<QVFormEntry>& record,
                      const std::shared_ptr<QVField>& field, const QVExportContext& context)
{
    const auto linkedForm = field->linkToForm();
    if (!linkedForm || linkedForm->name().isEmpty())
        return {};
    const QList<std::shared_ptr<QVFormEntry>> linked =
        QVFormEntryExport::recordsThroughLink(record, field);
    if (writesLinkedFiles(context) && !linked.isEmpty()) {
        const QString id = linkedForm->documentID();
        if (!QVForm::visitedFormIds().contains(id)) {
            QStringList ids;
            for (const auto& each : linked)
                ids << each->documentID();
            const QString path = QDir(QFileInfo(context.exportFilePath).absolutePath())
                                     .filePath(QStringLiteral("LinkTo-%1.csv")
                                                   .arg(safeName(linkedForm->name())));
            QVExportParent parent{record, field, false, linkDelimiter(context.defaults), context.isCancelled};
            // A failure is announced by the nested call; the outer export goes on.
            QVFormExport::exportRecordIDs(linkedForm, ids, path, {}, linkedForm->exportableFields(),
                                          context.defaults, nullptr, parent);
            QVForm::visitedFormIds().remove(id);
        }
    }
    const auto calcField = linkedForm->calcField();
    if (!calcField || linked.isEmpty())
        return {};
    return QVFormQueries::calculationDisplay(*linkedForm, calcField, linkedForm->calcType(), true,
                                             true, QVFormQueries::recordEntries(linked))
        .value_or(QString());
}

void writeTableFile(const std::shared_ptr<QVFormEntry>& record,
                    const std::shared_ptr<QVField>& field, const QVExportContext& context)
{
    const auto form = field->form() ? field->form() : record->form();
    if (!writesLinkedFiles(context) || field->name().isEmpty() || !form)
        return;
    const auto rows = field->recordsForRecord(record);
    if (rows.isEmpty())
        return;
    QStringList ids;
    for (const auto& row : rows)
        ids << row->documentID();
    const QString path =
        QDir(QFileInfo(context.exportFilePath).absolutePath())
            .filePath(QStringLiteral("Table-%1.csv").arg(safeName(field->name())));
    QVExportParent parent{record, field, false, linkDelimiter(context.defaults), context.isCancelled};
    QVFormExport::exportRecordIDs(form, ids, path, {}, field->tableFields(), context.defaults,
                                  nullptr, parent);
}

} // namespace

QList<std::shared_ptr<QVFormEntry>>
QVFormEntryExport::recordsThroughLink(const std::shared_ptr<QVFormEntry>& record,
                                      const std::shared_ptr<QVField>& field)
{
    const auto linkedForm = field ? field->linkToForm() : nullptr;
    if (!record || !linkedForm)
        return {};
    if (field->linkToFormType() == u"join") {
        const auto from =
            std::dynamic_pointer_cast<QVField>(field->toOne(QStringLiteral("joinFromField")));
        const auto to =
            std::dynamic_pointer_cast<QVField>(field->toOne(QStringLiteral("joinToField")));
        if (!from || !to)
            return {};
        const QVariant value = record->valueForField(from);
        if (!value.isValid() || value.toString().trimmed().isEmpty())
            return {};
        return QVFormQueries::recordsForJoinValue(linkedForm, value, to);
    }
    const auto records = record->linkedRecordsForField(field);
    return records ? *records : QList<std::shared_ptr<QVFormEntry>>();
}

QString QVFormEntryExport::numberCell(const std::shared_ptr<QVField>& field, const QVariant& value,
                                      const std::shared_ptr<QVUserDefaults>& defaults)
{
    if (!FieldValueCodec::isNumber(value))
        return value.toString();
    const double number = value.toDouble();
    const QString setting = settingText(defaults, QStringLiteral("export_number_format"), {});
    const bool fieldFormat = setting == u"field-format";
    if (field->fieldType() == u"rating") {
        const unsigned style = fieldFormat ? 0 : QVConstants::numberStyleFromString(setting);
        return style == 0 ? plainNumber(value) : NumberFormatting::stringWithNumberStyle4(value, style, 0);
    }
    const QString format = field->numberFormatter();
    if (format == u"hour-min")
        return DateUtilities::hoursMinutesFromSeconds(number);
    if (format == u"hh:mm")
        return DateUtilities::hhmmFromSeconds(number);
    if (format == u"hour-min-sec")
        return DateUtilities::hoursMinutesSecondsFromSeconds(number);
    if (format == u"hh:mm:ss")
        return DateUtilities::hhmmssFromSeconds(number);
    if (format == u"mm:ss")
        return DateUtilities::mmssFromSeconds(number);
    if (format == u"yy-mm-dd")
        return DateUtilities::yymmddFromSeconds(number);
    if (format == u"bytes")
        return Utilities::stringFromFileSize(quint64(std::max<double>(0, number)));
    if (fieldFormat) {
        // As the record lists show it.
        const QString text =
            field->numberStyle() != 0 ? field->fieldNumberFormatter().stringFromNumber(value) : QString();
        return text.isEmpty() ? plainNumber(value) : text;
    }
    const unsigned style = QVConstants::numberStyleFromString(setting);
    if (style == 0)
        return plainNumber(value);
    // At least the number's own fraction digits: rounding 2.5 to "3" because the field shows
    // no decimals would lose data in a file meant to be read back.
    const QString plain = plainNumber(value);
    const qsizetype point = plain.indexOf(QLatin1Char('.'));
    const int ownDigits = point < 0 || plain.contains(QLatin1Char('e'), Qt::CaseInsensitive)
                              ? 0
                              : int(plain.size() - point - 1);
    const int digits = std::max(int(field->decimalPlaces()), ownDigits);
    return NumberFormatting::stringWithNumberStyle4(value, style, digits,
                                                    Utilities::localeForCurrencyCode(field->currencyCode()));
}

QString QVFormExport::exportEncodingName(const std::shared_ptr<QVUserDefaults>& defaults)
{
    const auto table = QVConstants::allAvailableEncodings();
    const QString label = settingText(defaults, QStringLiteral("export_file_encoding"), {});
    for (const auto& option : table) {
        if (option.label == label && option.encoding != kQVAutomaticEncoding)
            return option.iconvName;
    }
    for (const auto& option : table) {
        if (option.encoding != kQVAutomaticEncoding)
            return option.iconvName;
    }
    return QStringLiteral("UTF-8");
}

QStringList QVFormExport::headerForFields(const QList<std::shared_ptr<QVField>>& fields,
                                          const std::shared_ptr<QVUserDefaults>& defaults,
                                          bool withParentColumns)
{
    QStringList names;
    if (settingBool(defaults, QStringLiteral("export_row_id"))) {
        names << QStringLiteral("form_record_id");
        if (withParentColumns)
            names << QStringLiteral("parent_form_id") << QStringLiteral("parent_field_id")
                  << QStringLiteral("parent_record_id");
    }
    const bool tags = settingBool(defaults, QStringLiteral("export_tags"));
    for (const auto& field : fields) {
        const QString name = field->name();
        const QString type = field->fieldType();
        if (type == u"location") {
            if (tags) {
                names << name + QStringLiteral("<location_address>")
                      << name + QStringLiteral("<location_latitude>")
                      << name + QStringLiteral("<location_longitude>")
                      << name + QStringLiteral("<location>");
            } else {
                names << QStringLiteral("%1 (address)").arg(name)
                      << QStringLiteral("%1 (latitude)").arg(name)
                      << QStringLiteral("%1 (longitude)").arg(name) << name;
            }
        } else {
            names << (tags ? QStringLiteral("%1<%2>").arg(name, type) : name);
        }
    }
    return names;
}

QString QVFormExport::exportRecordIDs(const std::shared_ptr<QVForm>& form,
                                      const QStringList& recordIDs, const QString& path,
                                      const QString& filename,
                                      const QList<std::shared_ptr<QVField>>& givenFields,
                                      const std::shared_ptr<QVUserDefaults>& defaults,
                                      QVError* error, const QVExportParent& parent)
{
    // No columns given means the form's exportable fields, never a file of empty rows.
    const QList<std::shared_ptr<QVField>> fields =
        givenFields.isEmpty() && form ? form->exportableFields() : givenFields;
    // The outermost call starts from a clean state and leaves one on every exit, so a failed
    // export cannot leave forms marked for the next one.
    const bool outermost = t_state.depth == 0;
    if (outermost) {
        t_state = ExportState{};
        QVForm::visitedFormIds().clear();
    }
    ++t_state.depth;
    struct Leave
    {
        bool outermost;
        ~Leave()
        {
            --t_state.depth;
            if (outermost) {
                t_state = ExportState{};
                QVForm::visitedFormIds().clear();
            }
        }
    } leave{outermost};
    // One pass over the records: a small page cache keeps memory level however many there are.
    const auto database = outermost ? form->database() : nullptr;
    std::optional<docstore::SQLiteConnection::PageCacheLimit> pageCache;
    std::optional<docstore::SQLiteConnection::ReadPass> readPass;
    if (database) {
        pageCache.emplace(database->sql(), kExportPageCacheKilobytes);
        readPass.emplace(database->sql());
    }

    const void* notificationObject = exportNotificationObject(form);
    auto fail = [&](const QString& message) {
        if (error)
            *error = QVError(kErrorDomain, 1, message);
        postFailure(notificationObject, message);
        return QString();
    };

    form->setDocumentDefaults(defaults);
    const bool linked = settingBool(defaults, QStringLiteral("export_linked_records"));
    const bool media = settingBool(defaults, QStringLiteral("export_media"));

    QString mainPath;
    QString madeFolder;
    if (QFileInfo(path).suffix() == u"csv") {
        mainPath = path;
    } else {
        const QString base = safeName(filename.isEmpty() ? form->name() : filename);
        const bool sibling = (linked && form->hasLinkedFields())
                             || (media && form->hasAttachmentFields());
        if (sibling) {
            const QString folder = Utilities::uniqueFileURL(QUrl::fromLocalFile(path)).toLocalFile();
            if (!QDir().mkpath(folder))
                return fail(QStringLiteral("The export folder %1 could not be made. Check that "
                                           "you may write to its location.")
                                .arg(folder));
            madeFolder = folder;
            mainPath = QDir(folder).filePath(base + QStringLiteral(".csv"));
        } else if (parent.replaceExisting && !QFileInfo(path).isDir()) {
            mainPath = path;
        } else {
            mainPath = Utilities::uniqueFileURL(QUrl::fromLocalFile(path)).toLocalFile();
        }
    }

    QVExportContext context;
    context.iconvName = exportEncodingName(defaults);
    context.delimiter = parent.delimiter.isEmpty() ? QStringLiteral(",") : parent.delimiter;
    context.skipLinkedFields = parent.skipLinkedFields;
    context.isCancelled = parent.isCancelled;
    if (parent.record && parent.field) {
        context.linkFromFormEntry = parent.record;
        context.linkFromField = parent.field;
    }
    // The setting's name ("LF", "CRLF", ...): the line writer maps it to its characters itself.
    // Handing it the characters would map those once more, to U+2028, which a single-byte
    // encoding cannot hold and no spreadsheet reads as a line break.
    context.lineEnding =
        settingText(defaults, QStringLiteral("export_line_ending"), QStringLiteral("LF"));
    context.exportFilePath = mainPath;
    context.defaults = defaults;
    for (const auto& field : fields) {
        context.fieldTypes.append(field->fieldType());
        context.fieldIDs.append(field->documentID());
    }
    context.dateText = dateTextFor(
        settingText(defaults, QStringLiteral("export_date_format"), QStringLiteral("yyyy-MM-dd")));
    const EncodingPlan plan = planFor(context.iconvName);

    // A new file is written beside its destination and moved there whole once the last record
    // is in, so a cancelled or failed export leaves nothing behind, and a file being replaced
    // stays as it was. A file that exists already (a link file shared by several records) is
    // appended to in place.
    const bool isNew = !QFileInfo::exists(mainPath) || parent.replaceExisting;
    QSaveFile newFile(mainPath);
    QFile existingFile(mainPath);
    QFileDevice& file = isNew ? static_cast<QFileDevice&>(newFile) : existingFile;
    if (!file.open(isNew ? QIODevice::WriteOnly : QIODevice::WriteOnly | QIODevice::Append))
        return fail(QStringLiteral("The file %1 could not be written. %2")
                        .arg(mainPath, file.errorString()));
    // An append that does not finish is cut off again, so the file is as it was.
    const qint64 sizeBefore = isNew ? 0 : existingFile.size();
    // Never close() a QSaveFile: that would be a commit in disguise (and Qt refuses it).
    const auto discard = [&] {
        if (isNew) {
            newFile.cancelWriting();
        } else {
            existingFile.flush();
            existingFile.resize(sizeBefore);
            existingFile.close();
        }
        // The folder this export made holds only what it wrote: the link and media files of
        // an export that did not finish go with it.
        if (!madeFolder.isEmpty())
            QDir(madeFolder).removeRecursively();
    };

    auto writeLine = [&](const QVariantList& cells, QString* problem) {
        QString line;
        UtilitiesDelimitedText::generateExportStringUsingArray(cells, context.delimiter,
                                                               context.lineEnding, true, line);
        QVError encodeError;
        const auto bytes = IcuSupport::encode(line, plan.lineEncoding, &encodeError);
        if (!bytes) {
            *problem = QStringLiteral("The chosen encoding cannot hold it. %1")
                           .arg(encodeError.message());
            return false;
        }
        if (file.write(*bytes) != bytes->size()) {
            *problem = file.errorString();
            return false;
        }
        return true;
    };

    if (isNew) {
        QVariantList header;
        for (const QString& name :
             headerForFields(fields, defaults, context.linkFromFormEntry != nullptr))
            header << name;
        QString problem;
        const bool marked = plan.mark.isEmpty() || file.write(plan.mark) == plan.mark.size();
        if (!marked || !writeLine(header, &problem)) {
            qWarning("Error writing file at %s\n%s", qPrintable(mainPath), qPrintable(problem));
            discard();
            return fail(QStringLiteral("The header of %1 could not be written. %2")
                            .arg(mainPath, problem));
        }
    }

    QVForm::visitedFormIds().insert(form->documentID(), QStringLiteral("visited"));
    auto& factory = *form->factory();
    QStringList mediaProblems;
    // Records are announced one by one, each with the count this call has written so far,
    // handed to the main queue in batches: one event per record would flood it during a large
    // export. Every record is still announced, so the last count always arrives.
    QStringList exported;
    qsizetype announcedCount = 0;
    const auto announceExported = [&exported, &announcedCount, notificationObject] {
        if (exported.isEmpty())
            return;
        const qsizetype first = announcedCount + 1;
        announcedCount += exported.size();
        qv::DispatchQueue::main().async(
            [ids = std::exchange(exported, {}), first, notificationObject] {
                qsizetype count = first;
                for (const QString& recordID : ids)
                    qv::NotificationCenter::defaultCenter().post(
                        QVRecordExported, notificationObject,
                        {{QStringLiteral("count"), count++},
                         {QStringLiteral("recordID"), recordID}});
            });
    };
    for (const QString& recordID : recordIDs) {
        if (parent.isCancelled && parent.isCancelled()) {
            announceExported();
            discard();
            if (error)
                *error = QVError(kErrorDomain, kExportCancelled, QStringLiteral("The export was cancelled."));
            return {};
        }
        auto record = QVFormEntry::recordForDocumentID(factory, recordID);
        if (!record)
            continue;
        record->setDocumentDefaults(defaults);
        const QVariantList cells =
            QVFormEntryExport::generateExportRecord(record, fields, context, &mediaProblems);
        QString problem;
        if (!writeLine(cells, &problem)) {
            announceExported();
            discard();
            // A full disk or a lost volume fails here as much as an encoding that cannot hold
            // the line; the problem says which.
            return fail(QStringLiteral("The record %1 could not be written. %2")
                            .arg(recordID, problem));
        }
        exported.append(recordID);
        if (exported.size() >= 256) {
            announceExported();
            if (readPass)
                readPass->renew();
        }
    }
    announceExported();
    if (!file.flush() || (isNew && !newFile.commit())) {
        const QString problem = file.errorString();
        discard();
        return fail(QStringLiteral("The file %1 could not be written. %2").arg(mainPath, problem));
    }
    if (!isNew)
        existingFile.close();

    if (!mediaProblems.isEmpty())
        postFailure(notificationObject, mediaProblems.join(QLatin1Char('\n')));

    if (outermost) {
        qv::NotificationCenter::defaultCenter().post(
            QVExportCompleteNotification, notificationObject,
            {{QStringLiteral("exportFilePath"), mainPath}});
    }
    return mainPath;
}

QString QVFormEntryExport::confinedMediaPath(const QString& folder, const QString& name)
{
    if (name.isEmpty() || name == u"." || name == u".." || name.contains(QLatin1Char('/'))
        || name.contains(QLatin1Char('\\')) || name.contains(QChar(0)))
        return {};
    const QString root = QDir(folder).canonicalPath();
    if (root.isEmpty())
        return {};
    const QString target = QDir(root).filePath(name);
    const QFileInfo info(target);
    // A link already lying in the folder could point anywhere.
    if (info.isSymLink())
        return {};
    if (QDir::cleanPath(info.absolutePath()) != root)
        return {};
    return target;
}

QVariantList QVFormEntryExport::generateExportRecord(const std::shared_ptr<QVFormEntry>& record,
                                                     const QList<std::shared_ptr<QVField>>& givenFields,
                                                     const QVExportContext& context,
                                                     QStringList* problems)
{
    QList<std::shared_ptr<QVField>> fields = givenFields;
    if (fields.isEmpty())
        if (const auto owner = record->form())
            fields = owner->exportableFields();
    const auto& defaults = context.defaults;
    QVariantList cells;
    if (settingBool(defaults, QStringLiteral("export_row_id"))) {
        cells << record->documentID();
        if (context.linkFromField && context.linkFromFormEntry) {
            auto parentForm = context.linkFromFormEntry->form();
            cells << (parentForm ? parentForm->documentID() : QString())
                  << context.linkFromField->documentID()
                  << context.linkFromFormEntry->documentID();
        }
    }

    const QString datePattern =
        settingText(defaults, QStringLiteral("export_date_format"), QStringLiteral("yyyy-MM-dd"));
    const QString timePattern =
        settingText(defaults, QStringLiteral("export_time_format"), QStringLiteral("hh:mm a"));
    const bool copyMediaOn = settingBool(defaults, QStringLiteral("export_media"));
    // The record's form only when a cell needs it (media folders, reverse links).
    std::shared_ptr<QVForm> form;
    bool formRead = false;
    const auto recordForm = [&] {
        if (!formRead) {
            form = record->form();
            formRead = true;
        }
        return form;
    };

    auto mediaName = [&](const QString& type, const QString& name) {
        if (!copyMediaOn || name.isEmpty())
            return name;
        const auto owner = recordForm();
        const QString formName = safeName(owner ? owner->name() : QString());
        const QString folder = QDir(QFileInfo(context.exportFilePath).absolutePath())
                                   .filePath(QStringLiteral("%1-%2").arg(formName, mediaFolderSuffix(type)));
        const QString written = copyMedia(record, name, folder, problems);
        return written.isEmpty() ? name : written;
    };

    // The values are read once per record; only a check mark needs the record's own reading
    // of its value (texts such as "NO").
    const QVariantMap values = record->mutableValues();
    const bool known = context.fieldTypes.size() == fields.size() &&
                       context.fieldIDs.size() == fields.size();
    for (qsizetype column = 0; column < fields.size(); ++column) {
        const auto& field = fields[column];
        const QString type = known ? context.fieldTypes[column] : field->fieldType();
        const QVariant value =
            type == u"check_mark"
                ? record->valueForField(field)
                : values.value(known ? context.fieldIDs[column] : field->documentID());

        if (type == u"location") {
            const QVariantMap map = value.toMap();
            if (map.isEmpty()) {
                cells << QString() << QString() << QString() << QString();
                continue;
            }
            const QString title = map.value(QStringLiteral("title")).toString();
            const QVariant lat = map.value(QStringLiteral("lat"));
            const QVariant lon = map.value(QStringLiteral("lon"));
            cells << title << plainNumber(lat) << plainNumber(lon);
            // Plain coordinates, whatever the user's locale: the import splits them at ",".
            if (lat.isValid() || lon.isValid())
                cells << QStringLiteral("%1 [%2,%3]").arg(title, plainNumber(lat), plainNumber(lon));
            else
                cells << QString();
            continue;
        }
        if (type == u"date_created" || type == u"date_modified") {
            const QDateTime date =
                type == u"date_created" ? record->dateCreated() : record->dateModified();
            cells << dateTimeCell(date, datePattern, timePattern);
            continue;
        }
        if (type == u"from_form") {
            const auto owner = recordForm();
            cells << (owner ? owner->textForField(field, record, false) : QString());
            continue;
        }
        if (type == u"form") {
            cells << writeLinkFile(record, field, context);
            continue;
        }
        if (type == u"table") {
            writeTableFile(record, field, context);
            cells << QString();
            continue;
        }
        if (type == u"section") {
            cells << QString();
            continue;
        }
        if (type == u"check_mark") {
            cells << (value.toBool() ? qv::localized("Yes") : qv::localized("No"));
            continue;
        }
        if (!value.isValid() || value.isNull()) {
            cells << QString();
            continue;
        }

        if (type == u"date") {
            const QDateTime date = dateOfValue(value);
            cells << (!date.isValid()       ? QString()
                      : context.dateText ? context.dateText(date)
                                         : dateCell(date, datePattern));
        } else if (type == u"time") {
            const QDateTime date = dateOfValue(value);
            cells << (date.isValid() ? DateUtilities::stringFromTime(date, timePattern) : QString());
        } else if (type == u"date_time") {
            cells << dateTimeCell(dateOfValue(value), datePattern, timePattern);
        } else if (type == u"calc" || type == u"script") {
            if (field->formulaReturnType() == 2)
                cells << dateTimeCell(dateOfValue(value), datePattern, timePattern);
            else if (field->formulaReturnType() == 0)
                cells << numberCell(field, value, defaults);
            else
                cells << (FieldValueCodec::isNumber(value) ? plainNumber(value) : value.toString());
        } else if (type == u"number" || type == u"rating") {
            cells << numberCell(field, value, defaults);
        } else if (type == u"contact") {
            cells << value.toMap().value(QStringLiteral("name")).toString();
        } else if (type == u"photo") {
            QStringList items;
            if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList) {
                for (const QVariant& entry : value.toList()) {
                    const QString name = entry.typeId() == QMetaType::QVariantMap
                                             ? entry.toMap().value(QStringLiteral("filename")).toString()
                                             : entry.toString();
                    items << mediaName(type, name);
                    if (!record->hasAttachment(name))
                        items << QString();
                }
            } else {
                items << QString();
            }
            cells << items.join(QStringLiteral("; "));
        } else if (type == u"file") {
            // Older documents kept a file value as plain text: a bare file name, or a list of
            // names. Those name attachments just as the newer dictionaries do.
            const QVariantList entries = value.typeId() == QMetaType::QString
                                             ? QVariantList{value}
                                             : value.toList();
            QStringList items;
            for (const QVariant& entry : entries) {
                const QString name = entry.typeId() == QMetaType::QVariantMap
                                         ? entry.toMap().value(QStringLiteral("filename")).toString()
                                         : entry.toString();
                if (!name.isEmpty())
                    items << mediaName(type, name);
            }
            cells << items.join(QStringLiteral(";\r"));
        } else if (type == u"draw" || type == u"signature") {
            const QString name = value.toString();
            cells << (record->hasAttachment(name) ? mediaName(type, name) : QString());
        } else if (type == u"audio") {
            const QString name = value.toMap().value(QStringLiteral("filename")).toString();
            cells << (!name.isEmpty() && record->hasAttachment(name) ? mediaName(type, name)
                                                                      : QString());
        } else {
            cells << value.toString();
        }
    }
    return cells;
}

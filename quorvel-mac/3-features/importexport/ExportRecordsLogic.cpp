/*
 * Keeps the export choices in two places: format and options in the settings store, field flags
 * and named presets in the form. currentPreset gathers both into one map,
 * saveSelectedConfiguration stores it under a name, and applyConfiguration plays it back. Changes
 * to fields are made in memory first and saved through saveFieldsOrRevert, which discards them
 * when the save fails. A missing form or settings store is tolerated: getters fall back to
 * defaults, writes to missing settings are skipped, and operations that need the form return
 * false.
 */
#include "importexport/ExportRecordsLogic.h"

#include "model/QVBaseModel.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "utilities/QVUserDefaults.h"

#include "docstore/Database.h"
#include "foundation/Localization.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

namespace {

const QString kExportFormatKey = QStringLiteral("export_as_format");
const QString kExportFieldsKey = QStringLiteral("fields");
const QString kShouldExportKey = QStringLiteral("shouldExport");

const QStringList& exportBooleanKeys()
{
    static const QStringList keys = {QStringLiteral("export_tags"), QStringLiteral("export_media"),
                                     QStringLiteral("export_row_id"),
                                     QStringLiteral("export_linked_records")};
    return keys;
}

const QStringList& exportTextKeys()
{
    static const QStringList keys = {
        QStringLiteral("export_number_format"), QStringLiteral("export_date_format"),
        QStringLiteral("export_time_format"),   QStringLiteral("export_delimiter"),
        QStringLiteral("export_file_encoding"), QStringLiteral("export_line_ending")};
    return keys;
}

} // namespace

ExportRecordsLogic::ExportRecordsLogic(std::shared_ptr<QVForm> form,
                                       std::shared_ptr<QVUserDefaults> defaults)
    : m_form(std::move(form)), m_defaults(std::move(defaults))
{}

int ExportRecordsLogic::exportFormat() const
{
    const qint64 tag = m_defaults ? m_defaults->integerForKey(kExportFormatKey) : 0;
    // Tags run from 1 to 3, so a stored 0 or 7 both come back as 1, delimited text.
    return tag >= DelimitedText && tag <= RecordArchive ? int(tag) : DelimitedText;
}

void ExportRecordsLogic::setExportFormat(int tag)
{
    // An out-of-range tag is dropped and the stored format stays as it was.
    if (m_defaults && tag >= DelimitedText && tag <= RecordArchive)
        m_defaults->setInteger(tag, kExportFormatKey);
}

const QStringList& ExportRecordsLogic::presetSettingKeys()
{
    static const QStringList keys = [] {
        // Joins four check box keys, the format key and six text keys. A setting missing from this
        // list is not captured by currentPreset, and applyConfiguration must restore it from the
        // same helper lists.
        QStringList all = exportBooleanKeys();
        all.append(kExportFormatKey);
        all.append(exportTextKeys());
        return all;
    }();
    return keys;
}

QString ExportRecordsLogic::rememberedPresetKey() const
{
    // The form's identifier is part of the key so that forms sharing one settings store each
    // remember their own preset.
    return QStringLiteral("export-config-") + (m_form ? m_form->documentID() : QString());
}

QStringList ExportRecordsLogic::presetNames() const
{
    return m_form ? m_form->exportConfigurationsSortedByName().value_or(QStringList())
                  : QStringList();
}

QString ExportRecordsLogic::rememberedPresetName() const
{
    if (!m_defaults)
        return {};
    const QString name = m_defaults->objectForKey(rememberedPresetKey()).toString();
    // deleteConfiguration leaves the remembered name in the settings, so a stale name is filtered
    // out here rather than returned.
    return !name.isEmpty() && presetNames().contains(name) ? name : QString();
}

QVariantMap ExportRecordsLogic::currentPreset()
{
    QVariantMap preset;
    QVariantList fields;
    if (m_form)
        for (const auto& field : m_form->fields())
            if (shouldExport(field))
                fields.append(field->documentID());
    // Inserted even when no field is on, so the map is never empty; applyConfiguration reads an
    // empty map as a preset that does not exist.
    preset.insert(kExportFieldsKey, fields);
    if (m_defaults)
        for (const QString& key : presetSettingKeys())
            if (const QVariant value = m_defaults->objectForKey(key); value.isValid())
                preset.insert(key, value);
    return preset;
}

bool ExportRecordsLogic::saveSelectedConfiguration(const QString& name, QVError* error)
{
    // This refusal leaves `error` untouched, so a caller can get false without a reason.
    if (!m_form || name.trimmed().isEmpty())
        return false;
    if (!m_form->saveExportConfiguration(currentPreset(), name, error)) {
        revertFromStore();
        return false;
    }
    // Remembered only once the save has held, so the settings do not name a preset that was never
    // stored.
    if (m_defaults)
        m_defaults->setObject(name, rememberedPresetKey());
    return true;
}

bool ExportRecordsLogic::renameConfiguration(const QString& oldName, const QString& newName,
                                             QVError* error)
{
    // The blank name is refused before the old preset is removed; otherwise
    // saveSelectedConfiguration would return early and leave the removal pending in memory.
    if (!m_form || newName.trimmed().isEmpty())
        return false;
    if (newName != oldName && !oldName.isEmpty()) {
        // Both changes go into one save of the form, so a failure leaves neither behind.
        QVariantMap configurations =
            m_form->valueForKey(QStringLiteral("exportConfigurations")).toMap();
        configurations.remove(oldName);
        // Removing the last preset clears the value altogether instead of leaving an empty map.
        m_form->setValueForKey(QStringLiteral("exportConfigurations"),
                               configurations.isEmpty() ? QVariant() : QVariant(configurations));
    }
    return saveSelectedConfiguration(newName, error);
}

bool ExportRecordsLogic::deleteConfiguration(const QString& name, QVError* error)
{
    if (!m_form || name.isEmpty())
        return false;
    if (!m_form->deleteExportConfigurationWithName(name, error)) {
        revertFromStore();
        return false;
    }
    return true;
}

bool ExportRecordsLogic::applyConfiguration(const QString& name, QVError* error)
{
    if (!m_form)
        return false;
    const QVariantMap preset =
        m_form->valueForKey(QStringLiteral("exportConfigurations")).toMap().value(name).toMap();
    if (preset.isEmpty())
        return false;
    // Holds field identifiers, so renaming a field does not drop it from a preset, while a field
    // added after the preset was saved is turned off.
    const QStringList chosen = preset.value(kExportFieldsKey).toStringList();
    for (const auto& field : m_form->fields()) {
        const bool on = chosen.contains(field->documentID());
        // Only differing flags are written. A field with no flag counts as on and gets none when
        // the preset wants it on.
        if (shouldExport(field) != on)
            field->setValueForKey(kShouldExportKey, on);
    }
    // Fields are saved before any setting is written, so a failed save leaves the settings and the
    // remembered name unchanged.
    if (!saveFieldsOrRevert(error))
        return false;
    if (m_defaults) {
        for (const QString& key : exportBooleanKeys())
            m_defaults->setBool(preset.value(key).toBool(), key);
        // A preset without a format yields 0 here, which the range check turns into 1.
        const qint64 tag = preset.value(kExportFormatKey).toLongLong();
        m_defaults->setInteger(tag >= DelimitedText && tag <= RecordArchive ? tag : qint64(DelimitedText),
                               kExportFormatKey);
        for (const QString& key : exportTextKeys()) {
            const QVariant value = preset.value(key);
            if (value.isValid() && !value.isNull())
                m_defaults->setObject(value.toString(), key);
            else
                m_defaults->removeObjectForKey(key);
        }
        m_defaults->setObject(name, rememberedPresetKey());
    }
    return true;
}

bool ExportRecordsLogic::shouldExport(const std::shared_ptr<QVField>& field)
{
    if (!field)
        return false;
    const QVariant value = field->valueForKey(kShouldExportKey);
    // A field that has never been toggled has no flag and is exported; only a stored false value
    // turns it off.
    return !value.isValid() || value.isNull() || value.toBool();
}

bool ExportRecordsLogic::toggleField(const std::shared_ptr<QVField>& field, QVError* error)
{
    if (!field)
        return false;
    // The first toggle of a field without a flag writes false, because the missing flag counts as
    // on.
    field->setValueForKey(kShouldExportKey, !shouldExport(field));
    return saveFieldsOrRevert(error);
}

bool ExportRecordsLogic::setAllFieldsExported(bool on, QVError* error)
{
    if (!m_form)
        return false;
    for (const auto& field : m_form->fields())
        if (shouldExport(field) != on)
            field->setValueForKey(kShouldExportKey, on);
    return saveFieldsOrRevert(error);
}

QString ExportRecordsLogic::proposedFileName() const
{
    QString name = m_form ? m_form->name() : QString();
    if (name.isEmpty())
        name = qv::localized("Untitled");
    // A slash would make the proposed name a path.
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    switch (exportFormat()) {
    case Spreadsheet:
        return name + QStringLiteral(".xlsx");
    case RecordArchive:
        return name + QStringLiteral(".qvarc");
    default:
        break;
    }
    const bool linked = m_defaults &&
                        m_defaults->boolForKey(QStringLiteral("export_linked_records")) && m_form &&
                        m_form->hasLinkedFields();
    // Only the delimited format gets here. A form "Trips" with media on and attachment fields
    // gives "Trips"; with neither media nor links in play it gives "Trips.csv".
    const bool media = m_defaults && m_defaults->boolForKey(QStringLiteral("export_media")) &&
                       m_form && m_form->hasAttachmentFields();
    return linked || media ? name : name + QStringLiteral(".csv");
}

bool ExportRecordsLogic::prepareDestination(const QString& path, QVError* error)
{
    const QFileInfo info(path);
    // exists() follows links and is false for a dangling one, so the link test is needed to have
    // such a link removed too.
    if (!info.exists() && !info.isSymLink())
        return true;
    if (info.isDir() && !info.isSymLink())
        return true;
    QString reason;
    if (info.isSymLink()) {
        // Removes the link itself and leaves its target alone.
        QFile link(path);
        if (link.remove())
            return true;
        reason = link.errorString();
    } else if (QFileInfo(info.absolutePath()).isWritable()) {
        return true;
    } else {
        reason = qv::localized("Its folder cannot be written.");
    }
    // Both values go into one arg call, so a "%2" inside the file name is not taken for a
    // placeholder.
    QVError::set(error, QStringLiteral("com.brimlow.quorvel-mac"), 1,
                 qv::localized("“%1” could not be replaced. %2").arg(info.fileName(), reason));
    return false;
}

bool ExportRecordsLogic::saveFieldsOrRevert(QVError* error)
{
    const auto db = database();
    if (db && QVBaseModel::saveAllModelsInDatabase(db, error))
        return true;
    // Without a database the save never ran and set no error, so the reason is supplied here.
    if (!db)
        QVError::set(error, QStringLiteral("com.brimlow.quorvel-mac"), 2,
                     qv::localized("The form is no longer in the document."));
    revertFromStore();
    return false;
}

void ExportRecordsLogic::revertFromStore()
{
    if (!m_form)
        return;
    // Fields carry their own unsaved changes, so each is reset as well as the form.
    for (const auto& field : m_form->fields())
        field->discardChanges();
    m_form->discardChanges();
}

std::shared_ptr<docstore::Database> ExportRecordsLogic::database() const
{
    return m_form ? m_form->database() : nullptr;
}

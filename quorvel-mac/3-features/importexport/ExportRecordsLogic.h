#pragma once

#include "foundation/QVError.h"

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>

#include <memory>

class QVField;
class QVForm;
class QVUserDefaults;

namespace docstore {
class Database;
}

// What the export sheet decides without a widget: the format, the form's named presets (a
// snapshot of the fields turned on and the eleven export settings), the fields' export flags
// and the file name the save panel proposes. Settings live in the document's settings store,
// presets in the form's own document. Main thread.
//
// Every operation that writes the store says whether the write held; on a failed write the
// form and its fields are re-read from the store, so the sheet never shows a change that was
// not kept.
class ExportRecordsLogic
{
public:
    enum Format
    {
        DelimitedText = 1,
        Spreadsheet = 2,
        RecordArchive = 3,
    };

    ExportRecordsLogic(std::shared_ptr<QVForm> form, std::shared_ptr<QVUserDefaults> defaults);

    const std::shared_ptr<QVForm>& form() const { return m_form; }
    const std::shared_ptr<QVUserDefaults>& defaults() const { return m_defaults; }

    // "export_as_format" (1 when unset or out of range).
    int exportFormat() const;
    void setExportFormat(int tag);
    bool isCSVExport() const { return exportFormat() == DelimitedText; }

    // The settings a preset keeps beside its fields.
    static const QStringList& presetSettingKeys();
    // "export-config-" and the form's identifier.
    QString rememberedPresetKey() const;
    // The form's presets by name, sorted in the user's locale, case ignored.
    QStringList presetNames() const;
    // The remembered preset name when the form still has a preset of that name.
    QString rememberedPresetName() const;

    // The preset the current settings and flags make.
    QVariantMap currentPreset();
    bool saveSelectedConfiguration(const QString& name, QVError* error = nullptr);
    // Saves the current settings under `newName`, dropping `oldName` when they differ.
    bool renameConfiguration(const QString& oldName, const QString& newName,
                             QVError* error = nullptr);
    bool deleteConfiguration(const QString& name, QVError* error = nullptr);
    // Turns on exactly the preset's fields and writes its settings (absent ones removed, the
    // four check boxes false); remembers the name. False when the name has no preset.
    bool applyConfiguration(const QString& name, QVError* error = nullptr);

    // Export flags of the form's fields.
    static bool shouldExport(const std::shared_ptr<QVField>& field);
    bool toggleField(const std::shared_ptr<QVField>& field, QVError* error = nullptr);
    bool setAllFieldsExported(bool on, QVError* error = nullptr);

    // The name the save panel proposes for the current format: the bare form name when a
    // delimited export writes a folder of files (linked records with link or table fields,
    // media with media fields), otherwise the form name with the format's extension.
    QString proposedFileName() const;

    // Checks the way for writing `path` after the save panel confirmed replacing it. An
    // existing file stays where it is: every format writes its new file beside it and moves
    // that into place only once complete, so an export that fails leaves the old file as it
    // was. A symbolic link is removed (the export would otherwise write through it); a folder
    // is never touched (a folder export makes its own unique folder; the other formats then
    // fail on their own and say so). False with the reason when the file's folder cannot be
    // written, so nothing could replace it.
    static bool prepareDestination(const QString& path, QVError* error = nullptr);

private:
    bool saveFieldsOrRevert(QVError* error);
    void revertFromStore();
    std::shared_ptr<docstore::Database> database() const;

    std::shared_ptr<QVForm> m_form;
    std::shared_ptr<QVUserDefaults> m_defaults;
};

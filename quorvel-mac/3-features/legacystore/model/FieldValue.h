#pragma once

#include "legacystore/store/BaseEntity.h"
#include "utilities/LegacyKeyedArchive.h"

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace legacy {

class Field;
class Form;
class FormEntry;

// A path built from stored text below a root folder of the backup, symbolic links resolved.
// One that leads outside the root (through "..", an absolute part or a link) must not be read
// or deleted: it counts as a missing file and is flagged so the migration can report it.
struct LegacyConfinedPath
{
    QString path;             // the resolved path (empty when there is none)
    bool escapesRoot = false; // leads outside its root
};
// `relative` below `root`; with `concatenate` the two texts are joined as they are (the stored
// text then carries its own leading "/").
LegacyConfinedPath legacyConfinedPath(const QString& root, const QString& relative,
                                      bool concatenate = false);

// One value of one record for one field of the previous-version store (table `field_value`).
// The value and its field and form are not owned by each other: the loader sets them.
class FieldValue : public BaseEntity
{
public:
    FieldValue();
    ~FieldValue() override;

    // --- Stored attributes ---
    QString formId() const { return text(QStringLiteral("formId")); }
    void setFormId(const QString& key) { setText(QStringLiteral("formId"), key); }
    QString formEntryId() const { return text(QStringLiteral("formEntryId")); }
    void setFormEntryId(const QString& key) { setText(QStringLiteral("formEntryId"), key); }
    QString fieldId() const { return text(QStringLiteral("fieldId")); }
    void setFieldId(const QString& key) { setText(QStringLiteral("fieldId"), key); }
    QString textValue() const { return text(QStringLiteral("textValue")); }
    void setTextValue(const QString& value) { setText(QStringLiteral("textValue"), value); }
    QString numberValue() const { return text(QStringLiteral("numberValue")); }
    // Also sets the float mirror.
    void setNumberValue(const QString& value);
    QString locationValue() const { return text(QStringLiteral("locationValue")); }
    void setLocationValue(const QString& value) { setText(QStringLiteral("locationValue"), value); }
    QDateTime dateValue() const { return value(QStringLiteral("dateValue")).toDateTime(); }
    // Anything that is not a date (or none) is ignored.
    void setDateValue(const QVariant& date);
    bool booleanValue() const { return value(QStringLiteral("booleanValue")).toBool(); }
    void setBooleanValue(bool on) { setValue(QStringLiteral("booleanValue"), on); }
    QByteArray icon() const { return value(QStringLiteral("icon")).toByteArray(); }
    bool isEncrypted() const { return value(QStringLiteral("isEncrypted")).toBool(); }
    void setIsEncrypted(bool encrypted) { setValue(QStringLiteral("isEncrypted"), encrypted); }
    QString fieldTypeKey() const { return text(QStringLiteral("fieldType")); }
    // The stored styled text of a note (none when absent or unreadable).
    std::optional<qv::LegacyAttributedString> attributedTextValue() const;
    void setAttributedTextValue(const std::optional<qv::LegacyAttributedString>& text);

    // --- Transient state ---
    // The field: the one set, else looked up by fieldId on the value's connection (held
    // weakly, like the one set: the form owns its fields).
    std::shared_ptr<Field> field();
    void setField(const std::shared_ptr<Field>& field) { m_field = field; }

    std::shared_ptr<Form> form() const { return m_form.lock(); }
    void setForm(const std::shared_ptr<Form>& form) { m_form = form; }
    bool wasInserted() const { return m_wasInserted; }
    void setWasInserted(bool inserted) { m_wasInserted = inserted; }
    bool isImporting() const { return m_isImporting; }
    void setIsImporting(bool importing) { m_isImporting = importing; }
    float floatNumberValue() const { return numberValue().toFloat(); }
    // Stores the float and its "%f" text.
    void setFloatNumberValue(float number);
    // Told of each changed key ("valueForType", "numberValue", "attributedText"…); nothing
    // watches values yet.
    std::function<void(const QString& key)> onChange;

    // --- The value as text ---
    // By the field's value attribute: decrypted for an encrypted field; dates in medium
    // styles; check marks "1" or "0"; none without an attribute, "" without a value.
    QVariant valueForType();
    // Numbers parsed leniently in the field's style and written plain ("en_US", 10 decimals
    // for percent, else decimalPlaces); encrypted with the master key for an encrypted field.
    void setValueForType(const QVariant& value);
    // The note's styled text (decrypted where the field is encrypted), or the plain text when
    // there is none.
    std::optional<qv::LegacyAttributedString> attributedText();
    // Keeps the styled text (its plain text as the value too when the field holds text), then
    // saves the value with its search and sort upkeep later, in a transaction of the shared
    // store queue run from the global queue; a value gone by then is not saved.
    void setAttributedText(const std::optional<qv::LegacyAttributedString>& text);
    // Returns once every save setAttributedText asked for before the call has run.
    static void waitForPendingAttributedTextSaves();

    // --- Location ---
    std::pair<double, double> coordinate() const;
    void setCoordinate(double latitude, double longitude);
    QString title() const;
    QString subtitle() const { return locationValue(); }

    QString urlStringWithStandardProtocol(const QString& key);
    QString ratingStars() const;
    double getDurationForAudioFile() const;

    // --- Media (paths below the backup's folders; see LegacyConfinedPath) ---
    LegacyConfinedPath photoFile() const;
    QString photoFilePath() const { return photoFile().path; }
    QString photoFilePathJPG() const;
    QString pngPhotoFilePath() const;
    QString drawingFilePath() const;
    QString audioRecordingFilePath() const;
    QString previewPhotoFilePath() const;
    LegacyConfinedPath fileAttachment() const;
    QString fileAttachmentPath() const { return fileAttachment().path; }
    QString fileAttachmentPathWithoutShare() const;
    QUrl photoFileURL() const;
    QUrl photoFileURLJPG() const;
    QUrl drawingFileURL() const;
    QUrl audioRecordingFileURL() const;
    QUrl previewPhotoFileURL() const;
    QUrl fileAttachmentURL() const;
    QString photoMimeType() const;
    QString drawingMimeType() const;
    QString audioMimeType() const;
    QString fileAttachmentMimeType() const;
    // True when a media path of this value led outside its folder (and was not used).
    bool mediaPathEscaped() const;
    // The media file the value names for its field's type (photo, drawing or audio; none for
    // other types or a path that escapes its folder).
    QString mediaFilePath();

    // --- Encryption (the stored form of an encrypted field's value) ---
    QString decryptedValueForKey(const QString& attribute);
    QString decryptedValueForKey(const QString& attribute, const QString& key);
    void setEncryptedValue(const QString& value, const QString& attribute, const QString& key);
    std::optional<qv::LegacyAttributedString>
    decryptedAttributedValueWithEncryptionKey(const QString& key);
    void setEncryptedAttributedValue(const std::optional<qv::LegacyAttributedString>& text,
                                     const QString& key);
    // Set when the last decryption failed (wrong or missing key, damaged text): the value
    // read was the stored cipher text, not the plain value.
    bool lastDecryptionFailed() const { return m_lastDecryptionFailed; }

    // --- Calculation ---
    // Recomputes `calculationField` for `record` (this value is one of the record's) and saves
    // the result, creating the record's value when it has none. A calculation met again while
    // it is being computed is not entered again: its stored value is used, so loops end.
    void updateCalculationField(const std::shared_ptr<Field>& calculationField,
                                qv::SQLiteDatabase& database,
                                const std::shared_ptr<FormEntry>& record, const QString& key);
    // A new value of the calculation `field` for `record`, shown in `form`, holding `result`:
    // saved with its sorts, added to the record's values and keyed by its field. With
    // `clearMissingDate`, a date value is cleared when there is no result.
    static std::shared_ptr<FieldValue>
    insertCalculationValue(qv::SQLiteDatabase& database, const std::shared_ptr<Field>& field,
                           const std::shared_ptr<Form>& form,
                           const std::shared_ptr<FormEntry>& record, const QVariant& result,
                           bool clearMissingDate);
    // updateCalculationField for every calculation depending on this value's field, in order.
    void updateCalculationResultForFormEntry(const std::shared_ptr<FormEntry>& record,
                                             qv::SQLiteDatabase& database, const QString& key);
    // --- Saving with search upkeep ---
    // Saves the row, then its full-text row; false when either failed (a failed row save
    // leaves wasInserted as it was and touches nothing else).
    bool saveChangesInDatabase(qv::SQLiteDatabase& database) override;
    // Inserts or updates the value's row of the full-text table; true at once for a value of a
    // kind the search does not index (photos, drawings, dates).
    bool updateFTSInDatabase(qv::SQLiteDatabase& database);
    // saveChangesInDatabase, then the record's sort column of the slot whose sort field this
    // value's field is, then its group column when the field is the group field; the result is
    // that of the last statement run.
    bool saveChangesAndUpdateSortsInDatabase(qv::SQLiteDatabase& database);

    // --- Store ---
    // Deletes the value's media file (photo, drawing, audio; kept for the "dropbox" cloud
    // settings; never one outside its folder, never one in `keepFiles`), then the row.
    bool deleteFromDatabase(qv::SQLiteDatabase& database) override;
    bool deleteFromDatabase(qv::SQLiteDatabase& database, const QStringList& keepFiles);
    // A new unsaved copy for another record; auto-increment fields number it.
    std::shared_ptr<FieldValue> duplicateFieldValueInDatabase(qv::SQLiteDatabase& database);
    // The base dictionary plus "photoData" or "drawingData".
    QVariantMap serializedEntity() const override;
    void deserializeEntityFromDictionary(const QVariantMap& dictionary,
                                         qv::SQLiteDatabase* database) override;
    static void savePhoto(const QByteArray& data, const QString& path);

private:
    QString text(const QString& attribute) const { return value(attribute).toString(); }
    void setText(const QString& attribute, const QString& text)
    {
        setValue(attribute, text.isNull() ? QVariant() : QVariant(text));
    }
    void announce(const QString& key) const
    {
        if (onChange)
            onChange(key);
    }
    QString fieldType();
    void updateCalculationField(const std::shared_ptr<Field>& calculationField,
                                qv::SQLiteDatabase& database,
                                const std::shared_ptr<FormEntry>& record, const QString& key,
                                QSet<QString>& path);
    bool fieldIsLocked();
    QString valueAttribute();

    std::weak_ptr<Field> m_field;
    std::weak_ptr<Form> m_form;
    bool m_wasInserted = false;
    bool m_isImporting = false;
    bool m_lastDecryptionFailed = false;
};

} // namespace legacy

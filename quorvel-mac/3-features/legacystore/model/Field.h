#pragma once

#include "legacystore/store/BaseEntity.h"
#include "model/QVPasteboard.h"
#include "utilities/NumberFormatter.h"

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtCore/QVariantMap>
#include <QtGui/QImage>

#include <memory>
#include <optional>

class FieldType;
class QMimeData;

namespace legacy {

class Form;
class FieldValue;
class FormEntry;
class PickList;

class Field;
using LegacyFieldList = QList<std::shared_ptr<Field>>;

// One field of a previous-version form (table `field`). Stored attributes live in the entity
// layer's values under their attribute names; the settings the entity model does not map
// (label colour and fonts, print and e-mail flags, barcode options…) are kept in memory only.
//
// Ownership: the form's field list owns its fields and a field refers back weakly; the pick
// list is held; the linked form (owned by the forms controller) and the linked field are held
// weakly, so forms that link to each other do not keep each other alive.
//
// The class operations of the field-type catalogue stay on ::Field (utilities/Field.h).
class Field : public BaseEntity, public QVPasteboardWriting
{
public:
    Field();
    ~Field() override;

    // --- Creation and copying ---
    // A new field with the defaults, receiving this field's settings.
    std::shared_ptr<Field> duplicateField();
    // Copies this field's settings into `target`, through this field's getters and the target's
    // setters, in a fixed order (updatedPropertyKeys()).
    void updatePropertiesForField(Field& target);
    static const QStringList& updatedPropertyKeys();

    // --- Any property by name, through the getters and setters below ---
    QVariant propertyValue(const QString& key);
    void setPropertyValue(const QString& key, const QVariant& value);

    // --- Stored attributes ---
    QString name() const { return value(QStringLiteral("name")).toString(); }
    // None is stored as the empty text.
    void setName(const QString& name);
    QString type() const { return value(QStringLiteral("type")).toString(); }
    void setType(const QString& type) { setValue(QStringLiteral("type"), type); }
    QString formId() const { return value(QStringLiteral("formId")).toString(); }
    void setFormId(const QString& key) { setValue(QStringLiteral("formId"), nullIfEmpty(key)); }
    bool isLocked() const { return value(QStringLiteral("isLocked")).toBool(); }
    void setIsLocked(bool locked) { setValue(QStringLiteral("isLocked"), locked); }
    bool isMasked() const { return value(QStringLiteral("isMasked")).toBool(); }
    qlonglong listViewPosition() const
    {
        return value(QStringLiteral("listViewPosition")).toLongLong();
    }
    QString pickListId() const { return value(QStringLiteral("pickListId")).toString(); }
    void setPickListId(const QString& key)
    {
        setValue(QStringLiteral("pickListId"), nullIfEmpty(key));
    }
    QString linkToFormId() const { return value(QStringLiteral("linkToFormId")).toString(); }
    void setLinkToFormId(const QString& key)
    {
        setValue(QStringLiteral("linkToFormId"), nullIfEmpty(key));
    }
    QString linkToFormType() const { return value(QStringLiteral("linkToFormType")).toString(); }
    QString linkToFieldId() const { return value(QStringLiteral("linkToFieldId")).toString(); }
    void setLinkToFieldId(const QString& key)
    {
        setValue(QStringLiteral("linkToFieldId"), nullIfEmpty(key));
    }
    QString numberFormatter() const { return value(QStringLiteral("numberFormatter")).toString(); }
    QString defaultValue() const { return value(QStringLiteral("defaultValue")).toString(); }
    QString formula() const { return value(QStringLiteral("formula")).toString(); }
    void setFormula(const QString& formula) { setValue(QStringLiteral("formula"), formula); }
    qlonglong formulaReturnType() const
    {
        return value(QStringLiteral("formulaReturnType")).toLongLong();
    }
    qlonglong decimalPlaces() const { return value(QStringLiteral("decimalPlaces")).toLongLong(); }
    QString calcType() const { return value(QStringLiteral("calcType")).toString(); }
    QString autoCaps() const { return value(QStringLiteral("autoCaps")).toString(); }
    QString barcodeSymbology() const
    {
        return value(QStringLiteral("barcodeSymbology")).toString();
    }
    bool isDeleted() const { return value(QStringLiteral("isDeleted")).toLongLong() == 1; }
    void setIsDeleted(bool deleted)
    {
        setValue(QStringLiteral("isDeleted"), QVariant::fromValue<qlonglong>(deleted ? 1 : 0));
    }
    // Flags read from a value that may be unset: unset counts as `whenUnset`.
    bool flag(const QString& key, bool whenUnset = false) const;

    // --- Owners and references ---
    std::shared_ptr<Form> form() const { return m_form.lock(); }
    void setForm(const std::shared_ptr<Form>& form) { m_form = form; }
    const std::shared_ptr<PickList>& pickList() const { return m_pickList; }
    // Keeps the list and its key (none for none).
    void setPickList(const std::shared_ptr<PickList>& list);
    // The linked form: the held one, else linkToFormId looked up in the forms controller's
    // forms by key (tried again on every call while nothing is found).
    std::shared_ptr<Form> linkToForm();
    void setLinkToForm(const std::shared_ptr<Form>& form) { m_linkToForm = form; }
    // The field on the other side of a link: the held one, else loaded by linkToFieldId (live
    // rows only) and held weakly.
    std::shared_ptr<Field> linkToFieldInDatabase(qv::SQLiteDatabase& database);
    std::shared_ptr<Field> linkToField();
    void setLinkToField(const std::shared_ptr<Field>& field) { m_linkToField = field; }

    // --- Type and options ---
    std::shared_ptr<FieldType> fieldType() const;
    // A stored field changes type through switchToType; a new one (or one without a type)
    // just takes the type.
    void setFieldType(const std::shared_ptr<FieldType>& fieldType);
    QStringList optionsForFieldType() const;
    bool arePickListsSupported() const { return type() == u"text"; }
    bool isMaskingSupported() const;
    bool isEncryptionSupported() const { return isMaskingSupported(); }
    bool isSectionHeading() const { return type() == u"section"; }
    bool isCalculationField() const { return type() == u"calc"; }
    QImage fieldTypeIcon() const;
    QString fieldTypeIconPath() const;
    QUrl fieldTypeIconURL() const;

    // --- Display ---
    // The number-formatter style code of numberFormatter ("currency" 2, "decimal" 1, "percent"
    // 3, "scientific" 4, "spell" 5, anything else 0).
    unsigned numberStyle() const;
    // Plain digits with at most decimalPlaces fraction digits (exactly that many for currency).
    const NumberFormatter& fieldNumberFormatter();
    // The shared formatter's settings in numberStyle().
    NumberFormatter cachedNumberFormatter();
    QString autoCapsLabel() const;
    bool currentDateDefaultValue() const;
    void setCurrentDateDefaultValue(bool now);
    bool booleanDefaultValue() const;
    void setBooleanDefaultValue(const QVariant& number);
    // 42 when unset or 0 (and kept so).
    qlonglong iconWidth();
    // The held name, else derived from the name on each call (not stored).
    QString jsonParameterName() const;
    // "0xFF4C4C4C" when empty.
    QString labelColour() const;
    void setLabelColour(const QString& colour) { setValue(QStringLiteral("labelColour"), colour); }
    // labelColour without "0x" and alpha.
    QString htmlColour() const { return labelColour().mid(4); }
    // In the application settings under "<primaryKey>-collapsed".
    bool isCollapsed();
    void setIsCollapsed(bool collapsed);
    QImage lockImage() const;
    QImage barcodeImage() const;
    // The barcode library's name of the symbology that barcodeSymbology names; the text itself
    // when it names none.
    QString barcodeName() const;
    static QString barcodeNameForSymbology(const QString& symbology);
    // Merge tags: four for a location field, one otherwise.
    QStringList nameWithTag() const;
    // "fld-" and the compact key.
    QString fieldDocID() const { return QStringLiteral("fld-") + compactPrimaryKey(); }

    // --- Column name ---
    // The held name, else one made from the name, unique among the form's field names.
    QString columnName();
    void setColumnName(const QString& name);
    QString previousColumnName() const
    {
        return value(QStringLiteral("previousColumnName")).toString();
    }

    // --- Converting all stored values (the field's lock is switched on or off) ---
    struct ValueConversion
    {
        int rows = 0;      // live value rows of the field
        int converted = 0; // rows written in the new form
        int skipped = 0;   // rows already in that form, left alone
        int failed = 0;    // rows that could not be converted, left as they were
    };
    // In two transactions of the shared store queue: the field is saved and its rows read,
    // then each row is converted and saved, "PostEncryptionUpdate" posted after each. Rows
    // already encrypted are not encrypted again, and a row that does not decrypt (wrong key)
    // stays as it was. Ends with "FieldEncryptionComplete" or "FieldDecryptionComplete",
    // posted on the main thread, whose user info counts the rows ("failedCount", ...).
    ValueConversion encryptValuesWithKey(const QString& key);
    ValueConversion decryptValuesWithKey(const QString& key);

    // --- Folders of a file field's files ---
    // The record's folder: the support folder's "Share/Attachments/<field key>/<record key>".
    QString fileAttachmentsFolderPathForFormEntry(const std::shared_ptr<FormEntry>& record) const;
    QUrl fileAttachmentsFolderURLForFormEntry(const std::shared_ptr<FormEntry>& record) const;
    // The field's own folder: the attachments folder's "<field key>".
    QString fileAttachmentsFolderPath() const;
    // The attachments folder's "fld-<compact field key>", and its "rec-<compact record key>".
    QString fileAttachmentsFolderPathKey() const;
    QString fileAttachmentsFolderPathKeyForFormEntry(const std::shared_ptr<FormEntry>& record) const;
    // Makes the record's folder (with missing parents) when it is missing; false when the keys
    // lead outside "Share/Attachments" or the folder could not be made.
    bool createFileAttachmentsFolderForFormEntry(const std::shared_ptr<FormEntry>& record) const;
    // The items of the record's folder, newest first, each {"fileURL", "filename",
    // "creationDate", "icon" (the theme icon of its kind, replaced on the main queue by a
    // 48 x 48 thumbnail once one is made from an image file), "kind", "filesize"}. Hidden items
    // and what sub-folders hold are left out, and so is an item whose links lead outside the
    // folder; a folder outside "Share/Attachments" lists nothing.
    QList<std::shared_ptr<QVariantMap>> attachmentFilesForFormEntry(const std::shared_ptr<FormEntry>& record) const;
    // Returns once every thumbnail asked for before the call has been made; each reaches its
    // entry when the main queue runs next.
    static void waitForPendingAttachmentThumbnails();
    // Removes the field's folder in the background, unless cloud copies keep media files
    // ("icloud-enabled" with "cloud-service" "dropbox"). A key that would lead outside the
    // attachments folder removes nothing.
    void deleteFileAttachmentsFolderPath();

    // --- Storage ---
    // The live value rows, oldest first; read once and kept.
    QList<std::shared_ptr<FieldValue>>& fieldValuesInDatabase(qv::SQLiteDatabase& database);
    // The record's live value row of this field (the last one); none without keys.
    std::shared_ptr<FieldValue> fieldValueFor(const QString& recordKey,
                                              qv::SQLiteDatabase& database);
    // Record key to value row, on the field's own connection; none without rows.
    std::optional<QHash<QString, std::shared_ptr<FieldValue>>>
    fieldValuesFor(const QStringList& recordKeys);
    // {"primaryKey", "textValue"} of the value rows while the field's stored type is `type`.
    std::optional<QList<QVariantMap>> fieldValuesForType(const QString& type,
                                                         qv::SQLiteDatabase& database);
    // Makes the column name anew; a new field of a form with a table of its own adds its
    // columns there first (false, unsaved, when one cannot be added).
    bool saveChangesInDatabase(qv::SQLiteDatabase& database) override;
    // Unlinks the records made from this field and removes (or, with cloud copies, marks) its
    // values, full-text rows, link rows, layout items and its row, all or nothing. Media files
    // inside their folders go only after every statement succeeded; false when one failed.
    bool deleteFromDatabase(qv::SQLiteDatabase& database) override;
    // Moves the stored values to the new type's column and stores the type in one transaction
    // of the shared store queue; the type in memory changes only when that commits. False
    // (nothing changed) for no type, the same type or a failure.
    bool switchToType(const QString& type);

    // --- Formulas (references are "[" + a field's key + "]") ---
    // One piece of a formula as the formula editor shows it: a text, or a field.
    struct FormulaToken
    {
        QString text;
        std::shared_ptr<Field> field;
    };
    void clearFormula() { setValue(QStringLiteral("formula"), QVariant()); }
    // The form's fields the formula names, in form order, once each; none without any
    // reference.
    std::optional<LegacyFieldList> fieldsInCalculationFormula(qv::SQLiteDatabase& database);
    // The calculation fields whose formulas use this field, directly or through others. A field
    // met again on its own path is listed but not entered again, so loops end.
    LegacyFieldList calculationFieldsInDatabase(qv::SQLiteDatabase& database);
    std::optional<QString> formulaWithFieldNames();
    std::optional<QString> formulaForDisplay();
    std::optional<QList<FormulaToken>> formulaWithFieldsForTokenizer();
    void setFormulaWithFieldsForTokenizer(const std::optional<QList<FormulaToken>>& tokens);
    // Names to keys: "[Name]" becomes "[key] ".
    QString formulaWithFieldIdsForText(const QString& text);
    // The stored formula with each key replaced by its new field's key (unmapped ones left out).
    QString formulaWithNewFields(const QHash<QString, std::shared_ptr<Field>>& newFields);
    // What this calculation's formula gives once its field references are replaced by values
    // (`expression`), by the formula's result type: a number or text, a date (2), or text
    // written with this field's number format (any other); nothing when it cannot be read.
    QVariant formulaResult(const QString& expression);
    // Recomputes this calculation field, and those depending on what it uses, for one record.
    void recalculateFieldValueForFormEntry(const std::shared_ptr<FormEntry>& record,
                                           qv::SQLiteDatabase& database, const QString& key);
    // Recomputes this calculation field for every live record of its form, in one transaction
    // of the shared store queue.
    void updateFieldValuesForFormulaUpdate(const QString& key);
    // The per-record step of that: "database" and "encryptionKey" of the user info.
    void didFetchObject(const std::shared_ptr<FormEntry>& record, const QVariantMap& userInfo,
                        qv::SQLiteDatabase& database);

    // --- Entity dictionary ---
    // The base dictionary plus "PickList" or, for a link field whose form is not already being
    // written by the outermost form serialization, "LinkToForm".
    QVariantMap serializedEntity() const override;
    void deserializeEntityFromDictionary(const QVariantMap& dictionary,
                                         qv::SQLiteDatabase* database) override;

    // --- Archive and pasteboard ---
    // Our versioned property-list archive of the field's settings; the linked form is written
    // but never read back.
    QVariantMap archive();
    QByteArray archivedData();
    static std::shared_ptr<Field> fromArchive(const QVariantMap& archive);
    static std::shared_ptr<Field> fromArchivedData(const QByteArray& data,
                                                   QVError* error = nullptr);
    QStringList writableTypesForPasteboard() const override;
    QByteArray pasteboardPropertyListForType(const QString& type) const override;
    static QStringList readableTypesForPasteboard();
    static int readingOptionsForType(const QString& type);
    // Pasteboard content of the field, and the field read back from one (none without it).
    std::unique_ptr<QMimeData> mimeData();
    static std::shared_ptr<Field> fromMimeData(const QMimeData& mimeData);

private:
    static QVariant nullIfEmpty(const QString& text)
    {
        return text.isEmpty() ? QVariant() : QVariant(text);
    }
    QVariantMap archive(QSet<const Field*>& fieldsBeingArchived);
    LegacyFieldList calculationFieldsInDatabase(qv::SQLiteDatabase& database,
                                                QSet<QString>& path);

    std::weak_ptr<Form> m_form;
    std::shared_ptr<PickList> m_pickList;
    std::weak_ptr<Form> m_linkToForm;
    std::weak_ptr<Field> m_linkToField;
    std::optional<NumberFormatter> m_fieldNumberFormatter;
    std::optional<NumberFormatter> m_cachedNumberFormatter;
    std::optional<bool> m_isCollapsed;
    std::optional<QList<std::shared_ptr<FieldValue>>> m_fieldValues;
};

} // namespace legacy

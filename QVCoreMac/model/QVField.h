#pragma once

#include "model/QVBaseModel.h"
#include "model/QVFieldProxy.h"
#include "utilities/NumberFormatter.h"

#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtGui/QImage>

#include <memory>
#include <optional>
#include <variant>

class FieldType;
class QVEntityKeyMapper;
class QVForm;
struct QVSortDescriptor;
class QVFormEntry;
class QVPickList;
class QVSearch;
namespace docstore {
class Database;
class Query;
struct QueryRow;
}

// One field (column) of a form, or a sub-field of a table field: its name, its type (one of
// the 26 keys of the type catalogue) and every setting that governs how its values are
// entered, computed, formatted, shown, printed, exported and linked. Records keep their
// values under the field's document identifier. Identifiers "fld-…", type "QVField".
//
// Stored keys are declared with their defaults (QVField.cpp); keys without an accessor here
// are read and written by name (valueForKey / setValueForKey).
class QVField : public QVBaseModel
{
    Q_OBJECT
public:
    static const docstore::ModelClass& staticModelClass();
    const docstore::ModelClass& modelClass() const override { return staticModelClass(); }

    // --- Stored keys ---
    QString name() const;
    void setName(const QString& name);
    QString fieldType() const;
    void setFieldType(const QString& fieldType);
    double sortOrder() const;
    void setSortOrder(double sortOrder);
    std::shared_ptr<QVForm> form() const;
    void setForm(const std::shared_ptr<QVForm>& form);
    QString fieldDescription() const;
    std::shared_ptr<QVForm> linkToForm() const;
    QString linkToFormType() const;
    void setLinkToFormType(const QString& linkToFormType);
    std::shared_ptr<QVField> linkToField() const;
    std::shared_ptr<QVField> tableField() const;
    std::shared_ptr<QVPickList> pickList() const;
    bool isLocked() const;
    bool isMasked() const;
    // The number of stars a rating field shows: its maximum, or five where a field made by hand
    // or imported has none (or one out of the range the designer offers).
    int maximumRating() const;
    bool isRequired() const;
    // Whether `form` or `tableField` is set: a field written by an early version has neither
    // and is given its form when first shown.
    bool hasFormOrTableField() const;
    bool hideField() const;
    QString defaultValue() const;
    void setDefaultValue(const QString& defaultValue);
    bool autoIncrement() const;
    double incrementAmount() const;
    QString formula() const;
    QString script() const;
    qint64 formulaReturnType() const;
    void setFormulaReturnType(qint64 formulaReturnType);
    QString calcType() const;
    QString autoCaps() const;
    QString numberFormatter() const;
    void setNumberFormatter(const QString& numberFormatter);
    qint64 decimalPlaces() const;
    void setDecimalPlaces(qint64 decimalPlaces);
    QString currencyCode() const;
    void setCurrencyCode(const QString& currencyCode);
    QString dateFormat() const;
    QString timeFormat() const;
    QString labelFont() const;
    QString labelColour() const;
    void setLabelColour(const QString& labelColour);
    QString valueFont() const;
    QString valueColour() const;
    QString barcodeSymbology() const;
    void setBarcodeSymbology(const QString& barcodeSymbology);
    bool displayAsBarcode() const;
    void setDisplayAsBarcode(bool displayAsBarcode);
    QVariantMap viewSettingsInfo() const;
    void setViewSettingsInfo(const QVariantMap& viewSettingsInfo);
    // The field's settings in one record list (`listKey` is "columns", a saved search's or a
    // link's identifier). Without an entry of its own a field is shown in the form's list, in
    // its form's order; other lists show only the fields chosen for them.
    QVariantMap listSettings(const QString& listKey) const;
    // Mends settings read from the store: empty entries dropped, a missing "columns" entry
    // given the default; true when something changed.
    bool repairViewSettingsInfo();

    // --- Transient state ---
    bool isSelected() const;
    void setIsSelected(bool isSelected);
    // Stored nowhere; the designer's mark for a field it is about to delete.
    bool isFieldDeleted() const;
    void setIsFieldDeleted(bool isDeleted);
    // The linked form's icon, taken from `linkToForm` when a stored field is loaded.
    QByteArray linkToFormIconData() const;
    std::shared_ptr<QVField> parentField() const { return m_parentField.lock(); }
    void setParentField(const std::shared_ptr<QVField>& field) { m_parentField = field; }
    // " -> " and the kind of `formulaReturnType`, computed once when a stored field is loaded.
    QString formulaResultType() const;

    // --- Derived properties ---
    bool isSectionHeading() const;
    bool isCalculationField() const;
    // The attribute name of the type is "numberValue" (a calculation counts whatever it
    // returns).
    bool isNumericFieldType() const;
    bool arePickListsSupported() const;
    bool isMaskingSupported() const;
    // A date, time or date-and-time field whose default value is "now".
    bool currentDateDefaultValue() const;
    // True stores "now" as the default value; false removes the default value.
    void setCurrentDateDefaultValue(bool now);
    // The default value read as a boolean ("1", "yes", "true" …).
    bool booleanDefaultValue() const;
    void setBooleanDefaultValue(bool value);
    // The label of `autoCaps`; empty for a mode that is not in the table.
    QString autoCapsLabel() const;
    // `labelColour` without "0x" and the alpha byte ("0xFF4C4C4C" gives "4C4C4C").
    QString htmlColour() const;
    QImage lockImage() const;
    QImage barcodeImage() const;
    // The description of the barcode kind `barcodeSymbology` names, else the text itself.
    QString barcodeName() const;
    // The key of the field's value in a record's values: its document identifier.
    QString valueKeyName() const { return documentID(); }
    QString getID() const { return documentID(); }
    // The column headers of the field in an export with type tags.
    QStringList nameWithTag() const;
    // Sets `fieldType` to `type` when the field has a type and it differs; nothing else.
    void switchToType(const QString& type);

    // Collapsed in the record view. A section heading keeps it in the document's settings
    // ("<identifier>-collapsed"); other fields only in memory.
    bool isCollapsed();
    void setIsCollapsed(bool collapsed);

    // The platform number style of `numberFormatter` (QVNumberFormatterStyle); 0 for the
    // keys without one ("bytes", the durations) and for unknown keys.
    unsigned numberStyle() const;
    // The field's number formatter, configured afresh from its settings on every read.
    NumberFormatter fieldNumberFormatter() const;

    // --- Type catalogue ---
    // The 26 field type keys in catalogue order.
    static const QStringList& orderedFieldTypeKeys();
    // Each key's display name, translated.
    static const QMap<QString, QString>& fieldTypeNames();
    // The catalogue entry of `fieldType`, looked up on every read; null for an unknown type.
    std::shared_ptr<FieldType> theFieldType() const;
    // Announces a change of theFieldType; the value is kept but never read back.
    void setTheFieldType(const std::shared_ptr<FieldType>& fieldType);
    QString fieldTypeIconPath() const;
    // "field_type_<type>", or the link kind of a link field ("field_type_many_link" …).
    QString fieldTypeIconName() const;
    QImage fieldTypeIcon();
    QUrl fieldTypeIconURL();

    // --- Options and type maps ---
    // Field type key to value kind ("textValue", "numberValue", "dateValue",
    // "booleanValue", "locationValue"); types without a searchable value have no entry.
    static const QMap<QString, QString>& attributeNameFieldTypeMap();
    // Value kind to the types that can take each other's values.
    static const QMap<QString, QStringList>& compatibleFieldTypesMap();
    // Value kind (and "dateCreated", "dateModified") to the comparison codes a search rule
    // offers, and to their translated names in the same order.
    static const QMap<QString, QList<int>>& attributeNameOperatorsMap();
    static const QMap<QString, QStringList>& attributeNameOperatorNamesMap();
    // Field type key to the option keys that apply to it, in order; no entry for "table".
    static const QMap<QString, QStringList>& fieldTypeOptionsMap();
    // Layout item class name to the field type it shows.
    static const QMap<QString, QString>& layoutObjectTypeFieldTypeMap();
    // Field type identifiers of the other desktop database's templates to type keys ("address"
    // asks the importer to gather an address of its own).
    static const QMap<QString, QString>& bentoFieldTypeMap();
    static const QStringList& orderedTableFieldTypeKeys();
    // The value kind of this field; a calculation or script field by its result type. Empty
    // for a type without one.
    QString attributeNameForType() const;
    // The option keys of this field's type; empty for a table field.
    QStringList optionsForFieldType() const;

    // --- Table fields (QVField+TableFields.cpp) ---
    using FieldList = QList<std::shared_ptr<QVField>>;
    using IndexList = QList<qsizetype>;
    using RecordList = QList<std::shared_ptr<QVFormEntry>>;
    // The sub-fields in the stored order of `tableFields`.
    FieldList tableFields() const;
    // Each edit writes a new list to `tableFields` (saved with the field) and drops
    // sortedTableFields. An index past the end appends.
    void insertObjectInTableFieldsAtIndex(const std::shared_ptr<QVField>& field, qsizetype index);
    // Nothing is inserted while the field has no `tableFields`.
    void insertTableFields(const FieldList& fields, const IndexList& indexes);
    void removeObjectFromTableFieldsAtIndex(qsizetype index);
    void removeTableFieldsAtIndexes(const IndexList& indexes);
    // The sub-fields by `sortOrder`, kept only while a caller holds the list; a sub-field
    // without `tableField` is given this field.
    std::shared_ptr<const FieldList> sortedTableFields();
    void setSortedTableFields(const std::shared_ptr<const FieldList>& fields);
    // Sub-fields of sortedTableFields whose flag is on or absent.
    FieldList printableFields();
    FieldList emailableFields();
    // Sub-fields, in stored order, whose `calcType` is an aggregate function.
    FieldList fieldsWithAggregateCalculation() const;
    FieldList fieldsForContactFieldType(const QString& contactFieldType) const;
    // Map-only query over "field-records": [table field, parent record] for every sub-record.
    std::unique_ptr<docstore::Query> recordsQuery();
    // The sub-records of `record` in this table field, each with its values read afresh from
    // its document, in the order they were made (date created, then identifier); none
    // without a record or when the query fails. The model's own walks (copies, deletion) use
    // this order.
    RecordList unsortedRecordsForRecord(const std::shared_ptr<QVFormEntry>& record);
    // The same sorted by the table's sort fields (sortDescriptorsWithKeyFormat; ties by
    // identifier); without sort fields, in the order they were made. Defined by the record queries
    // (QVCoreMac/queries/QVField+SubRecords.cpp; callers link QVCoreMac_queries).
    RecordList recordsForRecord(const std::shared_ptr<QVFormEntry>& record);
    // The descriptors of the table's sort fields 1, 2 and 3 (each only when it is one of
    // sortedTableFields), built by the form's per-type rules (QVFormQueries). Key format 0
    // names "key[n]" by the number of descriptors before it; 1 names the record's values.
    // Defined by the record queries.
    QList<QVSortDescriptor> sortDescriptorsWithKeyFormat(int keyFormat,
                                                         const std::shared_ptr<QVField>& sortField1,
                                                         const std::shared_ptr<QVField>& sortField2,
                                                         const std::shared_ptr<QVField>& sortField3,
                                                         const QString& sortField1Direction,
                                                         const QString& sortField2Direction,
                                                         const QString& sortField3Direction);
    // With the table field's own sort fields and directions.
    QList<QVSortDescriptor> tableSortDescriptors(int keyFormat);
    // Removes the values of the given sub-fields (creation and modification dates excepted)
    // from every sub-record, writing the stored documents directly; reports nothing.
    void deleteFieldValuesForFields(const FieldList& fields);
    // One new sub-record under `parentRecord` per record, valued from the fields of
    // `selectRecordsFromForm` named like a sub-field; then saves all changed models.
    void copyRecords(const RecordList& records, const std::shared_ptr<QVFormEntry>& parentRecord);

    // --- Recalculation (QVFormEntry+Recalculation.cpp) ---
    // The calculation fields that depend on this field (those of its table field for a
    // sub-field, else of its form): each calculation whose formula names this field's
    // identifier, and their own dependents, each once, every one after the calculations among
    // them it reads. Formulas that name each other end (the field itself is listed when one
    // of its dependents names it).
    FieldList calculationFields();
    // The script sub-fields of this table field, in stored order.
    FieldList scriptFields() const;
    // Recomputes this calculation or script field for every record of its form (of `search`
    // when given; every sub-record of its table field for a sub-field), each record read
    // afresh by identifier, and keeps their modification dates at the next save. Nothing is
    // saved. False with the error when the records could not be listed.
    bool updateFieldValuesForFormulaUpdate(const std::shared_ptr<docstore::Database>& database,
                                           const std::shared_ptr<QVSearch>& search,
                                           QVError* error = nullptr);
    // The records that recompute visits, in the order it visits them. Null with the error when
    // they could not be listed.
    std::optional<QList<std::shared_ptr<QVFormEntry>>>
    recordsForFormulaUpdate(const std::shared_ptr<docstore::Database>& database,
                            const std::shared_ptr<QVSearch>& search, QVError* error = nullptr);

    // --- Deletion (QVField+Deletion.cpp) ---
    // A sub-field clears the sort fields of its table field that name it; a field of a form
    // deletes its layout items (failures logged) and clears the form's settings that name it
    // (sortField1 passes to the first other sortable field). Then the field's join view goes
    // and its stored document is deleted, whose result is returned. The form and table field
    // changes are written with their next save; record values are not touched.
    bool deleteFromDatabase(QVError* error = nullptr) override;
    // Removes the values of `fields` (creation and modification dates skipped) and a note's
    // styled copy ("<identifier>-attr") from the stored documents of `rows`, writing each
    // document at once (also one that held none of them). Every row is tried; false with the
    // first write's error.
    static bool deleteValuesOfFieldsInRows(const QList<docstore::QueryRow>& rows,
                                           const FieldList& fields, QVError* error = nullptr);

private:
    void tableFieldsDidChange(const FieldList& fields);
    std::weak_ptr<const FieldList> m_sortedTableFields;

public:
    // --- Persistence ---
    // Saves this field alone, then brings the form's field index ("fields") up to date in the
    // background when the database has it.
    bool save(QVError* error = nullptr) override;

    // A number that moves on whenever any field's property changes (a setting, a stored
    // revision taken from elsewhere, a discarded edit), but for a calculation's formula text,
    // which none of them reads: what a form derives from its fields (sorted column lists, the
    // records view's settings) is kept while it stays the same.
    static quint64 changeGeneration();

protected:
    void didInitialize() override;
    QVariant computedValue(const QString& key) const override;
    void propertyWillSignalChange(const QString& key) override;

private:
    // Fills the defaults of a new field, or the keys a stored one lacks.
    void initializeNewField();
    void initializeStoredField();

    // What a field item reads for every showing (its name, type, masking, required flag, pick
    // list and whether it has its form), kept from one change of the field to the next: a layout of hundreds of
    // fields asks each of them several times on its first showing.
    struct KeptSettings
    {
        QString name;
        QString fieldType;
        bool masked = false;
        bool required = false;
        bool hasFormOrTableField = false;
        QString pickListID;
        // Found on first use; looked for again while it is not found or has been deleted.
        std::weak_ptr<QVPickList> pickList;
    };
    const KeptSettings& keptSettings() const;

    mutable std::optional<KeptSettings> m_keptSettings;
    std::weak_ptr<QVField> m_parentField;
    std::shared_ptr<FieldType> m_theFieldType; // kept, never read (see setTheFieldType)
    QImage m_fieldTypeIcon;
    QUrl m_fieldTypeIconURL;
    std::optional<bool> m_isCollapsed;

public:
    // --- Copies (QVField+Copying.cpp) ---
    // Copies the settings a copy of a field shares with its source (not its name, form,
    // sub-fields, description or position) onto `target`; nothing is saved. A target that
    // now auto-increments gets no default value.
    void copyPropertiesToField(const std::shared_ptr<QVField>& target) const;
    // A new field with this one's settings and a name unique among the form's fields ("Price"
    // gives "Price 1", "unit_price" gives "unit price 1"); a table field comes with copies of
    // its sub-fields, in order and under their own names. Nothing is saved and the copy's
    // `form` is not set. Null without a database.
    std::shared_ptr<QVField> duplicateField();

    // --- Entity dictionary (QVField+Entity.cpp) ---
    // The base dictionary with "formId" (the field's form), "type" (the field type key) and at
    // most one of "PickList" (the pick list's dictionary), "LinkToForm" (a link field's form)
    // and "RecordsFromForm", a form being nested only when the calling thread has not
    // written it yet (QVForm::visitedFormIds).
    QVariantMap serializedEntity() override;
    // Reads through the key mapper of the field's form (of its table field's form for a
    // sub-field).
    void deserializeEntityFromDictionary(const QVariantMap& entity) override;
    void deserializeEntityFromDictionary(const QVariantMap& entity, QVEntityKeyMapper* mapper);
    void deserializeBasicPropertiesFromDictionary(const QVariantMap& entity,
                                                  QVEntityKeyMapper* mapper = nullptr);

    // --- Formula references (QVField+FormulaReferences.cpp) ---
    // Every text form of the formula, read with the one reference scanner (FormulaReferences):
    // a "[" inside quoted text or without its "]" is text, every other character is kept as
    // written, and a reference that cannot be resolved stays as it is written (and is logged)
    // rather than being dropped. The scope of a formula is the table field's sub-fields for a
    // sub-field, the form's fields otherwise.
    //
    // A token of the token editor: a run of formula text or a field reference.
    using FormulaToken = std::variant<QString, QVFieldProxy>;
    using FormulaTokenList = QList<FormulaToken>;
    // The formula with field names: "[name]" for a scope field, "[link::field]" and
    // "[aggregate::link::field]" with the names of fields anywhere in the database. None for a
    // missing or blank formula.
    std::optional<QString> formulaWithFieldNames() const;
    // The name form with a space wherever a token separator "|" stood.
    std::optional<QString> formulaForDisplay() const;
    // The token list: field tokens for references to scope fields, to the fields of linked
    // forms and to the sub-fields of table fields; text entries for everything else. None for
    // a missing or blank formula.
    std::optional<FormulaTokenList> formulaWithFieldsForTokenizer() const;
    // Stores the token layout (entries joined with "|"); an empty list removes the formula.
    void setFormulaWithFieldsForTokenizer(const FormulaTokenList& tokens);
    // Name form text (imported templates) turned into identifier references: "[name]" by the
    // first scope field of that name, "[link::field]" by the link (or table) field of the
    // scope and the field of its linked form (or its sub-field).
    QString formulaWithFieldIdsForText(const QString& text) const;
    // The formula with each bracketed reference "[id]" turned to the field `newFields` maps
    // its identifier to; in "[link::field]" and "[aggregate::link::field]" only the link
    // field's part. References outside the map, and brackets inside quoted text, stay as they
    // are. The field is not changed.
    QString formulaWithNewFields(const QMap<QString, std::shared_ptr<QVField>>& newFields) const;
    // The formula with each reference "[X]" rewritten to the identifier of the field, among
    // the form's fields (the table field's sub-fields for a sub-field), whose identifier is X
    // ("fld-…") or whose `oldPK` is X. A reference that names no such field stays as it is
    // (and is logged). Empty for an empty formula.
    QString migratedFormula() const;
    // The scope fields the references name (a link reference by its field part), in scope
    // order; none when the formula is missing or names none.
    std::optional<FieldList> fieldsInCalculationFormula() const;
    // The sub-fields of this table field that formulas may use (15 value types), in order.
    FieldList fieldsForCalculation() const;

    // --- File attachments (QVField+Attachments.cpp) ---
    // The attachments folder followed by the field's identifier, and then the record's.
    // Empty when an identifier is not one of ours (a class prefix and [0-9A-Za-z_-]): they
    // can come from imported templates, and must never name a path outside the folder.
    QString fileAttachmentsFolderPath() const;
    QString fileAttachmentsFolderPathForFormEntry(const std::shared_ptr<QVFormEntry>& record) const;
    // The same as a file URL marked as a folder; invalid when the path is empty.
    QUrl fileAttachmentsFolderURLForFormEntry(const std::shared_ptr<QVFormEntry>& record) const;
    // Makes the folder at `attachmentsPath` with its missing parents. True when a folder is
    // there afterwards; false with an error when it could not be made, something else is in
    // the way, the path leaves the attachments folder, or the record's identifier is unsafe.
    bool createFileAttachmentsFolderForFormEntry(const std::shared_ptr<QVFormEntry>& record,
                                                 const QString& attachmentsPath,
                                                 QVError* error = nullptr);
    // The record's files of this field, each a copy of its entry with "kind" (when the type
    // has a description) and "filesizedesc", sorted by "filename" as a file browser sorts
    // ("scan 9.pdf" before "scan 10.pdf"). Entries of the older shape (the bare attachment
    // name) are rewritten as dictionaries and the record saved, once.
    QVariantList attachmentFilesForFormEntry(const std::shared_ptr<QVFormEntry>& record);
};

using QVFieldPtr = std::shared_ptr<QVField>;

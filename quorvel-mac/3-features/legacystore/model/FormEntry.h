#pragma once

#include "legacystore/store/BaseEntity.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <QtCore/QVariantMap>

#include <memory>
#include <optional>

namespace legacy {

class Field;
class FieldValue;
class Form;

using LegacyValueList = QList<std::shared_ptr<FieldValue>>;

// One record of the previous-version store (table `form_entry`) and its values, loaded once
// and kept. The record holds its values; they and the record refer to the form weakly (the
// forms controller owns the forms).
class FormEntry : public BaseEntity
{
public:
    FormEntry();
    ~FormEntry() override;

    QString formId() const { return value(QStringLiteral("formId")).toString(); }
    void setFormId(const QString& key)
    {
        setValue(QStringLiteral("formId"), key.isEmpty() ? QVariant() : QVariant(key));
    }
    bool isImporting() const { return m_isImporting; }
    void setIsImporting(bool importing) { m_isImporting = importing; }

    // The form set, else formId looked up in the forms controller's forms by key (kept).
    std::shared_ptr<Form> form();
    void setForm(const std::shared_ptr<Form>& form) { m_form = form; }

    // The record's live values of the form's current fields, in one query; each gets its
    // field and the form. Loaded once.
    LegacyValueList& fieldValuesInDatabase(qv::SQLiteDatabase& database);
    // One value per field. Where the store holds several rows for one field, the one with a
    // value beats a blank one, else the later modified one; the losers are deleted (their
    // files too, unless a kept value names the same file). Built once.
    QHash<QString, std::shared_ptr<FieldValue>>&
    fieldValuesKeyedByFieldIdInDatabase(qv::SQLiteDatabase& database);
    // Puts the value in the dictionary under the field's key and into the form's list values.
    void updateFieldValuesKeyedByFieldId(const std::shared_ptr<FieldValue>& value,
                                         const std::shared_ptr<Field>& field,
                                         qv::SQLiteDatabase& database);
    std::shared_ptr<FieldValue> fieldValueFor(const std::shared_ptr<Field>& field,
                                              qv::SQLiteDatabase& database);
    // The records the link field lists for this record: the linked form's sorted fetch (its
    // "sortedFormEntries" carry each record's "primaryKey"), unpaged, without a search. None
    // without a field, a linked form or sort entries.
    std::optional<QVariantMap> formEntriesForField(const std::shared_ptr<Field>& field, bool isSelecting,
                                                   bool fetchSections, qv::SQLiteDatabase& database);
    // The value of the form's first field (the name of a contact), kept in sortFieldValue.
    QVariant sortFieldValueInDatabase(qv::SQLiteDatabase& database);
    const QVariant& sortFieldValue() const { return m_sortFieldValue; }

    // A new record not being imported makes its form recount.
    bool saveChangesInDatabase(qv::SQLiteDatabase& database) override;
    // {"primaryKey", "textValue"} of the record's values of fields of `type`; none without.
    std::optional<QList<QVariantMap>> fieldValuesForType(const QString& type,
                                                         qv::SQLiteDatabase& database);

    // {"Form": the form's dictionary (when there is a form), "FormEntry": the record's with
    // "FieldValues"}.
    QVariantMap serializedEntity() const override;
    void deserializeEntityFromDictionary(const QVariantMap& dictionary,
                                         qv::SQLiteDatabase* database) override;

    // --- Changes beyond a plain save ---
    // A saved copy with copies of every value (a value row is first made for the source where
    // it has none), its many-to-many links from both sides and its photo, drawing and audio
    // files. None when the copy's own row cannot be saved.
    std::shared_ptr<FormEntry> duplicateFormEntryInDatabase(qv::SQLiteDatabase& database);
    // Removes (or, with cloud sync on, marks) the one link row between this record and
    // `linkedFormEntry` through `linkedField`. The linked form is not needed.
    bool removeFromLinkedForm(const std::shared_ptr<Form>& linkedForm,
                              const std::shared_ptr<FormEntry>& linkedFormEntry,
                              const std::shared_ptr<Field>& linkedField,
                              qv::SQLiteDatabase& database);
    // Frees the records linked one-to-many, removes the values, link rows and the row itself,
    // all or nothing, then the media files; false (every file kept) when a statement failed.
    bool deleteFromDatabase(qv::SQLiteDatabase& database) override;
    // Saves the record and gives it a value with its field's default for every field it has
    // none for, in one transaction on the store queue (the caller must be outside it). A locked
    // field's default is stored encrypted with `key`; without a key it gets no default.
    void setupDefaultValuesWithEncryptionKey(const QString& key);
    qlonglong alertCount() const { return value(QStringLiteral("alertCount")).toLongLong(); }
    // Never below 0; none counts as 0.
    void decreaseAlertCountBy(qlonglong count, qv::SQLiteDatabase& database);
    void increaseAlertCountBy(qlonglong count, qv::SQLiteDatabase& database);
    // Switches off due alerts that do not repeat.
    void updateAlertStatusIfNeeded(qv::SQLiteDatabase& database);

    QString dateCreatedString() const;
    QString dateModifiedString() const;

private:
    std::weak_ptr<Form> m_form;
    std::optional<LegacyValueList> m_fieldValues;
    std::optional<QHash<QString, std::shared_ptr<FieldValue>>> m_fieldValuesKeyedByFieldId;
    QVariant m_sortFieldValue;
    bool m_isImporting = false;
};

} // namespace legacy

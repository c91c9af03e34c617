#pragma once

#include "legacystore/model/ListValueCache.h"
#include "legacystore/store/BaseEntity.h"

#include "formats/CSVParser.h"
#include "utilities/NumberFormatter.h"
#include "utilities/QVPredicate.h"

#include <QtGui/QTextDocument>

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>

#include <atomic>
#include <memory>
#include <optional>

namespace legacy {

class Field;
class FormCategory;
class FormEntry;
class FieldValue;
class FormSearch;
class QVLayout;

using LegacyFieldList = QList<std::shared_ptr<Field>>;

// One form of the previous-version store (table `form`): its cached fields and the field
// lists by role, its sort and group fields and the sort entries they give every record query,
// its record count and its category.
//
// Ownership: the form owns its fields (each refers back weakly); its category is held weakly
// (the category's lists hold the form).
class Form : public BaseEntity, public CSVParserDelegate
{
public:
    Form();
    ~Form() override;

    // A stored 0 for the fields shown per record reads as 2.
    void awakeFromFetch() override;

    // --- Attributes ---
    QString name() const { return value(QStringLiteral("name")).toString(); }
    void setName(const QString& name) { setValue(QStringLiteral("name"), name); }
    QString categoryId() const { return value(QStringLiteral("categoryId")).toString(); }
    void setCategoryId(const QString& key)
    {
        setValue(QStringLiteral("categoryId"), key.isEmpty() ? QVariant() : QVariant(key));
    }
    qlonglong recordCount() const { return value(QStringLiteral("recordCount")).toLongLong(); }
    bool hideWhenLinked() const { return value(QStringLiteral("hideWhenLinked")).toBool(); }
    QVariant isDeleted() const { return value(QStringLiteral("isDeleted")); }
    qlonglong listViewFieldsCount() const
    {
        return value(QStringLiteral("listViewFieldsCount")).toLongLong();
    }
    bool shouldSync() const { return value(QStringLiteral("shouldSync")).toBool(); }
    QString sortField1Id() const { return value(QStringLiteral("sortField1Id")).toString(); }
    QString sortField2Id() const { return value(QStringLiteral("sortField2Id")).toString(); }
    QString sortField3Id() const { return value(QStringLiteral("sortField3Id")).toString(); }
    QString groupFieldId() const { return value(QStringLiteral("groupFieldId")).toString(); }
    void setSortField1Id(const QString& key) { setKeyValue(QStringLiteral("sortField1Id"), key); }
    void setSortField2Id(const QString& key) { setKeyValue(QStringLiteral("sortField2Id"), key); }
    void setSortField3Id(const QString& key) { setKeyValue(QStringLiteral("sortField3Id"), key); }
    void setGroupFieldId(const QString& key) { setKeyValue(QStringLiteral("groupFieldId"), key); }
    QString sortFieldDirection(int slot) const; // slot 1, 2 or 3; unset is none
    void setSortFieldDirection(int slot, const QString& direction);
    // "asc" whenever unset, and stored so.
    QString groupFieldDirection();
    void setGroupFieldDirection(const QString& direction)
    {
        setValue(QStringLiteral("groupFieldDirection"), direction);
    }

    // --- Fields ---
    // The cached fields when there are any; otherwise the live rows of this form ordered by
    // sort order, each given this form, its pick list, linked form and linked field.
    LegacyFieldList& fieldsInDatabase(qv::SQLiteDatabase& database);
    // fieldsInDatabase on the form's own connection (the cache alone without one).
    LegacyFieldList& fields();
    // Replacing or editing the list drops the field lists by role.
    void setFields(const LegacyFieldList& fields);
    void insertObjectInFieldsAtIndex(const std::shared_ptr<Field>& field, qsizetype index);
    void removeObjectFromFieldsAtIndex(qsizetype index);
    // Merges the store's rows into the cached fields: settings copied into the held objects,
    // vanished fields removed, new ones appended, sorted by sort order.
    void refreshFieldsInDatabase(qv::SQLiteDatabase& database);
    // Deletes the field's row and takes it out of the cache.
    bool deleteField(const std::shared_ptr<Field>& field, qv::SQLiteDatabase& database);

    // --- Field lists by role, in field order ---
    LegacyFieldList exportableFieldsInDatabase(qv::SQLiteDatabase& database);
    LegacyFieldList emailableFieldsInDatabase(qv::SQLiteDatabase& database);
    LegacyFieldList printableFieldsInDatabase(qv::SQLiteDatabase& database);
    LegacyFieldList fieldsWithoutSections(qv::SQLiteDatabase& database);
    LegacyFieldList sortableFields();
    LegacyFieldList groupableFields();
    LegacyFieldList unlockedNumberFields();
    LegacyFieldList fieldsForCalculation();
    LegacyFieldList fieldsWithPickList();
    LegacyFieldList calculationFields();
    LegacyFieldList fieldsWithAggregateCalculation();
    // The last results of the lists that keep them (none before the first call, or after the
    // fields changed).
    const std::optional<LegacyFieldList>& cachedSortableFields() const { return m_sortableFields; }
    const std::optional<LegacyFieldList>& cachedGroupableFields() const
    {
        return m_groupableFields;
    }
    const std::optional<LegacyFieldList>& cachedUnlockedNumberFields() const
    {
        return m_unlockedNumberFields;
    }
    const std::optional<LegacyFieldList>& cachedFieldsForCalculation() const
    {
        return m_fieldsForCalculation;
    }

    // --- Positions and lookups ---
    std::shared_ptr<Field> firstField();
    std::shared_ptr<Field> fieldAtPosition(qint64 position);
    std::shared_ptr<Field> fieldWithName(const QString& name);
    std::shared_ptr<Field> fieldWithId(const QString& key, qv::SQLiteDatabase& database);

    // --- Field tests (stored in the flags below) ---
    bool hasLockedFieldsInDatabase(qv::SQLiteDatabase& database);
    bool hasLinkedFieldsInDatabase(qv::SQLiteDatabase& database);
    bool hasAttachmentFieldsInDatabase(qv::SQLiteDatabase& database);
    bool hasLockedFields() const { return m_hasLockedFields; }
    bool hasLinkedFields() const { return m_hasLinkedFields; }
    bool hasAttachmentFields() const { return m_hasAttachmentFields; }

    // --- Sort and group ---
    // The sortable (groupable) field whose key the stored identifier names; none when unset or
    // stale.
    std::shared_ptr<Field> sortField(int slot);
    std::shared_ptr<Field> sortField1() { return sortField(1); }
    std::shared_ptr<Field> sortField2() { return sortField(2); }
    std::shared_ptr<Field> sortField3() { return sortField(3); }
    std::shared_ptr<Field> groupField();
    void setSortField(int slot, const std::shared_ptr<Field>& field);
    void setSortField1(const std::shared_ptr<Field>& field) { setSortField(1, field); }
    void setSortField2(const std::shared_ptr<Field>& field) { setSortField(2, field); }
    void setSortField3(const std::shared_ptr<Field>& field) { setSortField(3, field); }
    void setGroupField(const std::shared_ptr<Field>& field);
    // The ORDER BY entries of record queries: the group entry first, then sort fields 1-3,
    // each {"type", "sortColumn", "sortDirection", "sortName"}. Without a sort field 1 the
    // first sortable field stands in (nothing is stored).
    QList<QVariantMap> sortFieldColumnNames();
    QStringList sortByFieldNames();

    // --- Record queries ---
    // A saved search's rules as one select statement, its values appended to `arguments` in
    // placeholder order; empty when no rule gives a statement. Every statement selects
    // form_id, id, `selectColumns`, date_created, date_modified, so that "all" rules
    // intersect, "any" rules unite and "none" rules are taken from the form's records. With a
    // record and its link field, only the records linked from it through that field.
    QString convertPredicateToSQL(const std::optional<QVPredicate>& predicate,
                                  const QString& selectColumns,
                                  const std::shared_ptr<FormEntry>& linkedFromFormEntry,
                                  const std::shared_ptr<Field>& linkedFromField,
                                  QVariantList& arguments);
    // One rule; empty when it names no field of this form or one no rule statement tests.
    QString sqlFromPredicate(const QVPredicate& comparison, const QString& selectColumns,
                             const std::shared_ptr<FormEntry>& linkedFromFormEntry,
                             const std::shared_ptr<Field>& linkedFromField, QVariantList& arguments);
    // The record-list statement: a saved search, else a search text (full text, or LIKE in
    // the East Asian languages), else the records linked from `formEntry` through `field`
    // (the others with `isSelecting`), else all; ordered by the sort entries and paged when
    // both limit and offset are given. `fieldType` and `isGrouped` do not change it.
    QString sqlForFilteredFormEntries(const QList<QVariantMap>& sortEntries, const QString& searchText,
                                      const std::shared_ptr<FormEntry>& formEntry,
                                      const std::shared_ptr<Field>& field, const QString& fieldType,
                                      bool isGrouped, bool isSelecting,
                                      const std::optional<QVPredicate>& predicate, bool skipOrderBy,
                                      std::optional<qint64> limit, std::optional<qint64> offset,
                                      QVariantList& arguments);
    // The records of that statement keyed by primary key; none without sort entries or rows.
    std::optional<QHash<QString, std::shared_ptr<FormEntry>>>
    filteredSortedRecords(const QString& searchText, const std::shared_ptr<FormEntry>& formEntry,
                          const std::shared_ptr<Field>& field, bool isSelecting,
                          const std::optional<QVPredicate>& predicate, std::optional<qint64> limit,
                          std::optional<qint64> offset, qv::SQLiteDatabase& database);
    // {"primaryKey", "textValue"} of this form's live values of fields of `type`, of the
    // to-many children of one record when a record and link field are given.
    std::optional<QList<QVariantMap>> fieldValuesForType(const QString& type,
                                                         const std::shared_ptr<FormEntry>& formEntry,
                                                         const std::shared_ptr<Field>& field,
                                                         qv::SQLiteDatabase& database);
    // The records of this form linked with `formEntry` through `field` (0 for a new form or
    // when the statement fails).
    qint64 formEntriesCountForLinkedFormEntry(const std::shared_ptr<FormEntry>& formEntry,
                                              const std::shared_ptr<Field>& field,
                                              qv::SQLiteDatabase& database);

    // --- Sorted fetch and list values ---
    // The records as dictionaries ("formId", "primaryKey", "dateCreated", "dateModified", each
    // sort column, "recordNumber"), sorted as the list shows them, under "sortedFormEntries"
    // with a section dictionary ("sectionHeader", "sectionIndex") before each section when
    // asked; each header's records under the header; "sortedIndexValues", "groupedByValues",
    // "sortFieldType", "sectionHeaderIndexes" and "sectionNumbers" when rows came. None without
    // sort entries or a statement. Reloads the list values of what it fetched.
    std::optional<QVariantMap> filteredSortedFormEntries(
        const QString& searchText, const std::shared_ptr<FormEntry>& formEntry,
        const std::shared_ptr<Field>& field, bool isSelecting,
        const std::optional<QVPredicate>& predicate, bool fetchSections, std::optional<qint64> limit,
        std::optional<qint64> offset, qv::SQLiteDatabase& database);
    std::optional<QVariantMap> filteredSortedFormEntries(const QString& searchText,
                                                         std::optional<qint64> limit,
                                                         std::optional<qint64> offset,
                                                         qv::SQLiteDatabase& database);
    std::optional<QVariantMap> sortedFormEntriesInDatabase(qv::SQLiteDatabase& database,
                                                           std::optional<qint64> limit = {},
                                                           std::optional<qint64> offset = {});
    // The values of the list fields (the first listViewFieldsCount, after a leading photo,
    // drawing or contact) of the given records, or of all; none when no row matched.
    std::optional<QList<std::shared_ptr<FieldValue>>>
    fieldValuesForListView(qv::SQLiteDatabase& database, const std::optional<QStringList>& recordIds);
    QHash<QString, QHash<QString, std::shared_ptr<FieldValue>>>
    fieldValuesForListViewGrouped(qv::SQLiteDatabase& database,
                                  const std::optional<QStringList>& recordIds);
    // The list values of the records the last fetch listed (unset before one), record key to
    // field key to value.
    ListValueCache& cachedFieldValuesByRecordId() { return m_listValues; }
    const ListValueCache& cachedFieldValuesByRecordId() const { return m_listValues; }
    // One value into that cache (none removes it); nothing while the cache is unset.
    void updateFieldValuesCache(const std::shared_ptr<FormEntry>& formEntry,
                                const std::shared_ptr<Field>& field,
                                const std::shared_ptr<FieldValue>& value);

    // --- Summaries and sections ---
    // Matching records that hold at least one value; none without sort entries.
    std::optional<double> fetchCount(const QString& searchText,
                                     const std::shared_ptr<FormEntry>& linkedFromFormEntry,
                                     const std::shared_ptr<Field>& linkedFromField,
                                     const std::optional<QVPredicate>& predicate,
                                     qv::SQLiteDatabase& database);
    // "total", "avg", "min" or "max" of the field over the matching records (0 for any other
    // kind or when it cannot be computed); none without sort entries.
    std::optional<double> calculateTotal(const QString& searchText, const std::shared_ptr<Field>& calcField,
                                         const QString& calcType,
                                         const std::shared_ptr<FormEntry>& linkedFromFormEntry,
                                         const std::shared_ptr<Field>& linkedFromField,
                                         const std::optional<QVPredicate>& predicate,
                                         qv::SQLiteDatabase& database);
    // "Total: 12" or "Total (Price): $12.00"; none without a field or for another kind.
    std::optional<QString> calculationDisplay(const QString& searchText,
                                              const std::shared_ptr<Field>& calcField,
                                              const QString& calcType, bool includeFieldName,
                                              const std::shared_ptr<FormEntry>& linkedFromFormEntry,
                                              const std::shared_ptr<Field>& linkedFromField,
                                              const std::optional<QVPredicate>& predicate,
                                              qv::SQLiteDatabase& database);
    // The same with the field's kind, else the form's calcFieldId and calcType.
    std::optional<QString> calculationDisplay(const QString& searchText,
                                              const std::shared_ptr<Field>& calcField,
                                              bool includeFieldName,
                                              const std::shared_ptr<FormEntry>& linkedFromFormEntry,
                                              const std::shared_ptr<Field>& linkedFromField,
                                              const std::optional<QVPredicate>& predicate,
                                              qv::SQLiteDatabase& database);
    // The fields under each heading (a collapsed heading's group stays empty); built once.
    const QList<LegacyFieldList>& fieldsGroupedBySection();
    void clearFieldsGroupedBySection() { m_fieldsGroupedBySection.reset(); }
    // The headings, a nameless one first when fields come before the first; none without.
    std::optional<LegacyFieldList> sectionTitles();
    std::shared_ptr<Field> calcField();
    void setCalcField(const std::shared_ptr<Field>& field);
    std::shared_ptr<Field> recordColourField();
    void setRecordColourField(const std::shared_ptr<Field>& field);
    bool isLeaf() const;
    QString recordCountAsString() const;
    // The favourites and alerts pseudo-forms count on the store's queue and wait for it.
    void updateFavouritesCount();
    void updateAlertsCount();

    // --- Persistence and counts ---
    bool saveChangesInDatabase(qv::SQLiteDatabase& database) override;
    // Recounts the live records into the row and recordCount.
    void updateFormEntryCountInDatabase(qv::SQLiteDatabase& database);
    // The cached count of live records, counted (in its own transaction of the shared store
    // queue, or on the given connection) whenever it reads 0.
    qint64 formEntriesCount();
    qint64 formEntriesCount(qv::SQLiteDatabase& database);

    // --- Category ---
    // The held category, else the row of categoryId (or the pseudo-category), held weakly.
    std::shared_ptr<FormCategory> formCategory();
    // Moves the form from its old category's lists into the new one's.
    void setFormCategory(const std::shared_ptr<FormCategory>& category);
    void clearFormCategory() { m_formCategory.reset(); }
    void clearFormSearches() { m_formSearches.reset(); }
    void clearLayouts() { m_layouts.reset(); }

    // --- Deleting ---
    // Deletes the records linked from `formEntry` through `field` (all of the form's records
    // when either is none) with their values, full-text rows and link rows, in one savepoint;
    // their media files go only when every statement succeeded. False when one failed.
    bool deleteFormEntriesLinkedFromFormEntry(const std::shared_ptr<FormEntry>& formEntry,
                                              const std::shared_ptr<Field>& field,
                                              qv::SQLiteDatabase& database);
    // Removes (or, with cloud copies, marks) the link rows of the record through the field.
    bool removeFormEntriesFrom(const std::shared_ptr<FormEntry>& formEntry,
                               const std::shared_ptr<Field>& field, qv::SQLiteDatabase& database);
    // Its records, fields, saved searches and layouts, the links other forms hold to it, then
    // its row; false at the first step that fails.
    bool deleteFromDatabase(qv::SQLiteDatabase& database) override;

    // --- Copying ---
    // A saved copy named with " copy": its fields (calculation formulas pointing at the copied
    // fields), layouts with their items pointing at the copied fields, and saved searches.
    // None, with a log line, at the first save that fails (what was saved stays).
    std::shared_ptr<Form> duplicateFormInDatabase(qv::SQLiteDatabase& database);

    // --- Sort and group columns of the records ---
    // Each refill clears the column of every record of the form, then fills it from the
    // record's live value of the field; a field key of "0" only clears. Each ends with
    // "FormOptimizeCompleteNotification" queued to the main thread. False when a statement
    // failed.
    bool clearFormEntryGroupTextInDatabase(qv::SQLiteDatabase& database);
    bool updateFormEntryGroupTextForField(const QString& fieldKey, qv::SQLiteDatabase& database);
    bool clearFormEntrySortsForType(const QString& type, const QString& column,
                                    qv::SQLiteDatabase& database);
    // Refills the group column afterwards when the form has a group field.
    bool updateFormEntrySortsForField(const QString& fieldKey, const QString& type,
                                      const QString& column, qv::SQLiteDatabase& database);
    // Saves the form, then refills the group column and the columns of sort fields 1-3.
    bool updateFormEntrySortsInDatabase(qv::SQLiteDatabase& database);
    void notifyFormOptimizationComplete();

    // --- Importing a delimited-text or XLSX file ---
    // Row 1 names the columns ("Name", "Price<number>"); every later row becomes a record, or
    // updates the record its "form_record_id" cell names. Fields are made for unknown names.
    // Rows are stored in transactions of the shared store queue, committed every 50 rows;
    // then the sort columns are refilled, the records recounted and the statistics renewed.
    // Posts "PostImportUpdate" per row ({"rowNumber"}), "ImportOptimizingUpdate" on the main
    // thread, and QVImportCompleteNotification (object: this form; {"rowCount",
    // "failedRowCount"}, and "error" when the file could not be read) queued to the main
    // thread. False when the file is missing (nothing is posted) or unreadable, or when a row
    // failed to save. Must not run on the main thread while it waits for it elsewhere.
    bool importFileWithPath(const QString& path, const QString& encryptionKey,
                            const std::shared_ptr<FormEntry>& linkedFromFormEntry,
                            const std::shared_ptr<Field>& linkedFromField);
    // One row of an import (row 1 is the header); `object` carries the open connection
    // (a qv::SQLiteDatabase). A reader is told to stop once `cancelImport` is set.
    void didParseRow(CSVParser* parser, qint64 row, QStringList content,
                     const std::shared_ptr<void>& object) override;
    void importRowInDatabase(CSVParser* parser, qint64 row, QStringList content,
                             qv::SQLiteDatabase& database);
    bool cancelImport() const { return m_cancelImport.load(); }
    // May be set from any thread; a text import stops after the row being read.
    void setCancelImport(bool cancel) { m_cancelImport.store(cancel); }
    // Types for columns without one, by column name (a name's type key).
    const QHash<QString, QString>& fieldNameTypeMap() const { return m_fieldNameTypeMap; }
    void setFieldNameTypeMap(const QHash<QString, QString>& map) { m_fieldNameTypeMap = map; }
    const QStringList& importHeaderRow() const { return m_importHeaderRow; }
    // For each column its field; none for a column that is not imported.
    const LegacyFieldList& importHeaderFields() const { return m_importHeaderFields; }
    qsizetype importHeaderColumnsCount() const { return m_importHeaderRow.size(); }
    const QString& importDatePattern() const { return m_importDatePattern; }
    const QString& importTimePattern() const { return m_importTimePattern; }
    const QString& importDateTimePattern() const { return m_importDateTimePattern; }
    const NumberFormatter& localizedNumberFormatter() const { return m_localizedNumberFormatter; }
    // Rows of the running (or last) import whose record, values or link did not save.
    qint64 importFailedRowCount() const { return m_importFailedRows; }

    // --- Saved searches and layouts ---
    // The saved searches (loaded once, each given this form), sorted by name as people read
    // numbers ("Search 2" before "Search 10") on every call.
    QList<std::shared_ptr<FormSearch>> formSearchesInDatabase(qv::SQLiteDatabase& database);
    // The same on the form's own connection (the cached list alone without one).
    QList<std::shared_ptr<FormSearch>> formSearches();
    QList<std::shared_ptr<FormSearch>> formsWithEntries() { return formSearches(); }
    // Gives the search this form, then appends it unless the list holds it.
    void addNewSearch(const std::shared_ptr<FormSearch>& search);
    void addSearch(const std::shared_ptr<FormSearch>& search);
    void removeSearch(const std::shared_ptr<FormSearch>& search);
    void insertObjectInFormSearchesAtIndex(const std::shared_ptr<FormSearch>& search,
                                           qsizetype index);
    void removeObjectFromFormSearchesAtIndex(qsizetype index);
    // The cached layouts while there are any; otherwise this form's rows by sort order, each
    // given this form (an empty result is loaded again next time).
    QList<std::shared_ptr<QVLayout>>& layoutsInDatabase(qv::SQLiteDatabase& database);
    // The keys of the live records, in the store's order.
    QStringList formEntryIdsInDatabase(qv::SQLiteDatabase& database);
    // The fields a search rule can test, one per name (the first wins), in field order.
    LegacyFieldList searchableFields();
    LegacyFieldList fieldsForType(const QString& type);
    // `name`, or "<base> 1", "<base> 2"… (a trailing number of `name` dropped from the base),
    // whichever no field of the form has.
    QString uniqueNameForFieldName(const QString& name, qv::SQLiteDatabase& database);
    // Posts "recalculating" here, recomputes every calculation field's stored values on a
    // serial queue of its own (nothing when the form has gone meanwhile), then posts
    // "updated" on the main thread.
    void updateCalculationsForFieldsWithNowInFormulaWithEnryptionKey(const QString& key);
    // The template with each "[Field name]" replaced by the record's value of that field
    // ("(null)" where the record has none); runs in a transaction of the store queue.
    QString mergeString(const QString& format, const std::shared_ptr<Field>& field,
                        const std::shared_ptr<FormEntry>& record);
    // The name in the system font, lines at most 12 points high, wrapped at words.
    std::unique_ptr<QTextDocument> attributedName() const;
    void setAttributedName(const QString& name) { setName(name); }

    // --- Entity dictionary and archive ---
    // Stores the form, its fields (a deleted row with the same key comes back), its saved
    // searches and layouts.
    void deserializeEntityFromDictionary(const QVariantMap& dictionary,
                                         qv::SQLiteDatabase* database) override;
    // The base dictionary, "fields", "searches", "layouts" and the sort and group keys. Forms written during one
    // outermost call are remembered there only, so link fields do not nest a form inside
    // itself and every call writes the same data the same way.
    QVariantMap serializedEntity() const override;
    // True for a form already written by the serialization running on this thread.
    static bool serializationHasVisited(const QString& formKey);
    // The stored attributes, for archives that carry a linked form.
    QVariantMap archive() const { return serializedBaseEntity(); }

    // Equal, and hashed alike, by primary key.
    bool operator==(const Form& other) const { return primaryKey() == other.primaryKey(); }

private:
    void setKeyValue(const QString& attribute, const QString& key)
    {
        setValue(attribute, key.isEmpty() ? QVariant() : QVariant(key));
    }
    void clearRoleCaches();
    // "and fe.id in (…)" limiting a rule to the records linked from a record; empty without.
    QString linkRestriction(const std::shared_ptr<FormEntry>& linkedFromFormEntry,
                            const std::shared_ptr<Field>& linkedFromField) const;
    LegacyFieldList fetchFieldRows(qv::SQLiteDatabase& database) const;
    // The fields whose values the record list shows, in field order.
    LegacyFieldList listViewFields(qv::SQLiteDatabase& database);
    // Brings the list values up to the records a fetch listed (none: every record).
    void refreshListValues(const std::optional<QStringList>& recordKeys, qv::SQLiteDatabase& database);

    std::optional<LegacyFieldList> m_fields;
    std::optional<LegacyFieldList> m_sortableFields;
    std::optional<LegacyFieldList> m_groupableFields;
    std::optional<LegacyFieldList> m_unlockedNumberFields;
    std::optional<LegacyFieldList> m_fieldsForCalculation;
    std::optional<LegacyFieldList> m_fieldsWithAggregateCalculation;
    std::optional<LegacyFieldList> m_fieldsWithPickList;
    bool m_hasLockedFields = false;
    bool m_hasLinkedFields = false;
    bool m_hasAttachmentFields = false;
    qint64 m_formEntriesCount = 0;
    std::weak_ptr<FormCategory> m_formCategory;
    std::optional<QList<LegacyFieldList>> m_fieldsGroupedBySection;
    ListValueCache m_listValues;
    std::optional<QList<std::shared_ptr<FormSearch>>> m_formSearches;
    std::optional<QList<std::shared_ptr<QVLayout>>> m_layouts;

    // The state of an import, kept between its rows (one import at a time per form).
    QStringList m_importHeaderRow;
    LegacyFieldList m_importHeaderFields;
    QString m_importDatePattern;
    QString m_importTimePattern;
    QString m_importDateTimePattern;
    QString m_importEncryptionKey;
    std::shared_ptr<FormEntry> m_linkFromFormEntry;
    std::shared_ptr<Field> m_linkFromField;
    NumberFormatter m_localizedNumberFormatter;
    QHash<QString, QString> m_fieldNameTypeMap;
    std::atomic<bool> m_cancelImport{false};
    qint64 m_importFailedRows = 0;
    bool m_importWarnedLocked = false;
};

} // namespace legacy

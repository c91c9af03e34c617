#pragma once

#include "model/QVBaseModel.h"
#include "model/QVPasteboard.h"
#include "model/QVSectionTitles.h"
#include "model/QVSortValue.h"

#include "docstore/Query.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>

// Only the locale by value; the number formatter is handed out by pointer, so the header of
// ICU's formatting classes stays out of the many files that include this one.
#include <unicode/locid.h>

U_NAMESPACE_BEGIN
class NumberFormat;
U_NAMESPACE_END

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

class QFont;
class QTextDocument;

class QTextCharFormat;
class QVCategory;
class QVEntityKeyMapper;
class QVUserDefaults;
class QVField;
class QVFormEntry;
class QVFormLayout;
class QVScript;
class QVSearch;
class ValueTransformer;
struct QVSortDescriptor;

namespace docstore {
class Database;
class View;
} // namespace docstore

namespace qv {
class Progress;
} // namespace qv

// A form: one user-defined table of a document, owning fields, records, saved searches, layouts
// and scripts, with the settings of its record lists. Identifiers "frm-…", type "QVForm".
//
// The form caches the lists of the objects that point at it (fields, saved searches, layouts),
// each built from a map-only query of a database view over the key range of the form's
// identifier on first use and kept until cleared. Editing operations change a cached list in
// memory and announce the change by property key (propertyChanged); nothing here saves except
// deleteField(). Used on its database's thread; the properties marked "atomic" may be read
// from another thread while the owner writes them.
//
// The implementation is split by concern: QVForm.cpp (keys, initialisation, icon, transient
// state), QVForm+Views.cpp (the views, the field and layout caches), QVForm+Searches.cpp (the
// saved-search cache), QVForm+FieldLists.cpp (the lists derived from the fields),
// QVForm+Records.cpp (the record view).
class QVForm : public QVBaseModel, public QVPasteboardWriting
{
    Q_OBJECT
public:
    using FieldList = QList<std::shared_ptr<QVField>>;
    using SearchList = QList<std::shared_ptr<QVSearch>>;
    using LayoutList = QList<std::shared_ptr<QVFormLayout>>;
    // Positions in a list; any order, duplicates ignored.
    using IndexList = QList<qsizetype>;

    static const docstore::ModelClass& staticModelClass();
    const docstore::ModelClass& modelClass() const override { return staticModelClass(); }

    // --- Stored keys (others are read and written by name) ---
    QString name() const;
    void setName(const QString& name);
    QString formDescription() const;
    void setFormDescription(const QString& formDescription);
    double sortOrder() const;
    void setSortOrder(double sortOrder);
    std::shared_ptr<QVCategory> formCategory() const;
    void setFormCategory(const std::shared_ptr<QVCategory>& category);
    std::shared_ptr<QVField> sortField1() const;
    std::shared_ptr<QVField> sortField2() const;
    std::shared_ptr<QVField> sortField3() const;
    QString sortField1Direction() const;
    QString sortField2Direction() const;
    QString sortField3Direction() const;
    std::shared_ptr<QVField> groupField() const;
    QString groupFieldDirection() const;
    std::shared_ptr<QVField> calcField() const;
    QString calcType() const;
    void setCalcType(const QString& calcType);
    bool hideWhenLinked() const;
    void setHideWhenLinked(bool hide);
    std::shared_ptr<QVFormEntry> linkFromFormEntry() const;
    std::shared_ptr<QVField> linkFromField() const;
    QString importDatePattern() const;
    void setImportDatePattern(const QString& pattern);
    QString importTimePattern() const;
    void setImportTimePattern(const QString& pattern);
    QString importDateTimePattern() const;
    void setImportDateTimePattern(const QString& pattern);
    qint64 listViewFieldsCount() const;
    void setListViewFieldsCount(qint64 count);
    bool shouldSync() const;
    std::shared_ptr<QVField> recordColourField() const;
    std::shared_ptr<QVField> arrangeByDateField() const;
    std::shared_ptr<QVField> arrangeByLocationField() const;
    std::shared_ptr<QVField> arrangeByPhotoField() const;
    double iOSMultiColumnRowHeight() const;

    // --- Icon ---
    // The bytes of the "icon" attachment (image/png) as last read by refreshIcon(); atomic.
    // While none has been read, the attachment itself when it has been set since (read on the
    // form's own thread only).
    QByteArray icon() const;
    void setIcon(const QByteArray& icon);
    // Re-reads the icon from the "icon" attachment; none when there is no such attachment.
    void refreshIcon();

    // --- Transient state ---
    qint64 recordCount() const;
    void setRecordCount(qint64 count);
    // `recordCount` in the user's number format.
    QString recordCountAsString() const;
    // No saved searches under the form in the sidebar.
    bool isLeaf();
    bool hasLockedFields() const;
    bool isTopLevelFormForExport() const;
    void setIsTopLevelFormForExport(bool topLevel);
    // Set by the import window on any thread, read once per row by the import.
    bool cancelImport() const;
    void setCancelImport(bool cancel);
    // The shared decimal formatter of the form's thread, set at initialisation; atomic.
    const icu::NumberFormat* localizedNumberFormatter() const;
    // The named transformers looked up when a stored form is loaded; null for a new form until
    // it is loaded again, and when the application registered none under the name.
    std::shared_ptr<ValueTransformer> hhmmTransformer() const { return m_transformers[0]; }
    std::shared_ptr<ValueTransformer> hhmmssTransformer() const { return m_transformers[1]; }
    std::shared_ptr<ValueTransformer> mmssTransformer() const { return m_transformers[2]; }
    std::shared_ptr<ValueTransformer> hrsMinsTransformer() const { return m_transformers[3]; }
    std::shared_ptr<ValueTransformer> hrsMinsSecsTransformer() const { return m_transformers[4]; }
    std::shared_ptr<ValueTransformer> yymmddTransformer() const { return m_transformers[5]; }
    std::shared_ptr<ValueTransformer> bytesTransformer() const { return m_transformers[6]; }
    // The open document and its script context, held weakly.
    QObject* databaseDocument() const { return m_databaseDocument; }
    void setDatabaseDocument(QObject* document) { m_databaseDocument = document; }
    QObject* javascriptContext() const { return m_javascriptContext; }
    void setJavascriptContext(QObject* context) { m_javascriptContext = context; }

    // Record-query state, owned by the record queries; atomic. Record entries are record
    // models or dictionaries naming a record by its "id". Setting `records` from outside
    // (the document's refresh) also drops the cached full load.
    QVariantList records() const;
    void setRecords(const QVariantList& records);
    QVariantList recordsWithoutSections() const;
    void setRecordsWithoutSections(const QVariantList& records);
    QStringList recordSectionTitles() const;
    void setRecordSectionTitles(const QStringList& titles);
    QStringList recordSectionSideIndexes() const;
    void setRecordSectionSideIndexes(const QStringList& indexes);
    QVariantList recordSectionSideIndexSectionNumbers() const;
    void setRecordSectionSideIndexSectionNumbers(const QVariantList& numbers);
    QVariantMap cachedCalcResultsByField() const;
    void setCachedCalcResultsByField(const QVariantMap& results);
    bool groupRecordsIntoSections() const;
    void setGroupRecordsIntoSections(bool group);
    bool rebuildingRecordsView() const;
    void setRebuildingRecordsView(bool rebuilding);
    // The fields grouped under their section headings, as last built by their reader.
    QVariantList fieldsGroupedBySection() const { return m_fieldsGroupedBySection; }
    void setFieldsGroupedBySection(const QVariantList& groups)
    {
        m_fieldsGroupedBySection = groups;
    }
    // The key mapper of the entity dictionaries being read into this form (a strong
    // reference, shared with the forms nested in them); atomic.
    std::shared_ptr<QVEntityKeyMapper> entityKeyMapper() const;
    void setEntityKeyMapper(const std::shared_ptr<QVEntityKeyMapper>& mapper);
    // Import state; atomic except the column count.
    QVariantMap fieldNameTypeMap() const;
    void setFieldNameTypeMap(const QVariantMap& map);
    QVariantList importHeaderFields() const;
    void setImportHeaderFields(const QVariantList& fields);
    QStringList importHeaderRow() const;
    void setImportHeaderRow(const QStringList& row);
    qint64 importHeaderColumnsCount() const;
    void setImportHeaderColumnsCount(qint64 count);

    // --- Records view (QVForm+Records.cpp) ---
    // "records-<identifier>": the view of the form's records.
    QString recordsViewName() const;

    // Everything the records view's map step reads, captured when the view is defined. The
    // map step owns its copy, so a later change of the form or of the user's locale never
    // reaches an index build that is running.
    struct RecordsViewSettings
    {
        struct KeyField
        {
            QString documentID;
            QString fieldType;
            QVSectionTitles::TitleField title;
        };
        // The group field, then sort fields 1, 2 and 3, each when it takes part
        // (QVRecordKeys::keyFields).
        QList<KeyField> keyFields;
        // keyFields[0] is the group field.
        bool grouping = false;
        // The position of the field whose value gives the section title (the group field,
        // else sort field 1); -1 when neither takes part.
        qsizetype titleFieldPosition = -1;
        QString calcFieldID;
        // Fields whose calcType is an aggregate function, by identifier.
        QStringList aggregateFieldIDs;
        QString recordColourFieldID;
        // listViewFieldsData(): {"documentID", "fieldType"} per list-view field.
        QVariantList listViewFieldsData;
        QString titleDatePattern;
        QString sideIndexDatePattern;
        icu::Locale locale;
        // The localised "duration: %1%2" of audio list values.
        QString durationFormat;
        // How each key member orders (its comparison and direction), parallel to keyFields:
        // the view's index holds each row under its order key (QVSortValue::orderKey), so the
        // store reads rows in list order, equal keys by record identifier.
        QList<QVSortValue::OrderMember> order;
        // The collators' locale, settings and version (QVSortContext::versionText).
        QString collation;
        // Every field of the form by identifier and type: not part of a row, but kept orders
        // made before a field came, went or changed type are not brought back.
        QString formFields;
        // Not part of the version (the key fields and formFields already are): what the lists
        // and searches of the form ask of it on every call.
        // Whether rows have section titles: the group field or sort field 1 takes part.
        bool sectionTitles = false;
        // Whether one of the form's fields is a table field (its sub-records are searched
        // too, and found through their parent records).
        bool hasTableField = false;

        // The digest of every setting above: 40 hexadecimal digits and ".3". Any change of
        // what a row holds gives another version, and so a rebuilt index.
        QString version(const QString& formID) const;
        // The digest of the settings other than the order (the key fields, grouping, title
        // position and directions): what every kept order of the form shares while the form's
        // columns, totals, colours and the user's locale stay as they are.
        QString layoutDigest(const QString& formID) const;
        // The tagged settings both digests take in the same words: calculation, totals,
        // colour, locale, date patterns and duration format.
        void appendRowSettings(QString& text) const;
        // The stored properties the row reads ("values.<field>" and the record's own keys), so
        // that an index build decodes nothing else of a record; empty (everything) when a field
        // identifier cannot be written as a key path.
        QStringList decodedKeyPaths() const;
    };
    // The form's settings as the records view reads them now (clears the list-view field
    // cache first, so the list columns are read afresh).
    RecordsViewSettings recordsViewSettings();
    // The same settings and their version, made afresh only when the form, one of its fields,
    // its field list, the user's locale or the collation changed since they were last made:
    // every list and search of the form asks for them, most of them over an unchanged form.
    std::shared_ptr<const RecordsViewSettings> currentRecordsViewSettings(QString* version);

    // Defines the form's records view (afresh; the store rebuilds the index only when the
    // version changes) and returns a new query on it. One row per record of the form (table
    // sub-records have none), keyed by the key values of the group and sort fields that take
    // part (QVRecordKeys), valued by the row entry:
    //   "st", "iv": the section title and side-index entry (QVSectionTitles; "#" without a
    //               group field or sort field 1);
    //   "cfv":      the stored value of the form's calculation field, when the record has one;
    //   <field id>: the stored value of each aggregate field, when the record has one;
    //   "rbc":      the record's recordColourHex, when it has one;
    //   "v":        the list values (listValuesFromDocument).
    // The index orders the rows by their order keys (RecordsViewSettings::order), so the store
    // reads them in list order, equal ones by record identifier, and pages in SQL; a row's key
    // still reads back as the key values above.
    // The reduce counts rows. Null when the database or the view is unavailable.
    //
    // The index of an order the user left is kept under a name of its own,
    // "records-<identifier>~<layout digest>~<version>", and comes back under the view's name,
    // brought up to date from the changes since it was left, when the form sorts that way
    // again: a change of sort or group field builds each order once. Kept orders whose layout
    // differs from the form's are dropped, and no more than kKeptRecordsOrders are kept.
    std::unique_ptr<docstore::Query> recordsQuery(QVError* error = nullptr);
    // The same, with the settings the view was defined with in `usedSettings` (kept as long
    // as the form and its fields stay as they are).
    std::unique_ptr<docstore::Query>
    recordsQuery(QVError* error, std::shared_ptr<const RecordsViewSettings>* usedSettings);
    static constexpr qsizetype kKeptRecordsOrders = 3;
    // The names of the kept orders of the form in the file (not the one in use).
    QStringList keptRecordsViewNames() const;
    // The number of records in the records view (the reduced count); none with the error
    // when the query fails.
    std::optional<qint64> recordCountFromQuery(QVError* error = nullptr);
    // The first record in the view's key order; null when there is none or the query failed.
    std::shared_ptr<QVFormEntry> firstRecordInForm(QVError* error = nullptr);

    // The list values of a record document: "0", "1", … for the entries of
    // `listViewFieldsData` (the display value, the empty text when there is none) and, with
    // a record colour field, "rc" for its stored value.
    static QVariantMap listValuesFromDocument(const QVariantMap& document,
                                              const QVariantList& listViewFieldsData,
                                              const QString& recordColourFieldID,
                                              const QString& durationFormat = QString());
    // Appends the record's key members to `keysToEmit` in key order and returns the row entry
    // with "st" and "iv".
    static QVariantMap generateSortKeysToEmit(const RecordsViewSettings& settings,
                                              const QVariantMap& document,
                                              QVariantList& keysToEmit);
    // The whole row (key and entry) of a record document; none for a table sub-record.
    static std::optional<std::pair<QVariantList, QVariantMap>>
    recordsViewRow(const RecordsViewSettings& settings, const QVariantMap& document);
    // Whether a record document of the form has a row in the records view (a table
    // sub-record has none): the rule recordsViewRow follows.
    static bool recordsViewListsDocument(const QVariantMap& document);
    // The properties recordsViewListsDocument reads.
    static QStringList recordsViewListsDocumentKeyPaths();

    // --- Record lists (defined by the record queries: QVCoreMac/queries/QVForm+RecordList.cpp,
    // QVForm+Search.cpp; callers link QVCoreMac_queries) ---
    // Loads the form's record list from its records view, sorted by the form's sort order and
    // cut into sections (groupRecordsIntoSections: a list of sections, each a list of
    // records; otherwise one flat list holding each section's title text before its records
    // and, with "show-group-summaries-<id>", a summary dictionary after them). List entries
    // are record models (docstore::ModelPtr holding a QVFormEntry), numbered with their
    // sectionNumber and rowNumber. Publishes records, recordsWithoutSections,
    // recordSectionTitles, the side-index sets and recordCount.
    // A full load (no limit, no offset) is cached for the list's shape and settings until
    // rebuildRecordsView() or setRecords(); a page (limit or offset) is always queried and
    // never becomes the cache. None with the error when the query fails; the published lists
    // then stay as they were.
    std::optional<QVariantList> recordsGroupedBySection(std::optional<qint64> limit = std::nullopt,
                                                        std::optional<qint64> offset = std::nullopt,
                                                        QVError* error = nullptr);
    // The same list built from the records view's row entries alone: every record is a copy
    // of its row entry with "id" (and "sectionNumber", "rowNumber"), and no record is opened,
    // so a whole list of a large form stays small. The result has the keys of
    // recordsGroupedBySectionForRows; nothing is published or cached. None with the error when
    // the query fails.
    std::optional<QVariantMap> recordEntriesGroupedBySection(
        std::optional<qint64> limit = std::nullopt, std::optional<qint64> offset = std::nullopt,
        QVError* error = nullptr);
    // Groups ordered rows of the records view: records are the rows' documents as models, or
    // with `recordsAreDictionaries` copies of the rows' entries with "id" set; with
    // `recordFromValue` the row's value names the record. Sections are sorted by
    // `sortDescriptors` when there are any (grouped shape). The result holds "records",
    // "recordsWithoutSections", "recordSectionTitles" and, grouped, "recordSectionSideIndexes"
    // and "recordSectionSideIndexSectionNumbers". Publishes nothing.
    QVariantMap recordsGroupedBySectionForRows(const QList<docstore::QueryRow>& rows,
                                               bool recordFromValue, bool recordsAreDictionaries,
                                               const QList<QVSortDescriptor>& sortDescriptors);
    // The same over records (record models or record dictionaries) in order.
    QVariantMap recordsGroupedBySectionForObjects(const QVariantList& records,
                                                  const QList<QVSortDescriptor>& sortDescriptors);
    // The summary of a section: "calc" (with a field and a type and at least one record) and
    // the display text of every aggregate field's own calculation under its identifier.
    QVariantMap calculateSubTotals(const QVariantList& records,
                                   const std::shared_ptr<QVField>& calcField,
                                   const QString& calcType);
    // Drops the cached list and reloads it in full with section titles recomputed.
    void rebuildRecordsView();
    // The form's records whose text matches `searchTerm` in the document's full-text view
    // (QVDocumentViews::fullTextQuery: "*" appended unless the term holds a double quote),
    // each once; a table sub-record's hit lists its parent record. Sorted by the form's sort
    // order and cut into sections like recordsGroupedBySection (no side index), numbered, each
    // hit holding its section title. The result has the keys of
    // recordsGroupedBySectionForObjects; the form's published lists stay as they were, so
    // the loaded list (and whatever recalculates over it) is untouched. None with the error
    // when the full-text query fails.
    std::optional<QVariantMap> recordsForSearchTerm(const QString& searchTerm,
                                                    QVError* error = nullptr);

    // Settings of the record lists in the document's settings store.
    bool hidesSections() const;
    bool showsGroupSummaries() const;
    // The cached full load, by the shape and settings it was built for (record queries).
    struct RecordListCache
    {
        bool grouped = false;
        bool hideSections = false;
        bool showSummaries = false;
        QVariantMap result;
    };
    std::optional<RecordListCache> recordListCache() const;
    void setRecordListCache(const std::optional<RecordListCache>& cache);

    // --- Fields (QVForm+Views.cpp) ---
    // Defines (or redefines) the "fields" view of `database` and returns a new query on it.
    static std::unique_ptr<docstore::Query>
    createFieldsQuery(const std::shared_ptr<docstore::Database>& database);
    // The form's fields by sort order, then name; queried while none is cached, so a form
    // without fields queries on every call. Table sub-fields are not among them.
    FieldList fields();
    void setFields(const FieldList& fields);
    // Drops the cached fields and layouts.
    void clearFields();
    void addField(const std::shared_ptr<QVField>& field);
    // An index past the end appends; with nothing cached the list starts empty (no query).
    void insertObjectInFieldsAtIndex(const std::shared_ptr<QVField>& field, qsizetype index);
    // Inserts each field at its index of the resulting list (indexes ascending, paired with
    // the fields in order); nothing happens when no list is cached.
    void insertFields(const FieldList& fields, const IndexList& indexes);
    // Loads the list first; indexes outside it are ignored.
    void removeFieldsAtIndexes(const IndexList& indexes);
    // Nothing happens when no list is cached or the index is outside it.
    void removeObjectFromFieldsAtIndex(qsizetype index);
    // Deletes the field's document, takes it out of the cached list and saves the form alone.
    // False when the field was not deleted or the form's save failed.
    bool deleteField(const std::shared_ptr<QVField>& field, QVError* error = nullptr);

    // --- Layouts (QVForm+Views.cpp) ---
    std::unique_ptr<docstore::Query> layoutsQuery();
    // Cached even when empty (a failed query counts as none); a new form starts empty.
    LayoutList layouts();
    void setLayouts(const std::optional<LayoutList>& layouts);

    // --- Scripts and saved configurations (QVForm+Scripts.cpp) ---
    using ScriptList = QList<std::shared_ptr<QVScript>>;
    // Defines the "scripts" view (scripts keyed by form and name) and returns a query on it.
    std::unique_ptr<docstore::Query> scriptsQuery();
    // The form's scripts by name; cached even when empty (a failed query counts as none).
    ScriptList formScripts();
    void setFormScripts(const std::optional<ScriptList>& scripts);
    // In place on the list formScripts() returns; indexes outside it change nothing.
    void insertObjectInFormScriptsAtIndex(const std::shared_ptr<QVScript>& script, qsizetype index);
    void removeObjectFromFormScriptsAtIndex(qsizetype index);
    // A new script of this form, last in the list with the list's length as sort order. The
    // caller saves it.
    std::shared_ptr<QVScript> addNewScriptWithTitle(const QString& name, const QString& code,
                                                    QVError* error = nullptr);
    bool hasMoreThanOneScript();
    // Named configurations of the export and print windows, kept in the form's own document.
    // Saving replaces a configuration of the same name; deleting the last one removes the key.
    // Both write the form at once; false when that save failed (the change stays in memory
    // for the form's next save).
    bool saveExportConfiguration(const QVariantMap& configuration, const QString& name,
                                 QVError* error = nullptr);
    bool deleteExportConfigurationWithName(const QString& name, QVError* error = nullptr);
    // The names in the user's locale, case ignored; none when there are none.
    std::optional<QStringList> exportConfigurationsSortedByName() const;
    bool savePrintConfiguration(const QVariantMap& configuration, const QString& name,
                                QVError* error = nullptr);
    bool deletePrintConfigurationWithName(const QString& name, QVError* error = nullptr);
    std::optional<QStringList> printConfigurationsSortedByName() const;

    // --- Saved searches (QVForm+Searches.cpp) ---
    std::unique_ptr<docstore::Query> searchesQuery();
    // The top-level saved searches and folders by sort order, then name (numbers in names by
    // value). Broken parent links are cleared in memory on the way. Cached even when empty.
    SearchList formSearches();
    void setFormSearches(const std::optional<SearchList>& searches);
    // Also drops each cached search's rule object and each folder's cached children.
    void clearFormSearches();
    // Every saved search of the form that is not a folder, by name; queried afresh each time.
    SearchList allSearches();
    // In place on the cached list; nothing happens when no list is cached.
    void insertObjectInFormSearchesAtIndex(const std::shared_ptr<QVSearch>& search,
                                           qsizetype index);
    void removeObjectFromFormSearchesAtIndex(qsizetype index);
    // Appends to the list (loading it first) unless the search is already listed.
    void addSearch(const std::shared_ptr<QVSearch>& search);
    // Removes the search when it is in the cached list.
    void removeSearch(const std::shared_ptr<QVSearch>& search);
    // Makes the search one of this form's; a new search that is not a folder starts with the
    // form's column settings ("columns") under its own identifier.
    void addNewSearch(const std::shared_ptr<QVSearch>& search);

    // --- Field lists (QVForm+FieldLists.cpp) ---
    FieldList fieldsForType(const QString& fieldType);
    FieldList fieldsForContactFieldType(const QString& contactFieldType);
    FieldList exportableFields();
    FieldList emailableFields();
    FieldList printableFields();
    // Also kept as the transient lastSortableFields().
    FieldList sortableFields();
    // Also kept as the transient lastGroupableFields().
    FieldList groupableFields();
    FieldList lastSortableFields() const { return m_sortableFields; }
    FieldList lastGroupableFields() const { return m_groupableFields; }
    FieldList replaceableFields();
    FieldList fullTextSearchableFields();
    FieldList joinableFields();
    // The first field of each name among those a quick search can test.
    FieldList searchableFields();
    // Date fields and calculations that return dates, by name.
    FieldList dateFields();
    FieldList dateCreatedOrModifiedFields();
    FieldList dateTimeFields();
    FieldList locationFields();
    FieldList photoFields();
    FieldList requiredFields();
    FieldList fieldsWithPickList();
    FieldList unlockedNumberFields();
    FieldList tableFields();
    FieldList linkToFormFields();
    FieldList linkFromFormFields();
    FieldList fieldsWithoutSections();
    FieldList calculationFields();
    FieldList scriptFields();
    FieldList sectionFields();
    FieldList fieldsForTableField();
    FieldList fieldsWithAggregateCalculation();
    // The fields a formula may refer to: the form's own, then each link or table field
    // followed by its linked fields, whose `parentField` is set to it.
    FieldList fieldsForCalculation();
    // As fieldsForCalculation with photo, file and location fields; the form's own fields end
    // with no `parentField`.
    FieldList fieldsForScript();
    // The fields of list `listKey` (a key of the fields' `viewSettingsInfo`) by its "sort".
    // Without hidden fields, those whose "show" is yes, or all when none is. An empty key
    // gives `fields`.
    FieldList fieldsForList(const QString& listKey, bool includeHiddenFields, bool includeSections);
    // The visible fields after `sectionField` up to the next section; empty when it is not a
    // field of the form.
    FieldList fieldsWithinSectionField(const std::shared_ptr<QVField>& sectionField);
    // The fields of the single-column record list, by sort order; cached until the field list
    // changes or clearListViewFields().
    FieldList listViewFields();
    void clearListViewFields();
    // {"documentID", "fieldType"} per field of listViewFields().
    QVariantList listViewFieldsData();
    std::shared_ptr<QVField> fieldAtPosition(qsizetype position);
    // Names compared in lower case; the first match; null for a null name.
    std::shared_ptr<QVField> fieldWithName(const QString& name);
    std::shared_ptr<QVField> fieldWithId(const QString& documentID);
    // The first field that is neither a section nor a photo.
    std::shared_ptr<QVField> firstField();
    // Some field is a link to a form or a table (sets the transient of the same name).
    bool hasLinkedFields();
    // Some field holds photos, drawings, signatures, audio or files (sets the transient).
    bool hasAttachmentFields();

    // --- Recalculation (QVFormEntry+Recalculation.cpp) ---
    // Recomputes every calculation field and then every script field over all the form's
    // records (of `search` when given), then saves all changed models of `database`. False
    // with the error when the records could not be listed or the save failed.
    bool updateCalculationsForFieldsWithNowInFormula(
        const std::shared_ptr<docstore::Database>& database,
        const std::shared_ptr<QVSearch>& search, QVError* error = nullptr);

    // --- Deletion (QVForm+Deletion.cpp) ---
    // Deletes the form with everything stored for it in one transaction: its records (with
    // their link records and table sub-records), fields (table sub-fields included), saved
    // searches, layouts, scripts, the link fields of other forms that point at it (cleared and
    // saved) and the link records from it or through those fields. Any failure, a failed query
    // included, rolls everything back and returns false with its error. Only after the commit
    // does the form leave its category's sidebar lists and do its record views go.
    bool deleteFromDatabase(QVError* error = nullptr) override;
    // Removes the values of `fields` (creation and modification dates excepted), a note's
    // styled copy with them, from every record of the form, writing the stored documents
    // directly (no record model is touched). False with the first error when the records
    // could not be read or a write failed; the other records are still written.
    bool deleteFieldValuesForFields(const FieldList& fields, QVError* error = nullptr);

    // --- Field type change (QVForm+FieldTypeChange.cpp) ---
    // Converts every record's value of `field`, already set to its new type, from `fromType`,
    // in one transaction. The import patterns are first refreshed from `documentDefaults`
    // (the document's settings store; the form's own when none is given), the field's pick
    // list and (once a record holds any value) default value are cleared in memory.
    // QVFieldUpdatedNotification is queued on the main queue with `databaseDocument` as its
    // object whenever a conversion ran, also a failed one. False with the error when the
    // records could not be read or a write failed (nothing is then changed in the records);
    // true also when there was nothing to convert. A sub-field of a table field has its values
    // converted in the table's sub-records.
    bool switchField(const std::shared_ptr<QVField>& field, const QString& fromType,
                     QObject* databaseDocument,
                     const std::shared_ptr<QVUserDefaults>& documentDefaults = nullptr,
                     QVError* error = nullptr);
    // `name` when no field has it; otherwise the rest of it (a trailing number word dropped)
    // followed by the first free counter from 1 ("Notes 2").
    QString uniqueNameForFieldName(const QString& name);
    // The titles of the sections of list `listKey` (all fields when empty), preceded by an
    // empty title when the list does not start with a section.
    QStringList sectionTitlesForList(const QString& listKey);
    // The visible fields of the list grouped by section (a collapsed section's fields left
    // out; the last group always present, even empty); also kept as fieldsGroupedBySection.
    QList<FieldList> fieldsGroupedBySectionForList(const QString& listKey);

    // --- Find and replace (QVForm+FindReplace.cpp) ---
    // Replaces `find` in `searchField` of the records named by `recordIDs`, else those of
    // `formSearch`, else all of the form's, reading and writing through `database` (the
    // connection of the calling thread) in one transaction with one save. replaceType 0
    // replaces the first occurrence, others the whole value; withType 1 takes each record's
    // value of `replaceField` as the replacement; matchingType flags: 1 ignore case, 2 whole
    // words (an ICU expression). Progress counts are set on the main queue; a cancelled
    // progress stops the run before its next record. False with the
    // error, everything rolled back, for a saved search as the source (its record view lists
    // no rules yet), an invalid whole-word expression, or a failed query, write or save.
    // The error code of a run whose progress was cancelled (nothing was changed).
    static constexpr int kFindReplaceCancelledError = 3072;
    // The error code of a run whose whole-word expression ran past the matcher's limit on a
    // value (nested repetitions backtracking without end); nothing was changed.
    static constexpr int kFindReplacePatternTooComplexError = 3073;
    bool findAndReplace(const QVariant& find, const std::shared_ptr<QVSearch>& formSearch,
                        const std::shared_ptr<QVField>& searchField, int replaceType,
                        const QVariant& withValue, int withType,
                        const std::shared_ptr<QVField>& replaceField, int matchingType,
                        const QStringList& recordIDs, qv::Progress* progress,
                        QObject* databaseDocument,
                        const std::shared_ptr<docstore::Database>& database,
                        QVError* error = nullptr);
    // Gives the whole styled text of note `field` in every record `format` (every earlier
    // attribute replaced), writing each record's stored document at once; records whose note
    // is empty are left alone. Stops before the next record once `progress` is cancelled.
    // Returns the number of records that could not be written (-1 when the records could not
    // be read).
    qint64 setAttributes(const QTextCharFormat& format, const std::shared_ptr<QVField>& field,
                         qv::Progress* progress);

protected:
    void didInitialize() override;
    QVariant computedValue(const QString& key) const override;
    void propertyWillSignalChange(const QString& key) override;

private:
    std::shared_ptr<QVForm> self();
    // Runs a map-only query, with documents, over the keys that begin with `ownerID`: from
    // [ownerID] to [ownerID] followed by `openMembers` empty dictionaries. None when it fails.
    static std::optional<QList<docstore::QueryRow>>
    ownedRows(docstore::Query& query, const QString& ownerID, int openMembers);
    bool storeConfigurations(const QString& key, const QVariantMap& configurations, QVError* error);
    bool saveConfiguration(const QString& key, const QVariantMap& configuration,
                           const QString& name, QVError* error);
    bool deleteConfiguration(const QString& key, const QString& name, QVError* error);
    std::optional<QStringList> configurationNames(const QString& key) const;
    // Replaces the field cache, announces "fields" and drops the list-view fields.
    void replaceFields(FieldList fields);
    // Announces a change of the field cache made in place, as replaceFields does.
    void fieldsDidChange();
    void readSearchFields(const std::shared_ptr<QVSearch>& search, const QVariantMap& entry,
                          const QHash<QString, QString>& childIDs);
    FieldList fieldsOfTypes(std::initializer_list<const char*> types, bool admit);
    // The view of the form's records for `settings`: `active` itself, or the index kept for
    // that order brought back under the view's name, `active`'s rows kept in turn.
    std::shared_ptr<docstore::View> swapInRecordsOrder(docstore::Database& db,
                                                       std::shared_ptr<docstore::View> active,
                                                       const RecordsViewSettings& settings,
                                                       const QString& version);
    void pruneKeptRecordsOrders(docstore::Database& db, const QString& layout);

    FieldList m_fields;
    std::optional<SearchList> m_formSearches;
    std::optional<LayoutList> m_layouts;
    std::optional<ScriptList> m_formScripts;
    std::optional<FieldList> m_listViewFields;
    // What fieldsForList and currentRecordsViewSettings derived, with the field list and the
    // change counts (the form's own, QVField::changeGeneration) they were derived from.
    struct FieldsForListEntry
    {
        QString listKey;
        bool includeHiddenFields = false;
        bool includeSections = false;
        quint64 fieldGeneration = 0;
        FieldList source;
        FieldList fields;
    };
    QList<FieldsForListEntry> m_fieldsForListCache;
    struct RecordsViewSettingsEntry
    {
        quint64 formGeneration = 0;
        quint64 fieldGeneration = 0;
        FieldList source;
        QString localeName;
        QString collation;
        QString durationFormat;
        std::shared_ptr<const RecordsViewSettings> settings;
        QString version;
    };
    std::optional<RecordsViewSettingsEntry> m_recordsViewSettingsCache;
    std::atomic<quint64> m_changeGeneration{0};
    std::mutex m_derivedSettingsLock;
    FieldList m_sortableFields;
    FieldList m_groupableFields;
    QVariantList m_fieldsGroupedBySection;
    std::shared_ptr<ValueTransformer> m_transformers[7];
    QPointer<QObject> m_databaseDocument;
    QPointer<QObject> m_javascriptContext;

    // Guards the atomic properties below; each access takes it once, whole.
    mutable std::mutex m_atomicLock;
    QByteArray m_icon;
    const icu::NumberFormat* m_localizedNumberFormatter = nullptr;
    QVariantList m_records;
    std::optional<RecordListCache> m_recordListCache;
    QVariantList m_recordsWithoutSections;
    QStringList m_recordSectionTitles;
    QStringList m_recordSectionSideIndexes;
    QVariantList m_recordSectionSideIndexSectionNumbers;
    QVariantMap m_cachedCalcResultsByField;
    std::shared_ptr<QVEntityKeyMapper> m_entityKeyMapper;
    std::atomic<bool> m_cancelImport{false};
    QVariantMap m_fieldNameTypeMap;
    QVariantList m_importHeaderFields;
    QStringList m_importHeaderRow;
    // The kept orders of the records view used, least recently first.
    QStringList m_keptRecordsOrderUse;

public:
    // --- Entity dictionary (QVForm+Entity.cpp) ---
    // The form's whole dictionary: its keys, "categoryId", "fields", "searches", "layouts",
    // "formScripts", "icon", "sortField1Id" (the first sortable field when none is chosen),
    // and, under the link fields, the dictionaries of the forms they lead to that the calling
    // thread has not written yet (visitedFormIds). Marks the form visited first.
    QVariantMap serializedEntity() override;
    // The key-by-key step: field references resolved through the key mapper, "categoryId"
    // found (never made), "icon" stored as the "icon" attachment.
    void deserializeBasicPropertiesFromDictionary(const QVariantMap& entity);
    // The key step, then the fields (formulas of a dictionary from elsewhere migrated), saved
    // searches, layouts and scripts. The outermost read drops the objects made only because
    // something referred to them (QVEntityKeyMapper). Nothing is saved.
    void deserializeEntityFromDictionary(const QVariantMap& entity) override;
    // Reads a form's dictionary into the factory's database: the form of its "primaryKey"
    // (kept when well formed, else new), with "oldPK", type and a new key mapper, reads the
    // dictionary; the mapper is dropped afterwards (from every form of the import), so
    // nothing keeps the objects alive once saved. Nothing is saved: the caller saves all
    // models. Null when the database is closed.
    static std::shared_ptr<QVForm>
    formFromEntity(const std::shared_ptr<docstore::ModelFactory>& factory, const QVariantMap& entity);
    // The forms whose dictionaries the calling thread has written, identifier to "visited".
    // One per thread: an export on a background connection and a template on the main thread
    // do not see each other's marks. Nothing here clears it: whoever starts a serialization
    // clears it when done, or later dictionaries lack the forms visited before.
    static QVariantMap& visitedFormIds();

    // --- Duplication (QVForm+Duplication.cpp) ---
    // A copy of the form's design in the same database, named "<name> copy": its settings,
    // fields (table sub-fields included), layouts with their items, scripts and saved
    // searches (folders with their children), every reference to a field, sub-field or
    // script of this form turned to the copy's. Records are not copied. Everything is written
    // in one transaction with one save; on failure nothing of the copy is stored or left
    // pending, and null comes back with the error. Null without error when the form is not
    // in its category's list.
    std::shared_ptr<QVForm> duplicateForm(QVError* error = nullptr);

    // --- Pasteboard (QVForm+Pasteboard.cpp) ---
    // The form goes on a pasteboard as its identifier, in our property-list archive
    // (QVPasteboard), under QVFormPasteboardType.
    QStringList writableTypesForPasteboard() const override;
    // The archive for QVFormPasteboardType; empty for any other type.
    QByteArray pasteboardPropertyListForType(const QString& type) const override;
    int writingOptionsForType(const QString& type) const override;
    static QStringList readableTypesForPasteboard();
    static int readingOptionsForType(const QString& type);
    // An archive whose root is `items`, and the items read back (none from a damaged or
    // newer archive).
    static QByteArray pasteboardDataWithItems(const QVariantList& items);
    static std::optional<QVariantList> itemsWithPasteboardData(const QByteArray& data);

    // --- Display text (QVForm+DisplayText.cpp) ---
    // One line of text for the record's value of `field`, by the field's type; never null
    // (an empty text instead). With the label on and the field's showLabelOnListView set, a
    // non-empty text reads "<name>: <text>".
    QString textForField(const std::shared_ptr<QVField>& field,
                         const std::shared_ptr<QVFormEntry>& record, bool includeLabel);
    // The same for a value given directly; a value holding a record model counts as that
    // record. Link and date-created fields then have no record to consult.
    QString textForField(const std::shared_ptr<QVField>& field, const QVariant& recordOrValue,
                         bool includeLabel);
    // The two-level summary list cells show: the texts of the list fields (photos, sections,
    // drawings and signatures left out; the first field too when asked), each at most 150
    // characters and "...", the first in `firstRowFont`, the others on lines of their own in
    // `secondRowFont`; no more fields than listViewFieldsCount. Missing fonts stand for the
    // application's font; text in the palette's text colour, wrapped by words.
    // `showOnDarkBackground` is not used.
    std::unique_ptr<QTextDocument>
    valueStringForFormEntry(const std::shared_ptr<QVFormEntry>& record, bool skipFirstField,
                            const std::optional<QFont>& firstRowFont,
                            const std::optional<QFont>& secondRowFont, bool showOnDarkBackground);
    // `templateText` with each "[<field name>]" of a field in `fields` replaced by the
    // record's value (a date, location or list as its display text, a missing value as
    // nothing). Names of no listed field stay as they are.
    QString mergeString(const QString& templateText, const FieldList& fields,
                        const std::shared_ptr<QVFormEntry>& record);
};

using QVFormPtr = std::shared_ptr<QVForm>;

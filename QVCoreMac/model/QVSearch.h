#pragma once

#include "model/QVBaseModel.h"
#include "model/QVSectionTitles.h"
#include "model/QVSortValue.h"

#include "docstore/Query.h"
#include "utilities/QVPredicate.h"

#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QSet>

#include <memory>
#include <optional>

class QMimeData;
class QVFormEntry;
namespace docstore {
struct DatabaseChange;
}
struct QVSortDescriptor;
class QVField;
class QVForm;

// The pasteboard type of a dragged or copied saved search: its document identifier.
extern const QString QVSearchPasteboardType;     // "com.quorvel.mac.search-pasteboard.data"
extern const QString QVSearchItemPasteboardType; // "public.data"

// What the rule test needs of one field of the search's form, captured when the records view
// is defined so the test never touches a model object.
struct QVSearchFieldDescriptor
{
    QString documentID; // also the key of the field's value in a record's "values"
    QString name;
    QString fieldType;     // "text" when the field has none
    QString attributeName; // "textValue", "numberValue", "dateValue", … or ""

    static QVSearchFieldDescriptor fromField(const QVField& field);
};
using QVSearchFieldDescriptors = QList<QVSearchFieldDescriptor>;

// A rule on the current day, resolved against one instant: the stored date text at `keyPath`
// of a raw record lies between the bounds (inclusive, compared as fixed-width UTC date texts);
// an empty bound is open.
struct QVSearchPeriodCondition
{
    QString keyPath;
    QString lowerBound;
    QString upperBound;

    bool matches(const QVariantMap& properties) const;
    // The same test of the stored value at `keyPath`.
    bool matchesValue(const QVariant& value) const;
};

// The rules of a search as they apply at one instant: the whole rule tree, with every rule on
// the current day ("is today", "is in the period") resolved to its condition at that instant.
// Made by QVSearch::extractDynamicDatesFromPredicate; applied each time the list is built.
class QVSearchPeriodFilter
{
public:
    QVSearchPeriodFilter(QVPredicate rules, QVSearchFieldDescriptors fields, QDateTime now);
    bool matches(const QVariantMap& properties) const;
    // The same test from the inputs a records-view row recorded (QVSearch::dayRuleInputs), so
    // listing needs no record document.
    bool matchesInputs(const QVariantMap& inputs) const;
    // The resolved condition of a rule on the current day; none for any other rule and for a
    // period that cannot be resolved (unknown token, a field that holds no date).
    std::optional<QVSearchPeriodCondition> conditionFor(const QVPredicate& rule) const;

private:
    QVPredicate m_rules;
    QVSearchFieldDescriptors m_fields;
    QHash<QString, std::optional<QVSearchPeriodCondition>> m_conditions;
    // The same conditions by the address of their rule in m_rules, which this filter keeps
    // alive and never changes: a list tests every row without building rule keys.
    QHash<const QVPredicate*, std::optional<QVSearchPeriodCondition>> m_conditionsByRule;

    friend struct QVSearchPeriodFilterAccess;
};

// A saved search, or a folder of saved searches, of one form.
// Identifiers "sea-…", type "QVSearch".
//
// Stored keys without an accessor here (the sort and group fields and their directions,
// "calcType", "calcField") are read and written by name.
class QVSearch : public QVBaseModel
{
    Q_OBJECT
public:
    using SearchList = QList<std::shared_ptr<QVSearch>>;

    static const docstore::ModelClass& staticModelClass();
    const docstore::ModelClass& modelClass() const override { return staticModelClass(); }

    // --- Stored keys ---
    std::shared_ptr<QVForm> form() const;
    // A search that has never been saved takes the form's sort and group fields with their
    // directions where it has none; a stored search is left as it is.
    void setForm(const std::shared_ptr<QVForm>& form);
    QString name() const;
    void setName(const QString& name);
    double sortOrder() const;
    void setSortOrder(double sortOrder);
    // The folder holding the search; null at the top level and when the stored identifier
    // names no stored document.
    std::shared_ptr<QVSearch> parentSearch() const;
    void setParentSearch(const std::shared_ptr<QVSearch>& parent);
    // The stored identifier of the parent, whether or not it names a document.
    QString parentSearchID() const;
    bool isFolder() const;
    void setIsFolder(bool isFolder);
    QString searchTerm() const;
    void setSearchTerm(const QString& searchTerm);

    // The rule tree read from "searchPredicateData", kept until clearCachedSearchPredicate();
    // none when there are no rules or they cannot be read. A single stored rule comes back as
    // an AND group of one. Rules name their field by identifier: their names are refreshed
    // from the form's fields for display, and rules stored by name alone get the identifier
    // of the field of that name. Rules whose field is gone are kept (and fail).
    std::optional<QVPredicate> searchPredicate() const;
    // Stores the rules (none removes them) and keeps them as the cached rule tree; rules that
    // name their field only by name get its identifier first.
    void setSearchPredicate(const std::optional<QVPredicate>& predicate);
    void clearCachedSearchPredicate();

    // --- Rule evaluation (QVSearch+Rules.cpp) ---
    // Operators are QVPredicate's codes. A rule finds its field by identifier (by name for
    // rules stored without one); a rule whose field is gone fails. Rules without a value
    // (other than "is today", "is empty" and "is not empty") are skipped; a group with nothing
    // evaluated fails. AND and OR as usual, NOT passes when none of its parts holds.

    // Whether a raw record (stored properties) belongs in the search's records view. Rules on
    // the current day cannot be decided once for all in an index: a record is kept when the
    // rules might hold for some day, and the listing decides with the period filter.
    static bool parsePredicateToCheckForInclusion(const std::optional<QVPredicate>& predicate,
                                                  const QVariantMap& document,
                                                  const QVSearchFieldDescriptors& fieldsData);
    // What deciding the day rules later needs of a record the view keeps only because of
    // them: {"r": the results of the other rules in tree order, "d": the stored dates the day
    // rules read, by key path}. None when the rules have decided without the day.
    static std::optional<QVariantMap> dayRuleInputs(const std::optional<QVPredicate>& predicate,
                                                    const QVariantMap& document,
                                                    const QVSearchFieldDescriptors& fieldsData);
    // Both of the above in one evaluation (the records view's map step): false when the record
    // is left out; else true, with *inputs set when the day rules are still to be decided.
    static bool checkInclusionWithDayRuleInputs(const std::optional<QVPredicate>& predicate,
                                                const QVariantMap& document,
                                                const QVSearchFieldDescriptors& fieldsData,
                                                std::optional<QVariantMap>* inputs);
    // A rule on the current day that every record the rules select must pass: the rule, or a
    // member of the top AND group, on a field holding a stored date. Listing reads only the
    // index rows whose date it allows. None when there is no such rule.
    static std::optional<QVPredicate> requiredDayRule(const std::optional<QVPredicate>& predicate,
                                                      const QVSearchFieldDescriptors& fieldsData);
    // The test of one rule; rules on the current day pass.
    static bool shouldIncludeDocument(const QVariantMap& document, const QVPredicate& predicate,
                                      const QVSearchFieldDescriptors& fieldsData);
    // Whether the rule's test reads nothing but its field's stored value (a rule with a value,
    // not on the current day, on a field that is not a date), and that test given the value
    // (a missing value is an invalid QVariant). Lets the records view decide such a rule from
    // a record's stored text without decoding the record.
    static bool storedValueDecidesRule(const QVPredicate& rule,
                                       const QVSearchFieldDescriptor& field);
    static bool testRuleOnStoredValue(const QVPredicate& rule, const QVSearchFieldDescriptor& field,
                                      const QVariant& value);
    // For a rule that compares a number field's stored number with a constant (less, more,
    // equal, not equal): the constant, so a stored number can be tested with
    // testStoredNumber without being turned into a QVariant. None for any other rule.
    static std::optional<double> storedNumberRuleConstant(const QVPredicate& rule,
                                                          const QVSearchFieldDescriptor& field);
    // The rule's answer for a stored number, as testRuleOnStoredValue gives it.
    static bool testStoredNumber(const QVPredicate& rule, double value, double constant);
    // The rules resolved at `now` when they hold any rule on the current day; none otherwise
    // (the records view's test is then final).
    static std::optional<QVSearchPeriodFilter>
    extractDynamicDatesFromPredicate(const std::optional<QVPredicate>& predicate,
                                     const QVSearchFieldDescriptors& fieldsData,
                                     const QDateTime& now);
    // One "is today" or "is in the period" rule as its condition at `now`.
    static std::optional<QVSearchPeriodCondition>
    parseIndividualComparisonPredicate(const QVPredicate& predicate,
                                       const QVSearchFieldDescriptors& fieldsData,
                                       const QDateTime& now);
    // The descriptors of the form's fields; empty without a form.
    QVSearchFieldDescriptors fieldDescriptors() const;
    // The descriptor the rule tests: by identifier, else (rules stored without one) by name.
    static const QVSearchFieldDescriptor* descriptorForRule(const QVPredicate& rule,
                                                            const QVSearchFieldDescriptors& fields);

    // --- Folders ---
    // A folder's child searches by sort order, cached; empty for a search that is not a folder.
    SearchList formSearches();
    // Replaces the cache; none drops it, so the next read finds the children again.
    void setFormSearches(const std::optional<SearchList>& searches);
    // Whether this search is on the other's chain of parent folders (the other itself not
    // included); a chain that returns to a search already on it ends there.
    bool isAncestorOfSearch(const std::shared_ptr<QVSearch>& other) const;
    // Searches and folders alike are leaves of the sidebar's outline.
    bool isLeaf() const { return true; }

    // Orders searches by sort order, then by name as people compare names (in the user's
    // locale, case ignored, numbers by value: "Item 9" before "Item 10").
    static void sortSearches(SearchList& searches);

    // --- Records view (QVSearch+RecordsView.cpp) ---
    // "records-<identifier>": the view that lists the records the search finds.
    QString recordsViewName() const;

    // Everything the records view's map step reads, captured when the view is defined, so a
    // later change of the search, its form or the user's locale never reaches a running index
    // build.
    struct RecordsViewSettings
    {
        QString formID;
        std::optional<QVPredicate> rules;
        QVSearchFieldDescriptors fields;
        struct KeyField
        {
            QString documentID;
            QString fieldType;
            QVSectionTitles::TitleField title;
        };
        // The group field, then sort fields 1, 2 and 3, each when set and a field of the form.
        QList<KeyField> keyFields;
        bool grouping = false;             // keyFields[0] is the group field
        qsizetype titleFieldPosition = -1; // the group field, else sort field 1; -1: neither
        QString titleDatePattern;
        QString sideIndexDatePattern;
        icu::Locale locale;
        QString timeZoneID;
        // The stored date requiredDayRule reads (a key path of the record); empty without such
        // a rule. Rows are then ordered in the index by that date (dayOrderKey), so a list
        // reads the rows of its period alone.
        QString dayKeyPath;
        // Without a day rule the index holds each row under its order key (QVSortValue::
        // orderKey of the key by these members: the key fields' comparisons and the search's
        // directions), so the store reads rows in list order, equal ones by record identifier.
        QList<QVSortValue::OrderMember> order;
        QString collation; // QVSortContext::versionText of the collators that made the keys

        // The digest of everything above: the key fields and their types, the rules with the
        // identifiers, names and types of their fields, the locale, zone and patterns, the
        // order. Summaries are not in it: they do not change what a row holds.
        QString version() const;
    };
    RecordsViewSettings recordsViewSettings() const;
    // The row of a record document: its key (one member per key field, "" for a missing
    // value) and {"st", "iv"}; none when the rules leave the record out. A search without
    // key fields keys every row by an empty list, so it still lists its records.
    static std::optional<std::pair<QVariantList, QVariantMap>>
    recordsViewRow(const RecordsViewSettings& settings, const QVariantMap& document);
    // The index order of a row by its stored date (RecordsViewSettings::dayKeyPath): [its
    // digits as one number] for a date text of the store's fixed-width form, so keys order as
    // the texts do; [null] for any other value, which such a range cannot place.
    static QVariantList dayOrderKey(const QVariant& storedDate);

    // Defines the search's records view when its settings changed (or it has no definition
    // in this session) and returns a new map-only query on it; null with the error when the
    // search has no form or database. The store rebuilds the index only when the version
    // changes, so reopening a search reuses its index.
    std::unique_ptr<docstore::Query> createRecordsViewForSearch(QVError* error = nullptr);
    // The identifiers of the records the search's rules find, in the records view's order
    // (rules on the current day decided now); read from the view, never from a published list.
    // A search with a stored term and no rules is the full-text search's to list: none, with
    // the error, as for a search without form or database.
    std::optional<QStringList> recordIDsMatchingRules(QVError* error = nullptr);

    // --- Record sets (defined by the record queries: QVCoreMac/queries/QVSearch+RecordSets.cpp;
    // callers link QVCoreMac_queries) ---
    // Builds the search's list from its records view (rules on the current day decided now),
    // sorted by the search's order, cut into sections (groupRecordsIntoSections: a list of
    // sections; else one flat list of titles, records and, with
    // "show-group-summaries-<search id>", summaries; "hide-sections-<search id>" makes one
    // run). A search with a stored term and no rules lists the term's hits. Publishes the
    // record-set properties; recordCount is the number of records listed. The cached list is
    // returned while `records` is set. Both arguments are accepted and ignored. None with the
    // error when the query fails; the published lists then stay as they were.
    //
    // A list built from the records view is then kept up to date from the database's change
    // notifications, one changed record at a time (its rules tested again with the rules,
    // sort fields and period of the build; its one entry inserted, moved or removed; counts,
    // titles, side index, row numbers and summaries kept right), so asking again after an
    // edit costs no rebuild. A term list, and a list that a large batch of changes reaches,
    // is dropped instead (`records` becomes none) and built again when next asked for.
    std::optional<QVariantList> recordsGroupedBySection(std::optional<qint64> limit = std::nullopt,
                                                        std::optional<qint64> offset = std::nullopt,
                                                        QVError* error = nullptr);
    // The form's records found by full-text search for `term` ("*" appended unless it holds a
    // double quote), a sub-record's hit listing its parent once, sorted by the search's order
    // and sectioned (flat shape). Published like recordsGroupedBySection. None with the error
    // when the full-text query fails; nothing is changed then.
    std::optional<QVariantList> recordsForSearchTerm(const QString& term, QVError* error = nullptr);
    // Noon of each day (current calendar and zone) → the records of the search's list with a
    // date on that day in the form's calendar date field, from `start` to `end` when both are
    // given. None with the error when a query fails.
    std::optional<QMap<QDateTime, QVariantList>>
    recordsGroupedByDayForDateRange(const QDateTime& start, const QDateTime& end,
                                    QVError* error = nullptr);
    // The records of the search's list inside the rectangle (x longitude, y latitude) by the
    // form's map location field; none without such a field or with the error when a query
    // fails.
    std::optional<QVariantList> recordsForArea(double minX, double minY, double maxX, double maxY,
                                               QVError* error = nullptr);
    // The search's own settings in the record lists' settings store.
    bool hidesSections() const;
    bool showsGroupSummaries() const;

    // --- Readable rules (QVSearch+RuleItems.cpp) ---
    // One item per top-level node of the rules: a group {"subPredicates": [items]}, a rule
    // {"fieldName", "operatorValue"} ("fieldName" alone when its field is gone).
    QVariantList itemsFromSearchPredicate() const;
    QVariantMap predicateToDictionary(const QVPredicate& predicate) const;
    // The operator as the rule editor words it for the field's kind ("is before %@",
    // "contains %@"); none for an unknown field, a field without a kind or an operator the kind
    // does not offer.
    std::optional<QString> operatorNameForPredicate(const QVPredicate& predicate,
                                                    const QString& fieldName) const;

    // --- Entity dictionary and pasteboard (QVSearch+Entity.cpp) ---
    // {"primaryKey", the stored keys, relations as "formId", "sortField1Id" …, "parentSearch"
    // as the parent's identifier, "searches": [the children's dictionaries]}.
    QVariantMap serializedEntity();
    // Reads a dictionary made by serializedEntity (from a template or another document) into
    // this search. Only the search's own settings are taken, each only with a value of its
    // kind; identifiers in the dictionary are never reused: every child search is a new one
    // (old identifier → new one added to `oldToNewIDs`), a child of this search.
    void deserializeEntityFromDictionary(const QVariantMap& dictionary,
                                         QHash<QString, QString>* oldToNewIDs = nullptr);
    // The search's identifier for the sidebar's drag and copy.
    QMimeData* pasteboardMimeData() const;
    // The identifier a pasteboard holds; none unless it is a well-formed search identifier.
    static std::optional<QString> searchIDFromMimeData(const QMimeData* mimeData);
    static QByteArray pasteboardDataWithItems(const QVariantList& items);
    // None for data that is not such a list.
    static std::optional<QVariantList> itemsWithPasteboardData(const QByteArray& data);

    // --- Record sets (filled by the record queries) ---
    // The last list built; none means it must be built again.
    const std::optional<QVariantList>& records() const { return m_records; }
    void setRecords(const std::optional<QVariantList>& records) { m_records = records; }
    const QVariantList& recordsWithoutSections() const { return m_recordsWithoutSections; }
    void setRecordsWithoutSections(const QVariantList& records)
    {
        m_recordsWithoutSections = records;
    }
    const QStringList& recordSectionTitles() const { return m_recordSectionTitles; }
    void setRecordSectionTitles(const QStringList& titles) { m_recordSectionTitles = titles; }
    const QStringList& recordSectionSideIndexes() const { return m_recordSectionSideIndexes; }
    void setRecordSectionSideIndexes(const QStringList& indexes)
    {
        m_recordSectionSideIndexes = indexes;
    }
    const QVariantList& recordSectionSideIndexSectionNumbers() const
    {
        return m_recordSectionSideIndexSectionNumbers;
    }
    void setRecordSectionSideIndexSectionNumbers(const QVariantList& numbers)
    {
        m_recordSectionSideIndexSectionNumbers = numbers;
    }
    bool groupRecordsIntoSections() const { return m_groupRecordsIntoSections; }
    void setGroupRecordsIntoSections(bool group) { m_groupRecordsIntoSections = group; }
    qint64 recordCount() const { return m_recordCount; }
    void setRecordCount(qint64 count) { m_recordCount = count; }
    const QHash<QString, docstore::ModelPtr>& foundRecordsByIDLookup() const
    {
        return m_foundRecordsByIDLookup;
    }
    void setFoundRecordsByIDLookup(const QHash<QString, docstore::ModelPtr>& lookup)
    {
        m_foundRecordsByIDLookup = lookup;
    }
    const QString& previousSearchViewVersionNumber() const
    {
        return m_previousSearchViewVersionNumber;
    }
    void setPreviousSearchViewVersionNumber(const QString& version)
    {
        m_previousSearchViewVersionNumber = version;
    }
    const QVariantMap& cachedCalcResultsByField() const { return m_cachedCalcResultsByField; }
    void setCachedCalcResultsByField(const QVariantMap& results)
    {
        m_cachedCalcResultsByField = results;
    }

    // --- Copies and deletion ---
    // A new saved search in the same database with this one's settings, rules, form, place and
    // the name followed by " copy"; the form's fields get their column settings for this
    // search copied to the new one. A folder's children are copied too (keeping their names)
    // into the new folder. Nothing is saved.
    std::shared_ptr<QVSearch> duplicateSearch();
    // Deletes a folder's children first (stopping at the first that fails, whose error is
    // returned), then the stored document; after that succeeds it takes a top-level search out
    // of its form's list and deletes the search's record view.
    bool deleteFromDatabase(QVError* error = nullptr) override;

protected:
    void didInitialize() override;

private:
    // Rules as they are shown and tested: a single rule wrapped, field identifiers and names
    // brought up to date from the form's fields.
    QVPredicate normalizedRules(const QVPredicate& rules) const;
    // `read`: the identifiers of the searches this read met already, each read once.
    void deserialize(const QVariantMap& dictionary, QHash<QString, QString>* oldToNewIDs,
                     int depth, QSet<QString>& read);

    // `visiting`: the folders being copied or deleted further up, so that folders naming each
    // other as parents do not recurse without end.
    std::shared_ptr<QVSearch> duplicate(QSet<QString>& visiting);
    bool deleteWithChildren(QSet<QString>& visiting, QVError* error);

    // The published lists' source of the last build, kept up to date from the database's
    // change notifications (QVSearch+RecordSets.cpp).
    struct LiveRecordSet;
    std::shared_ptr<LiveRecordSet> m_liveRecordSet;
    void applyRecordChanges(const QList<docstore::DatabaseChange>& changes);

    mutable std::optional<std::optional<QVPredicate>> m_cachedPredicate;
    std::optional<SearchList> m_formSearches;

    std::optional<QVariantList> m_records;
    QVariantList m_recordsWithoutSections;
    QStringList m_recordSectionTitles;
    QStringList m_recordSectionSideIndexes;
    QVariantList m_recordSectionSideIndexSectionNumbers;
    bool m_groupRecordsIntoSections = false;
    qint64 m_recordCount = 0;
    QHash<QString, docstore::ModelPtr> m_foundRecordsByIDLookup;
    QString m_previousSearchViewVersionNumber;
    QVariantMap m_cachedCalcResultsByField;
};

using QVSearchPtr = std::shared_ptr<QVSearch>;

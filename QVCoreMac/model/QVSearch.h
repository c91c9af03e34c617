#pragma once

#include "model/QVBaseModel.h"

#include "docstore/Query.h"
#include "utilities/QVPredicate.h"

#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QSet>

#include <memory>
#include <optional>

class QVField;
class QVForm;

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
};

// The rules of a search as they apply at one instant: the whole rule tree, with every rule on
// the current day ("is today", "is in the period") resolved to its condition at that instant.
// Made by QVSearch::extractDynamicDatesFromPredicate; applied each time the list is built.
class QVSearchPeriodFilter
{
public:
    QVSearchPeriodFilter(QVPredicate rules, QVSearchFieldDescriptors fields, QDateTime now);
    bool matches(const QVariantMap& properties) const;
    // The resolved condition of a rule on the current day; none for any other rule and for a
    // period that cannot be resolved (unknown token, a field that holds no date).
    std::optional<QVSearchPeriodCondition> conditionFor(const QVPredicate& rule) const;

private:
    QVPredicate m_rules;
    QVSearchFieldDescriptors m_fields;
    QHash<QString, std::optional<QVSearchPeriodCondition>> m_conditions;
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
    // none when there are no rules or they cannot be read.
    std::optional<QVPredicate> searchPredicate() const;
    // Stores the rules (none removes them) and keeps them as the cached rule tree.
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
    // The test of one rule; rules on the current day pass.
    static bool shouldIncludeDocument(const QVariantMap& document, const QVPredicate& predicate,
                                      const QVSearchFieldDescriptors& fieldsData);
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

    // Orders searches by sort order, then by name as people compare names (in the user's
    // locale, case ignored, numbers by value: "Item 9" before "Item 10").
    static void sortSearches(SearchList& searches);

    // --- Records ---
    // "records-<identifier>": the view that lists the records the search finds.
    QString recordsViewName() const;
    // Defines (or redefines) the search's record view and returns a query on it, one record
    // document per row. The view holds every record of the search's form (its map step does not
    // apply the search's rules).
    std::unique_ptr<docstore::Query> createRecordsViewForSearch();

    // --- Copies and deletion ---
    // A new saved search in the same database with this one's settings, rules, form, place and
    // the name followed by " copy"; the form's fields get their column settings for this
    // search copied to the new one. A folder's children are copied too (keeping their names)
    // into the new folder. Nothing is saved.
    std::shared_ptr<QVSearch> duplicateSearch();
    // Deletes a folder's children first (their failures ignored), takes a top-level search out
    // of its form's list, deletes the stored document and then the search's record view.
    bool deleteFromDatabase(QVError* error = nullptr) override;

private:
    // `visiting`: the folders being copied or deleted further up, so that folders naming each
    // other as parents do not recurse without end.
    std::shared_ptr<QVSearch> duplicate(QSet<QString>& visiting);
    bool deleteWithChildren(QSet<QString>& visiting, QVError* error);

    mutable std::optional<std::optional<QVPredicate>> m_cachedPredicate;
    std::optional<SearchList> m_formSearches;
};

using QVSearchPtr = std::shared_ptr<QVSearch>;

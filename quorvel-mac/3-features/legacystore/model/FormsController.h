#pragma once

#include "legacystore/model/FormCategory.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <memory>
#include <optional>

namespace qv {
class SQLiteDatabase;
}

namespace legacy {

class BaseEntity;
class Form;
class PickList;

using LegacyCategoryList = QList<std::shared_ptr<FormCategory>>;
using LegacyPickListList = QList<std::shared_ptr<PickList>>;
using LegacyEntityList = QList<std::shared_ptr<BaseEntity>>;

// The one controller of the previous version's model in this process: it loads and holds the
// categories, forms, pick lists and favourite records of the open previous-version store and
// counts them. It owns what it loads; the migration empties it (resetAll, setAllForms(none),
// resetCategories) before the store closes, so nothing of one store outlives that.
//
// Operations without a connection run one transaction of the shared store queue and wait;
// the "InDatabase" ones use the connection of the transaction their caller holds. Not locked:
// the migration drives it from one thread at a time.
class FormsController
{
public:
    static FormsController& sharedFormsController();

    FormsController() = default;
    FormsController(const FormsController&) = delete;
    FormsController& operator=(const FormsController&) = delete;

    bool databaseInitialized() const { return m_databaseInitialized; }
    void setDatabaseInitialized(bool initialized) { m_databaseInitialized = initialized; }

    // --- Lists ---
    // The stored categories by sort order and name, then the pseudo-category (once).
    const std::optional<LegacyCategoryList>& categories();
    void setCategories(std::optional<LegacyCategoryList> categories);
    // The categories holding a shown form with records (and the pseudo-category when an
    // uncategorized one has them).
    const std::optional<LegacyCategoryList>& categoriesWithFormEntries();
    // All live pick lists by name; the rows are read on every call but only fill a list that
    // is absent or empty. Nothing is read while the store is not initialized.
    const std::optional<LegacyPickListList>& pickListsInDatabase(qv::SQLiteDatabase& database);
    const std::optional<LegacyPickListList>& pickLists();
    // Loaded forms without a category (with records and shown, for the second); null while no
    // forms are loaded.
    LegacySharedFormList uncategorizedForms();
    LegacySharedFormList uncategorizedFormsWithEntries();
    // Records marked as favourite, oldest first.
    const std::optional<LegacyEntityList>& favouriteFormEntries();
    // Live forms by name; each enters allFormsById and loads its fields. None (queried again
    // next time) when the store has no forms.
    const std::optional<LegacyFormList>& allFormsInDatabase(qv::SQLiteDatabase& database);
    const std::optional<LegacyFormList>& allForms();
    // Dropping the list (none) also empties allFormsById, so no form of a closed store is
    // found by key afterwards.
    void setAllForms(std::optional<LegacyFormList> forms);
    const std::optional<LegacyFormList>& cachedForms() const { return m_allForms; }
    LegacyFormList syncableForms() const;
    std::shared_ptr<Form> formWithId(const QString& key) const;
    const QHash<QString, std::shared_ptr<Form>>& allFormsById() const { return m_allFormsById; }
    void setAllFormsById(QHash<QString, std::shared_ptr<Form>> forms)
    {
        m_allFormsById = std::move(forms);
    }
    const LegacyCategoryList& categoriesWithoutUncategorized() const
    {
        return m_categoriesWithoutUncategorized;
    }

    void insertObjectInAllFormsAtIndex(const std::shared_ptr<Form>& form, qsizetype index);
    void removeObjectFromAllFormsAtIndex(qsizetype index);

    // --- Resets ---
    void refreshCategories();
    void resetCategories();
    void resetCategoriesWithFormEntries();
    void resetUncategorizedForms();
    void resetUncategorizedFormsWithEntries();
    void resetFavouriteFormEntries();
    void resetPickLists();
    // Flushes the identity cache of records, values, layouts and pick lists, drops the forms,
    // refreshes the categories, empties the other lists and loads the forms again.
    void resetAll();

    // --- Counts (0 when a guarded one runs while the store is not initialized) ---
    qint64 countOfForms();
    qint64 countOfFormsInDatabase(qv::SQLiteDatabase& database);
    qint64 countOfFormEntries();
    qint64 countOfFormsWithEntries();
    qint64 countOfFavouriteFormEntries();
    qint64 countOfAlertFormEntries();
    qint64 countOfUniqueCategories();
    qint64 countOfUniqueCategoriesWithFormEntries();

    // --- Record sections ---
    // The favourite records grouped by their form's name ("#" for a form not held); none
    // while the store is not initialized.
    std::optional<QVariantMap> favouriteRecords();
    // Rows of a statement returning form_id and id, grouped into runs by form name: each
    // header's rows, "sortedIndexValues" and "groupedByValues" sorted, "sectionNumbers" (first
    // character to the first section having it) and "sortedFormEntries"; empty for no rows.
    QVariantMap dictionaryFromRawSQL(const QString& sql);
    // Rows of a statement returning form_id, index_value, id, date_created and
    // date_modified (the search term its one bound value) grouped into runs by index value;
    // "sortedFormEntries" holds each section's header entry before its rows.
    QVariantMap recordsForSql(const QString& sql, const std::optional<QString>& searchTerm);

private:
    qint64 countInOwnTransaction(const QString& sql);
    void appendPseudoCategory(LegacyCategoryList& list);
    // The held categories, and those with records, let go of their forms; the list of the
    // latter is emptied.
    void releaseCategoryForms();

    bool m_databaseInitialized = false;
    std::optional<LegacyCategoryList> m_categories;
    std::optional<LegacyCategoryList> m_categoriesWithFormEntries;
    LegacyCategoryList m_categoriesWithoutUncategorized;
    LegacySharedFormList m_uncategorizedForms;
    LegacySharedFormList m_uncategorizedFormsWithEntries;
    std::optional<LegacyEntityList> m_favouriteFormEntries;
    std::optional<LegacyPickListList> m_pickLists;
    std::optional<LegacyFormList> m_allForms;
    QHash<QString, std::shared_ptr<Form>> m_allFormsById;
};

} // namespace legacy

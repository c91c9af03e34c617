/*
 * Edits and empties the lists held in memory for the open store, and merges the stored categories
 * into the held ones. Forms sit in two places, an ordered list and a hash by key, so insertion and
 * removal here touch both. Some resets leave an empty list in place, while dropping the forms or
 * the categories leaves none at all. resetAll ties these together: cached objects go first, then
 * the lists, and the forms are loaded again last.
 */
#include "legacystore/model/FormsController.h"

#include "legacystore/model/Form.h"
#include "legacystore/model/LegacyStoreQueue.h"
#include "legacystore/model/PickList.h"
#include "legacystore/store/DBUtils.h"
#include "legacystore/store/QVObjectStore.h"

#include <algorithm>

namespace legacy {

FormsController& FormsController::sharedFormsController()
{
    // Made once, thread-safely, and kept (never destroyed) for the whole process.
    static FormsController* controller = new FormsController;
    return *controller;
}

// A new list replaces the old one without touching m_allFormsById; only dropping the list clears
// the hash.
void FormsController::setAllForms(std::optional<LegacyFormList> forms)
{
    m_allForms = std::move(forms);
    if (!m_allForms) {
        // Forms of a store that is being closed must not be found by key by the next run, and
        // the pick lists loaded for their fields go with them (a held list would otherwise
        // stand in for the next store's lists).
        m_allFormsById.clear();
        resetPickLists();
    }
}

LegacyFormList FormsController::syncableForms() const
{
    LegacyFormList result;
    if (m_allForms) {
        for (const auto& form : *m_allForms) {
            if (form->shouldSync())
                result.append(form);
        }
    }
    return result;
}

// Searches the ordered list, not m_allFormsById, so a form known only to the hash is not found
// here.
std::shared_ptr<Form> FormsController::formWithId(const QString& key) const
{
    if (m_allForms) {
        for (const auto& form : *m_allForms) {
            if (form->primaryKey() == key)
                return form;
        }
    }
    return nullptr;
}

void FormsController::insertObjectInAllFormsAtIndex(const std::shared_ptr<Form>& form,
                                                    qsizetype index)
{
    if (!form)
        return;
    // The hash entry is made even while no list is loaded; a form already held under this key is
    // replaced there.
    m_allFormsById.insert(form->primaryKey(), form);
    if (m_allForms)
        m_allForms->insert(std::clamp<qsizetype>(index, 0, m_allForms->size()), form);
}

void FormsController::removeObjectFromAllFormsAtIndex(qsizetype index)
{
    if (!m_allForms || index < 0 || index >= m_allForms->size())
        return;
    // The key has to be read from the list before the entry is removed from it.
    m_allFormsById.remove(m_allForms->at(index)->primaryKey());
    m_allForms->removeAt(index);
}

void FormsController::releaseCategoryForms()
{
    if (m_categories) {
        for (const auto& category : *m_categories)
            category->clearForms();
    }
    if (m_categoriesWithFormEntries) {
        for (const auto& category : *m_categoriesWithFormEntries)
            category->clearForms();
        m_categoriesWithFormEntries->clear();
    }
}

void FormsController::refreshCategories()
{
    // This copies the list but shares the category objects, so a category that survives the
    // refresh is still the same object for whoever holds it.
    LegacyCategoryList refreshed = categories().value_or(LegacyCategoryList());
    releaseCategoryForms();

    std::optional<LegacyCategoryList> stored;
    inLegacyStoreTransaction([&](qv::SQLiteDatabase& database) {
        // Set only once the transaction's work runs, so an absent value tells "no store was read"
        // apart from "the store has no categories".
        stored.emplace();
        const auto rows = DBUtils::objectsFromRawSQL(
            QStringLiteral("select * from category where (is_deleted is null or is_deleted <> 1) "
                           "order by sort_order, name collate nocase;"),
            {}, QStringLiteral("FormCategory"), database);
        if (rows) {
            for (const auto& row : *rows) {
                if (auto category = std::dynamic_pointer_cast<FormCategory>(row))
                    stored->append(category);
            }
        }
    });
    // Without a store to read from, the held categories stay as they are.
    if (stored) {
        const auto storedHas = [&](const QString& key) {
            return std::any_of(stored->cbegin(), stored->cend(),
                               [&](const auto& c) { return c->primaryKey() == key; });
        };
        // Held categories that the store no longer returns are dropped; the uncategorized one has
        // no row to match and is kept.
        refreshed.erase(std::remove_if(refreshed.begin(), refreshed.end(),
                                       [&](const auto& c) {
                                           return !c->isUncategorized() &&
                                                  !storedHas(c->primaryKey());
                                       }),
                        refreshed.end());
        // A row whose key is already held is skipped, so the held object is not swapped for a
        // second one.
        for (const auto& row : *stored) {
            const bool held = std::any_of(refreshed.cbegin(), refreshed.cend(), [&](const auto& c) {
                return c->primaryKey() == row->primaryKey();
            });
            if (!held)
                refreshed.append(row);
        }
    }
    // Being stable, the sort leaves categories with equal sort orders in their merged order, held
    // ones before new ones.
    std::stable_sort(refreshed.begin(), refreshed.end(), [](const auto& a, const auto& b) {
        return a->sortOrder().toLongLong() < b->sortOrder().toLongLong();
    });
    m_categories = std::move(refreshed);
}

void FormsController::resetCategories()
{
    // Must come before the reset, because the categories are reached through the list that is
    // dropped next.
    releaseCategoryForms();
    m_categories.reset();
    m_categoriesWithoutUncategorized.clear();
}

void FormsController::resetCategoriesWithFormEntries()
{
    if (m_categoriesWithFormEntries)
        m_categoriesWithFormEntries->clear();
}

void FormsController::resetUncategorizedForms()
{
    if (m_uncategorizedForms)
        m_uncategorizedForms->clear();
}

void FormsController::resetUncategorizedFormsWithEntries()
{
    if (m_uncategorizedFormsWithEntries)
        m_uncategorizedFormsWithEntries->clear();
}

void FormsController::resetFavouriteFormEntries()
{
    if (m_favouriteFormEntries)
        m_favouriteFormEntries->clear();
}

void FormsController::resetPickLists()
{
    if (m_pickLists)
        m_pickLists->clear();
}

void FormsController::resetAll()
{
    // Flushed before anything is loaded again, so that the reload does not pick up cached objects
    // of these entities.
    auto& objectStore = QVObjectStore::sharedQVObjectStore();
    for (const char* entity :
         {"FormEntry", "FieldValue", "Layout", "LayoutItem", "PickList", "PickListValue"})
        objectStore.flushCacheForEntityNamed(QString::fromLatin1(entity));
    setAllForms(std::nullopt);
    refreshCategories();
    resetUncategorizedForms();
    resetUncategorizedFormsWithEntries();
    resetFavouriteFormEntries();
    resetPickLists();
    // Called for its loading; the returned list is not needed.
    allForms();
}

} // namespace legacy

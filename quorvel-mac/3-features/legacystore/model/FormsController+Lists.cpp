/*
 * Loads the controller's lists on first use and keeps them in members. An unset optional means
 * nothing has been loaded, which differs from an empty list; several getters also try again while
 * their list is empty. The lists build on each other: the uncategorized forms are picked from
 * m_allForms and stay unfilled until that is loaded, and the categories with entries need both
 * categories() and those forms. Methods that take a database work inside the caller's transaction,
 * the others open their own.
 */
#include "legacystore/model/Form.h"
#include "legacystore/model/FormsController.h"
#include "legacystore/model/LegacyStoreQueue.h"
#include "legacystore/model/PickList.h"
#include "legacystore/store/DBUtils.h"

#include <algorithm>

namespace legacy {

namespace {

// None means the query failed, while an empty list means it found nothing. Rows that are not a T
// are skipped, so entityName must name an entity whose class is T or derives from it. The result
// holds no null pointers, which lets the loops below dereference without a check.
template <typename T>
std::optional<QList<std::shared_ptr<T>>>
legacyControllerFetch(const QString& sql, const QString& entityName, qv::SQLiteDatabase& database)
{
    const auto rows = DBUtils::objectsFromRawSQL(sql, {}, entityName, database);
    if (!rows)
        return std::nullopt;
    QList<std::shared_ptr<T>> objects;
    objects.reserve(rows->size());
    for (const auto& row : *rows) {
        if (auto object = std::dynamic_pointer_cast<T>(row))
            objects.append(std::move(object));
    }
    return objects;
}

const QString kLegacyCategoriesSql =
    QStringLiteral("select * from category where (is_deleted is null or is_deleted <> 1) order by "
                   "sort_order, name collate nocase;");

bool legacyControllerHasPseudoCategory(const LegacyCategoryList& list)
{
    return std::any_of(list.cbegin(), list.cend(),
                       [](const auto& category) { return category->isUncategorized(); });
}

// Applies the SQL condition on is_deleted to an object in memory: null, invalid and 0 are live, 1
// is not.
bool legacyControllerFormIsLive(const Form& form)
{
    const QVariant deleted = form.isDeleted();
    return deleted.isNull() || !deleted.isValid() || deleted.toLongLong() != 1;
}

} // namespace

// Opens its own transaction; both callers in this code end theirs before they call it.
void FormsController::appendPseudoCategory(LegacyCategoryList& list)
{
    inLegacyStoreTransaction([&](qv::SQLiteDatabase& database) {
        list.append(FormCategory::uncategorizedInDatabase(&database));
    });
}

const std::optional<LegacyCategoryList>& FormsController::categories()
{
    if (!m_categories && m_databaseInitialized) {
        inLegacyStoreTransaction([&](qv::SQLiteDatabase& database) {
            if (auto rows = legacyControllerFetch<FormCategory>(kLegacyCategoriesSql,
                                                                QStringLiteral("FormCategory"),
                                                                database))
                m_categories = std::move(rows);
        });
    }
    // Covers a list that was never loaded as well as one given to setCategories() without the
    // pseudo-category. The entry is added to a copy, which then replaces the member, so the result
    // has a value from here on.
    if (!m_categories || !legacyControllerHasPseudoCategory(*m_categories)) {
        LegacyCategoryList copy = m_categories.value_or(LegacyCategoryList());
        appendPseudoCategory(copy);
        m_categories = std::move(copy);
    }
    return m_categories;
}

void FormsController::setCategories(std::optional<LegacyCategoryList> categories)
{
    // Passing none makes the next categories() call query the database again, once that is
    // initialized.
    m_categories = std::move(categories);
}

const std::optional<LegacyCategoryList>& FormsController::categoriesWithFormEntries()
{
    if ((!m_categoriesWithFormEntries || m_categoriesWithFormEntries->isEmpty()) &&
        m_databaseInitialized) {
        // Fetched before the transaction below starts, because categories() may open transactions
        // of its own.
        const LegacyCategoryList all = categories().value_or(LegacyCategoryList());
        LegacyCategoryList withEntries;
        inLegacyStoreTransaction([&](qv::SQLiteDatabase& database) {
            const auto rows = legacyControllerFetch<FormCategory>(
                QStringLiteral(
                    "select * from category c where c.id in (select distinct f.category_id from "
                    "form f where f.record_count > 0 and (f.hide_when_linked is null or "
                    "f.hide_when_linked = 0) and (f.is_deleted is null or f.is_deleted <> 1)) and "
                    "(c.is_deleted is null or c.is_deleted <> 1) order by c.sort_order, c.name "
                    "collate nocase;"),
                QStringLiteral("FormCategory"), database);
            for (const auto& row : rows.value_or(LegacyCategoryList())) {
                // A row is kept only if exactly one cached category has its key. With keys 1, 2, 2
                // in the cache, a row with key 1 stays, while rows with key 2 or 3 are left out.
                const auto matches = std::count_if(all.cbegin(), all.cend(), [&](const auto& c) {
                    return c->primaryKey() == row->primaryKey();
                });
                if (matches == 1)
                    withEntries.append(row);
            }
        });
        m_categoriesWithFormEntries = std::move(withEntries);
        // Uncategorized forms have no category row for the query to find, so they are looked up
        // apart and the pseudo-category stands for them. It is added only when at least one of
        // them has entries.
        const auto uncategorized = uncategorizedFormsWithEntries();
        if (uncategorized && !uncategorized->isEmpty() &&
            !legacyControllerHasPseudoCategory(*m_categoriesWithFormEntries))
            appendPseudoCategory(*m_categoriesWithFormEntries);
    }
    return m_categoriesWithFormEntries;
}

const std::optional<LegacyPickListList>&
FormsController::pickListsInDatabase(qv::SQLiteDatabase& database)
{
    if (!m_databaseInitialized)
        return m_pickLists;
    auto rows = legacyControllerFetch<PickList>(
        QStringLiteral("select * from pick_list where (is_deleted is null or is_deleted <> 1) "
                       "order by name collate nocase;"),
        QStringLiteral("PickList"), database);
    // A list that already has entries is kept as it is; fetched rows only fill a missing or an
    // empty one. After a failed query a missing list becomes empty, so the next call can still
    // fill it.
    if (!m_pickLists)
        m_pickLists = rows.value_or(LegacyPickListList());
    else if (m_pickLists->isEmpty() && rows)
        m_pickLists->append(*rows);
    return m_pickLists;
}

const std::optional<LegacyPickListList>& FormsController::pickLists()
{
    inLegacyStoreTransaction(
        [&](qv::SQLiteDatabase& database) { pickListsInDatabase(database); });
    return m_pickLists;
}

LegacySharedFormList FormsController::uncategorizedForms()
{
    // Without m_allForms nothing is filled and the result can be a null pointer, so callers must
    // test it.
    if ((!m_uncategorizedForms || m_uncategorizedForms->isEmpty()) && m_databaseInitialized &&
        m_allForms) {
        // Filled in place when a list exists: the pseudo-category shares it.
        if (!m_uncategorizedForms)
            m_uncategorizedForms = std::make_shared<LegacyFormList>();
        for (const auto& form : *m_allForms) {
            if (form->categoryId().isEmpty())
                m_uncategorizedForms->append(form);
        }
    }
    return m_uncategorizedForms;
}

LegacySharedFormList FormsController::uncategorizedFormsWithEntries()
{
    if ((!m_uncategorizedFormsWithEntries || m_uncategorizedFormsWithEntries->isEmpty()) &&
        m_databaseInitialized && m_allForms) {
        if (!m_uncategorizedFormsWithEntries)
            m_uncategorizedFormsWithEntries = std::make_shared<LegacyFormList>();
        for (const auto& form : *m_allForms) {
            // Follows the conditions in the SQL for categories with entries: a positive record
            // count, not hidden when linked, not deleted. The deletion test reads the form object
            // itself, which may have changed since it was loaded.
            if (form->recordCount() > 0 && form->categoryId().isEmpty() &&
                !form->hideWhenLinked() && legacyControllerFormIsLive(*form))
                m_uncategorizedFormsWithEntries->append(form);
        }
    }
    return m_uncategorizedFormsWithEntries;
}

const std::optional<LegacyEntityList>& FormsController::favouriteFormEntries()
{
    if ((!m_favouriteFormEntries || m_favouriteFormEntries->isEmpty()) && m_databaseInitialized) {
        // Tells an empty list that exists from none at all. An existing list is appended to;
        // otherwise the fetch result is stored whole, so a failed query leaves none and the next
        // call tries again.
        const bool held = m_favouriteFormEntries.has_value();
        inLegacyStoreTransaction([&](qv::SQLiteDatabase& database) {
            auto rows = legacyControllerFetch<BaseEntity>(
                QStringLiteral("select * from form_entry where is_favourite = 1 and (is_deleted "
                               "is null or is_deleted <> 1) order by date_created;"),
                QStringLiteral("FormEntry"), database);
            if (held) {
                if (m_favouriteFormEntries->isEmpty() && rows)
                    m_favouriteFormEntries->append(*rows);
            } else {
                m_favouriteFormEntries = std::move(rows);
            }
        });
    }
    return m_favouriteFormEntries;
}

const std::optional<LegacyFormList>&
FormsController::allFormsInDatabase(qv::SQLiteDatabase& database)
{
    if (m_allForms)
        return m_allForms;
    // Held before the forms load their fields, so that a form asking for the list meanwhile
    // gets this one instead of loading another.
    m_allForms = legacyControllerFetch<Form>(
        QStringLiteral("select * from form where (is_deleted is null or is_deleted <> 1) order "
                       "by name collate nocase;"),
        QStringLiteral("Form"), database);
    // Emptied even when the query failed, so the index never holds forms that are missing from
    // m_allForms.
    m_allFormsById.clear();
    if (m_allForms) {
        // The loops run over a copy, so they do not depend on m_allForms staying unchanged while
        // forms load their fields. The index is filled completely first, so lookups by key already
        // work during that loading.
        const LegacyFormList forms = *m_allForms;
        for (const auto& form : forms)
            m_allFormsById.insert(form->primaryKey(), form);
        for (const auto& form : forms) {
            form->fieldsInDatabase(database);
            form->hasLockedFieldsInDatabase(database);
        }
    }
    return m_allForms;
}

const std::optional<LegacyFormList>& FormsController::allForms()
{
    // Testing before the transaction matters for forms that ask for the list while they load: the
    // member is already set by then, so they get it without starting a second transaction.
    if (!m_allForms)
        inLegacyStoreTransaction(
            [&](qv::SQLiteDatabase& database) { allFormsInDatabase(database); });
    return m_allForms;
}

} // namespace legacy

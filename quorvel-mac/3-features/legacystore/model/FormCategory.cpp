/*
 * Keeps up to three shared in-memory lists of forms for a category: its members, those with
 * entries, and the uncategorized ones. The lists are filled lazily by filtering the forms already
 * cached in FormsController, and the add, remove and index methods then patch whichever list
 * exists. The dirty flag inherited from the base class decides when the member list is rebuilt,
 * while clearForms drops all three at once. A single process-wide pseudo-category takes its lists
 * from the controller instead and refuses to be saved.
 */
#include "legacystore/model/FormCategory.h"

#include "foundation/ApplicationDefaults.h"
#include "foundation/Localization.h"
#include "legacystore/model/Form.h"
#include "legacystore/model/FormsController.h"
#include "utilities/StringExtensions.h"

#include <algorithm>

namespace legacy {

namespace {

// An index outside the list is moved to the nearest end instead of failing: with three forms, 7
// inserts at 3 (the end) and -2 inserts at 0. A null list or null form leaves everything
// unchanged.
void legacyCategoryInsertAt(const LegacySharedFormList& list, const std::shared_ptr<Form>& form,
                            qsizetype index)
{
    if (list && form)
        list->insert(std::clamp<qsizetype>(index, 0, list->size()), form);
}

// Unlike insertion, an index outside the list is ignored rather than clamped, so a stale index
// cannot remove a different form.
void legacyCategoryRemoveAt(const LegacySharedFormList& list, qsizetype index)
{
    if (list && index >= 0 && index < list->size())
        list->removeAt(index);
}

} // namespace

FormCategory::FormCategory() : BaseEntity(QStringLiteral("FormCategory"))
{
    setName(qv::localized("New Category"));
}

FormCategory::~FormCategory()
{
    clearForms();
}

// The static is initialized on the first call only, so later calls return the same object with its
// lists intact. The database is set on each call, which means the latest caller's database applies
// to everyone who holds the object.
std::shared_ptr<FormCategory> FormCategory::uncategorizedInDatabase(qv::SQLiteDatabase* database)
{
    // Kept for the whole process and never destroyed, so that nothing runs at exit.
    static const auto* pseudo = [] {
        auto category = std::make_shared<FormCategory>();
        category->setPrimaryKey(uncategorizedKey);
        category->setName(qv::localized("Uncategorized"));
        category->setSortOrder(QVariant::fromValue<qlonglong>(9999));
        return new std::shared_ptr<FormCategory>(std::move(category));
    }();
    (*pseudo)->setDatabase(database);
    return *pseudo;
}

bool FormCategory::saveChangesInDatabase(qv::SQLiteDatabase& database)
{
    if (isUncategorized())
        return false;
    // forms() reads this same flag and discards its cached list when it is set.
    setIsDirty(true);
    return BaseEntity::saveChangesInDatabase(database);
}

bool FormCategory::deleteFromDatabase(qv::SQLiteDatabase& database)
{
    if (const auto list = forms()) {
        // The loop runs over a copy, because detaching a form may change the category's own list
        // and would invalidate the iteration.
        const LegacyFormList members = *list;
        for (const auto& form : members) {
            form->clearFormCategory();
            form->setCategoryId(QString());
            form->saveChangesInDatabase(database);
        }
    }
    return BaseEntity::deleteFromDatabase(database);
}

// The sort is stable, so forms whose names compare equal keep their relative order from one sort
// to the next.
void FormCategory::sortFormsByName(LegacyFormList& forms)
{
    std::stable_sort(forms.begin(), forms.end(), [](const auto& a, const auto& b) {
        return StringExtensions::localizedStandardCompare(a->name(), b->name()) < 0;
    });
}

LegacySharedFormList FormCategory::forms()
{
    if (m_forms && !isDirty())
        return m_forms;
    // Cleared before the rebuild, so that a nested forms() call made while the forms are being
    // attached returns the list stored in m_forms and does not start another rebuild.
    setIsDirty(false);
    if (isUncategorized()) {
        m_forms = uncategorizedForms();
        return m_forms;
    }
    const auto& cached = FormsController::sharedFormsController().cachedForms();
    if (!cached) {
        // Null means the controller has nothing loaded, which differs from an empty list. As
        // m_forms stays null, the next call tries again.
        m_forms.reset();
        return m_forms;
    }
    const QString key = primaryKey();
    auto kept = std::make_shared<LegacyFormList>();
    for (const auto& form : *cached) {
        if (form->categoryId() == key)
            kept->append(form);
    }
    // Stored before the forms are attached: an addForm call for one of them then finds it already
    // listed and adds nothing.
    m_forms = kept;
    // The lock gives null when no shared_ptr owns this category, and the forms are then given a
    // null category.
    const auto me = std::static_pointer_cast<FormCategory>(weak_from_this().lock());
    const LegacyFormList members = *kept;
    for (const auto& form : members)
        form->setFormCategory(me);
    sortFormsByName(*m_forms);
    return m_forms;
}

// Built once and kept until clearForms drops it; the dirty flag that refreshes forms() plays no
// part here. The result is null while the controller has no cached forms.
LegacySharedFormList FormCategory::formsWithEntries()
{
    if (!m_formsWithEntries) {
        if (isUncategorized()) {
            m_formsWithEntries = FormsController::sharedFormsController().uncategorizedFormsWithEntries();
        } else if (const auto& cached = FormsController::sharedFormsController().cachedForms()) {
            const QString key = primaryKey();
            auto kept = std::make_shared<LegacyFormList>();
            for (const auto& form : *cached) {
                if (!form->hideWhenLinked() && form->recordCount() > 0 && form->categoryId() == key)
                    kept->append(form);
            }
            m_formsWithEntries = kept;
            const auto me = std::static_pointer_cast<FormCategory>(weak_from_this().lock());
            const LegacyFormList members = *kept;
            for (const auto& form : members)
                form->setFormCategory(me);
        }
    }
    // Sorted even when the list was already there, since the index-based insert can place a form
    // anywhere.
    if (m_formsWithEntries)
        sortFormsByName(*m_formsWithEntries);
    return m_formsWithEntries;
}

LegacySharedFormList FormCategory::uncategorizedForms()
{
    if (!m_uncategorizedForms)
        m_uncategorizedForms = FormsController::sharedFormsController().uncategorizedForms();
    return m_uncategorizedForms;
}

// Does nothing until forms() has built the list; the form is then picked up from the controller's
// cache by its category id.
void FormCategory::addForm(const std::shared_ptr<Form>& form)
{
    // A form is listed once, even when it is given the category it already has.
    if (!m_forms || !form || m_forms->contains(form))
        return;
    m_forms->append(form);
    sortFormsByName(*m_forms);
}

void FormCategory::removeForm(const std::shared_ptr<Form>& form)
{
    if (m_forms)
        m_forms->removeAll(form);
}

// In contrast to addForm, this creates the list when there is none. formsWithEntries() then
// returns that list as it stands, without filtering the controller's cache.
void FormCategory::addFormsWithEntriesObject(const std::shared_ptr<Form>& form)
{
    if (!form)
        return;
    if (!m_formsWithEntries)
        m_formsWithEntries = std::make_shared<LegacyFormList>();
    if (m_formsWithEntries->contains(form))
        return;
    m_formsWithEntries->append(form);
    sortFormsByName(*m_formsWithEntries);
}

void FormCategory::removeFormsWithEntriesObject(const std::shared_ptr<Form>& form)
{
    if (m_formsWithEntries)
        m_formsWithEntries->removeAll(form);
}

void FormCategory::removeUncategorizedForm(const std::shared_ptr<Form>& form)
{
    if (m_uncategorizedForms)
        m_uncategorizedForms->removeAll(form);
}

void FormCategory::insertObjectInFormsAtIndex(const std::shared_ptr<Form>& form, qsizetype index)
{
    legacyCategoryInsertAt(m_forms, form, index);
}

void FormCategory::removeObjectFromFormsAtIndex(qsizetype index)
{
    legacyCategoryRemoveAt(m_forms, index);
}

void FormCategory::insertObjectInFormsWithEntriesAtIndex(const std::shared_ptr<Form>& form,
                                                         qsizetype index)
{
    legacyCategoryInsertAt(m_formsWithEntries, form, index);
}

void FormCategory::removeObjectFromFormsWithEntriesAtIndex(qsizetype index)
{
    legacyCategoryRemoveAt(m_formsWithEntries, index);
}

void FormCategory::insertObjectInUncategorizedFormsAtIndex(const std::shared_ptr<Form>& form,
                                                           qsizetype index)
{
    legacyCategoryInsertAt(m_uncategorizedForms, form, index);
}

void FormCategory::removeObjectFromUncategorizedFormsAtIndex(qsizetype index)
{
    legacyCategoryRemoveAt(m_uncategorizedForms, index);
}

// The braced list holds its own shared pointers, so the three lists stay alive through the loop
// even if a member is reset meanwhile. A form present in two lists is cleared twice.
void FormCategory::clearForms()
{
    for (const auto& list : {m_forms, m_formsWithEntries, m_uncategorizedForms}) {
        if (!list)
            continue;
        const LegacyFormList members = *list;
        for (const auto& form : members) {
            form->clearFormCategory();
            form->clearFormSearches();
            form->clearLayouts();
        }
    }
    m_forms.reset();
    m_formsWithEntries.reset();
    m_uncategorizedForms.reset();
}

// The settings key is built from the primary key, so each category has its own state; the
// pseudo-category uses "-uncategorized--collapsed".
bool FormCategory::isCollapsed() const
{
    return qv::ApplicationDefaults::standardUserDefaults().boolForKey(
        QStringLiteral("%1-collapsed").arg(primaryKey()));
}

void FormCategory::setIsCollapsed(bool collapsed)
{
    qv::ApplicationDefaults::standardUserDefaults().setBool(
        collapsed, QStringLiteral("%1-collapsed").arg(primaryKey()));
}

} // namespace legacy

/*
 * Drives the shared FormsController against temporary stores and checks the lists, counts and
 * lookups it builds from them. Rows are written with plain SQL or the store's helpers, so the
 * controller learns of them when it next loads, refreshes or is reset. Category lists are made
 * from the forms already loaded, which is why several tests call allForms() first. The controller
 * outlives each test: the end of a LegacyModelStore clears what was loaded, and a test that
 * changes other state has to put it back itself.
 */
#include "legacystore/model/Field.h"
#include "legacystore/model/Form.h"
#include "legacystore/model/FormCategory.h"
#include "legacystore/model/FormsController.h"
#include "legacystore/model/PickList.h"
#include "legacystore/store/DBUtils.h"
#include "support/LegacyModelStore.h"

#include "utilities/SQLiteDatabase.h"

#include <gtest/gtest.h>

namespace {

using legacy::FormCategory;
using legacy::FormsController;

// Keeps the order of the list, so a comparison of the keys checks sorting as well as membership.
QStringList legacyControllerTestKeys(const legacy::LegacyCategoryList& categories)
{
    QStringList keys;
    for (const auto& category : categories)
        keys.append(category->primaryKey());
    return keys;
}

class FormsControllerTest : public testing::Test
{
protected:
    FormsController& controller = FormsController::sharedFormsController();
};

TEST_F(FormsControllerTest, CategoriesEndWithThePseudoCategoryOnce)
{
    {
        // No store open: an empty list is held; the store's own categories never come.
        EXPECT_TRUE(controller.categories()->isEmpty());
        legacytest::LegacyModelStore store;
        ASSERT_TRUE(store.isOpen());
        const auto& held = *controller.categories();
        EXPECT_EQ(legacyControllerTestKeys(held), QStringList{FormCategory::uncategorizedKey});
        controller.resetCategories();
    }
    legacytest::LegacyModelStore store;
    // The last argument decides the place: CAT-0 with 5 comes after CAT-1, and further down CAT-9
    // with -1 comes first although its key and its name would both sort after those of CAT-0.
    store.addCategory(QStringLiteral("CAT-0"), QStringLiteral("Archive"), 5);
    // This is a copy, so it still holds the old list and its objects after the refresh below, when
    // they are compared with the new ones.
    const auto first = *controller.categories();
    EXPECT_EQ(legacyControllerTestKeys(first),
              (QStringList{"CAT-1", "CAT-0", FormCategory::uncategorizedKey}));
    EXPECT_EQ(*controller.categories(), first);
    // The count includes the pseudo-category: two stored rows and one object that has no row, as
    // the query for 2 rows below confirms.
    EXPECT_EQ(controller.countOfUniqueCategories(), 3);

    // The pseudo-category: one object, never saved, connection of the latest call.
    const auto pseudo = first.last();
    EXPECT_EQ(pseudo->name(), u"Uncategorized");
    EXPECT_EQ(pseudo->sortOrder().toLongLong(), 9999);
    store.inDatabase([&](qv::SQLiteDatabase& db) {
        EXPECT_EQ(FormCategory::uncategorizedInDatabase(&db), pseudo);
        EXPECT_EQ(pseudo->database(), &db);
        EXPECT_FALSE(pseudo->saveChangesInDatabase(db));
    });
    EXPECT_EQ(store.count(QStringLiteral("SELECT count(*) FROM category")), 2);

    // A category deleted in the store leaves on refresh; the rest stay ordered.
    store.exec(QStringLiteral("DELETE FROM category WHERE id = 'CAT-1'"));
    store.addCategory(QStringLiteral("CAT-9"), QStringLiteral("First"), -1);
    controller.refreshCategories();
    EXPECT_EQ(legacyControllerTestKeys(*controller.categories()),
              (QStringList{"CAT-9", "CAT-0", FormCategory::uncategorizedKey}));
    // CAT-0 stands at index 1 both before and after the refresh, so comparing the pointers shows
    // that its object was reused and not built anew.
    EXPECT_EQ(controller.categories()->at(1), first.at(1)); // the held object is kept
}

TEST_F(FormsControllerTest, FormsLoadWithTheirFieldsAndAreFoundByKey)
{
    // Passing false leaves out the sample rows, so the store starts without forms. The controller
    // then answers with no list at all, not with an empty one.
    legacytest::LegacyModelStore store(false);
    ASSERT_TRUE(store.isOpen());
    store.inDatabase([&](qv::SQLiteDatabase& db) {
        EXPECT_FALSE(controller.allFormsInDatabase(db));
    });
    EXPECT_TRUE(controller.allFormsById().isEmpty());
    store.addForm(QStringLiteral("B"), QStringLiteral("beta"));
    store.addForm(QStringLiteral("A"), QStringLiteral("Alpha"));
    store.addField(QStringLiteral("F"), QStringLiteral("B"), QStringLiteral("Secret"),
                   QStringLiteral("text"), 0);
    // The lock is set before the forms are loaded, because the fields are read along with them.
    // Form A has no fields and so reports no locked ones.
    store.exec(QStringLiteral("UPDATE field SET is_locked = 1"));
    // Queried again because the store had no forms the first time.
    const auto& forms = *controller.allForms();
    ASSERT_EQ(forms.size(), 2);
    EXPECT_EQ(forms.at(0)->name(), u"Alpha");
    EXPECT_EQ(controller.allFormsById().size(), 2);
    EXPECT_EQ(controller.formWithId(QStringLiteral("B")), forms.at(1));
    EXPECT_TRUE(forms.at(1)->hasLockedFields());
    EXPECT_FALSE(forms.at(0)->hasLockedFields());
    EXPECT_EQ(controller.syncableForms().size(), 2);

    auto extra = std::make_shared<legacy::Form>();
    extra->setPrimaryKey(QStringLiteral("X"));
    // The extra form is never saved; it goes into the held list at index 1 and into the lookup by
    // key. Removing it by index has to clear both.
    controller.insertObjectInAllFormsAtIndex(extra, 1);
    EXPECT_EQ(controller.cachedForms()->at(1), extra);
    controller.removeObjectFromAllFormsAtIndex(1);
    EXPECT_FALSE(controller.allFormsById().contains(QStringLiteral("X")));

    // Dropping the list forgets the forms by key too.
    controller.setAllForms(std::nullopt);
    EXPECT_TRUE(controller.allFormsById().isEmpty());
    // With no list held, an insertion starts none: the form is registered by key alone and the
    // index has no effect. The call to setAllForms() at the end drops that entry again, so the
    // shared controller does not keep it.
    controller.insertObjectInAllFormsAtIndex(extra, 0);
    EXPECT_FALSE(controller.cachedForms());
    EXPECT_EQ(controller.allFormsById().value(QStringLiteral("X")), extra);
    controller.setAllForms(std::nullopt);
}

TEST_F(FormsControllerTest, ListsAndCountsOfTheSampleStore)
{
    legacytest::LegacyModelStore store;
    ASSERT_TRUE(store.isOpen());
    // The last argument is an entry count stored with the form, not a number of records made.
    // LOOSE with 4 therefore counts as a form with entries, while countOfFormEntries() below still
    // finds the single record ENTRY-1. HIDDEN has a count of 1 too but is left out of the forms
    // with entries, because it is hidden when linked.
    store.addForm(QStringLiteral("LOOSE"), QStringLiteral("Loose"), {}, 4);
    store.addForm(QStringLiteral("HIDDEN"), QStringLiteral("Hidden"), {}, 1);
    store.exec(QStringLiteral("UPDATE form SET hide_when_linked = 1 WHERE id = 'HIDDEN'"));
    // The record has an alert_count of 1 but gets two enabled alerts, so the expected 2 can come
    // neither from that column nor from counting records.
    store.exec(QStringLiteral("UPDATE form_entry SET is_favourite = 1, alert_count = 1"));
    store.exec(QStringLiteral("INSERT INTO field_value (id, form_entry_id, enable_alert) VALUES "
                              "('A1', 'ENTRY-1', 1), ('A2', 'ENTRY-1', 1)"));
    // The result is dropped on purpose: the call loads the forms from which the uncategorized and
    // category lists are built.
    controller.allForms();
    EXPECT_EQ(controller.countOfForms(), 3);
    EXPECT_EQ(controller.countOfFormEntries(), 1);
    EXPECT_EQ(controller.countOfFormsWithEntries(), 2);
    EXPECT_EQ(controller.countOfFavouriteFormEntries(), 1);
    EXPECT_EQ(controller.countOfAlertFormEntries(), 2); // one per enabled alert
    EXPECT_EQ(controller.favouriteFormEntries()->size(), 1);
    EXPECT_EQ(controller.favouriteFormEntries()->first()->primaryKey(), u"ENTRY-1");
    EXPECT_EQ(controller.uncategorizedForms()->size(), 2);
    EXPECT_EQ(controller.uncategorizedFormsWithEntries()->size(), 1);
    EXPECT_EQ(legacyControllerTestKeys(*controller.categoriesWithFormEntries()),
              (QStringList{"CAT-1", FormCategory::uncategorizedKey}));
    EXPECT_EQ(controller.countOfUniqueCategoriesWithFormEntries(), 2);

    // The pseudo-category shares the controller's list of uncategorized forms.
    const auto pseudo = controller.categories()->last();
    EXPECT_EQ(pseudo->forms(), controller.uncategorizedForms());
    EXPECT_EQ(pseudo->formsWithEntries()->first()->name(), u"Loose");

    // The copy keeps the old pick list alive across the reset. Otherwise a new object could land
    // at the same address and the comparison of pointers would prove nothing.
    const auto lists = *controller.pickLists();
    ASSERT_EQ(lists.size(), 1);
    controller.resetPickLists();
    EXPECT_TRUE(controller.pickLists()->size() == 1);
    EXPECT_NE(controller.pickLists()->first(), lists.first());

    // Guarded operations touch no store while it is not initialized.
    controller.setDatabaseInitialized(false);
    EXPECT_EQ(controller.countOfForms(), 0);
    EXPECT_EQ(controller.countOfFormEntries(), 0);
    store.exec(QStringLiteral("INSERT INTO pick_list (id, name) VALUES ('LIST-2', 'More')"));
    // The held pick lists are dropped first, so that they cannot answer the next call. The list
    // then comes back empty although two rows are stored.
    controller.resetPickLists();
    store.inDatabase([&](qv::SQLiteDatabase& db) {
        EXPECT_TRUE(controller.pickListsInDatabase(db)->isEmpty());
    });
    // The flag belongs to the shared controller, so leaving it off would make later tests read
    // nothing.
    controller.setDatabaseInitialized(true);
}

TEST_F(FormsControllerTest, CategoryListsFollowTheLoadedForms)
{
    legacytest::LegacyModelStore store;
    ASSERT_TRUE(store.isOpen());
    store.addForm(QStringLiteral("F10"), QStringLiteral("Form 10"), QStringLiteral("CAT-1"), 1);
    store.addForm(QStringLiteral("F9"), QStringLiteral("Form 9"), QStringLiteral("CAT-1"));
    const auto home = controller.categories()->first();
    EXPECT_FALSE(home->forms()); // no forms loaded yet
    controller.allForms();
    QStringList names;
    for (const auto& form : *home->forms())
        names.append(form->name());
    // Numbers inside names sort by value: a plain comparison of characters would put "Form 10"
    // before "Form 9", since 1 comes before 9. The two forms with entries are Contacts and Form
    // 10; F9 was added without a count.
    EXPECT_EQ(names, (QStringList{"Contacts", "Form 9", "Form 10"}));
    EXPECT_EQ(home->formsWithEntries()->size(), 2);

    // A form added before the list is read is not added; the next read finds it by key (and
    // takes the forms over from the other object of the same category).
    auto fresh = std::make_shared<FormCategory>();
    fresh->setPrimaryKey(QStringLiteral("CAT-1"));
    fresh->addForm(controller.formWithId(QStringLiteral("F9")));
    // The size is 3 and not 4: F9, passed to addForm() before the list existed, appears once, from
    // the lookup by key.
    EXPECT_EQ(fresh->forms()->size(), 3);
    EXPECT_TRUE(home->forms()->isEmpty());

    // Deleting the category leaves its forms uncategorized and saved.
    store.inDatabase([&](qv::SQLiteDatabase& db) { EXPECT_TRUE(fresh->deleteFromDatabase(db)); });
    EXPECT_EQ(store.count(QStringLiteral("SELECT count(*) FROM form WHERE category_id IS NULL")), 3);
    EXPECT_EQ(store.count(QStringLiteral("SELECT count(*) FROM category WHERE id = 'CAT-1'")), 0);
    EXPECT_TRUE(controller.formWithId(QStringLiteral("F9"))->categoryId().isEmpty());

    EXPECT_FALSE(home->isCollapsed());
    home->setIsCollapsed(true);
    // The collapsed state follows the primary key and not the object, so a new category with the
    // same key sees it, even though the stored row has just been deleted. It is set back at the
    // end because it outlives both objects.
    auto again = std::make_shared<FormCategory>();
    again->setPrimaryKey(QStringLiteral("CAT-1"));
    EXPECT_TRUE(again->isCollapsed());
    again->setIsCollapsed(false);
}

TEST_F(FormsControllerTest, NothingOfOneStoreOutlivesItsRun)
{
    // Weak pointers watch the objects without keeping them alive. The strong copies in the block
    // are declared after the store and so are released before it closes; whatever still lives
    // afterwards is held by something else.
    std::weak_ptr<legacy::Form> oldForm;
    std::weak_ptr<legacy::Field> oldField;
    std::weak_ptr<legacy::PickList> oldList;
    std::weak_ptr<FormCategory> oldCategory;
    {
        legacytest::LegacyModelStore store;
        ASSERT_TRUE(store.isOpen());
        // The field is tied to the pick list before the forms load, so that it resolves to the
        // very object the controller already holds.
        store.exec(QStringLiteral("UPDATE field SET pick_list_id = 'LIST-1' WHERE id = 'FIELD-1'"));
        const auto lists = *controller.pickLists();
        const auto categories = *controller.categories();
        const auto forms = *controller.allForms();
        const auto form = controller.formWithId(QStringLiteral("FORM-1"));
        oldForm = form;
        oldField = form->fields().first();
        oldList = form->fields().first()->pickList();
        ASSERT_EQ(oldList.lock(), lists.first());
        oldCategory = categories.first();
        // Called for its effect: it builds the category's list of forms, so that those references
        // take part in the test as well.
        categories.first()->forms();
        // The self-linking field and the category lists form no cycle that survives.
        EXPECT_EQ(form->fields().at(1)->linkToForm(), form);
    } // the end of the run: resetAll, allForms none, resetCategories, store closed
    EXPECT_TRUE(oldForm.expired());
    EXPECT_TRUE(oldField.expired());
    EXPECT_TRUE(oldList.expired());
    EXPECT_TRUE(oldCategory.expired());
    EXPECT_FALSE(controller.cachedForms());
    EXPECT_TRUE(controller.allFormsById().isEmpty());

    // The next store shares nothing with the first.
    legacytest::LegacyModelStore next(false);
    ASSERT_TRUE(next.isOpen());
    next.addPickList(QStringLiteral("OTHER"), QStringLiteral("Other"));
    next.addCategory(QStringLiteral("CAT-X"), QStringLiteral("Next"), 0);
    EXPECT_EQ(controller.pickLists()->size(), 1);
    EXPECT_EQ(controller.pickLists()->first()->primaryKey(), u"OTHER");
    EXPECT_EQ(legacyControllerTestKeys(*controller.categories()),
              (QStringList{"CAT-X", FormCategory::uncategorizedKey}));
    EXPECT_FALSE(controller.allForms());
}

} // namespace

/*
 * Exercises the link between categories and their forms against a test database. Forms made in
 * memory reach the store through saveAllModelsInDatabase; a category then reads its lists from
 * there and keeps them until setForms(std::nullopt) drops them, so what a test sees depends on
 * whether it saved and dropped first. Records are bare documents whose type is the form's ID, and
 * their number reaches the forms as recordCount when a list is loaded. Further tests edit the
 * lists in place, delete a category and keep its collapsed state in a settings file.
 */
#include "ModelFixture.h"

#include "model/QVCategory.h"
#include "model/QVDocumentViews.h"
#include "model/QVForm.h"
#include "utilities/QVUserDefaults.h"

#include "docstore/Query.h"

namespace {

using FormList = QVCategory::FormList;

class CategoryTest : public ModelFixture
{
protected:
    // Creates the form in memory only: it has to be saved before a category can find it in the
    // store. A null category leaves formCategory unset, which is how a form ends up uncategorized.
    std::shared_ptr<QVForm> newForm(const QString& name, double sortOrder,
                                    const std::shared_ptr<QVCategory>& category)
    {
        auto form = newModel<QVForm>();
        form->setName(name);
        form->setValueForKey(QStringLiteral("sortOrder"), sortOrder);
        if (category)
            form->setValueForKey(QStringLiteral("formCategory"),
                                 QVariant::fromValue(docstore::ModelPtr(category)));
        return form;
    }

    // ASSERT_TRUE in a void helper returns from the helper alone, so after a failed write the
    // calling test runs on, though marked as failed.
    void addRecords(const std::shared_ptr<QVForm>& form, int count)
    {
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE(db->createDocument()->putProperties(
                {{QStringLiteral("type"), form->documentID()}}));
    }

    // Each call makes a new store object on the same file, so a value set through one store and
    // read through another has been through the file.
    std::shared_ptr<QVUserDefaults> documentDefaults()
    {
        return std::make_shared<QVUserDefaults>(
            QUrl::fromLocalFile(temp.packagePath() + QStringLiteral("/DocumentProperties.plist")));
    }

    static QStringList names(const FormList& forms)
    {
        QStringList names;
        for (const auto& form : forms)
            names.append(form->name());
        return names;
    }

    // The reference travels in the QVariant as a base ModelPtr; value() gives a null pointer when
    // there is none, and the result is then an empty string.
    static QString categoryOf(const std::shared_ptr<QVForm>& form)
    {
        const auto category =
            form->valueForKey(QStringLiteral("formCategory")).value<docstore::ModelPtr>();
        return category ? category->documentID() : QString();
    }
};

} // namespace

TEST_F(CategoryTest, NewCategoryDefaults)
{
    auto defaults = documentDefaults();
    auto category = newModel<QVCategory>();
    category->setDocumentDefaults(defaults);
    EXPECT_EQ(category->name(), QStringLiteral("New Category"));
    EXPECT_EQ(category->uppercaseName(), QStringLiteral("NEW CATEGORY"));
    EXPECT_EQ(category->sortOrder(), 0);
    EXPECT_EQ(category->type(), QStringLiteral("QVCategory"));
    EXPECT_FALSE(category->isLeaf());
    EXPECT_FALSE(category->isCollapsed());
    EXPECT_TRUE(category->saveChangesInDatabase());
    EXPECT_EQ(stored(category->documentID()).value(QStringLiteral("name")),
              QStringLiteral("New Category"));
}

TEST_F(CategoryTest, FormsAreListedByCategoryInSortOrderThenNaturalNameOrder)
{
    qvtest::PinnedLocale locale;
    auto home = newModel<QVCategory>();
    auto empty = newModel<QVCategory>();
    newForm(QStringLiteral("Form 10"), 1, home);
    newForm(QStringLiteral("form 2"), 1, home);
    newForm(QStringLiteral("Zebra"), 0, home);
    newForm(QStringLiteral("Loose"), 0, nullptr);
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    // A form document under an identifier that is not a form's is left out.
    ASSERT_TRUE(db->document(QStringLiteral("legacy-form"))
                    ->putProperties({{QStringLiteral("type"), QStringLiteral("QVForm")},
                                     {QStringLiteral("name"), QStringLiteral("Legacy")},
                                     {QStringLiteral("formCategory"), home->documentID()}}));

    // Zebra leads because its sort order 0 beats 1, whatever its name. The other two tie at 1 and
    // go by name, with case ignored and digits read as numbers: 2 before 10. A plain character
    // comparison would put "Form 10" first, since 'F' sorts before 'f'.
    EXPECT_EQ(names(home->forms()), (QStringList{"Zebra", "form 2", "Form 10"}));
    EXPECT_TRUE(empty->forms().isEmpty());
    const auto uncategorized = QVCategory::uncategorizedCategory(factory);
    ASSERT_TRUE(uncategorized);
    EXPECT_EQ(uncategorized->name(), QStringLiteral("Uncategorized"));
    EXPECT_EQ(uncategorized->sortOrder(), 99999);
    EXPECT_EQ(names(uncategorized->forms()), (QStringList{"Loose"}));

    // The view's rows: [category or "-uncategorized-", name].
    auto query = QVDocumentViews::formsQuery(db);
    ASSERT_TRUE(query);
    // The two-part list is one single key. Wrapping it in a QVariant below keeps it whole inside
    // the outer list, which is the list of keys to look up.
    const QVariantList key = {QVDocumentViews::kUncategorizedID, QStringLiteral("Loose")};
    query->setKeys(QVariantList{QVariant(key)});
    EXPECT_EQ(query->run()->size(), 1);

    // Kept until dropped: a later form shows after setForms(nothing).
    newForm(QStringLiteral("Late"), 5, home);
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    EXPECT_EQ(home->forms().size(), 3);
    home->setForms(std::nullopt);
    EXPECT_EQ(names(home->forms()), (QStringList{"Zebra", "form 2", "Form 10", "Late"}));
}

TEST_F(CategoryTest, FormsWithEntriesHaveRecordsAndAreNotHiddenWhenLinked)
{
    auto category = newModel<QVCategory>();
    auto many = newForm(QStringLiteral("Many"), 2, category);
    auto one = newForm(QStringLiteral("One"), 1, category);
    auto hidden = newForm(QStringLiteral("Hidden"), 0, category);
    auto none = newForm(QStringLiteral("None"), 0, category);
    hidden->setValueForKey(QStringLiteral("hideWhenLinked"), true);
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    addRecords(many, 3);
    addRecords(one, 1);
    addRecords(hidden, 2);

    // Hidden has two records but is left out by hideWhenLinked, and None is left out for having no
    // records. The full list further down still holds both: they tie at sort order 0 and so go by
    // name.
    EXPECT_EQ(names(category->formsWithEntries()), (QStringList{"One", "Many"}));
    EXPECT_EQ(many->valueForKey(QStringLiteral("recordCount")).toLongLong(), 3);
    EXPECT_EQ(none->valueForKey(QStringLiteral("recordCount")).toLongLong(), 0);
    EXPECT_EQ(names(category->forms()), (QStringList{"Hidden", "None", "One", "Many"}));

    // An empty result is computed again at every read.
    auto quiet = newModel<QVCategory>();
    auto lonely = newForm(QStringLiteral("Lonely"), 0, quiet);
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    EXPECT_TRUE(quiet->formsWithEntries().isEmpty());
    // No record is written here. Setting the property alone brings the form into the list, so
    // membership follows recordCount on the form object and not a fresh look at the documents.
    lonely->setValueForKey(QStringLiteral("recordCount"), 4);
    EXPECT_EQ(names(quiet->formsWithEntries()), (QStringList{"Lonely"}));
}

TEST_F(CategoryTest, CountsFollowNewRecordsOnceTheRecordsViewIsDefined)
{
    auto category = newModel<QVCategory>();
    auto form = newForm(QStringLiteral("Counted"), 0, category);
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    // The list is dropped first because a kept one would be returned as it is. forms() is then
    // called only for its side effect: loading the list refreshes recordCount on the form.
    const auto countAfterReload = [&] {
        category->setForms(std::nullopt);
        category->forms();
        return form->valueForKey(QStringLiteral("recordCount")).toLongLong();
    };
    addRecords(form, 2);
    EXPECT_EQ(countAfterReload(), 2);
    // Later counts read the view as this connection defined it: records added since are
    // counted, also after a change of sorting that only the lists define anew.
    addRecords(form, 3);
    EXPECT_EQ(countAfterReload(), 5);
    // The new direction is set on the model but not saved. The running total goes on regardless:
    // 2, then 2+3=5, then 5+1=6.
    form->setValueForKey(QStringLiteral("sortField1Direction"), QStringLiteral("desc"));
    addRecords(form, 1);
    EXPECT_EQ(countAfterReload(), 6);
    // Asking for the records query brings in the changed sorting; the count read afterwards must
    // still include the newest record, 6+1=7.
    ASSERT_TRUE(form->recordsQuery());
    addRecords(form, 1);
    EXPECT_EQ(countAfterReload(), 7);
}

TEST_F(CategoryTest, ListOperations)
{
    auto category = newModel<QVCategory>();
    for (const char* name : {"A", "B", "C"})
        newForm(QString::fromLatin1(name), 0, category);
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    // Made after the save and without a category, so the first load of the list below cannot
    // contain it.
    auto extra = newForm(QStringLiteral("D"), 0, nullptr);

    // Positional operations wait for the list to be loaded, and ignore positions outside it.
    category->insertObjectInFormsAtIndex(extra, 0);
    category->insertObjectInFormsWithEntriesAtIndex(extra, 0);
    ASSERT_EQ(names(category->forms()), (QStringList{"A", "B", "C"}));
    // With three forms loaded, 5 lies beyond the end for inserting, and 3 and -1 name no element
    // to remove.
    category->insertObjectInFormsAtIndex(extra, 5);
    category->removeObjectFromFormsAtIndex(3);
    category->removeObjectFromFormsAtIndex(-1);
    EXPECT_EQ(category->forms().size(), 3);

    category->addForm(extra);
    // The three listed forms all have sort order 0, so the 4 comes from the length of the list,
    // 3+1, and not from the highest sort order in use.
    EXPECT_EQ(extra->valueForKey(QStringLiteral("sortOrder")).toDouble(), 4);
    EXPECT_EQ(names(category->forms()), (QStringList{"A", "B", "C", "D"}));
    category->removeForm(extra);
    // Removing a form that is no longer listed changes nothing.
    category->removeForm(extra);
    EXPECT_EQ(names(category->forms()), (QStringList{"A", "B", "C"}));
    category->removeObjectFromFormsAtIndex(0);
    // The position is taken as given: D goes to the front although addForm left it with sort order
    // 4, and reading the list does not sort it again.
    category->insertObjectInFormsAtIndex(extra, 0);
    EXPECT_EQ(names(category->forms()), (QStringList{"D", "B", "C"}));

    // The list of forms with records is sorted as forms join it.
    auto withEntries = newModel<QVCategory>();
    auto late = newForm(QStringLiteral("Late"), 9, nullptr);
    auto early = newForm(QStringLiteral("Early"), 1, nullptr);
    // Unlike the positional calls, this one works on a list that was never loaded. It does not
    // check for records either: neither form has been saved or has any.
    withEntries->addFormsWithEntriesObject(late);
    withEntries->addFormsWithEntriesObject(early);
    EXPECT_EQ(names(withEntries->formsWithEntries()), (QStringList{"Early", "Late"}));
    withEntries->removeFormsWithEntriesObject(early);
    withEntries->removeObjectFromFormsWithEntriesAtIndex(3);
    EXPECT_EQ(names(withEntries->formsWithEntries()), (QStringList{"Late"}));
}

TEST_F(CategoryTest, DeletingMovesItsFormsToUncategorized)
{
    auto category = newModel<QVCategory>();
    auto first = newForm(QStringLiteral("First"), 0, category);
    auto second = newForm(QStringLiteral("Second"), 1, category);
    auto loose = newForm(QStringLiteral("Loose"), 0, nullptr);
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    addRecords(first, 1);
    addRecords(loose, 1);
    const auto uncategorized = QVCategory::uncategorizedCategory(factory);
    // Both lists are loaded before the deletion on purpose of the checks below: the moved forms
    // must then turn up in lists already in memory, without setForms(std::nullopt).
    ASSERT_EQ(names(uncategorized->forms()), (QStringList{"Loose"}));
    ASSERT_EQ(names(uncategorized->formsWithEntries()), (QStringList{"Loose"}));

    QVError error;
    ASSERT_TRUE(category->deleteFromDatabase(&error)) << error.description().toStdString();
    EXPECT_FALSE(db->document(category->documentID())->exists());
    for (const auto& form : {first, second}) {
        EXPECT_TRUE(categoryOf(form).isEmpty());
        // The test does not save after deleting, so the missing key shows that the deletion itself
        // wrote the changed forms.
        EXPECT_FALSE(stored(form->documentID()).contains(QStringLiteral("formCategory")));
    }
    // The moved forms stand in front of the old one with the later one first, as when First and
    // then Second are each put at position 0. The list with records is in sorted order instead.
    EXPECT_EQ(names(uncategorized->forms()), (QStringList{"Second", "First", "Loose"}));
    // Only the form with records joins that list.
    EXPECT_EQ(names(uncategorized->formsWithEntries()), (QStringList{"First", "Loose"}));
    // The pseudo category itself is never stored.
    EXPECT_FALSE(db->document(QVDocumentViews::kUncategorizedID)->exists());
}

TEST_F(CategoryTest, CollapsedStatePersistsInTheDocumentSettings)
{
    auto category = newModel<QVCategory>();
    EXPECT_FALSE(category->isCollapsed()); // no settings store
    const auto firstDefaults = documentDefaults();
    category->setDocumentDefaults(firstDefaults);
    category->setIsCollapsed(true);
    EXPECT_TRUE(category->isCollapsed());
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));

    // Reopened: a new settings store on the same file and the category loaded again.
    const QString id = category->documentID();
    category.reset();
    // The factory hands back a base model pointer; the cast gives null if the document is not a
    // category, hence the assertion before use.
    auto reopened = std::dynamic_pointer_cast<QVCategory>(factory->modelForDocumentID(id));
    ASSERT_TRUE(reopened);
    const auto defaults = documentDefaults();
    reopened->setDocumentDefaults(defaults);
    EXPECT_TRUE(reopened->isCollapsed());
    EXPECT_TRUE(defaults->boolForKey(id + QStringLiteral("-collapsed")));
    reopened->setIsCollapsed(false);
    // Read through yet another store on the file, so the reset to false must have been written out
    // and not just kept in memory.
    EXPECT_FALSE(documentDefaults()->boolForKey(id + QStringLiteral("-collapsed")));
}

// The document's forms list: which forms it lists, in what order, and how a form whose
// category is missing is shown or moved.
#include "DocumentFixture.h"

#include "model/QVCategory.h"
#include "model/QVForm.h"

namespace {

// Fills the store with raw form and category documents, reloads the document and compares its
// forms in memory with what is stored. The two can differ on purpose: a form may be shown as
// uncategorized while its stored category stays, so tests read the placement from
// uncategorizedIDs() and the saved value from stored(). Documents added after reload() do not
// reach a list that is already loaded; a test has to reload again to see them. The rest covers the
// list's own insert and remove calls and the built-in category.
class DocumentFormsTest : public DocumentFixture
{
protected:
    QStringList formIDs() const
    {
        QStringList ids;
        for (const auto& form : document->forms())
            ids.append(form->documentID());
        return ids;
    }
    QStringList uncategorizedIDs() const
    {
        QStringList ids;
        for (const auto& form : document->uncategorized()->forms())
            ids.append(form->documentID());
        return ids;
    }
};

TEST_F(DocumentFormsTest, FormCategoryRepairMovesOnlyFormsWhoseCategoryIsGone)
{
    const QString sorted = addCategory(QStringLiteral("Home"));
    const QString deleted = addCategory(QStringLiteral("Old"));
    // Deleting leaves the identifier known to the store as deleted, which is what tells this case
    // from a category that has not arrived.
    ASSERT_TRUE(db->document(deleted)->deleteDocument());
    // An invalid variant makes addCategory leave out "sortOrder" altogether.
    const QString unsorted = addCategory(QStringLiteral("No order"), QVariant());
    const QString absent = newID(QStringLiteral("cat-"));

    struct Case
    {
        const char* what;
        QString category;
        QString storedAfter; // its "formCategory" after loading
        bool shownUncategorized;
    };
    // A form is moved only when its category is known to be gone: deleted, a placeholder, or not
    // set. When the category may still arrive, or exists without a sort order, the form is shown
    // as uncategorized but its stored value stays, since overwriting it would lose the link for
    // good.
    const Case cases[] = {
        {"known category", sorted, sorted, false},
        {"deleted category", deleted, QStringLiteral("-uncategorized-"), true},
        {"fake category", QStringLiteral("-fakecategory-"), QStringLiteral("-uncategorized-"), true},
        {"no category", QString(), QStringLiteral("-uncategorized-"), true},
        {"category not replicated yet", absent, absent, true},
        {"category without sort order", unsorted, unsorted, true},
    };
    QStringList ids;
    for (const Case& c : cases)
        ids.append(addForm(QString::fromLatin1(c.what), c.category));

    reload();
    ASSERT_EQ(document->forms().size(), std::size(cases));
    // The identifiers were added in the order of the cases, so one index serves both.
    for (qsizetype i = 0; i < ids.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        EXPECT_EQ(stored(ids[i]).value(QStringLiteral("formCategory")).toString(), c.storedAfter);
        EXPECT_EQ(uncategorizedIDs().contains(ids[i]), c.shownUncategorized);
        // This holds just the forms whose placement differs from their stored category, here the
        // last two cases. The three that were moved are really uncategorized and are not in it.
        EXPECT_EQ(document->formsShownUncategorized().contains(ids[i]),
                  c.shownUncategorized && c.storedAfter != u"-uncategorized-");
    }
    // Nothing of the in-memory placement is written by a later save of everything.
    QVBaseModel::saveAllModelsInDatabase(db);
    // Index 4 is the case "category not replicated yet".
    EXPECT_EQ(stored(ids[4]).value(QStringLiteral("formCategory")).toString(), absent);

    // Once the category arrives the form is simply in it.
    put(absent, {{QStringLiteral("type"), QStringLiteral("QVCategory")},
                 {QStringLiteral("name"), QStringLiteral("Late")},
                 {QStringLiteral("sortOrder"), 2}});
    reload();
    EXPECT_FALSE(uncategorizedIDs().contains(ids[4]));
    EXPECT_FALSE(document->formsShownUncategorized().contains(ids[4]));
    // Index 3 had no category and was moved by the first load. Loading again must find it in place
    // and write no further revision, or every opening would create changes to replicate.
    const QString revision = db->document(ids[3])->currentRevisionID();
    reload();
    EXPECT_EQ(db->document(ids[3])->currentRevisionID(), revision) << "a moved form is saved once";
}

TEST_F(DocumentFormsTest, AFailingCategoriesQueryMovesNothing)
{
    const QString category = addCategory(QStringLiteral("Home"));
    const QString form = addForm(QStringLiteral("Books"), category);
    // The forms view is current; the categories view cannot be indexed.
    ASSERT_TRUE(document->formsQuery()->run());
    // The trigger finds the view by its row in the views table, so the view has to exist before it
    // is created.
    ASSERT_TRUE(db->view(QStringLiteral("categories")));
    ASSERT_TRUE(db->sql().exec(
        "CREATE TEMP TRIGGER injected BEFORE INSERT ON main.maps WHEN NEW.view_id = "
        "(SELECT view_id FROM views WHERE name = 'categories') "
        "BEGIN SELECT RAISE(ABORT, 'injected fault'); END"));
    qvtest::ExpectWarning failure(QStringLiteral("could not be read"));
    reload();
    EXPECT_EQ(document->forms().size(), 1);
    // A failed query gives no categories, which looks the same as all of them being gone. Moving
    // forms on that evidence would strip each one of its category.
    EXPECT_EQ(stored(form).value(QStringLiteral("formCategory")).toString(), category);
    EXPECT_TRUE(uncategorizedIDs().contains(form));
    ASSERT_EQ(document->categories().size(), 1);
    EXPECT_EQ(document->categories().first(), document->uncategorized());
    EXPECT_TRUE(db->sql().exec("DROP TRIGGER temp.injected"));
}

TEST_F(DocumentFormsTest, ListsRealFormsInCategoryThenNameOrderOnce)
{
    const QString a = addCategory(QStringLiteral("A"));
    // Added in reverse, so the expected order cannot come from the order of insertion.
    const QString formB = addForm(QStringLiteral("b"), a);
    const QString formA = addForm(QStringLiteral("a"), a);
    const QString loose = addForm(QStringLiteral("Loose"), QStringLiteral("-uncategorized-"));
    // This form and the next two are left out of the list: two have reserved identifiers and the
    // third lacks the "frm-" prefix.
    addForm(QStringLiteral("Favourites"), a, QStringLiteral("-favourites-"));
    addForm(QStringLiteral("Alerts"), a, QStringLiteral("-alerts-"));
    addForm(QStringLiteral("Odd"), a, QStringLiteral("odd-id"));

    reload();
    QStringList expected{formA, formB, loose};
    // Categories are ordered by identifier, not by name. An identifier such as "cat-1f" is greater
    // than "-uncategorized-" because 'c' comes after '-', so the loose form leads.
    if (a > QStringLiteral("-uncategorized-"))
        expected = {loose, formA, formB};
    EXPECT_EQ(formIDs(), expected);
    const auto first = document->forms();

    // A loaded list is returned as it is, without a query.
    addForm(QStringLiteral("New"), a);
    // Still 3, although the store now holds a fourth real form.
    EXPECT_EQ(document->loadForms().size(), 3);
    EXPECT_EQ(document->forms(), first);

    EXPECT_EQ(document->countOfFormsWithEntries(), 0);
    // Set on the loaded form only, so the count is taken from the forms in memory.
    document->forms().at(1)->setRecordCount(4);
    EXPECT_EQ(document->countOfFormsWithEntries(), 1);
}

TEST_F(DocumentFormsTest, IndexedChangesIgnoreNullFormsAndIndexesOutsideTheList)
{
    addForm(QStringLiteral("One"), QString());
    reload();
    ASSERT_EQ(document->forms().size(), 1);
    QList<std::pair<QString, qsizetype>> events;
    QObject::connect(document.get(), &QVDatabaseDocument::objectInserted,
                     [&](const QString& key, qsizetype i) { events.append({key, i}); });
    // Removals are recorded as -1 - i to tell them from insertions: index 0 becomes -1 and index 1
    // becomes -2.
    QObject::connect(document.get(), &QVDatabaseDocument::objectRemoved,
                     [&](const QString& key, qsizetype i) { events.append({key, -1 - i}); });

    auto form = document->forms().first();
    document->insertObjectInFormsAtIndex(nullptr, 0);
    // With one form in the list, insertion accepts 0 and 1 and removal accepts 0. Anything else
    // changes nothing and sends no signal.
    document->insertObjectInFormsAtIndex(form, 5);
    document->insertObjectInFormsAtIndex(form, -1);
    document->removeObjectFromFormsAtIndex(1);
    document->removeObjectFromFormsAtIndex(-1);
    EXPECT_EQ(document->forms().size(), 1);
    EXPECT_TRUE(events.isEmpty());

    // An index equal to the size appends. The same form is then in the list twice, as insertion
    // does not look for duplicates, until the next call removes the first copy.
    document->insertObjectInFormsAtIndex(form, 1);
    document->removeObjectFromFormsAtIndex(0);
    EXPECT_EQ(document->forms().size(), 1);
    EXPECT_EQ(events, (QList<std::pair<QString, qsizetype>>{{QStringLiteral("forms"), 1},
                                                             {QStringLiteral("forms"), -1}}));
}

TEST_F(DocumentFormsTest, TheUncategorizedCategoryIsNamedLastAndNeverStored)
{
    auto category = document->uncategorized();
    ASSERT_TRUE(category);
    EXPECT_EQ(category->documentID(), QStringLiteral("-uncategorized-"));
    EXPECT_EQ(category->name(), QStringLiteral("Uncategorized"));
    // High enough to place it after categories with ordinary sort orders.
    EXPECT_EQ(category->sortOrder(), 99999);
    // Asking again returns the same object, so forms placed in it stay together.
    EXPECT_EQ(document->uncategorized(), category);
    addForm(QStringLiteral("One"), QString());
    reload();
    // Checked after a form was moved into it: the form stores the identifier, but no document is
    // written under it.
    EXPECT_FALSE(db->document(QStringLiteral("-uncategorized-"))->exists());

    // The fixture closes the document once more on the way out, so closing twice has to work.
    document->close();
    EXPECT_TRUE(document->forms().isEmpty());
    EXPECT_FALSE(document->uncategorized());
}

} // namespace

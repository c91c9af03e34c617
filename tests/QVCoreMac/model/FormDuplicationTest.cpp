/*
 * Checks that duplicating a form gives a complete, stored copy whose references stay within the
 * copy, and that a refused or failed duplication changes nothing. The source form books and its
 * parts come from the design fixture. The tests call duplicateForm and then compare document IDs,
 * stored properties or counts of stored documents by type. One test blocks a database write in the
 * middle of the duplication, another takes the form out of its category's list.
 */
#include "DesignFixture.h"

#include "docstore/DocstoreError.h"

namespace {

class FormDuplicationTest : public DesignFixture
{
protected:
    // Returns the ID a reference ends at, or a marker text when it is empty, so an absent
    // reference compares like any other and shows readably in a failure.
    QString target(const docstore::ModelPtr& model, const char* key)
    {
        const auto value = model->toOne(QString::fromLatin1(key));
        return value ? value->documentID() : QStringLiteral("(none)");
    }

    // Fails every write of the copy's form document, wherever in the duplication it comes.
    void failWritesOfNewDocuments()
    {
        // The trigger finds the copy by its name, since its document ID is not known before the
        // duplication. The stored JSON is cast to text so that LIKE can search it.
        ASSERT_TRUE(db->sql().exec("CREATE TEMP TRIGGER injected BEFORE INSERT ON main.revs "
                                   "WHEN CAST(NEW.json AS TEXT) LIKE '%Books copy%' BEGIN SELECT "
                                   "RAISE(ABORT, 'injected fault'); END"));
    }
};

TEST_F(FormDuplicationTest, EveryReferenceOfTheCopyEndsAtTheCopysObjects)
{
    const QVariantMap sourceBefore = stored(books->documentID());
    QVError error;
    const auto copy = books->duplicateForm(&error);
    ASSERT_TRUE(copy) << error.description().toStdString();
    EXPECT_FALSE(copy->needsSave());

    EXPECT_EQ(copy->name(), QStringLiteral("Books copy"));
    const auto fields = copy->fields();
    ASSERT_EQ(fields.size(), 5);
    QStringList names;
    for (const auto& field : fields)
        names.append(field->name());
    EXPECT_EQ(names, (QStringList{"Title", "Price", "Total", "Items", "Author"}));
    const auto& copyTitle = fields[0];
    const auto& copyPrice = fields[1];
    const auto& copyTotal = fields[2];
    const auto& copyItems = fields[3];
    const auto& copyLink = fields[4];
    const auto subFields = copyItems->tableFields();
    ASSERT_EQ(subFields.size(), 2);
    const auto& copyQty = subFields[0];
    const auto& copyCost = subFields[1];
    ASSERT_EQ(copy->layouts().size(), 1);
    const auto copyLayout = copy->layouts().first();
    EXPECT_EQ(copyLayout->name(), QStringLiteral("Card"));
    const auto copyItemsOnLayout = copyLayout->layoutItems();
    ASSERT_EQ(copyItemsOnLayout.size(), 2);
    ASSERT_EQ(copy->formScripts().size(), 1);
    const auto copyScript = copy->formScripts().first();
    EXPECT_EQ(copyScript->name(), QStringLiteral("Hello"));
    ASSERT_EQ(copy->formSearches().size(), 1);
    const auto copyFolder = copy->formSearches().first();
    EXPECT_EQ(copyFolder->name(), QStringLiteral("Folder"));
    ASSERT_EQ(copyFolder->formSearches().size(), 1);
    const auto copyChild = copyFolder->formSearches().first();
    EXPECT_EQ(copyChild->name(), QStringLiteral("Child"));

    struct Case
    {
        const char* what;
        docstore::ModelPtr object;
        const char* key;
        docstore::ModelPtr expected;
    };
    // Two kinds of reference are checked. Those to parts of the form must move to the matching
    // copied part, while those to things outside it, namely authorName, authors, picks and
    // category, must keep their target. A null expectation stands for a reference that must be
    // absent in the copy.
    const Case cases[] = {
        {"form's sort field", copy, "sortField1", copyTitle},
        {"form's group field", copy, "groupField", copyPrice},
        {"form's calculation field", copy, "calcField", copyPrice},
        {"field's form", copyTitle, "form", copy},
        {"join field", copyLink, "joinFromField", copyTitle},
        {"join's far side stays", copyLink, "joinToField", authorName},
        {"link stays", copyLink, "linkToForm", authors},
        {"pick list is shared", copyTitle, "pickList", picks},
        {"sub-field's table", copyQty, "tableField", copyItems},
        {"table's sort field", copyItems, "sortField1", copyQty},
        {"layout's form", copyLayout, "form", copy},
        {"field item", copyItemsOnLayout[0], "field", copyTitle},
        {"button item's field stays absent", copyItemsOnLayout[1], "field", nullptr},
        {"button", copyItemsOnLayout[1], "buttonScript", copyScript},
        {"script's form", copyScript, "form", copy},
        {"folder's form", copyFolder, "form", copy},
        {"child's form", copyChild, "form", copy},
        {"child's parent", copyChild, "parentSearch", copyFolder},
        {"child's sort field", copyChild, "sortField1", copyPrice},
        {"category", copy, "formCategory", category},
    };
    for (const Case& c : cases)
        EXPECT_EQ(target(c.object, c.key),
                  c.expected ? c.expected->documentID() : QStringLiteral("(none)"))
            << c.what;

    // Only the ID used as a field reference is replaced. The price appears twice in the formula,
    // and the one inside the quotes is plain text, so it keeps the source's ID.
    EXPECT_EQ(
        copyTotal->formula(),
        QStringLiteral("[%1]*2 & \"[%2]\"").arg(copyPrice->documentID(), price->documentID()));
    EXPECT_EQ(copyCost->formula(), QStringLiteral("[%1]*3").arg(copyQty->documentID()));

    // Excluded keys keep a new form's defaults; the icon attachment is there, empty.
    const QVariantMap copyStored = stored(copy->documentID());
    EXPECT_TRUE(copy->shouldSync());
    for (const char* key : {"showOnWatch", "arrangeByDateField", "sortOrder", "version"})
        EXPECT_FALSE(copyStored.contains(QString::fromLatin1(key))) << key;
    EXPECT_EQ(copy->listViewFieldsCount(), 3);
    EXPECT_EQ(copy->recordCount(), 0);
    EXPECT_TRUE(copy->hasAttachment(QStringLiteral("icon")));
    EXPECT_TRUE(copy->attachmentContent(QStringLiteral("icon")).isEmpty());

    // The source is as it was, its child search still its own; the copy follows it in the
    // category.
    EXPECT_EQ(stored(books->documentID()), sourceBefore);
    EXPECT_EQ(target(child, "form"), books->documentID());
    EXPECT_EQ(target(child, "sortField1"), price->documentID());
    EXPECT_EQ(target(items, "sortField1"), qty->documentID());
    const auto& forms = category->forms();
    // A copy missing from the list would give -1, while the right side is at least 0, so this also
    // proves that the copy was added.
    EXPECT_EQ(forms.indexOf(copy), forms.indexOf(books) + 1);
}

// Counts of stored documents by type are compared twice: right after the failure, and again after
// a save of everything pending, which would write any copied object still waiting to be saved.
TEST_F(FormDuplicationTest, AFailedSaveLeavesNothingStoredOrPending)
{
    const QMap<QString, int> before = storedTypes(db);
    failWritesOfNewDocuments();
    QVError error;
    EXPECT_FALSE(books->duplicateForm(&error));
    EXPECT_TRUE(error.isSet());
    ASSERT_TRUE(db->sql().exec("DROP TRIGGER temp.injected"));

    EXPECT_EQ(storedTypes(db), before);
    EXPECT_FALSE(category->forms().contains(nullptr));
    EXPECT_EQ(category->forms().size(), 1);
    // Nothing of the copy is left to be written by the next save.
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db, &error));
    EXPECT_EQ(storedTypes(db), before);

    // Once the fault is gone the same form duplicates.
    EXPECT_TRUE(books->duplicateForm(&error)) << error.description().toStdString();
}

// The form still names its category but the emptied list no longer holds it, so no copy is made.
// With the reference cleared there is no list to look in; the duplication works and the copy has
// no category either.
TEST_F(FormDuplicationTest, AFormMissingFromItsCategorysListIsNotDuplicated)
{
    category->setForms(QVCategory::FormList());
    EXPECT_FALSE(books->duplicateForm());
    books->setFormCategory(nullptr);
    const auto copy = books->duplicateForm();
    ASSERT_TRUE(copy);
    EXPECT_FALSE(copy->formCategory());
}

} // namespace

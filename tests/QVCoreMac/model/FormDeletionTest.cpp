/*
 * Checks what deleting a form does to the store, to another form linked with it and to the
 * category lists that show both. The fixture stores a small design for each test and then drops
 * the cached lists of the form to be deleted, so its parts have to be found in the database. One
 * test deletes and looks for leftovers, one deletes a bare form, and one injects a database fault
 * at step after step and expects no change. The last removes only the values of chosen fields from
 * the records.
 */
#include "ModelFixture.h"

#include "model/QVCategory.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVFormLayout.h"
#include "model/QVLayoutItem.h"
#include "model/QVLinkRecord.h"
#include "model/QVScript.h"
#include "model/QVSearch.h"

#include "docstore/View.h"

namespace {

// Form "Doomed" with records, a table field with a sub-field and a sub-record, a link field to
// form "Other" and a link from "Other"'s own link field, a saved search, a layout with an item
// and a script; "Other" has a record of its own. Both forms are in one stored category.
class FormDeletionTest : public ModelFixture
{
protected:
    void SetUp() override
    {
        ModelFixture::SetUp();
        category = newModel<QVCategory>();
        doomed = newModel<QVForm>();
        doomed->setName(QStringLiteral("Doomed"));
        doomed->setFormCategory(category);
        other = newModel<QVForm>();
        other->setName(QStringLiteral("Other"));
        other->setFormCategory(category);

        title = addField(doomed, QStringLiteral("text"), QStringLiteral("Title"));
        title->setSortOrder(1);
        table = addField(doomed, QStringLiteral("table"), QStringLiteral("Parts"));
        table->setSortOrder(2);
        subField = newModel<QVField>();
        subField->setName(QStringLiteral("Part"));
        subField->setToOne(QStringLiteral("tableField"), table);
        subField->setSortOrder(1);
        // The sub-field is tied to its table from both sides, by its own tableField reference and
        // by its place in the table's list. It stays out of the form's own fields, which is why
        // three and not four are counted after the save.
        table->insertObjectInTableFieldsAtIndex(subField, 0);
        table->setToOne(QStringLiteral("sortField1"), subField);
        toOther = addField(doomed, QStringLiteral("form"), QStringLiteral("Others"));
        toOther->setSortOrder(3);
        toOther->setToOne(QStringLiteral("linkToForm"), other);
        toOther->setLinkToFormType(QStringLiteral("toMany"));
        doomed->setToOne(QStringLiteral("sortField1"), title);

        toDoomed = addField(other, QStringLiteral("form"), QStringLiteral("Doomed ones"));
        toDoomed->setSortOrder(1);
        // This reference sits in a field of Other, which survives the deletion, so it has to be
        // cleared and stored again rather than removed with its owner.
        toDoomed->setToOne(QStringLiteral("linkToForm"), doomed);
        toDoomed->setLinkToFormType(QStringLiteral("manyToMany"));

        first = newRecord(doomed);
        first->setValue(QStringLiteral("one"), title);
        second = newRecord(doomed);
        second->setValue(QStringLiteral("two"), title);
        subRecord = newModel<QVFormEntry>();
        subRecord->setType(table->documentID());
        subRecord->setForm(doomed);
        subRecord->setTableField(table);
        subRecord->setParentRecord(first);
        subRecord->setValue(QStringLiteral("bolt"), subField);
        otherRecord = newRecord(other);

        // One link starts at a record of Doomed and the other ends at one, each through the link
        // field of the form it starts from. Both must go with the deletion, linkIn too although it
        // was made from Other, since its target record disappears.
        linkOut = QVLinkRecord::create(*factory, doomed, toOther, first, otherRecord);
        linkIn = QVLinkRecord::create(*factory, other, toDoomed, otherRecord, second);
        ASSERT_TRUE(linkOut && linkIn);

        search = newModel<QVSearch>();
        search->setName(QStringLiteral("Recent"));
        doomed->addNewSearch(search);
        layout = newModel<QVFormLayout>();
        layout->setForm(doomed);
        item = newModel<QVLayoutItem>();
        ASSERT_TRUE(layout->insertObject(item, 0));
        item->setLayout(layout);
        item->setField(title);
        script = doomed->addNewScriptWithTitle(QStringLiteral("Hello"), QStringLiteral("1"));
        ASSERT_TRUE(script);

        QVError error;
        ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db, &error))
            << error.description().toStdString();
        // Everything is found from the store, as after opening the document.
        doomed->clearFields();
        // Passing std::nullopt marks a list as not loaded, which differs from an empty list: the
        // sizes checked next come from a fresh read of the store.
        doomed->setFormSearches(std::nullopt);
        doomed->setLayouts(std::nullopt);
        doomed->setFormScripts(std::nullopt);
        ASSERT_EQ(doomed->fields().size(), 3);
        ASSERT_EQ(doomed->layouts().size(), 1);
        ASSERT_EQ(doomed->formSearches().size(), 1);
        ASSERT_EQ(doomed->formScripts().size(), 1);
        ASSERT_EQ(category->forms().size(), 2);
        ASSERT_TRUE(categoryLists(doomed));
    }

    QStringList doomedIDs() const
    {
        QStringList ids;
        for (const docstore::ModelPtr& model :
             std::initializer_list<docstore::ModelPtr>{doomed, title, table, subField, toOther,
                                                       first, second, subRecord, linkOut, linkIn,
                                                       search, layout, item, script})
            ids.append(model->documentID());
        return ids;
    }

    // Keeps the order of its input, so a result equal to the input means all are stored and an
    // empty result means none is.
    QStringList storedOf(const QStringList& ids)
    {
        QStringList found;
        for (const QString& id : ids)
            if (db->existingDocument(id))
                found.append(id);
        return found;
    }

    // True only when both lists hold the form. A false result may mean that just one has lost it,
    // so the first test checks the two lists separately.
    bool categoryLists(const QVFormPtr& form)
    {
        return category->forms().contains(form) && category->formsWithEntries().contains(form);
    }

    QVCategoryPtr category;
    QVFormPtr doomed, other;
    QVFieldPtr title, table, subField, toOther, toDoomed;
    QVFormEntryPtr first, second, subRecord, otherRecord;
    QVLinkRecordPtr linkOut, linkIn;
    QVSearchPtr search;
    QVFormLayoutPtr layout;
    std::shared_ptr<QVLayoutItem> item;
    std::shared_ptr<QVScript> script;
};

} // namespace

TEST_F(FormDeletionTest, NothingOfTheFormStaysStoredAndLinksToItAreCleared)
{
    ASSERT_TRUE(doomed->recordsQuery()->run());
    ASSERT_TRUE(db->existingView(doomed->recordsViewName()));
    // An order the form was listed in before is kept beside the one in use.
    const auto sortedBy = doomed->sortField1();
    // Switching the sort field gives the query a second view. The fixture sorts by title, so the
    // reference becomes null here, the earlier view counts as kept, and both views must be gone
    // afterwards.
    doomed->setToOne(QStringLiteral("sortField1"), sortedBy == title ? nullptr : title);
    ASSERT_TRUE(doomed->recordsQuery()->run());
    const QStringList kept = doomed->keptRecordsViewNames();
    ASSERT_EQ(kept.size(), 1);
    QVError error;
    ASSERT_TRUE(doomed->deleteFromDatabase(&error)) << error.description().toStdString();

    EXPECT_EQ(storedOf(doomedIDs()), QStringList());
    EXPECT_FALSE(db->existingView(doomed->recordsViewName()));
    EXPECT_FALSE(db->existingView(kept.first()));
    // The other form keeps its record and field, which no longer names the deleted form.
    EXPECT_EQ(storedOf({other->documentID(), otherRecord->documentID(), toDoomed->documentID()})
                  .size(),
              3);
    // Reads the stored properties, not the model, to show that the cleared link has reached the
    // database. The needsSave check adds that no change is left pending for a later save.
    EXPECT_FALSE(stored(toDoomed->documentID()).contains(QStringLiteral("linkToForm")));
    EXPECT_FALSE(toDoomed->needsSave());
    // The sidebar lists lose the form only now, and the form is left with empty lists.
    EXPECT_FALSE(category->forms().contains(doomed));
    EXPECT_FALSE(category->formsWithEntries().contains(doomed));
    EXPECT_TRUE(category->forms().contains(other));
    EXPECT_TRUE(doomed->fields().isEmpty());
    EXPECT_TRUE(doomed->formSearches().isEmpty());
    EXPECT_TRUE(doomed->layouts().isEmpty());
}

// Covers the form with no category reference, which the uncategorized category lists once it is
// saved. That listing is asserted before the deletion, so its absence afterwards proves a removal
// and not a form that was never listed.
TEST_F(FormDeletionTest, AFormWithoutAnythingAndWithoutCategoryLeavesUncategorized)
{
    auto lone = newModel<QVForm>();
    ASSERT_TRUE(lone->save());
    const auto uncategorized = QVCategory::uncategorizedCategory(factory);
    ASSERT_TRUE(uncategorized->forms().contains(lone));
    QVError error;
    ASSERT_TRUE(lone->deleteFromDatabase(&error)) << error.description().toStdString();
    EXPECT_FALSE(db->existingDocument(lone->documentID()));
    EXPECT_FALSE(uncategorized->forms().contains(lone));
}

// A fault at any step leaves every document of both forms as it was, the sidebar lists too,
// and hands back the error; the deletion then succeeds once the fault is gone.
TEST_F(FormDeletionTest, AnyFailureRollsEverythingBack)
{
    struct Case
    {
        const char* what;
        QString trigger;
    };
    // Matches the insertion of a new revision for one document. The deletion writes such a
    // revision for the documents named in the cases, so blocking one stops it at that point, when
    // others may already be written.
    const auto failWritesOf = [](const QString& id) {
        return QStringLiteral("BEFORE INSERT ON main.revs WHEN NEW.doc_id = (SELECT doc_id FROM "
                              "docs WHERE docid = '%1')")
            .arg(id);
    };
    // Eleven cases fail on a revision of one document. The last one fails on a row update in the
    // views table instead, so the error arises from a query and not from writing a document.
    const QList<Case> cases{
        {"record", failWritesOf(second->documentID())},
        {"sub-record", failWritesOf(subRecord->documentID())},
        {"link record of a record", failWritesOf(linkOut->documentID())},
        {"field", failWritesOf(toOther->documentID())},
        {"sub-field", failWritesOf(subField->documentID())},
        {"search", failWritesOf(search->documentID())},
        {"layout", failWritesOf(layout->documentID())},
        {"script", failWritesOf(script->documentID())},
        {"link field of another form", failWritesOf(toDoomed->documentID())},
        {"link record into the form", failWritesOf(linkIn->documentID())},
        {"form", failWritesOf(doomed->documentID())},
        {"query of the linking fields",
         QStringLiteral("BEFORE UPDATE ON main.views WHEN NEW.name = 'fields'")},
    };
    const QStringList everything = doomedIDs() + QStringList{other->documentID(),
                                                             otherRecord->documentID(),
                                                             toDoomed->documentID()};
    const QVariantMap linkField = stored(toDoomed->documentID());
    // All twelve cases run on the same fixture, so a rollback that left anything behind would also
    // spoil the cases after it.
    for (const Case& c : cases) {
        // RAISE(ABORT) undoes only the statement that fired the trigger and leaves the surrounding
        // transaction open, so undoing the earlier writes is up to the deletion. The trigger is
        // temporary, thus seen only by this connection and not stored in the database file.
        const QString sql =
            QStringLiteral("CREATE TEMP TRIGGER injected %1 BEGIN SELECT RAISE(ABORT, "
                           "'injected fault'); END")
                .arg(c.trigger);
        ASSERT_TRUE(db->sql().exec(sql.toUtf8().constData())) << c.what;
        QVError error;
        EXPECT_FALSE(doomed->deleteFromDatabase(&error)) << c.what;
        EXPECT_TRUE(error.isSet()) << c.what;
        // Dropped before the checks, because the next case creates a trigger of the same name and
        // that would fail while this one exists.
        ASSERT_TRUE(db->sql().exec("DROP TRIGGER temp.injected"));

        EXPECT_EQ(storedOf(everything), everything) << c.what;
        EXPECT_EQ(stored(toDoomed->documentID()), linkField) << c.what;
        EXPECT_TRUE(categoryLists(doomed)) << c.what;
        EXPECT_EQ(doomed->sortField1(), title) << c.what;
        EXPECT_EQ(table->toOne(QStringLiteral("sortField1")), subField) << c.what;
        EXPECT_EQ(doomed->fields().size(), 3) << c.what;
        EXPECT_EQ(doomed->formSearches().size(), 1) << c.what;
        EXPECT_EQ(doomed->layouts().size(), 1) << c.what;
    }
    QVError error;
    ASSERT_TRUE(doomed->deleteFromDatabase(&error)) << error.description().toStdString();
    EXPECT_EQ(storedOf(doomedIDs()), QStringList());
    EXPECT_FALSE(categoryLists(doomed));
}

// Values are kept in a record's map under the field's document ID, and styled text beside it under
// the same ID with -attr appended. The note has both keys, so removing it must take two entries
// and leave only the title.
TEST_F(FormDeletionTest, DeletingFieldValuesTakesTheStyledCopyAndSkipsDates)
{
    auto note = addField(doomed, QStringLiteral("note"));
    auto created = addField(doomed, QStringLiteral("date_created"));
    QVariantMap values = first->values();
    values.insert(note->documentID(), QStringLiteral("plain"));
    values.insert(note->documentID() + QStringLiteral("-attr"), QStringLiteral("archive"));
    first->setValues(values);
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    // Taken after the save, so that an unchanged ID proves the dates-only call wrote no new
    // revision.
    const QString firstRevision = db->document(first->documentID())->currentRevisionID();

    QVError error;
    // Only dates: nothing to remove, nothing written.
    ASSERT_TRUE(doomed->deleteFieldValuesForFields({created}, &error));
    EXPECT_EQ(db->document(first->documentID())->currentRevisionID(), firstRevision);

    ASSERT_TRUE(doomed->deleteFieldValuesForFields({note, created}, &error));
    const QVariantMap after = stored(first->documentID()).value(QStringLiteral("values")).toMap();
    EXPECT_EQ(after.keys(), QStringList{title->documentID()});

    // A failed write is reported; the other records are still written.
    ASSERT_TRUE(db->sql().exec(
        QStringLiteral("CREATE TEMP TRIGGER injected BEFORE INSERT ON main.revs WHEN "
                       "NEW.doc_id = (SELECT doc_id FROM docs WHERE docid = '%1') BEGIN SELECT "
                       "RAISE(ABORT, 'injected fault'); END")
            .arg(first->documentID())
            .toUtf8()
            .constData()));
    // Unlike deleting a form, this is not all or nothing. With writes of the first record blocked,
    // the call returns false and that record keeps its stored title value, yet the value in the
    // second record is gone.
    EXPECT_FALSE(doomed->deleteFieldValuesForFields({title}, &error));
    EXPECT_TRUE(error.isSet());
    ASSERT_TRUE(db->sql().exec("DROP TRIGGER temp.injected"));
    EXPECT_TRUE(stored(first->documentID())
                    .value(QStringLiteral("values"))
                    .toMap()
                    .contains(title->documentID()));
    EXPECT_FALSE(stored(second->documentID())
                     .value(QStringLiteral("values"))
                     .toMap()
                     .contains(title->documentID()));
}

/*
 * Runs the form designer's field list through adding, duplicating, deleting, moving and dropping
 * fields, and checks what the user sees against what the database holds. A test makes its fields
 * with field(), opens a tab with fieldsTab() or subFieldsTab(), selects rows, calls one action and
 * then compares rows, selection and labels with storedOrder() and the raw documents. Deletions ask
 * first, so an answer has to be queued in alerts before deleteField() is called; SheetPresenter
 * instead holds the question until the test answers it. The fieldUpdates count shows how often an
 * action announces a change, which is once per action and not once per field.
 */
#include "FormDesignerFixture.h"

#include "model/QVLinkRecord.h"

#include "docstore/Database.h"
#include "docstore/Document.h"
#include "foundation/QVError.h"

#include <QtCore/QMimeData>
#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>

using FieldEditingTest = FormDesignerFixture;

TEST_F(FieldEditingTest, NewFieldGoesAfterTheFirstSelectedRowAndBecomesTheFirstSortField)
{
    for (const char* name : {"A", "B", "C", "D", "E", "F"})
        field(name);
    // The first sort field has to be empty here, because only an empty one is filled by a new
    // field. The second newField() further down finds it filled and leaves it.
    form->setToOne(QStringLiteral("sortField1"), nullptr);
    ASSERT_TRUE(form->save());
    auto* tab = fieldsTab();
    // Rows 2 and 5 are C and F. The new field goes after the upper one, at row 3, and pushes D, E
    // and F to rows 4 to 6.
    tab->selectRows({2, 5});
    tab->newField();
    EXPECT_EQ(storedOrder(), (QStringList{"A", "B", "C", "New Field", "D", "E", "F"}));
    const auto added = tab->fields()[3];
    EXPECT_EQ(tab->selectedRows(), (QList<int>{3}));
    EXPECT_EQ(added->fieldType(), QStringLiteral("text"));
    EXPECT_EQ(added->viewSettingsInfo().value("columns").toMap(),
              (QVariantMap{{"sort", qint64(3)}, {"show", true}}));
    // The whole list is renumbered, not just the new row, so each sortOrder equals its row and no
    // gaps or duplicates are left.
    for (int i = 0; i < tab->fields().size(); ++i)
        EXPECT_EQ(tab->fields()[i]->sortOrder(), double(i));
    EXPECT_EQ(form->sortField1(), added);
    // D, E and F changed their numbers too, yet listeners hear of the insertion once.
    EXPECT_EQ(fieldUpdates, 1);
    EXPECT_EQ(tab->fieldsCountLabel(), QStringLiteral("7 Fields"));

    // With nothing selected a field is appended, and the first sort field stays.
    tab->selectRows({});
    tab->newField();
    EXPECT_EQ(storedOrder().last(), QStringLiteral("New Field"));
    EXPECT_EQ(form->sortField1(), added);
}

TEST_F(FieldEditingTest, AddingUnderAFilterClearsIt)
{
    field("Price");
    field("Notes");
    auto* tab = fieldsTab();
    // "not" matches Notes whatever the case, but not "New Field". If the filter stayed, the new
    // row would be hidden and could not be selected.
    tab->searchField()->setText(QStringLiteral("not"));
    tab->newField();
    EXPECT_TRUE(tab->searchField()->text().isEmpty());
    EXPECT_EQ(names(tab->fieldsArrayController()->arrangedObjects()), (QStringList{"Price", "Notes", "New Field"}));
    EXPECT_EQ(tab->selectedField()->name(), QStringLiteral("New Field"));
}

TEST_F(FieldEditingTest, ANewSubFieldNeverBecomesTheFormsSortField)
{
    auto table = field("Parts", "table");
    form->setToOne(QStringLiteral("sortField1"), nullptr);
    ASSERT_TRUE(form->save());
    // This tab edits the table field's own list, so newField() adds to tableFields() and leaves
    // the form's list alone.
    auto* nested = subFieldsTab(table);
    nested->newField();
    ASSERT_EQ(table->tableFields().size(), 1);
    // Both sides of the relation are needed: the table lists the sub-field, and the sub-field
    // points back to its table.
    EXPECT_EQ(table->tableFields().first()->tableField(), table);
    EXPECT_EQ(form->sortField1(), nullptr);
    EXPECT_EQ(storedOrder(), (QStringList{"Parts"})) << "a sub-field is not one of the form's fields";
}

TEST_F(FieldEditingTest, DuplicatesFollowTheFirstSelectedRowInOrder)
{
    field("A");
    field("B");
    field("C");
    auto* tab = fieldsTab();
    // Rows 0 and 2 are A and C. The copies stay together after A, at rows 1 and 2, so "C 1" lands
    // before B and not beside C.
    tab->selectRows({0, 2});
    tab->duplicateFieldAction();
    EXPECT_EQ(storedOrder(), (QStringList{"A", "A 1", "C 1", "B", "C"}));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(form->fields()[i]->sortOrder(), double(i));
    // The selection moves to the copies, so a following action works on them and not on their
    // originals.
    EXPECT_EQ(tab->selectedRows(), (QList<int>{1, 2}));
    EXPECT_EQ(fieldUpdates, 1);
}

TEST_F(FieldEditingTest, DeletingAsksRemovesTheFieldsAndTheirValues)
{
    auto price = field("Price");
    auto notes = field("Notes");
    auto size = field("Size");
    // Values are keyed by the field's document ID and not by its name, so deleting a field means
    // removing its ID from each record's map.
    auto apple = record({{price->documentID(), 3}, {notes->documentID(), "crisp"}, {size->documentID(), "L"}});
    auto* tab = fieldsTab();

    tab->selectRows({1});
    alerts->enqueue(kAlertFirstButtonReturn + 1); // Cancel
    tab->deleteField();
    // One selected row puts the field's name in the question; several rows, as below, give a
    // general title.
    EXPECT_EQ(alerts->messages().last(), QStringLiteral("Delete Field: Notes"));
    EXPECT_EQ(storedOrder(), (QStringList{"Price", "Notes", "Size"}));

    tab->selectRows({0, 1});
    alerts->enqueue(kAlertFirstButtonReturn);
    tab->deleteField();
    EXPECT_EQ(alerts->messages().last(), QStringLiteral("Delete Selected Fields"));
    EXPECT_EQ(storedOrder(), (QStringList{"Size"}));
    EXPECT_TRUE(price->isDocumentDeleted());
    // Read from the database document and not from the apple model, so the check sees what was
    // written. Of the three values only the one for Size may remain.
    const QVariantMap values =
        document->couchDatabase()->document(apple->documentID())->properties().value("values").toMap();
    EXPECT_EQ(values.keys(), (QStringList{size->documentID()}));
    EXPECT_EQ(tab->fieldsCountLabel(), QStringLiteral("1 Field"));
    // The cancelled attempt announces nothing, and deleting two fields together announces once.
    EXPECT_EQ(fieldUpdates, 1);
}

TEST_F(FieldEditingTest, AFailedDeletionRollsEverythingBackAndNamesTheField)
{
    auto price = field("Price");
    auto notes = field("Notes");
    // With Price as the sort field, the rollback has a reference from the form to restore as well
    // as a document.
    form->setToOne(QStringLiteral("sortField1"), price);
    ASSERT_TRUE(form->save());
    // The first deletion works, the second fails: neither may stay done.
    FieldPropertiesTabViewController::setFieldDeleterForTesting([](const std::shared_ptr<QVField>& f, QVError* error) {
        // Everything but Notes goes to the real deleter, so Price is truly deleted before the
        // failure and the test can see it come back.
        if (f->name() == u"Notes")
            return QVError::set(error, QStringLiteral("test"), 500, QStringLiteral("disk full"));
        return FieldPropertiesTabViewController::deleteFieldAndDependents(f, error);
    });
    auto* tab = fieldsTab();
    tab->selectRows({0, 1});
    alerts->enqueue(kAlertFirstButtonReturn);
    tab->deleteField();
    // The first request is the confirmation, the second reports the failure.
    ASSERT_EQ(alerts->requests().size(), 2);
    EXPECT_TRUE(alerts->messages().last().contains(QStringLiteral("Notes")));
    EXPECT_TRUE(alerts->requests().last().informativeText.contains(QStringLiteral("disk full")));
    // The model in memory and the stored document must both be back; restoring only one would
    // leave the list and the database in disagreement.
    EXPECT_FALSE(price->isDocumentDeleted());
    EXPECT_TRUE(document->couchDatabase()->document(price->documentID())->exists());
    EXPECT_EQ(form->sortField1(), price);
    EXPECT_EQ(names(tab->fields()), (QStringList{"Price", "Notes"}));
    EXPECT_EQ(storedOrder(), (QStringList{"Price", "Notes"}));
    EXPECT_EQ(fieldUpdates, 0);
}

TEST_F(FieldEditingTest, DeletingATableFieldTakesItsSubFieldsAndSubRecords)
{
    auto table = field("Parts", "table");
    auto part = make<QVField>();
    part->setFieldType(QStringLiteral("text"));
    part->setName(QStringLiteral("Part"));
    part->setToOne(QStringLiteral("tableField"), table);
    // setToOne() gives the sub-field its table; this call enters it in the table's ordered list.
    // The test sets up both sides itself.
    table->insertObjectInTableFieldsAtIndex(part, 0);
    auto parent = record({});
    auto row = make<QVFormEntry>();
    row->setForm(form);
    // A sub-record carries the table field's document ID as its type, where an ordinary record
    // carries that of its form (see the grower record in the next test).
    row->setType(table->documentID());
    row->setTableField(table);
    row->setParentRecord(parent);
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(document->couchDatabase()));
    // The IDs are taken before the deletion, because the checks afterwards look the documents up
    // by ID.
    const QString partID = part->documentID();
    const QString rowID = row->documentID();

    auto* tab = fieldsTab();
    tab->selectRows({0});
    alerts->enqueue(kAlertFirstButtonReturn);
    tab->deleteField();
    const auto db = document->couchDatabase();
    EXPECT_FALSE(db->document(table->documentID())->exists());
    EXPECT_FALSE(db->document(partID)->exists());
    EXPECT_FALSE(db->document(rowID)->exists());
    // Only the row inside the table goes; the record that held it stays.
    EXPECT_TRUE(db->document(parent->documentID())->exists());
}

TEST_F(FieldEditingTest, DeletingALinkFieldTakesItsLinks)
{
    auto growers = make<QVForm>();
    growers->setName(QStringLiteral("Growers"));
    ASSERT_TRUE(growers->save());
    auto link = field("Grower", "form");
    link->setToOne(QStringLiteral("linkToForm"), growers);
    auto apple = record({});
    auto grower = make<QVFormEntry>();
    grower->setType(growers->documentID());
    grower->setForm(growers);
    QVError error;
    auto linked = QVLinkRecord::create(*document->modelFactory(), form, link, apple, grower, &error);
    ASSERT_TRUE(linked) << error.description().toStdString();
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(document->couchDatabase()));
    const QString linkID = linked->documentID();
    // Proves that the link was really stored, so that its absence after the deletion means
    // something.
    ASSERT_TRUE(document->couchDatabase()->document(linkID)->exists());

    auto* tab = fieldsTab();
    tab->selectRows({0});
    alerts->enqueue(kAlertFirstButtonReturn);
    tab->deleteField();
    EXPECT_FALSE(document->couchDatabase()->document(linkID)->exists());
    // The link is only a connection: the record at its far end must outlive it.
    EXPECT_TRUE(document->couchDatabase()->document(grower->documentID())->exists());
}

TEST_F(FieldEditingTest, ASubFieldListedTwiceLosesOneEntry)
{
    auto table = field("Parts", "table");
    auto part = make<QVField>();
    part->setName(QStringLiteral("Part"));
    part->setFieldType(QStringLiteral("text"));
    part->setToOne(QStringLiteral("tableField"), table);
    auto qty = make<QVField>();
    qty->setName(QStringLiteral("Qty"));
    qty->setFieldType(QStringLiteral("number"));
    qty->setToOne(QStringLiteral("tableField"), table);
    table->insertObjectInTableFieldsAtIndex(part, 0);
    table->insertObjectInTableFieldsAtIndex(qty, 1);
    // The list is now Part, Qty, Part, with the same object in rows 0 and 2.
    table->insertObjectInTableFieldsAtIndex(part, 2);
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(document->couchDatabase()));
    auto* nested = subFieldsTab(table);
    // Removing row 2 takes away one entry only. Row 0 still lists Part, so its document must stay.
    nested->selectRows({2});
    alerts->enqueue(kAlertFirstButtonReturn);
    nested->deleteField();
    EXPECT_EQ(names(table->tableFields()), (QStringList{"Part", "Qty"}));
    EXPECT_FALSE(part->isDocumentDeleted());
    // Two rows apart: exactly those go.
    nested->selectRows({0, 1});
    alerts->enqueue(kAlertFirstButtonReturn);
    nested->deleteField();
    // Each row now held the last entry of its field, so this time the documents go along with the
    // entries.
    EXPECT_TRUE(table->tableFields().isEmpty());
    EXPECT_TRUE(part->isDocumentDeleted());
    EXPECT_TRUE(qty->isDocumentDeleted());
}

TEST_F(FieldEditingTest, KeyboardMovesRenumberSaveAndAnnounce)
{
    for (const char* name : {"A", "B", "C", "D"})
        field(name);
    auto* tab = fieldsTab();
    tab->selectRows({1, 2});
    // B and C move as a block past D, giving A, D, B, C with the block in rows 2 and 3. The next
    // call finds it at the bottom and changes nothing but the announcement.
    tab->didMoveRowsDown(tab->fieldsTableView(), tab->selectedRows());
    EXPECT_EQ(tab->lastAnnouncement(), QStringLiteral("Moved down"));
    EXPECT_EQ(tab->selectedRows(), (QList<int>{2, 3})) << "moved rows stay selected";
    tab->didMoveRowsDown(tab->fieldsTableView(), tab->selectedRows());
    EXPECT_EQ(tab->lastAnnouncement(), QStringLiteral("Bottom of list"));
    tab->selectRows({0});
    tab->didMoveRowsUp(tab->fieldsTableView(), tab->selectedRows());
    EXPECT_EQ(tab->lastAnnouncement(), QStringLiteral("Top of list"));
    EXPECT_EQ(storedOrder(), (QStringList{"A", "D", "B", "C"}));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(form->fields()[i]->sortOrder(), double(i));
    EXPECT_EQ(fieldUpdates, 0) << "told on the next turn";
    drainEvents();
    // Three move calls give one update, since only the first of them changed the order.
    EXPECT_EQ(fieldUpdates, 1);
}

TEST_F(FieldEditingTest, DropsComeOnlyFromTheListItself)
{
    for (const char* name : {"A", "B", "C", "D", "E", "F", "G"})
        field(name);
    auto* tab = fieldsTab();
    QMimeData data;
    // The list has seven rows, so row 42 does not exist and must be skipped without spoiling the
    // drop of the other two.
    data.setData(FieldListModel::fieldDataType, FieldListModel::encodeRows({1, 4, 42}));
    EXPECT_FALSE(tab->acceptDrop(&data, 3, nullptr));
    // The same data is taken once the source is the list's own table view. B and E go in front of
    // old row 3, which is D: A, C, then B, E, then D, F, G.
    EXPECT_TRUE(tab->acceptDrop(&data, 3, tab->fieldsTableView()));
    EXPECT_EQ(storedOrder(), (QStringList{"A", "C", "B", "E", "D", "F", "G"}));
}

namespace {
// Answers like a sheet: later, when told to.
class SheetPresenter : public AlertPresenter
{
public:
    // Keeps the completion without running it, so the caller returns with its question still open.
    // Only one can wait: a second request replaces the first.
    void present(const AlertRequest& request, Completion completion) override
    {
        messages.append(request.messageText);
        pending = std::move(completion);
    }
    void answer(int response)
    {
        // Moved out before it runs, so a completion that presents another alert can fill pending
        // again without disturbing the one being run.
        auto completion = std::move(pending);
        completion(AlertResponse{response, false, {}});
    }
    QStringList messages;
    Completion pending;
};
} // namespace

TEST_F(FieldEditingTest, ADeletionAnsweredLaterDeletesTheFieldsAskedAbout)
{
    field("A");
    field("B");
    field("C");
    auto sheet = std::make_shared<SheetPresenter>();
    ScopedAlertPresenter scope(sheet);
    auto* tab = fieldsTab();
    tab->selectRows({1});
    tab->deleteField();
    ASSERT_TRUE(sheet->pending);
    EXPECT_EQ(storedOrder(), (QStringList{"A", "B", "C"})) << "nothing goes before the answer";
    // The list changes while the sheet shows.
    tab->moveRows({1}, 3);
    // B has left row 1 by now and another field stands there. Deletion by remembered row number
    // would take that one, so the fields must be held by identity.
    sheet->answer(kAlertFirstButtonReturn);
    EXPECT_EQ(storedOrder(), (QStringList{"A", "C"}));
}

TEST_F(FieldEditingTest, TextTypedForAFieldStaysWithItWhenAButtonShowsAnother)
{
    // The add and duplicate buttons take no keyboard focus: the box typed in keeps it while
    // the next field shows.
    struct Case
    {
        // The object name of the line edit, the key its text is stored under, and the index of the
        // button to click.
        const char* box;
        const char* key;
        int button;
    };
    const Case cases[] = {{"fieldNameTextField", "name", 0},
                          {"fieldNameTextField", "name", 2},
                          {"defaultValueTextField", "defaultValue", 0}};
    QList<std::shared_ptr<QVField>> typedFields;
    // Each case uses up one field, so text typed in an earlier round cannot make a later one pass.
    for (int i = 0; i < int(std::size(cases)); ++i)
        typedFields.append(field(QStringLiteral("Plain %1").arg(i)));
    auto* tab = fieldsTab();
    tab->view()->show();
    tab->view()->activateWindow();
    // A widget only has keyboard focus in an active window, so the window's events must run before
    // the focus checks below.
    drainEvents();
    for (const Case& c : cases) {
        const auto typedFor = typedFields.takeFirst();
        // The row is looked up in each round, because the buttons clicked earlier have added rows.
        tab->selectRows({tab->fieldsArrayController()->rowOfField(typedFor)});
        auto* box = tab->view()->findChild<QLineEdit*>(QString::fromLatin1(c.box));
        ASSERT_TRUE(box) << c.box;
        box->setFocus();
        ASSERT_TRUE(box->hasFocus());
        box->selectAll();
        QTest::keyClicks(box, QStringLiteral("Typed"));
        // click() presses the button without moving the focus, so the line edit never loses it and
        // its usual end of editing does not occur.
        tab->fieldActionSegment(c.button)->click();
        drainEvents();
        const QVariantMap stored =
            document->currentDatabase()->document(typedFor->documentID())->userProperties();
        EXPECT_EQ(stored.value(QString::fromLatin1(c.key)).toString(), QStringLiteral("Typed"))
            << c.box << " then button " << c.button;
        const auto shown = tab->selectedField();
        ASSERT_TRUE(shown);
        EXPECT_NE(shown, typedFor);
        // The box must now show the new field's name; "Typed" left standing here would be saved to
        // the wrong field.
        EXPECT_EQ(tab->fieldNameTextField()->text(), shown->name());
    }
}

/*
 * Drives the field inspector against a real document store and checks what a change of type, link
 * or sub-field does to stored values, to the form's arrangement and sort choices and to the mirror
 * field on a linked form. The type and link tests make their fields, open a tab, select a row and
 * call the tab's actions directly. Rows are positions in the field list, so the order in which
 * fields are made decides what selectRows picks. Alert answers are queued in `alerts` before the
 * action that asks, and results are then read back from the models or from the store.
 */
#include "FormDesignerFixture.h"

#include "formdesigner/inspector/TableFieldSelectorViewController.h"
#include "model/FieldType.h"
#include "utilities/QVConstants.h"
#include "formdesigner/inspector/panes/FieldTypePanes.h"
#include "model/QVPickList.h"

#include "docstore/Database.h"
#include "docstore/Document.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QListWidget>

using FieldTypeChangeTest = FormDesignerFixture;

namespace {

// fieldTypeChanged takes a position in the tab's own type list, so tests look the position up by
// name instead of relying on the list's order. A type the tab does not offer gives -1, which the
// callers pass on unchecked.
int typeIndex(FieldPropertiesTabViewController* tab, const QString& type)
{
    const auto types = tab->allFieldTypes();
    for (int i = 0; i < types.size(); ++i)
        if (types[i]->type() == type)
            return i;
    return -1;
}

} // namespace

TEST_F(FieldTypeChangeTest, ANewFieldTakesItsTypeSilentlyUntilRecordsHoldValues)
{
    auto* tab = fieldsTab();
    tab->newField();
    auto added = tab->selectedField();
    ASSERT_TRUE(added);
    tab->fieldTypeChanged(typeIndex(tab, "number"));
    EXPECT_TRUE(alerts->requests().isEmpty());
    EXPECT_EQ(added->fieldType(), QStringLiteral("number"));
    // A field fresh from newField takes the display name of its type together with the type.
    EXPECT_EQ(added->name(), QVField::fieldTypeNames().value("number"));
    EXPECT_EQ(tab->selectedFieldType(), QStringLiteral("number"));
    // The action has to save the field itself; the test never calls save on it.
    EXPECT_FALSE(added->needsSave());
    EXPECT_EQ(tab->shownTypePane()->objectName(), QStringLiteral("numberPropertiesView"));

    // Renamed and retyped while no record holds a value of it: still nothing to lose.
    tab->fieldNameTextField()->setText(QStringLiteral("Weight"));
    // QLineEdit::setText does not emit editingFinished, so the signal is sent by hand to make the
    // tab take over the new name.
    emit tab->fieldNameTextField()->editingFinished();
    ASSERT_EQ(added->name(), QStringLiteral("Weight"));
    // The steps build on each other: number to date, date to text, text to check_mark.
    for (const char* type : {"date", "text", "check_mark"}) {
        SCOPED_TRACE(type);
        tab->fieldTypeChanged(typeIndex(tab, type));
        EXPECT_TRUE(alerts->requests().isEmpty());
        EXPECT_EQ(added->fieldType(), QString::fromLatin1(type));
    }

    // Still named "New Field", but a record holds a value: that value is at stake.
    tab->newField();
    auto second = tab->selectedField();
    // Record values are keyed by the field's document ID, not by its name, so a rename leaves them
    // attached.
    record({{second->documentID(), QStringLiteral("kept")}});
    tab->fieldTypeChanged(typeIndex(tab, "rating"));
    // No answer was queued, and the field staying "text" shows that an unanswered alert counts as
    // a refusal.
    ASSERT_EQ(alerts->messages(), (QStringList{"Change Field Type?"}));
    EXPECT_EQ(second->fieldType(), QStringLiteral("text")) << "cancelled";
}

TEST_F(FieldTypeChangeTest, TheAlertDecidesAndPickListsFollowTheValueKind)
{
    auto list = make<QVPickList>();
    ASSERT_TRUE(list->save());
    auto amount = field("Amount", "number");
    amount->setToOne(QStringLiteral("pickList"), list);
    auto label = field("Label", "text");
    label->setToOne(QStringLiteral("pickList"), list);
    // field() has already saved both fields, but the pick lists were attached afterwards, so they
    // need another save.
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(document->couchDatabase()));
    // Both fields hold a value, so a change that goes through without an alert below is silent
    // because of the types involved and not because there was nothing to lose.
    auto entry = record({{amount->documentID(), 4.0}, {label->documentID(), QStringLiteral("x")}});
    auto* tab = fieldsTab();

    struct Case
    {
        // Amount was made first and is row 0; Label is row 1.
        int row;
        const char* to;
        // A code other than 0 is queued as the alert's answer and also means that exactly one
        // request is expected. The first button goes ahead with the change, the next one cancels
        // it.
        int answer; // 0: no alert expected
        const char* typeAfter;
        bool keepsPickList;
    };
    // The cases run in order on the same two fields. The second leaves Amount a rating, so the
    // cancelled change in the third has to fall back to "rating" and not to the original "number".
    const Case cases[] = {
        {0, "number", 0, "number", true},                              // its own type: nothing at all
        {0, "rating", 0, "rating", true},                              // both numbers: values and list stay, unasked
        {0, "text", kAlertFirstButtonReturn + 1, "rating", true},      // a number becomes text: asked, cancelled
        {1, "number", kAlertFirstButtonReturn, "number", false},       // text to number loses the list
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.to) + " row " + std::to_string(c.row));
        // Drops the requests of the case before, so the count below belongs to this case alone.
        alerts->clear();
        if (c.answer)
            alerts->enqueue(c.answer);
        tab->selectRows({c.row});
        const auto f = tab->selectedField();
        tab->fieldTypeChanged(typeIndex(tab, c.to));
        EXPECT_EQ(alerts->requests().size(), c.answer ? 1 : 0);
        EXPECT_EQ(f->fieldType(), QString::fromLatin1(c.typeAfter));
        EXPECT_EQ(bool(f->pickList()), c.keepsPickList);
        // The pop-up must agree with the field even after a refusal: in the third case it has to
        // show "rating" again, not the "text" that was asked for.
        EXPECT_EQ(tab->fieldTypePopupButton()->currentData().toString(), QString::fromLatin1(c.typeAfter));
    }
    // Reads the record's document from the store, since the entry object held here could still
    // show what it was made with. The 4.0 has been through number to rating and a cancelled change
    // to text.
    const auto values = document->couchDatabase()->document(entry->documentID())->properties().value("values").toMap();
    EXPECT_EQ(values.value(amount->documentID()).toDouble(), 4.0) << "a rating keeps the number";
}

TEST_F(FieldTypeChangeTest, ArrangementsAndSortsFollowTheNewType)
{
    auto first = field("First");
    auto second = field("Second");
    // First and Second are the two sort levels, so each later change of type also touches a sort
    // field.
    form->setToOne(QStringLiteral("sortField1"), first);
    form->setToOne(QStringLiteral("sortField2"), second);
    ASSERT_TRUE(form->save());
    auto* tab = fieldsTab();
    alerts->enqueue(kAlertFirstButtonReturn);
    tab->selectRows({0});
    tab->fieldTypeChanged(typeIndex(tab, "date"));
    // The first field to become a date is taken as the form's arrange-by-date field without being
    // chosen.
    EXPECT_EQ(form->arrangeByDateField(), first);
    alerts->enqueue(kAlertFirstButtonReturn);
    tab->selectRows({1});
    tab->fieldTypeChanged(typeIndex(tab, "date"));
    EXPECT_EQ(form->arrangeByDateField(), first) << "the first choice stays";

    // A photo can be neither arranged by date nor sorted by.
    alerts->enqueue(kAlertFirstButtonReturn);
    tab->selectRows({0});
    tab->fieldTypeChanged(typeIndex(tab, "photo"));
    // Second is a date field by now, yet it does not inherit the arrangement: losing the arranged
    // field leaves none.
    EXPECT_EQ(form->arrangeByDateField(), nullptr);
    EXPECT_EQ(form->arrangeByPhotoField(), first);
    // First has dropped out of the sort, so sortField1() gives Second, which was set up as level
    // two.
    EXPECT_EQ(form->sortField1(), second);
    alerts->enqueue(kAlertFirstButtonReturn);
    tab->selectRows({1});
    tab->fieldTypeChanged(typeIndex(tab, "signature"));
    EXPECT_EQ(form->toOne("sortField2"), nullptr);
    // The changes of type altered the form as well as the fields, and must have saved it too.
    EXPECT_FALSE(form->needsSave());
}

TEST_F(FieldTypeChangeTest, ASubFieldsValuesAreConvertedInTheSubRecords)
{
    auto table = field("Parts", "table");
    auto part = make<QVField>();
    part->setFieldType(QStringLiteral("text"));
    part->setName(QStringLiteral("Count"));
    // A sub-field hangs on its table through tableField and gets no form of its own. Both
    // directions are set by hand: the relation here, the table's list on the line after.
    part->setToOne(QStringLiteral("tableField"), table);
    table->insertObjectInTableFieldsAtIndex(part, 0);
    auto parent = record({});
    auto row = make<QVFormEntry>();
    row->setForm(form);
    // A sub-record's type is the table field's document ID, where a top-level record made by
    // record() has the form's. Together with tableField and parentRecord this ties the row to its
    // table and its parent.
    row->setType(table->documentID());
    row->setTableField(table);
    row->setParentRecord(parent);
    row->setValues({{part->documentID(), QStringLiteral("12")}});
    // Neither the sub-field nor the row has been saved so far, and the conversion is checked on
    // the stored row.
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(document->couchDatabase()));
    auto* nested = subFieldsTab(table);
    nested->selectRows({0});
    alerts->enqueue(kAlertFirstButtonReturn);
    // The type index comes from the nested tab's list, because that is the tab that receives it.
    nested->fieldTypeChanged(typeIndex(nested, "number"));
    EXPECT_EQ(part->fieldType(), QStringLiteral("number"));
    const auto values = document->couchDatabase()->document(row->documentID())->properties().value("values").toMap();
    EXPECT_EQ(values.value(part->documentID()).typeId(), QMetaType::Double) << "converted, not left as text";
    EXPECT_EQ(values.value(part->documentID()).toDouble(), 12.0);
}

// --- Links ---

TEST_F(FieldTypeChangeTest, TheReverseLinkMirrorsTheLink)
{
    auto growers = make<QVForm>();
    growers->setName(QStringLiteral("Growers"));
    ASSERT_TRUE(growers->save());
    // Region becomes row 0 and Link row 1, the row selected below.
    auto region = field("Region");
    auto link = field("Link", "form");
    // Built by hand because field() would put it on the fixture's own form, while the far end of
    // the join must belong to Growers.
    auto area = make<QVField>();
    area->setFieldType(QStringLiteral("text"));
    area->setName(QStringLiteral("Area"));
    area->setForm(growers);
    growers->addField(area);
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(document->couchDatabase()));
    auto* tab = fieldsTab();
    tab->setAllForms({form, growers});
    tab->selectRows({1});

    tab->selectLinkToFormAction(growers);
    EXPECT_EQ(link->linkToForm(), growers);
    // Choosing a form also renames the link field after that form.
    EXPECT_EQ(link->name(), QStringLiteral("Growers"));
    tab->selectLinkType(QStringLiteral("join"));
    tab->switchJoinFromField(region);
    tab->switchJoinToField(area);
    tab->showInverseRelationship(true);
    tab->showInverseRelationship(true);
    QList<std::shared_ptr<QVField>> reverses;
    // The reverse field is found by its type among the linked form's fields, as nothing hands it
    // to the test.
    for (const auto& f : growers->fields())
        if (f->fieldType() == u"from_form")
            reverses << f;
    ASSERT_EQ(reverses.size(), 1) << "one reverse field however often the box is ticked";
    const auto reverse = reverses.first();
    EXPECT_EQ(reverse->linkToField(), link);
    EXPECT_EQ(reverse->linkToForm(), form);
    EXPECT_EQ(reverse->name(), QStringLiteral("Fruit"));
    EXPECT_EQ(reverse->linkToFormType(), QStringLiteral("join"));
    // The ends are swapped: the link joins Region to Area, so the reverse joins Area to Region.
    EXPECT_EQ(reverse->toOne("joinFromField"), area);
    EXPECT_EQ(reverse->toOne("joinToField"), region);

    // A new join-from field clears the join-to field, on both sides at once.
    tab->switchJoinFromField(link);
    // Follows from the swap: the link's empty to-field is the reverse's from-field, and the link's
    // new from-field, here the link itself, is the reverse's to-field.
    EXPECT_EQ(link->toOne("joinToField"), nullptr);
    EXPECT_EQ(reverse->toOne("joinFromField"), nullptr);
    EXPECT_EQ(reverse->toOne("joinToField"), link);

    tab->selectLinkType(QStringLiteral("toMany"));
    // Seen from the other form the direction turns round, so toMany is mirrored as toOne, while
    // manyToMany and join keep their kind.
    EXPECT_EQ(reverse->linkToFormType(), QStringLiteral("toOne"));
    tab->selectLinkType(QStringLiteral("manyToMany"));
    EXPECT_EQ(reverse->linkToFormType(), QStringLiteral("manyToMany"));
    // Only the link is selected in the tab, but each change must save the reverse field as well.
    EXPECT_FALSE(reverse->needsSave());

    // Unticking deletes the reverse field's document. The shared pointer held here keeps the model
    // alive so that its deleted state can still be asked for.
    tab->showInverseRelationship(false);
    EXPECT_TRUE(reverse->isDocumentDeleted());
    EXPECT_EQ(FieldPropertiesTabViewController::reverseLinkField(growers, link), nullptr);
}

// The link and records-source pop-ups list the document's forms as they are now: a form made,
// renamed or deleted while the tab is open is followed, and a form deleted after the list was
// read cannot be linked to.
TEST_F(FieldTypeChangeTest, FormPopupsFollowTheDocumentsFormsAndRefuseADeletedOne)
{
    // Reads the document's form list first: the pop-ups are compared with it, and the insertion
    // index below is taken from its size.
    document->loadForms();
    auto link = field("Link", "form");
    auto table = field("Parts", "table");
    auto* tab = fieldsTab();
    tab->selectRows({0});
    // The pointer is kept while other rows are selected and used again afterwards, so the test
    // counts on the tab keeping its panes.
    auto* pane = tab->pane<LinkToFormPropertiesPane>();
    // Returns the entries in order with the leading placeholder, so one comparison covers content,
    // order and duplicates.
    const auto items = [](QComboBox* popup) {
        QStringList texts;
        for (int i = 0; i < popup->count(); ++i)
            texts << popup->itemText(i);
        return texts;
    };
    EXPECT_EQ(items(pane->linkToFormPopupButton()), (QStringList{"Choose a Form", "Fruit"}));

    // Made as the New Form command does: stored, then put in the document's list.
    auto growers = make<QVForm>();
    growers->setName(QStringLiteral("Growers"));
    ASSERT_TRUE(growers->save());
    document->insertObjectInFormsAtIndex(growers, document->forms().size());
    // No reload is asked for here or after the rename: the tab has to notice both changes by
    // itself.
    EXPECT_EQ(items(pane->linkToFormPopupButton()), (QStringList{"Choose a Form", "Fruit", "Growers"}));
    growers->setName(QStringLiteral("Farms"));
    ASSERT_TRUE(growers->save());
    EXPECT_EQ(items(pane->linkToFormPopupButton()), (QStringList{"Choose a Form", "Fruit", "Farms"}));
    tab->selectRows({1});
    auto* tablePane = tab->pane<TablePropertiesPane>();
    // Unlike the link pop-up, this one leaves out the table's own form, Fruit.
    EXPECT_EQ(items(tablePane->selectRecordsFromFormPopupButton()), (QStringList{"None", "Farms"}));

    // Deleted elsewhere (another window, sync): the lists drop it, and a choice made from a
    // list read before is refused, the link left as it was.
    tab->selectRows({0});
    // The store has lost the form, but document->forms() still holds it until it is removed
    // further down. The pop-ups therefore have to leave out deleted forms themselves.
    ASSERT_TRUE(growers->deleteFromDatabase());
    tab->reloadFormPopups();
    EXPECT_EQ(items(pane->linkToFormPopupButton()), (QStringList{"Choose a Form", "Fruit"}));
    alerts->clear();
    // Stands for a choice from an outdated list, with the deleted model still in hand. The refusal
    // must leave the name alone too, since a successful choice would have renamed the field.
    tab->selectLinkToFormAction(growers);
    EXPECT_EQ(link->linkToForm(), nullptr);
    EXPECT_EQ(link->name(), QStringLiteral("Link"));
    ASSERT_EQ(alerts->requests().size(), 1);
    EXPECT_TRUE(alerts->requests()[0].messageText.contains(QStringLiteral("Farms")));
    document->removeObjectFromFormsAtIndex(document->forms().indexOf(growers));
    tab->selectRows({1});
    EXPECT_EQ(items(tablePane->selectRecordsFromFormPopupButton()), (QStringList{"None"}));
    EXPECT_EQ(table->toOne(QStringLiteral("selectRecordsFromForm")), nullptr);
}

// --- Copying fields into a table ---

TEST_F(FieldTypeChangeTest, TheSelectorCopiesTickedFieldsToTheEndOfTheTable)
{
    auto source = make<QVForm>();
    source->setName(QStringLiteral("Catalogue"));
    ASSERT_TRUE(source->save());
    // Like field(), but for the source form and without saving; the fields are saved together
    // below.
    const auto sourceField = [&](const QString& name, const QString& type) {
        auto f = make<QVField>();
        f->setFieldType(type);
        f->setName(name);
        f->setForm(source);
        // The count is taken before the field is added, so the fields get 0, 1, 2 and so on in the
        // order they are made.
        f->setSortOrder(double(source->fields().size()));
        source->addField(f);
        return f;
    };
    auto price = sourceField("Price", "number");
    sourceField("Picture", "photo");
    sourceField("Nested", "table");
    sourceField("Heading", "section");
    sourceField("Link", "form");
    auto tax = sourceField("Tax", "calc");
    // A formula names other fields by document ID, so a copied Tax is only right if the ID in its
    // formula is exchanged for that of the copied Price.
    tax->setValueForKey("formula", QStringLiteral("[%1]|*0.2").arg(price->documentID()));
    sourceField("Note", "note");
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(document->couchDatabase()));

    auto table = field("Lines", "table");
    table->setToOne(QStringLiteral("selectRecordsFromForm"), source);
    // A sub-field already in place at position 0 shows that copies are appended and do not replace
    // or renumber it.
    auto existing = make<QVField>();
    existing->setFieldType(QStringLiteral("text"));
    existing->setName(QStringLiteral("Item"));
    existing->setToOne(QStringLiteral("tableField"), table);
    existing->setSortOrder(0);
    table->insertObjectInTableFieldsAtIndex(existing, 0);
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(document->couchDatabase()));

    TableFieldSelectorViewController selector;
    selector.setDatabaseDocument(document);
    selector.setField(table);
    // The photo, table, section and form fields are left out; number, calc and note can be copied.
    EXPECT_EQ(names(selector.copyableFields()), (QStringList{"Price", "Tax", "Note"}));
    EXPECT_EQ(selector.preferredHeight(), 201);
    selector.view();
    EXPECT_EQ(selector.popoverTitleField()->text(), QStringLiteral("Select Fields"));
    selector.selectAllFields();
    // Row 2 is Note, as the rows follow copyableFields(). Clearing its tick must reach the field
    // model's isSelectedForCopying, which the copying goes by.
    selector.fieldsTableView()->item(2)->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(selector.copyableFields()[2]->valueForKey("isSelectedForCopying").toBool());
    selector.copyFieldsToTable();
    selector.copyFieldsToTable(); // the ticks stay: a second copy of each

    const auto subFields = table->tableFields();
    EXPECT_EQ(names(subFields), (QStringList{"Item", "Price", "Tax", "Price", "Tax"}));
    for (int i = 0; i < subFields.size(); ++i) {
        EXPECT_EQ(subFields[i]->sortOrder(), double(i)) << "copies land at the end";
        EXPECT_EQ(subFields[i]->tableField(), table);
        EXPECT_FALSE(subFields[i]->needsSave());
    }
    // The second run makes new fields and does not list the first copies again.
    EXPECT_NE(subFields[1], subFields[3]);
    // Each Tax copy points at the Price copy of its own run: index 2 at 1, index 4 at 3. The
    // source's ID would lead out of the table.
    EXPECT_EQ(subFields[2]->formula(), QStringLiteral("[%1]|*0.2").arg(subFields[1]->documentID()));
    EXPECT_EQ(subFields[4]->formula(), QStringLiteral("[%1]|*0.2").arg(subFields[3]->documentID()));
    EXPECT_EQ(price->form(), source) << "the source stays as it was";

    // A new use for the same source finds the ticks as they were left.
    TableFieldSelectorViewController again;
    // The ticks are kept on the source form's fields and not in the selector, so a second selector
    // given only the table finds them again.
    again.setField(table);
    again.view();
    EXPECT_EQ(again.fieldsTableView()->item(0)->checkState(), Qt::Checked);
    EXPECT_EQ(again.fieldsTableView()->item(2)->checkState(), Qt::Unchecked);

    for (int i = 0; i < 20; ++i)
        sourceField(QStringLiteral("More %1").arg(i), "text");
    // The field is set again after the source has grown. There are now 23 copyable fields, and the
    // height is 480 against 201 for three.
    again.setField(table);
    EXPECT_EQ(again.preferredHeight(), 480);
    saveLightAndDarkScreenshots(again.view(), QStringLiteral("field-inspector-selector"));
}

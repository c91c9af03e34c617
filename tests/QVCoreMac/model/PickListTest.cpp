/*
 * Checks pick lists: their display modes, colour map, working list, values fed from a form field,
 * deletion, archives and stored bytes. A pick list has stored values and a working list built from
 * them or, when it is fed, from the distinct values records hold for a field. Some edits go
 * through to the stored values and others stay in the working list until it is reset, and much of
 * the code pins down which does which. The working list and colour map are kept between reads, so
 * the order of setting, resetting and saving matters. The last test compares the compact form of
 * the values with plain dictionaries, down to the bytes written.
 */
#include "ModelFixture.h"

#include <type_traits>
#include <utility>

#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVPickList.h"
#include "utilities/IcuSupport.h"

#include "docstore/CanonicalJSON.h"
#include "docstore/Query.h"
#include "docstore/View.h"
#include "foundation/PropertyList.h"

namespace {

// A list entry without the colour key, which the pick list treats differently from an entry whose
// colour is blank.
QVariantMap entry(const QString& value)
{
    return {{QStringLiteral("value"), value}};
}

QVariantMap entry(const QString& value, const QString& colour)
{
    return {{QStringLiteral("value"), value}, {QStringLiteral("valueColour"), colour}};
}

// Reduces a list to its texts for short comparisons. An item without a value gives an empty text
// and is not skipped, so positions and length stay those of the list.
QStringList valueTexts(const QVariantList& list)
{
    QStringList texts;
    for (const QVariant& item : list)
        texts.append(item.toMap().value(QStringLiteral("value")).toString());
    return texts;
}

class PickListTest : public ModelFixture
{
protected:
    // A stored record of `form` whose value for `field` is `value`.
    void addRecord(const QString& formID, const QString& fieldID, const QVariant& value)
    {
        // Writes the document directly, without a record model, so values of any type can be
        // stored. The form's ID serves as the document type, which ties the record to its form.
        QVError error;
        auto document = db->createDocument();
        ASSERT_TRUE(
            document->putProperties({{QStringLiteral("type"), formID},
                                     {QStringLiteral("values"), QVariantMap{{fieldID, value}}}},
                                    &error))
            << error.description().toStdString();
    }

    // The field is returned unsaved; the tests save all models together once their forms and
    // fields are set up.
    std::shared_ptr<QVField> newField(const std::shared_ptr<QVForm>& form, const QString& type)
    {
        auto field = newModel<QVField>();
        field->setFieldType(type);
        field->setForm(form);
        return field;
    }
};

} // namespace

TEST_F(PickListTest, NewPickListIsSingleSelectAndEachModeHasOneTest)
{
    auto pickList = newModel<QVPickList>();
    EXPECT_EQ(pickList->name(), QStringLiteral("New Pick List"));
    EXPECT_EQ(pickList->displayAs(), QStringLiteral("single"));
    EXPECT_EQ(pickList->type(), QStringLiteral("QVPickList"));

    struct Case
    {
        QString displayAs;
        std::array<bool, 6> tests; // single, multi, combo, popup, radio, check
    };
    // Each mode sets exactly one flag. The last two rows show that the comparison is
    // case-sensitive and that a null mode matches nothing, with no fallback to single.
    const Case cases[] = {
        {QStringLiteral("single"), {true, false, false, false, false, false}},
        {QStringLiteral("multi"), {false, true, false, false, false, false}},
        {QStringLiteral("combo"), {false, false, true, false, false, false}},
        {QStringLiteral("popup"), {false, false, false, true, false, false}},
        {QStringLiteral("radio"), {false, false, false, false, true, false}},
        {QStringLiteral("check"), {false, false, false, false, false, true}},
        {QStringLiteral("Single"), {false, false, false, false, false, false}},
        {QString(), {false, false, false, false, false, false}},
    };
    for (const Case& c : cases) {
        pickList->setDisplayAs(c.displayAs);
        const std::array<bool, 6> actual = {pickList->isSingleSelect(), pickList->isMultiSelect(),
                                            pickList->isComboBox(),     pickList->isPopupButton(),
                                            pickList->isRadioButtons(), pickList->isCheckboxes()};
        EXPECT_EQ(actual, c.tests) << c.displayAs.toStdString();
        // The flag also has to be readable by key, with the same answer as the method gives.
        EXPECT_EQ(pickList->valueForKey(QStringLiteral("isMultiSelect")).toBool(), c.tests[1]);
    }
}

TEST_F(PickListTest, ColourMapTakesEntriesWithValueAndColour)
{
    auto pickList = newModel<QVPickList>();
    // Covers each way an entry can count or not. The second Red replaces the first, and a blank
    // colour becomes "clear". The entry without a colour, the one without a value and the item
    // that is no dictionary are left out.
    pickList->setValues({entry(QStringLiteral("Red"), QStringLiteral("0xFFFF0000")),
                         entry(QStringLiteral("Blank"), QStringLiteral("  ")),
                         entry(QStringLiteral("Plain")),
                         entry(QStringLiteral("Red"), QStringLiteral("0xFF00FF00")),
                         QVariantMap{{QStringLiteral("valueColour"), QStringLiteral("0xFF0000FF")}},
                         QStringLiteral("not a dictionary")});
    const QVariantMap expected = {{QStringLiteral("Red"), QStringLiteral("0xFF00FF00")},
                                  {QStringLiteral("Blank"), QStringLiteral("clear")}};
    EXPECT_EQ(pickList->valuesColourMap(), expected);

    // Kept until dropped: a change of the values shows only after a reset or a save.
    pickList->setValues({entry(QStringLiteral("Blue"), QStringLiteral("0xFF0000FF"))});
    EXPECT_EQ(pickList->valuesColourMap(), expected);
    pickList->resetMutableValues();
    EXPECT_EQ(pickList->valuesColourMap(),
              (QVariantMap{{QStringLiteral("Blue"), QStringLiteral("0xFF0000FF")}}));
    // Here no reset is made: the save alone has to drop the kept map, or Blue would still be in
    // it.
    pickList->setValues({});
    ASSERT_TRUE(pickList->saveChangesInDatabase());
    EXPECT_TRUE(pickList->valuesColourMap().isEmpty());
}

TEST_F(PickListTest, WorkingListStoresValuesOnlyThroughTheSingleValueOperations)
{
    auto pickList = newModel<QVPickList>();
    pickList->setValues({entry(QStringLiteral("a")), entry(QStringLiteral("b"))});
    EXPECT_EQ(valueTexts(pickList->mutableValues()), (QStringList{"a", "b"}));

    // Index one past the end appends and stores; further out, or negative, changes nothing.
    pickList->insertObject(entry(QStringLiteral("c")), 2);
    // The list now has three entries, so 3 would be the last index accepted for inserting; 4 is
    // one too far. For removing, 3 is already past the end.
    pickList->insertObject(entry(QStringLiteral("x")), 4);
    pickList->insertObject(entry(QStringLiteral("x")), -1);
    pickList->removeObjectFromMutableValuesAtIndex(3);
    EXPECT_EQ(valueTexts(pickList->mutableValues()), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(valueTexts(pickList->values()), (QStringList{"a", "b", "c"}));
    // Removing a single value goes through to the stored values as well, just as inserting one
    // does.
    pickList->removeObjectFromMutableValuesAtIndex(0);
    EXPECT_EQ(valueTexts(pickList->values()), (QStringList{"b", "c"}));

    // The index-set operations touch the working list only, and refuse indexes that do not fit.
    pickList->insertMutableValues({entry(QStringLiteral("p")), entry(QStringLiteral("q"))}, {0, 3});
    pickList->insertMutableValues({entry(QStringLiteral("x"))}, {9});
    // Index 1 would fit but 7 does not, and the whole call is refused: b stays in place.
    pickList->removeMutableValuesAtIndexes({1, 7});
    EXPECT_EQ(valueTexts(pickList->mutableValues()), (QStringList{"p", "b", "c", "q"}));
    // Both indexes refer to the list before the removal, so b and c go. Removing 1 first and then
    // 2 from the shortened list would take q instead.
    pickList->removeMutableValuesAtIndexes({1, 2});
    EXPECT_EQ(valueTexts(pickList->mutableValues()), (QStringList{"p", "q"}));
    // The stored values still hold what the last single-value operation left.
    EXPECT_EQ(valueTexts(pickList->values()), (QStringList{"b", "c"}));

    // Reset rebuilds from the stored values; setMutableValues stores.
    pickList->resetMutableValues();
    EXPECT_EQ(valueTexts(pickList->mutableValues()), (QStringList{"b", "c"}));
    // Replacing the whole working list does store, unlike the index-set operations above, and the
    // save then carries it into the document.
    pickList->setMutableValues({entry(QStringLiteral("z"))});
    EXPECT_EQ(valueTexts(pickList->values()), (QStringList{"z"}));
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    EXPECT_EQ(valueTexts(stored(pickList->documentID()).value(QStringLiteral("values")).toList()),
              (QStringList{"z"}));
}

TEST_F(PickListTest, FedPickListOffersDistinctNonBlankValuesOfItsField)
{
    auto form = newModel<QVForm>();
    auto other = newModel<QVForm>();
    auto colour = newField(form, QStringLiteral("text"));
    auto size = newField(form, QStringLiteral("text"));
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    // A repeated value, a blank one and an empty one; only red, blue and Green may be offered,
    // each once.
    for (const char* value : {"red", "blue", "red", "  ", "", "Green"})
        addRecord(form->documentID(), colour->documentID(), QString::fromLatin1(value));
    // These must not show up: a number under the right field, a text under the right field but in
    // another form's record, and a text under another field of the same form.
    addRecord(form->documentID(), colour->documentID(), 42);
    addRecord(other->documentID(), colour->documentID(), QStringLiteral("other form"));
    addRecord(form->documentID(), size->documentID(), QStringLiteral("XL"));

    auto pickList = newModel<QVPickList>();
    pickList->setValues({entry(QStringLiteral("own"))});
    pickList->setValuesFetchedFromField(true);
    pickList->setSelectedForm(form);
    pickList->setField(colour);
    // The order ignores case: by character code, Green would come before blue.
    EXPECT_EQ(valueTexts(pickList->fieldValues()), (QStringList{"blue", "Green", "red"}));
    EXPECT_EQ(pickList->mutableValues(), pickList->fieldValues());

    // Another source field gives another version, so the index is rebuilt for it.
    const auto view = db->existingView(pickList->fieldValuesViewName());
    // The view is held as an object across the change of field, so its version can be compared
    // before and after.
    ASSERT_TRUE(view);
    const QString firstVersion = view->version();
    QStringList changes;
    QObject::connect(pickList.get(), &docstore::Model::propertyChanged,
                     [&changes](const QString& key) { changes.append(key); });
    // After the change of source, the fetched values are emptied so that the next read has to
    // fetch again. Listeners must hear that the working list changed, since it is built from those
    // values.
    pickList->setField(size);
    pickList->setFieldValues({});
    EXPECT_TRUE(changes.contains(QStringLiteral("mutableValues")));
    // The query is asked for before the versions are compared, so the view is set up for the new
    // field by then.
    ASSERT_TRUE(pickList->fieldValuesQuery());
    EXPECT_NE(view->version(), firstVersion);
    EXPECT_EQ(valueTexts(pickList->mutableValues()), (QStringList{"XL"}));

    // Not fed: the own values.
    pickList->setValuesFetchedFromField(false);
    pickList->resetMutableValues();
    EXPECT_EQ(valueTexts(pickList->mutableValues()), (QStringList{"own"}));
}

TEST_F(PickListTest, SelectedFormTakesOnlyFormsAndOffersGroupableFields)
{
    auto form = newModel<QVForm>();
    auto text = newField(form, QStringLiteral("text"));
    auto number = newField(form, QStringLiteral("number"));
    newField(form, QStringLiteral("photo"));
    newField(form, QStringLiteral("date"));
    // A sort order below that of the text field moves the number field to the front although it
    // was created later, so the result shows sorting and not creation order.
    number->setSortOrder(-1);
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));

    auto pickList = newModel<QVPickList>();
    // A model of another class is ignored, not stored, so the selection is still null after this
    // call.
    pickList->setSelectedForm(text); // not a form
    pickList->setSelectedForm(nullptr);
    EXPECT_FALSE(pickList->selectedForm());
    pickList->setSelectedForm(form);
    EXPECT_EQ(pickList->selectedForm(), form);
    EXPECT_EQ(pickList->form(), form);
    // The photo and date fields of the same form are not offered.
    EXPECT_EQ(pickList->formFields(), (QList<std::shared_ptr<QVField>>{number, text}));
}

TEST_F(PickListTest, DeletingClearsItsFieldsAndKeepsRecordValues)
{
    auto form = newModel<QVForm>();
    auto pickList = newModel<QVPickList>();
    QList<std::shared_ptr<QVField>> fields;
    for (int i = 0; i < 3; ++i) {
        fields.append(newField(form, QStringLiteral("text")));
        // The pick list is set by key, wrapped as a general model pointer, which is the form the
        // variant has to hold here.
        fields.last()->setValueForKey(QStringLiteral("pickList"),
                                      QVariant::fromValue(docstore::ModelPtr(pickList)));
    }
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    addRecord(form->documentID(), fields[0]->documentID(), QStringLiteral("kept"));
    // Feeding the list and reading its values creates the index view; without this, the later
    // check that deletion removes the view would prove nothing.
    pickList->setValuesFetchedFromField(true);
    pickList->setForm(form);
    pickList->setField(fields[0]);
    ASSERT_EQ(valueTexts(pickList->fieldValues()), (QStringList{"kept"}));
    // The pick list finds the three fields that point to it, and these are the ones deletion has
    // to clear.
    EXPECT_EQ(pickList->fields().size(), 3);

    QVError error;
    ASSERT_TRUE(pickList->deleteFromDatabase(&error)) << error.description().toStdString();
    EXPECT_FALSE(db->document(pickList->documentID())->exists());
    for (const auto& field : fields) {
        EXPECT_FALSE(field->pickList());
        // The fields must be cleared in the database too, not just in memory: no change may be
        // left pending, and the stored document may no longer have the key.
        EXPECT_FALSE(field->needsSave());
        EXPECT_FALSE(stored(field->documentID()).contains(QStringLiteral("pickList")));
    }
    EXPECT_FALSE(db->existingView(pickList->fieldValuesViewName()));
    // The ID of the added record is not known here, so all documents are searched for the value.
    bool recordKept = false;
    for (const auto& row : db->allDocuments()) {
        const QVariantMap values = stored(row.documentID).value(QStringLiteral("values")).toMap();
        recordKept |= values.value(fields[0]->documentID()) == QStringLiteral("kept");
    }
    EXPECT_TRUE(recordKept);
}

TEST_F(PickListTest, SaveStampsDateModified)
{
    // A clock set by hand gives the save a known time, so the stored stamp can be compared as
    // exact text.
    IcuSupport::ManualClock clock(
        QDateTime::fromString("2026-03-04T05:06:07.000Z", Qt::ISODateWithMs));
    auto pickList = newModel<QVPickList>();
    ASSERT_TRUE(pickList->saveChangesInDatabase());
    EXPECT_EQ(stored(pickList->documentID()).value(QStringLiteral("dateModified")),
              QStringLiteral("2026-03-04T05:06:07.000Z"));
    // The clock is moved on and the second save goes through the call that saves all models, which
    // has to stamp the date just as the model's own save does.
    clock.advance(60'000);
    pickList->setName(QStringLiteral("Sizes"));
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    EXPECT_EQ(pickList->dateModified(), clock.time());
}

TEST_F(PickListTest, ArchiveRoundTripAndDamagedArchives)
{
    auto source = newModel<QVPickList>();
    source->setName(QStringLiteral("Sizes"));
    source->setDisplayAs(QStringLiteral("multi"));
    source->setSortOrder(3);
    source->setValues(
        {entry(QStringLiteral("S"), QStringLiteral("0xFFFF0000")), entry(QStringLiteral("M"))});
    QVError error;
    // The archive is taken through binary property list data and back, so the copy is read from
    // what a file would hold and not from the original variants.
    const QByteArray data =
        qv::PropertyList::toData(source->toArchive(), qv::PropertyList::Format::Binary, &error);
    ASSERT_FALSE(data.isEmpty()) << error.description().toStdString();
    const QVariant archive = qv::PropertyList::fromData(data, &error);
    // The archive also carries the multi-select flag as an entry of its own, next to the display
    // mode.
    EXPECT_TRUE(archive.toMap().value(QStringLiteral("isMultiSelect")).toBool());

    auto copy = newModel<QVPickList>();
    ASSERT_TRUE(copy->readArchive(archive, &error)) << error.description().toStdString();
    EXPECT_EQ(copy->name(), QStringLiteral("Sizes"));
    EXPECT_EQ(copy->displayAs(), QStringLiteral("multi"));
    EXPECT_EQ(copy->sortOrder(), 3);
    EXPECT_EQ(copy->values(), source->values());
    // The working list of the copy has to follow the archived values without a separate reset.
    EXPECT_EQ(valueTexts(copy->mutableValues()), (QStringList{"S", "M"}));

    const QVariantMap good = archive.toMap();
    // Copies the good archive and replaces one entry, so each damaged archive has a single flaw
    // and its refusal can be traced to that.
    auto with = [&good](const char* key, const QVariant& value) {
        QVariantMap changed = good;
        changed.insert(QString::fromLatin1(key), value);
        return QVariant(changed);
    };
    // The flaws are a root that is no dictionary, an unaccepted version, entries of the wrong
    // type, and a values list with an item that is no dictionary. Numbers given as text are
    // refused, not converted.
    const QVariant damaged[] = {
        QVariant(QStringLiteral("text")),
        with("version", 2),
        with("version", QStringLiteral("1")),
        with("name", 7),
        with("displayAs", QVariantList()),
        with("values", QStringLiteral("S")),
        with("values", QVariantList{QStringLiteral("S")}),
        with("sortOrder", QStringLiteral("3")),
    };
    for (const QVariant& bad : damaged) {
        auto target = newModel<QVPickList>();
        QVError badError;
        EXPECT_FALSE(target->readArchive(bad, &badError)) << bad.toString().toStdString();
        EXPECT_TRUE(badError);
        // A refused archive changes nothing. In the cases with bad values or sort order the name
        // itself is valid, so a reader that applied entries while checking them would fail here.
        EXPECT_EQ(target->name(), QStringLiteral("New Pick List"));
        EXPECT_TRUE(target->values().isEmpty());
    }
}

TEST_F(PickListTest, ListsHandedOutStayValidAcrossResetsAndSaves)
{
    // Handed out as values: a caller or a change slot keeping one is never left holding
    // storage that a reset, a fetch or a save destroyed.
    static_assert(!std::is_reference_v<decltype(std::declval<QVPickList&>().mutableValues())>);
    static_assert(!std::is_reference_v<decltype(std::declval<QVPickList&>().valuesColourMap())>);
    auto pickList = newModel<QVPickList>();
    pickList->setValues({entry(QStringLiteral("a"), QStringLiteral("red"))});
    // Binding the returned value to a const reference extends its lifetime to the end of the test,
    // so the test keeps its own list. If the method returned a reference to a member, the same
    // line would refer to storage that later calls replace.
    const QVariantList& held = pickList->mutableValues();
    const QVariantMap& colours = pickList->valuesColourMap();
    pickList->resetMutableValues();
    pickList->setValues({entry(QStringLiteral("b"))});
    // This list is not fed, so the fetched values do not enter the working list, which ends up as
    // b.
    pickList->setFieldValues({entry(QStringLiteral("c"))});
    ASSERT_TRUE(pickList->saveChangesInDatabase());
    EXPECT_EQ(valueTexts(held), (QStringList{"a"}));
    EXPECT_EQ(colours.value(QStringLiteral("a")), QStringLiteral("red"));
    EXPECT_EQ(valueTexts(pickList->mutableValues()), (QStringList{"b"}));
}

// The working list kept compact is written without a dictionary per value: its stored bytes,
// what readers get back and whether a save has anything to write must all be those of the
// same list set as plain dictionaries.
TEST_F(PickListTest, CompactWorkingListStoresTheBytesOfItsDictionaries)
{
    const QString longText = QString(5000, QLatin1Char('w')) + QStringLiteral("ß");
    // The entries cover what a JSON writer can get wrong: text beyond ASCII, quotes and
    // backslashes, control characters, a long text, and null against empty text. Then come shapes
    // that do not fit a text with a colour: an additional key, a number, a missing value, an empty
    // dictionary and a plain string.
    const QVariantList entries = {
        entry(QStringLiteral("Élan ångström")),
        entry(QStringLiteral("emoji 😀 and \"quotes\" \\ slash")),
        entry(QString(QChar(0x01)) + QStringLiteral("\t\n\r\b\f") + QChar(0x1f)),
        entry(longText, QStringLiteral("0xFFFF0000")),
        entry(QString(), QStringLiteral("")),
        entry(QStringLiteral("")),
        entry(QStringLiteral("coloured"), QStringLiteral("0xFF00FF00")),
        QVariantMap{{QStringLiteral("value"), QStringLiteral("extra")},
                    {QStringLiteral("note"), QStringLiteral("kept")}},
        QVariantMap{{QStringLiteral("value"), qlonglong(12)}},
        QVariantMap{{QStringLiteral("valueColour"), QStringLiteral("0xFF0000FF")}},
        QVariantMap(),
        QStringLiteral("not a dictionary"),
    };
    // The compact form keeps every entry's shape: the texts (null or empty) and the whole ones.
    EXPECT_EQ(QVPickList::entriesFromValues(QVPickList::valuesFromEntries(entries)), entries);

    // Cuts the text of the "values" member out of the stored JSON as it stands. Parsing and
    // encoding it again would hide differences in escaping or key order.
    const auto storedValuesBytes = [&](const std::shared_ptr<QVPickList>& list) {
        const QByteArray body = db->document(list->documentID())->currentRevision()->row().json;
        docstore::CanonicalJSON::RawValue raw;
        docstore::CanonicalJSON::rawMembersAt(body, {}, {QByteArrayLiteral("values")}, &raw);
        EXPECT_EQ(raw.status, docstore::CanonicalJSON::RawValue::Found);
        return raw.text.toByteArray();
    };
    // Takes every prefix of the twelve entries, from the empty list to the full one. Each entry is
    // thus the last one once, and the lowest count that fails points to the entry at fault.
    for (qsizetype count = 0; count <= entries.size(); ++count) {
        const QVariantList some = entries.mid(0, count);
        auto plain = newModel<QVPickList>();
        plain->setValues(some);
        ASSERT_TRUE(plain->saveChangesInDatabase());
        auto compact = newModel<QVPickList>();
        compact->setWorkingList(QVPickList::valuesFromEntries(some));
        EXPECT_EQ(compact->values(), some) << count;
        EXPECT_EQ(compact->mutableValues(), some) << count;
        ASSERT_TRUE(compact->saveChangesInDatabase());
        EXPECT_EQ(storedValuesBytes(compact), storedValuesBytes(plain)) << count;
        // Comparing with the encoder as well keeps the test from passing when both ways of saving
        // go wrong alike.
        EXPECT_EQ(storedValuesBytes(compact), docstore::CanonicalJSON::encode(some)) << count;
        EXPECT_EQ(compact->storedProperties().value(QStringLiteral("values")), QVariant(some));
    }

    // Setting the same values again, in either form, leaves nothing to write.
    auto list = newModel<QVPickList>();
    list->setValues(entries);
    ASSERT_TRUE(list->saveChangesInDatabase());
    // The list was stored from dictionaries and is now set in compact form, so the two have to be
    // recognised as equal across forms.
    list->setWorkingList(QVPickList::valuesFromEntries(entries));
    EXPECT_FALSE(list->needsSave());
    QVPickList::Values changed = QVPickList::valuesFromEntries(entries);
    // Index 6 is the "coloured" entry. A change of colour alone, with all texts equal, has to
    // count as a change.
    changed[6].setColour(QStringLiteral("0xFF000000"));
    list->setWorkingList(changed);
    EXPECT_TRUE(list->needsSave());
    ASSERT_TRUE(list->saveChangesInDatabase());
    list->setWorkingList(changed);
    EXPECT_FALSE(list->needsSave());
    // The same values as dictionaries, compared with a list last stored in compact form: the
    // opposite direction to the check above.
    list->setMutableValues(QVPickList::entriesFromValues(changed));
    EXPECT_FALSE(list->needsSave());
    EXPECT_EQ(list->valuesColourMap().value(QStringLiteral("coloured")),
              QStringLiteral("0xFF000000"));

    // Text with no UTF-8 form fails the save, as it does written from dictionaries.
    auto broken = newModel<QVPickList>();
    // Half of a surrogate pair is valid in a QString but stands for no character, so it cannot be
    // encoded.
    QVPickList::Values lone{QVPickList::Value::withText(QString(QChar(0xd800)))};
    broken->setWorkingList(lone);
    EXPECT_FALSE(broken->saveChangesInDatabase());

    // Values appended as a paste makes them: the same bytes after the values already there,
    // whatever they are, and again at the next save.
    const QStringList texts{"pasted", "Ørsted \"q\"", QString(), "emoji 😀", longText, "tab\t"};
    // The appended values follow nothing, three ordinary entries, or all entries including those
    // that are no plain texts.
    for (const qsizetype before : {qsizetype(0), qsizetype(3), entries.size()}) {
        QVPickList::AppendedValues appended;
        for (const QString& text : texts)
            appended.append(text);
        QVariantList expected = entries.mid(0, before);
        // An appended text has to equal an entry with a value and no colour key, also when the
        // text is null.
        for (const QString& text : texts)
            expected << entry(text);
        QVPickList::Values values = QVPickList::valuesFromEntries(entries.mid(0, before));
        // The appended values go to the end of the list in one piece.
        values.append(appended.values);
        auto pasted = newModel<QVPickList>();
        pasted->setWorkingList(values);
        EXPECT_EQ(pasted->values(), expected) << before;
        ASSERT_TRUE(pasted->saveChangesInDatabase());
        EXPECT_EQ(storedValuesBytes(pasted), docstore::CanonicalJSON::encode(expected)) << before;
        // Only the name changes, but the document is written again, so the values have to come out
        // with the same bytes a second time.
        pasted->setName(QStringLiteral("Renamed"));
        ASSERT_TRUE(pasted->saveChangesInDatabase());
        EXPECT_EQ(storedValuesBytes(pasted), docstore::CanonicalJSON::encode(expected)) << before;
    }
    // Appended values that do not end the list, or text with no UTF-8 form, are written as any
    // other.
    QVPickList::AppendedValues notAtEnd;
    notAtEnd.append(QStringLiteral("first"));
    // A value made separately is put behind the appended one, so the appended part is no longer
    // the tail of the list.
    QVPickList::Values shuffled = notAtEnd.values;
    shuffled.append(QVPickList::Value::withText(QStringLiteral("last")));
    auto misplaced = newModel<QVPickList>();
    misplaced->setWorkingList(shuffled);
    ASSERT_TRUE(misplaced->saveChangesInDatabase());
    EXPECT_EQ(storedValuesBytes(misplaced),
              docstore::CanonicalJSON::encode(QVariantList{entry("first"), entry("last")}));
    QVPickList::AppendedValues loneAppended;
    // This time it is the second half of a surrogate pair that stands alone, brought in as an
    // appended value and not through withText.
    loneAppended.append(QString(QChar(0xdc00)));
    broken->setWorkingList(loneAppended.values);
    EXPECT_FALSE(broken->saveChangesInDatabase());
}

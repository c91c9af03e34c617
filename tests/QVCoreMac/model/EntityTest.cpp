/*
 * Turns forms, with their fields, searches, scripts, layouts and linked forms, into nested
 * dictionaries and reads such dictionaries into a database. The usual path is serializedEntity()
 * on a live object, sometimes an edit of the resulting map, then QVForm::formFromEntity() and a
 * save; after that the live objects, the counts of stored documents or a second dictionary are
 * compared. The writer notes the forms it has met in QVForm::visitedFormIds(), which outlives a
 * call, so the marks are cleared around a serialization unless they are themselves under test. The
 * last test does without the fixture and runs the writer on two threads, each with its own
 * database.
 */
#include "DesignFixture.h"

#include "model/QVEntityKeyMapper.h"
#include "model/QVModelClasses.h"

#include "foundation/PropertyList.h"

#include <QtCore/QRegularExpression>

#include <atomic>
#include <thread>

namespace {

// The entry that carries an object's identifier. The reader keeps it when it is well formed, as
// with "lay-elsewhere", and replaces it when it is not, as with "7".
const QString kPrimaryKey = QStringLiteral("primaryKey");

// The dictionary without what every save stamps anew and what only the reading adds.
QVariant comparable(const QVariant& value)
{
    // The recursion drops the four keys at each depth, so a dateModified inside an entry of
    // "fields" goes as well as the form's own. They are matched by name alone, whatever value they
    // hold.
    if (value.typeId() == QMetaType::QVariantMap) {
        QVariantMap map;
        const QVariantMap source = value.toMap();
        for (auto it = source.cbegin(); it != source.cend(); ++it)
            if (it.key() != u"dbID" && it.key() != u"deviceName" && it.key() != u"oldPK" &&
                it.key() != u"dateModified")
                map.insert(it.key(), comparable(it.value()));
        return map;
    }
    // Lists keep their length and order here, so entries that come back in another order still
    // count as differences unless the caller sorts them first.
    if (value.typeId() == QMetaType::QVariantList) {
        QVariantList list;
        for (const QVariant& item : value.toList())
            list.append(comparable(item));
        return list;
    }
    return value;
}

// The key paths at which two dictionaries differ, for a readable failure.
QStringList differences(const QVariant& a, const QVariant& b, const QString& path = {})
{
    if (a.typeId() == QMetaType::QVariantMap && b.typeId() == QMetaType::QVariantMap) {
        QStringList found;
        // The set joins the keys of both maps without repeats. A key that only one side has is
        // compared with an invalid QVariant and so reported, while a shared key is reported once.
        QSet<QString> keys;
        for (const QString& key : a.toMap().keys() + b.toMap().keys())
            keys.insert(key);
        for (const QString& key : keys)
            found += differences(a.toMap().value(key), b.toMap().value(key), path + u'.' + key);
        return found;
    }
    // Lists are walked in pairs only when they are equally long, which keeps at(i) in range on
    // both. Lists of different lengths fall through to the end and give one line for the whole
    // list.
    if (a.typeId() == QMetaType::QVariantList && b.typeId() == QMetaType::QVariantList &&
        a.toList().size() == b.toList().size()) {
        QStringList found;
        for (qsizetype i = 0; i < a.toList().size(); ++i)
            found += differences(a.toList().at(i), b.toList().at(i),
                                 path + QStringLiteral("[%1]").arg(i));
        return found;
    }
    // The types are compared first because QVariant's == converts between numbers: an int 1 equals
    // a double 1.0, yet a change of type on the way is a difference here.
    if (a.typeId() == b.typeId() && a == b)
        return {};
    // The path starts empty and grows by ".key" or "[index]". A sortOrder that was int 1 and came
    // back as double 1 would read ".fields[0].sortOrder int 1 / double 1".
    return {path + u' ' + QString::fromLatin1(a.typeName()) + u' ' + a.toString() +
            QStringLiteral(" / ") + QString::fromLatin1(b.typeName()) + u' ' + b.toString()};
}

// Returns the first match, or an empty map when there is none. A contains() on the result is
// therefore false for a missing entry too, so a test of absence needs another check that the entry
// was found.
QVariantMap entryWithKey(const QVariantList& entries, const QString& primaryKey)
{
    for (const QVariant& entry : entries)
        if (entry.toMap().value(kPrimaryKey) == primaryKey)
            return entry.toMap();
    return {};
}

// Adds to the design fixture a clean set of visited marks for each test, and helpers to write a
// form, open a second database and read a dictionary into a database.
class EntityTest : public DesignFixture
{
protected:
    // The marks are not members of the fixture, so those of an earlier test on this thread would
    // survive into this one and keep linked forms from being nested.
    void SetUp() override
    {
        DesignFixture::SetUp();
        QVForm::visitedFormIds().clear();
    }
    void TearDown() override
    {
        QVForm::visitedFormIds().clear();
        DesignFixture::TearDown();
    }

    // One form's dictionary, as the template writer makes it.
    static QVariantMap serialize(const std::shared_ptr<QVForm>& form)
    {
        // Clearing first makes the result independent of earlier calls; clearing again afterwards
        // keeps this call's marks from reaching a later direct call of serializedEntity().
        QVForm::visitedFormIds().clear();
        const QVariantMap entity = form->serializedEntity();
        QVForm::visitedFormIds().clear();
        return entity;
    }

    // Opens another database through the fixture's manager. A factory belongs to one database, so
    // the model classes are registered again here, before a form is read through it.
    std::shared_ptr<docstore::Database> openSecond()
    {
        QVError error;
        auto second = manager->databaseNamed(QStringLiteral("db-fedcba9876543210fedcba9876543210"),
                                             {}, &error);
        EXPECT_TRUE(second) << error.description().toStdString();
        registerModelClasses(*docstore::ModelFactory::forDatabase(second));
        return second;
    }

    // Reads the dictionary and saves at once, so that callers can count stored documents right
    // after. A failed save is recorded with EXPECT_TRUE, since ASSERT_TRUE cannot be used in a
    // function that returns a value; the caller checks the returned form itself.
    std::shared_ptr<QVForm> readAndSave(const std::shared_ptr<docstore::Database>& database,
                                        const QVariantMap& entity)
    {
        const auto form =
            QVForm::formFromEntity(docstore::ModelFactory::forDatabase(database), entity);
        QVError error;
        EXPECT_TRUE(QVBaseModel::saveAllModelsInDatabase(database, &error))
            << error.description().toStdString();
        return form;
    }

    // Forgets the form's cached lists, as reopening the document would.
    static void reload(const std::shared_ptr<QVForm>& form)
    {
        // The fields have a clearing method of their own; the other three lists take std::nullopt,
        // which differs from an empty list: empty would say that the form has none.
        form->clearFields();
        form->setFormSearches(std::nullopt);
        form->setFormScripts(std::nullopt);
        form->setLayouts(std::nullopt);
    }
};

// Writes Books, sends the dictionary through a binary property list, reads it into a second
// database and writes it again. The two dictionaries are compared as a whole, then a few values
// are checked one by one.
TEST_F(EntityTest, ARoundTripIntoASecondDatabaseWritesTheSameDictionary)
{
    auto byPrice = newModel<QVSearch>();
    byPrice->setName(QStringLiteral("By price"));
    // The sort field is a reference to an object, so it goes into the variant as a
    // docstore::ModelPtr. In the dictionary it becomes the field's identifier under
    // "sortField1Id".
    byPrice->setValueForKey(QStringLiteral("sortField1"),
                            QVariant::fromValue(docstore::ModelPtr(price)));
    books->addNewSearch(byPrice);
    books->setAttachment(QStringLiteral("icon"), QStringLiteral("image/png"), QByteArray("PNG!"));
    // The save has to come before clearFields(): once the cached list is dropped, fields() can
    // find the author's field only in the store.
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    // Fields found in the store get their default column settings; so do the second
    // database's.
    authors->clearFields();
    // The call matters as much as the count, since it loads the field from the store before the
    // first dictionary is written.
    ASSERT_EQ(authors->fields().size(), 1);
    const QVariantMap first = serialize(books);

    // The template is a property list on its way: what it holds is what arrives.
    QVError error;
    const QByteArray archive =
        qv::PropertyList::toData(first, qv::PropertyList::Format::Binary, &error);
    ASSERT_FALSE(error.isSet()) << error.description().toStdString();
    const QVariantMap arrived = qv::PropertyList::fromData(archive).toMap();

    const auto second = openSecond();
    // The form names its category only by "categoryId", so the category must exist in the second
    // database before the form is read. Without it the copy would be uncategorised and the check
    // of "categoryId" below would fail.
    ASSERT_TRUE(second->document(category->documentID())
                    ->putProperties({{QStringLiteral("type"), QStringLiteral("QVCategory")},
                                     {QStringLiteral("name"), QStringLiteral("Library")}}));
    const auto copy = readAndSave(second, arrived);
    ASSERT_TRUE(copy);
    // The identifier is well formed and not taken in the second database, so it is kept, and
    // oldPK() holds the same value.
    EXPECT_EQ(copy->documentID(), books->documentID());
    EXPECT_EQ(copy->oldPK(), books->documentID());
    // Without this the second dictionary would be written from the lists built during the reading,
    // and would say nothing about what the store gives back.
    reload(copy);
    QVariantMap again = serialize(copy);

    // A folder's reader gives the children new identifiers; everything else is the same.
    QVariantMap firstCompared = comparable(first).toMap();
    QVariantMap againCompared = comparable(again).toMap();
    // Looping over pointers edits both maps in place. Both sides get the same treatment, so
    // nothing is hidden from one side only.
    for (QVariantMap* entity : {&firstCompared, &againCompared}) {
        QVariantList searches = entity->value(QStringLiteral("searches")).toList();
        // toMap() and toList() return copies, so each level is changed in a copy and put back into
        // its parent: child into children, children into the search, the search into the list, and
        // the list into the dictionary.
        for (QVariant& search : searches) {
            QVariantMap map = search.toMap();
            QVariantList children = map.value(QStringLiteral("searches")).toList();
            for (QVariant& childEntry : children) {
                QVariantMap childMap = childEntry.toMap();
                childMap.remove(kPrimaryKey);
                childEntry = childMap;
            }
            // A search without children gets an empty list here even if it had no such key. That
            // happens on both sides, so it makes no difference between them.
            map.insert(QStringLiteral("searches"), children);
            search = map;
        }
        // Listed by sort order, then name; the order is not the dictionary's concern.
        std::sort(searches.begin(), searches.end(), [](const QVariant& a, const QVariant& b) {
            return a.toMap().value(kPrimaryKey).toString() <
                   b.toMap().value(kPrimaryKey).toString();
        });
        entity->insert(QStringLiteral("searches"), searches);
    }
    // The second dictionary is passed first, so in a failure message the value before the slash is
    // the one that came back and the value after it the original.
    const QStringList differing = differences(againCompared, firstCompared);
    EXPECT_TRUE(differing.isEmpty()) << differing.join(u'\n').toStdString();
    const QVariantList searches = again.value(QStringLiteral("searches")).toList();
    EXPECT_EQ(entryWithKey(searches, byPrice->documentID()).value(QStringLiteral("sortField1Id")),
              price->documentID());
    // The children's own identifiers were left out of the comparison, so the child is reached
    // through its folder, which kept its key. The child's sort field must still name the same
    // price field.
    const QVariantList children =
        entryWithKey(searches, folder->documentID()).value(QStringLiteral("searches")).toList();
    ASSERT_EQ(children.size(), 1);
    EXPECT_EQ(children.first().toMap().value(QStringLiteral("sortField1Id")), price->documentID());

    // Spot checks of the nested parts, so that an empty dictionary on both sides fails.
    const QVariantMap titleEntry =
        entryWithKey(again.value(QStringLiteral("fields")).toList(), title->documentID());
    EXPECT_EQ(titleEntry.value(QStringLiteral("type")), QStringLiteral("text"));
    EXPECT_EQ(titleEntry.value(QStringLiteral("PickList"))
                  .toMap()
                  .value(QStringLiteral("pickListValues")),
              picks->values());
    const QVariantMap linkEntry =
        entryWithKey(again.value(QStringLiteral("fields")).toList(), link->documentID());
    EXPECT_EQ(linkEntry.value(QStringLiteral("LinkToForm")).toMap().value(QStringLiteral("name")),
              QStringLiteral("Authors"));
    EXPECT_EQ(again.value(QStringLiteral("categoryId")), category->documentID());
    EXPECT_EQ(again.value(QStringLiteral("icon")).toByteArray(), QByteArray("PNG!"));
    EXPECT_EQ(again.value(QStringLiteral("layouts"))
                  .toList()
                  .value(0)
                  .toMap()
                  .value(QStringLiteral("layoutItems"))
                  .toList()
                  .size(),
              2);
    EXPECT_EQ(again.value(QStringLiteral("formScripts")).toList().size(), 1);
}

// Builds a circle, Books to Authors and back to Books, plus a second link from Books to Authors. A
// form may be nested at its first mention only; later mentions carry just "linkToFormId", which
// also ends the recursion.
TEST_F(EntityTest, LinkedFormsNestOncePerSerialization)
{
    auto back = addField(authors, QStringLiteral("form"), QStringLiteral("Books"));
    back->setToOne(QStringLiteral("linkToForm"), books);
    auto again = addField(books, QStringLiteral("form"), QStringLiteral("Also author"));
    // Sort order 5 puts this field behind the fixture's link field, so the nested form is expected
    // under that field and only the identifier under this one.
    again->setSortOrder(5);
    again->setToOne(QStringLiteral("linkToForm"), authors);
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));

    const QVariantMap entity = serialize(books);
    const QVariantList fields = entity.value(QStringLiteral("fields")).toList();
    const QVariantMap nested =
        entryWithKey(fields, link->documentID()).value(QStringLiteral("LinkToForm")).toMap();
    // Asserted, not just expected, because the checks below look inside this nested form.
    ASSERT_EQ(nested.value(kPrimaryKey), authors->documentID());
    const QVariantMap backEntry =
        entryWithKey(nested.value(QStringLiteral("fields")).toList(), back->documentID());
    // Finding the identifier also proves that the entry exists; on the empty map of a failed
    // lookup the next check would pass for the wrong reason.
    EXPECT_EQ(backEntry.value(QStringLiteral("linkToFormId")), books->documentID());
    EXPECT_FALSE(backEntry.contains(QStringLiteral("LinkToForm")));
    const QVariantMap againEntry = entryWithKey(fields, again->documentID());
    EXPECT_EQ(againEntry.value(QStringLiteral("linkToFormId")), authors->documentID());
    EXPECT_FALSE(againEntry.contains(QStringLiteral("LinkToForm")));

    // A field with a pick list writes only the pick list, even when it also links.
    title->setToOne(QStringLiteral("linkToForm"), authors);
    const QVariantMap titleEntry = entryWithKey(
        serialize(books).value(QStringLiteral("fields")).toList(), title->documentID());
    EXPECT_TRUE(titleEntry.contains(QStringLiteral("PickList")));
    EXPECT_FALSE(titleEntry.contains(QStringLiteral("LinkToForm")));

    // Without clearing the marks a second dictionary has none of the forms nested.
    (void)books->serializedEntity();
    const QVariantMap second = books->serializedEntity();
    EXPECT_FALSE(entryWithKey(second.value(QStringLiteral("fields")).toList(), link->documentID())
                     .contains(QStringLiteral("LinkToForm")));
}

// Tries the fallback on a form with no fields at all, then on one whose first field cannot be
// sorted by. The form is never saved: the dictionary is written from the objects in memory.
TEST_F(EntityTest, TheFirstSortFieldFallsBackToTheFirstSortableField)
{
    auto plain = newModel<QVForm>();
    EXPECT_FALSE(serialize(plain).contains(QStringLiteral("sortField1Id")));
    // An absent key would give an invalid QVariant, which does not equal an empty list, so this
    // requires the "fields" entry to be there even when there is nothing in it.
    EXPECT_EQ(serialize(plain).value(QStringLiteral("fields")), QVariantList());
    auto photo = addField(plain, QStringLiteral("photo"));
    // The photo comes before the note, 0 against 1, so simply taking the first field would give
    // the photo. The expected answer comes only from passing over it.
    photo->setSortOrder(0);
    auto note = addField(plain, QStringLiteral("note"));
    note->setSortOrder(1);
    EXPECT_EQ(serialize(plain).value(QStringLiteral("sortField1Id")), note->documentID());
}

// Keys of the previous version carry no prefixes: every object gets a new identifier, every
// reference to one old key ends at one object, and formulas follow.
TEST_F(EntityTest, KeysWithoutPrefixesGetNewIdentifiersAndOneObjectEach)
{
    // Set up before the reading, because the warning comes from the formula's [99], for which the
    // dictionary has no field.
    qvtest::ExpectWarning unknown(QStringLiteral("names no field"));
    // The old key "17" occurs three times: as a field's own key, as the form's sort field and
    // inside the second field's formula. All three must end at one new object.
    const QVariantMap entity{
        {kPrimaryKey, QStringLiteral("7")},
        {QStringLiteral("name"), QStringLiteral("Old")},
        {QStringLiteral("sortField1Id"), QStringLiteral("17")},
        {QStringLiteral("categoryId"), QStringLiteral("cat-nothere")},
        {QStringLiteral("fields"),
         QVariantList{
             QVariantMap{
                 {kPrimaryKey, QStringLiteral("17")},
                 {QStringLiteral("type"), QStringLiteral("number")},
                 {QStringLiteral("name"), QStringLiteral("Amount")},
                 {QStringLiteral("PickList"),
                  QVariantMap{{kPrimaryKey, QStringLiteral("3")},
                              {QStringLiteral("isMultiSelect"), true},
                              {QStringLiteral("pickListValues"),
                               QVariantList{
                                   QVariantMap{{"value", "b"}, {"sortOrder", 2}},
                                   QVariantMap{{"value", "a"}, {"sortOrder", 1}, {"extra", 1}}}}}}},
             QVariantMap{{kPrimaryKey, QStringLiteral("18")},
                         {QStringLiteral("type"), QStringLiteral("calc")},
                         {QStringLiteral("name"), QStringLiteral("Double")},
                         {QStringLiteral("formula"), QStringLiteral("[17]*2+[99]")}}}},
    };
    const auto form = readAndSave(db, entity);
    ASSERT_TRUE(form);
    EXPECT_TRUE(
        QVEntityKeyMapper::isWellFormedIdentifier(form->documentID(), QStringLiteral("frm-")));
    const auto fields = form->fields();
    ASSERT_EQ(fields.size(), 2);
    // The entry's "type" is the kind of field and lands in fieldType(); the object's own type()
    // stays the class name by which it is stored.
    EXPECT_EQ(fields[0]->fieldType(), QStringLiteral("number"));
    EXPECT_EQ(fields[0]->type(), QStringLiteral("QVField"));
    // Compares objects and not just identifiers: the reference "17" must have led to the very
    // field made from the entry with key "17".
    EXPECT_EQ(form->sortField1(), fields[0]);
    EXPECT_EQ(fields[0]->oldPK(), QStringLiteral("17"));
    // [17] is rewritten to the new identifier of the first field, while [99] matches nothing and
    // stays as it was.
    EXPECT_EQ(fields[1]->formula(), QStringLiteral("[%1]*2+[99]").arg(fields[0]->documentID()));
    const auto list = fields[0]->pickList();
    ASSERT_TRUE(list);
    // The old flag isMultiSelect has no counterpart of its own in this check; it is read as the
    // display mode "multi".
    EXPECT_EQ(list->displayAs(), QStringLiteral("multi"));
    // The entries arrive as b with order 2 and a with order 1, and come out as a, b. Only "value"
    // is kept of each; "sortOrder" and "extra" are gone.
    EXPECT_EQ(list->values(),
              (QVariantList{QVariantMap{{"value", "a"}}, QVariantMap{{"value", "b"}}}));

    // A category this document lacks leaves the form uncategorised; one it has is joined.
    EXPECT_FALSE(form->formCategory());
    EXPECT_TRUE(QVCategory::uncategorizedCategory(factory)->forms().contains(form));
    QVariantMap withCategory = entity;
    withCategory.insert(QStringLiteral("categoryId"), category->documentID());
    EXPECT_EQ(readAndSave(db, withCategory)->formCategory(), category);
}

// The keys in this dictionary belong to objects of the same database, so reading it must update
// those objects. The dictionary is edited in several places first, to make the updates visible.
TEST_F(EntityTest, ReadingBackIntoTheSourceChangesTheSourceObjects)
{
    QVariantMap entity = serialize(books);
    entity.insert(QStringLiteral("name"), QStringLiteral("Renamed"));
    QVariantList layouts = entity.value(QStringLiteral("layouts")).toList();
    // The nested values are copies, so the item, its list, the layout and the list of layouts are
    // each edited and then put back, from the inside out.
    QVariantMap layoutEntry = layouts.first().toMap();
    QVariantList itemEntries = layoutEntry.value(QStringLiteral("layoutItems")).toList();
    QVariantMap titleEntry = itemEntries.first().toMap();
    titleEntry.insert(QStringLiteral("originX"), 99);
    itemEntries[0] = titleEntry;
    layoutEntry.insert(QStringLiteral("layoutItems"), itemEntries);
    // The same items under a layout that is new here stay where they are.
    layoutEntry.insert(kPrimaryKey, QStringLiteral("lay-elsewhere"));
    layouts[0] = layoutEntry;
    entity.insert(QStringLiteral("layouts"), layouts);
    // A saved search's sort fields are read back, its children's too.
    QVariantMap folderEntry = entity.value(QStringLiteral("searches")).toList().value(0).toMap();
    // Makes sure that the first search is the folder before its entry is edited; otherwise the
    // changes below would go to another search and the later checks would mislead.
    ASSERT_EQ(folderEntry.value(kPrimaryKey), folder->documentID());
    folderEntry.insert(QStringLiteral("groupFieldId"), title->documentID());
    // The child is listed under its own identifier and is already in this database. This is the
    // opposite of the round trip, where children arriving in another database are given new
    // identifiers.
    folderEntry.insert(
        QStringLiteral("searches"),
        QVariantList{QVariantMap{{kPrimaryKey, child->documentID()},
                                 {QStringLiteral("name"), child->name()},
                                 {QStringLiteral("sortField1Id"), total->documentID()}}});
    entity.insert(QStringLiteral("searches"), QVariantList{folderEntry});

    // Taken before the reading, so that the exact growth of the store can be checked at the end.
    const QMap<QString, int> before = storedTypes(db);
    const auto form = readAndSave(db, entity);
    // Pointer equality: the reader must hand back the live object that the fixture already holds,
    // not a second object for the same document.
    EXPECT_EQ(form, books);
    EXPECT_EQ(books->name(), QStringLiteral("Renamed"));
    EXPECT_EQ(books->fields().size(), 5);
    EXPECT_EQ(titleItem->valueForKey(QStringLiteral("originX")).toDouble(), 99);
    // The dictionary lists this item under "lay-elsewhere", yet it stays with its old layout while
    // its originX is still updated. The new layout therefore ends up without items.
    EXPECT_EQ(titleItem->layout(), layout);
    EXPECT_EQ(folder->toOne(QStringLiteral("groupField")), title);
    // The entry of the child that is there updates that child: no second one is added.
    EXPECT_EQ(folder->formSearches(), QVSearch::SearchList{child});
    EXPECT_EQ(child->toOne(QStringLiteral("sortField1")), total);
    const auto elsewhere =
        factory->modelForDocumentID<QVFormLayout>(QStringLiteral("lay-elsewhere"));
    ASSERT_TRUE(elsewhere);
    EXPECT_TRUE(elsewhere->layoutItems().isEmpty());
    // Just one more layout is expected. A field, search, script or item that was added instead of
    // updated would change a count here.
    QMap<QString, int> expected = before;
    ++expected[QStringLiteral("QVFormLayout")];
    EXPECT_EQ(storedTypes(db), expected);
}

TEST_F(EntityTest, ATemplateOfAThousandFieldsKeepsTheirOrder)
{
    // The fields are read one by one into the form's list, each entry looking for its field
    // only when the list already has it: the last entry repeats the first, which moves that
    // field to the end.
    constexpr int kFields = 1000;
    QVariantList entries;
    // The keys run from "1000" to "1999" and have no prefix, so none can be kept as an identifier.
    // The repeated "1000" can find its field only through the reader's record of old keys.
    for (int i = 0; i < kFields; ++i)
        entries.append(QVariantMap{{kPrimaryKey, QString::number(1000 + i)},
                                   {QStringLiteral("type"), QStringLiteral("text")},
                                   {QStringLiteral("name"), QStringLiteral("Field %1").arg(i)},
                                   {QStringLiteral("sortOrder"), i}});
    QVariantMap repeated = entries.first().toMap();
    // The highest order so far is 999, so 1000 puts the repeated field behind all the others.
    repeated.insert(QStringLiteral("sortOrder"), kFields);
    entries.append(repeated);
    const QVariantMap entity{{kPrimaryKey, QStringLiteral("7")},
                             {QStringLiteral("name"), QStringLiteral("Wide")},
                             {QStringLiteral("fields"), entries}};
    const auto form = readAndSave(db, entity);
    ASSERT_TRUE(form);

    // The list is Field 1 to Field 999 and then Field 0: 1000 names for 1001 entries, so a
    // repeated entry that added a field would fail too.
    QStringList expected;
    for (int i = 1; i < kFields; ++i)
        expected.append(QStringLiteral("Field %1").arg(i));
    expected.append(QStringLiteral("Field 0"));
    const auto names = [](const QVForm::FieldList& fields) {
        QStringList result;
        for (const auto& field : fields)
            result.append(field->name());
        return result;
    };
    EXPECT_EQ(names(form->fields()), expected);
    // What was stored reads back in the same order.
    reload(form);
    EXPECT_EQ(names(form->fields()), expected);
}

// Writes a record together with its form, then reads it into a record of the second database whose
// form has another identifier.
TEST_F(EntityTest, ARecordKeepsItsValuesKeysAndTakesItsReadersForm)
{
    auto record = newRecord(books);
    record->setValue(QStringLiteral("Dune"), title);
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    // The record is serialized directly, not through serialize(), which takes forms only. With the
    // form still marked, its dictionary might not be nested under "Form".
    QVForm::visitedFormIds().clear();
    const QVariantMap wrapper = record->serializedEntity();
    QVForm::visitedFormIds().clear();
    ASSERT_TRUE(wrapper.contains(QStringLiteral("Form")));

    // The form arrives under a new identifier, as from another source.
    QVariantMap formEntity = wrapper.value(QStringLiteral("Form")).toMap();
    // "42" has no prefix, so the form gets a new identifier. The field entries keep their
    // well-formed keys, which is why the record's value can still be found under the title's
    // identifier.
    formEntity.insert(kPrimaryKey, QStringLiteral("42"));
    const auto second = openSecond();
    const auto form =
        QVForm::formFromEntity(docstore::ModelFactory::forDatabase(second), formEntity);
    ASSERT_TRUE(form);
    auto copy = docstore::ModelFactory::forDatabase(second)->newModel<QVFormEntry>();
    // The type of a record is the identifier of its form. Type and form are set before the
    // dictionary is read, and the reading must not put the source form's identifier back.
    copy->setType(form->documentID());
    copy->setForm(form);
    copy->deserializeEntityFromDictionary(wrapper);
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(second));
    EXPECT_EQ(copy->type(), form->documentID());
    EXPECT_EQ(copy->form(), form);
    EXPECT_EQ(copy->values().value(title->documentID()), QStringLiteral("Dune"));
}

// Nothing in a dictionary is trusted: malformed identifiers are replaced, references to
// nothing stay absent without planting empty objects, values of the wrong kind are dropped.
TEST_F(EntityTest, HostileDictionariesGiveNewIdentifiersAndNoEmptyObjects)
{
    qvtest::ExpectWarning dropped(QStringLiteral("was not read"));
    // Prefix and characters are in order, but the text is 69 characters long, so its length alone
    // is what is wrong with it.
    const QString tooLong = QStringLiteral("fld-") + QString(65, u'a');
    // Nearly every entry breaks a different rule: a key with path parts, text for a number, a map
    // for a text, a number for a reference, a list element that is no map. The name is valid and
    // must still be read.
    const QVariantMap entity{
        {kPrimaryKey, QStringLiteral("frm-../../x")},
        {QStringLiteral("name"), QStringLiteral("Hostile")},
        {QStringLiteral("sortOrder"), QStringLiteral("not a number")},
        {QStringLiteral("formDescription"), QVariantMap{{"a", 1}}},
        {QStringLiteral("sortField2Id"), QStringLiteral("fld-nowhere")},
        {QStringLiteral("groupFieldId"), 12},
        {QStringLiteral("type"), QStringLiteral("QVField")},
        {QStringLiteral("fields"),
         QVariantList{QStringLiteral("not an entry"),
                      QVariantMap{{kPrimaryKey, tooLong},
                                  {QStringLiteral("name"), QStringLiteral("Long")},
                                  {QStringLiteral("type"), QStringLiteral("form")},
                                  {QStringLiteral("linkToFormId"), QStringLiteral("frm-missing")}},
                      QVariantMap{{kPrimaryKey, QStringLiteral("fld-a b")},
                                  {QStringLiteral("name"), QStringLiteral("Spaced")}},
                      // Another class's stored document is never taken over.
                      QVariantMap{{kPrimaryKey, QStringLiteral("fld-impostor")},
                                  {QStringLiteral("name"), QStringLiteral("Clash")}},
                      QVariantMap{{QStringLiteral("name"), QStringLiteral("No key")}}}},
        {QStringLiteral("layouts"),
         QVariantList{
             QVariantMap{{kPrimaryKey, QStringLiteral("lay-1")},
                         {QStringLiteral("layoutItems"),
                          QVariantList{QVariantMap{
                              {kPrimaryKey, QStringLiteral("itm-1")},
                              {QStringLiteral("fieldId"), QStringLiteral("fld-gone")},
                              {QStringLiteral("buttonScript"), QStringLiteral("scr-gone")}}}}}}},
    };
    // Stored before the counts are taken, so this script is part of the starting state. Its
    // identifier has the shape of a field's key, but it belongs to an object of another class.
    ASSERT_TRUE(db->document(QStringLiteral("fld-impostor"))
                    ->putProperties({{QStringLiteral("type"), QStringLiteral("QVScript")}}));
    const QMap<QString, int> before = storedTypes(db);
    const auto form = readAndSave(db, entity);
    ASSERT_TRUE(form);
    EXPECT_TRUE(
        QVEntityKeyMapper::isWellFormedIdentifier(form->documentID(), QStringLiteral("frm-")));
    EXPECT_EQ(form->type(), QStringLiteral("QVForm"));
    EXPECT_EQ(form->name(), QStringLiteral("Hostile"));
    EXPECT_FALSE(form->sortField2());
    EXPECT_FALSE(form->groupField());
    EXPECT_EQ(books->name(), QStringLiteral("Books"));

    const auto fields = form->fields();
    // Five elements arrive. The bare string is skipped; the entries with a key that is too long, a
    // key with a space, a key already taken and no key at all each become a field.
    ASSERT_EQ(fields.size(), 4);
    // A newly made identifier is the prefix and 32 hexadecimal digits. Neither "fld-impostor" nor
    // the key of 65 letters fits, so a match proves that the key was replaced.
    static const QRegularExpression shape(QStringLiteral("^fld-[0-9a-f]{32}$"));
    for (const auto& field : fields) {
        EXPECT_TRUE(shape.match(field->documentID()).hasMatch())
            << field->documentID().toStdString();
        EXPECT_EQ(field->form(), form);
    }
    EXPECT_FALSE(fields[0]->linkToForm());
    // "itm-1" is short but well formed, so it was kept and the item can be looked up by it. Its
    // two references lead nowhere and must read as empty.
    const auto item = factory->modelForDocumentID<QVLayoutItem>(QStringLiteral("itm-1"));
    ASSERT_TRUE(item);
    EXPECT_FALSE(item->field());
    EXPECT_FALSE(item->buttonScript());

    // Stored: the form, its four fields, the layout and its item; nothing made only from a
    // reference.
    QMap<QString, int> expected = before;
    // The differences from the starting counts are spelled out by class, so a document planted for
    // a missing reference would show up as an extra one.
    expected[QStringLiteral("QVForm")] += 1;
    expected[QStringLiteral("QVField")] += 4;
    expected[QStringLiteral("QVFormLayout")] += 1;
    expected[QStringLiteral("QVLayoutItem")] += 1;
    EXPECT_EQ(storedTypes(db), expected);
    for (const char* id : {"fld-nowhere", "frm-missing", "fld-gone", "scr-gone"})
        EXPECT_FALSE(db->existingDocument(QString::fromLatin1(id))) << id;
}

TEST_F(EntityTest, FormsNestedBeyondAnyRealDepthAreNotFollowed)
{
    QVariantMap entity{{QStringLiteral("name"), QStringLiteral("Bottom")}};
    // Wraps from the inside out: "Bottom" goes into level 500 and level 1 ends up outermost, which
    // makes 501 forms in one chain of links.
    for (int level = 500; level > 0; --level)
        entity =
            QVariantMap{{kPrimaryKey, QString::number(level)},
                        {QStringLiteral("fields"),
                         QVariantList{QVariantMap{{kPrimaryKey, QStringLiteral("f%1").arg(level)},
                                                  {QStringLiteral("type"), QStringLiteral("form")},
                                                  {QStringLiteral("LinkToForm"), entity}}}}};
    const QMap<QString, int> before = storedTypes(db);
    // The reading has to succeed even so: the levels beyond the limit are left out, and the form
    // is not refused because of them.
    ASSERT_TRUE(readAndSave(db, entity));
    const int forms =
        storedTypes(db).value(QStringLiteral("QVForm")) - before.value(QStringLiteral("QVForm"));
    // More than one new form shows that nesting is followed at all. The upper bound is the
    // outermost form plus one for each permitted level.
    EXPECT_GT(forms, 1);
    EXPECT_LE(forms, QVEntityKeyMapper::kMaximumDepth + 1);
}

// Each thread has its own visited forms: a serialization on one thread never sees, nor
// clears, the marks of another.
TEST(EntityThreadsTest, TwoThreadsSerialisingLinkedFormsEachNestCorrectlyAndKeepTheirOwnMarks)
{
    // Both threads may add to this, so it is atomic. Results are counted here and judged once,
    // after the threads have ended.
    std::atomic<int> failures{0};
    // Each run has its own folder, manager, database and factory, so the two share no models. The
    // database name can be the same because the folders differ.
    const auto work = [&failures] {
        qvtest::TempDir temp;
        docstore::Manager manager(temp.packagePath());
        const auto database =
            manager.databaseNamed(QStringLiteral("db-0123456789abcdef0123456789abcdef"));
        const auto factory = docstore::ModelFactory::forDatabase(database);
        registerModelClasses(*factory);
        // Two forms that link to each other. Each link is set from both sides: setForm() on the
        // field and addField() on the form.
        auto a = factory->newModel<QVForm>();
        auto b = factory->newModel<QVForm>();
        auto toB = factory->newModel<QVField>();
        toB->setFieldType(QStringLiteral("form"));
        toB->setForm(a);
        toB->setToOne(QStringLiteral("linkToForm"), b);
        a->addField(toB);
        auto toA = factory->newModel<QVField>();
        toA->setFieldType(QStringLiteral("form"));
        toA->setForm(b);
        toA->setToOne(QStringLiteral("linkToForm"), a);
        b->addField(toA);
        // The marks of scripts setting values are the thread's own as well.
        QVFormEntry::visitedRecordFieldIds().insert(a->documentID() + QStringLiteral("/x"), true);
        // Many rounds give the two threads a chance to overlap. If the marks were shared, a
        // clear() on one thread could fall between marking a and reaching its back link on the
        // other, and a would be nested a second time.
        for (int i = 0; i < 300; ++i) {
            const QVariantMap entity = a->serializedEntity();
            const QVariantMap nested = entity.value(QStringLiteral("fields"))
                                           .toList()
                                           .value(0)
                                           .toMap()
                                           .value(QStringLiteral("LinkToForm"))
                                           .toMap();
            const QVariantMap backEntry =
                nested.value(QStringLiteral("fields")).toList().value(0).toMap();
            if (nested.value(kPrimaryKey) != b->documentID() ||
                backEntry.contains(QStringLiteral("LinkToForm")))
                ++failures;
            // Needed between rounds: with b still marked, the next dictionary would carry only its
            // identifier and the round would count as a failure.
            QVForm::visitedFormIds().clear();
        }
        // The whole list of keys is compared, so a mark added by the other thread is noticed as
        // well as one that was lost.
        if (QVFormEntry::visitedRecordFieldIds().keys() !=
            QStringList{a->documentID() + QStringLiteral("/x")})
            ++failures;
        QVFormEntry::visitedRecordFieldIds().clear();
    };
    std::thread first(work);
    std::thread second(work);
    // Both threads must end before the function returns, because they hold a reference to the
    // local counter.
    first.join();
    second.join();
    EXPECT_EQ(failures.load(), 0);
}

} // namespace
